#pragma once

#include <QString>

#include <exception>

namespace orvento {

// Installs the handler of the messages Qt reports: every message goes on to
// the handler installed before (Qt's console output), and critical and fatal
// ones are also written to the client log at level error as "Qt: " and the
// message. Installing again changes nothing.
void installToolkitErrorHandler();
// Puts the handler installed before back (tests).
void removeToolkitErrorHandler();

// An exception that escaped an event handler and that the application object
// caught: logged at level error like the toolkit's errors; the program goes on.
void reportEventException(std::exception_ptr error);

} // namespace orvento
