#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

namespace quarn {

// The host's application object. An exception that escapes an event handler
// (a paint event, a timer, a slot called from the loop) is caught here and
// handed to the exception handler, and the loop goes on; without a handler it
// is printed to stderr.
class HostApplication : public QApplication {
public:
    using ExceptionHandler = std::function<void(std::exception_ptr)>;

    HostApplication(int &argc, char **argv);

    void setExceptionHandler(ExceptionHandler handler) { handler_ = std::move(handler); }
    bool notify(QObject *receiver, QEvent *event) override;

    // The text of an exception as the host prints it.
    static QString describe(std::exception_ptr error);

private:
    void report(std::exception_ptr error);

    ExceptionHandler handler_;
};

} // namespace quarn
