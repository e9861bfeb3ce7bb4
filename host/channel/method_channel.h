#pragma once

#include "channel/binary_messenger.h"
#include "channel/channel_errors.h"
#include "channel/channel_value.h"
#include "channel/standard_method_codec.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace orvento::channel {

// The handle that answers one method call: at most one of success(),
// error() or notImplemented(). Like the BinaryReply inside it, it may be
// moved to another thread and back, answers only on the messenger's thread
// (std::logic_error otherwise, and on a second answer), and released
// unanswered it fails the caller with NoReplyException.
class MethodResult {
public:
    MethodResult() = default;
    MethodResult(BinaryReply reply, StandardMethodCodec codec) : reply_(std::move(reply)), codec_(codec) {}
    MethodResult(MethodResult &&) noexcept = default;
    MethodResult &operator=(MethodResult &&) noexcept = default;

    bool isPending() const { return reply_.isPending(); }

    void success(const ChannelValue &value = {});
    void error(const QString &code, const QString &message, const ChannelValue &details = {});
    void notImplemented();

private:
    BinaryReply reply_;
    StandardMethodCodec codec_;
};

// A named channel of method calls over a messenger. Any number of
// MethodChannel objects may name the same channel: one side calls, the other
// installs the handler. The handler stays installed on the messenger until it
// is replaced or removed, whatever becomes of this object.
class MethodChannel {
public:
    using CallHandler = std::function<void(const MethodCall &call, MethodResult result)>;

    MethodChannel(QString name, StandardMethodCodec codec, BinaryMessenger &messenger);

    const QString &name() const { return name_; }

    // The success value of the answer. Fails with PlatformException on an
    // error answer, MissingPluginException on the empty reply,
    // NoReplyException ("Keine Antwort auf " + method) when the call's handle
    // was released unanswered, and CodecException when the call cannot be
    // written or the answer cannot be read. The task refers neither to this
    // object nor to the messenger once this call has returned.
    QCoro::Task<ChannelValue> invokeMethod(const QString &method, const ChannelValue &argument = {}) const;

    // Calls whose bytes cannot be read are answered with the error "decode"
    // and never reach the handler. An empty handler removes it.
    void setMethodCallHandler(CallHandler handler);

private:
    QString name_;
    StandardMethodCodec codec_;
    BinaryMessenger *messenger_;
};

} // namespace orvento::channel
