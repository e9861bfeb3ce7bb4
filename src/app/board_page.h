#pragma once

#include "app/orvento_app.h"
#include "core/platform/desktop_window.h"
#include "presentation/screens/setup/server_picker_page.h"

#include <memory>

class QWidget;

namespace orvento {

// The board page of the program: a BoardScreen over the top-level window,
// following the application's lifecycle, with the scope's scheduler and
// actions; "Server & Arbeitsstation" pushes the pages' server picker.
OrventoApp::BoardPageFactory boardScreenPage(std::shared_ptr<DesktopWindow> window, QWidget *topLevel,
                                             PageFactory pages);

} // namespace orvento
