#pragma once

#include <QString>

#include <exception>
#include <string>

#include "channel/channel_value.h"

namespace orvento::channel {

// Every failure of a channel call. The message is UTF-8 in what(), so the
// app's errorText() reads it like any other std::exception. The library
// deliberately knows nothing of the app's own error classes.
class ChannelException : public std::exception {
public:
    explicit ChannelException(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString &message() const noexcept { return message_; }
    const char *what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// Bytes that are no valid message of the codec, or a value it cannot write.
class CodecException : public ChannelException {
public:
    using ChannelException::ChannelException;
};

// The peer answered with an error envelope.
class PlatformException : public ChannelException {
public:
    PlatformException(QString code, QString message, ChannelValue details = {})
        : ChannelException(std::move(message)), code_(std::move(code)), details_(std::move(details))
    {
    }
    const QString &code() const noexcept { return code_; }
    const ChannelValue &details() const noexcept { return details_; }

private:
    QString code_;
    ChannelValue details_;
};

// The peer answered with the empty reply: nobody serves that method (or
// nobody listens on the channel at all).
class MissingPluginException : public ChannelException {
public:
    using ChannelException::ChannelException;
};

// The reply handle of a message was released without an answer (or the
// messenger went away while the message waited).
class NoReplyException : public ChannelException {
public:
    using ChannelException::ChannelException;
};

} // namespace orvento::channel
