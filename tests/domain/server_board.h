#pragma once

// The server's board lives with the shared test support now.
#include "support/server_board.h"
