#pragma once

#include <QString>

#include <exception>
#include <string>

namespace orvento {

// Base of every failure the display raises itself. The message is German
// text that may be shown to the user unchanged; toString() is the form that
// goes after "Fehler: " and into the log.
class OrventoError : public std::exception {
public:
    explicit OrventoError(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString &message() const noexcept { return message_; }
    virtual QString toString() const { return message_; }
    const char *what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// Data that does not have the expected form (JSON, Base64, a DNS message ...).
class FormatError : public OrventoError {
public:
    using OrventoError::OrventoError;
    QString toString() const override { return QStringLiteral("FormatException: ") + message(); }
};

// An operation called at a moment or on an object where it is not allowed.
class StateError : public OrventoError {
public:
    using OrventoError::OrventoError;
    QString toString() const override { return QStringLiteral("Bad state: ") + message(); }
};

// A stored or received value of the wrong kind where the reader cannot
// simply fall back (a port that is not a number, a list that is an object).
class TypeError : public OrventoError {
public:
    using OrventoError::OrventoError;
};

// A connection-level failure: not connected, no reply in time, connection
// lost or transport stopped while a request waits, peer unreachable. Never
// carries a server status.
class TimeoutError : public OrventoError {
public:
    using OrventoError::OrventoError;
};

// Work given up because its cancellation token was cancelled; the message is
// the reason the canceller gave.
class CancelledError : public OrventoError {
public:
    using OrventoError::OrventoError;
};

// A file or folder could not be created, opened, written, renamed or
// deleted. The message names the path and what the system reported.
class FileSystemError : public OrventoError {
public:
    using OrventoError::OrventoError;
    QString toString() const override { return QStringLiteral("FileSystemException: ") + message(); }
};

// The text of any failure, as the board shows it after "Fehler: ".
QString errorText(const std::exception &error);
QString errorText(std::exception_ptr error);

} // namespace orvento
