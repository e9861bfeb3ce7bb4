/*
 * Turns method calls and their answers into byte messages on a named channel. On the calling side
 * invokeMethod() encodes and sends at once, and awaitAnswer() later maps the reply to a value or
 * an exception. On the answering side the installed lambda decodes the call and passes the handler
 * a MethodResult, which encodes the answer into the reply handle.
 */
#include "channel/method_channel.h"

namespace orvento::channel {

namespace {

// Takes everything by value because the coroutine is still suspended after invokeMethod() has
// returned; references to its arguments or to the channel could dangle by then.
QCoro::Task<ChannelValue> awaitAnswer(QCoro::Task<QByteArray> sent, StandardMethodCodec codec, QString channel,
                                      QString method)
{
    QByteArray bytes;
    bool answered = true;
    try {
        bytes = co_await std::move(sent);
    } catch (const NoReplyException &) {
        // Only the missing answer is replaced, by an exception that names the method; any other
        // failure of the send passes through unchanged.
        answered = false;
    }
    if (!answered) {
        throw NoReplyException(QStringLiteral("Keine Antwort auf ") + method);
    }
    MethodReply reply = codec.decodeReply(bytes);
    switch (reply.kind) {
    case MethodReply::Kind::Success:
        co_return std::move(reply.value);
    case MethodReply::Kind::Error:
        throw PlatformException(std::move(reply.code), std::move(reply.message), std::move(reply.details));
    case MethodReply::Kind::NotImplemented:
        break;
    }
    throw MissingPluginException(QStringLiteral("Keine Implementierung fuer ") + method + QStringLiteral(" auf Kanal ") +
                                 channel);
}

QCoro::Task<ChannelValue> failed(std::exception_ptr error)
{
    std::rethrow_exception(error);
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // the call itself instead of being stored in the task.
    co_return ChannelValue();
}

} // namespace

void MethodResult::success(const ChannelValue &value)
{
    QByteArray bytes;
    try {
        bytes = codec_.encodeSuccessEnvelope(value);
    } catch (const CodecException &e) {
        // A value the codec cannot carry is the answerer's fault; the caller
        // gets an error of its own instead of a broken success.
        bytes = codec_.encodeErrorEnvelope(QStringLiteral("encode"), e.message());
    }
    reply_.send(std::move(bytes));
}

void MethodResult::error(const QString &code, const QString &message, const ChannelValue &details)
{
    QByteArray bytes;
    try {
        bytes = codec_.encodeErrorEnvelope(code, message, details);
    } catch (const CodecException &) {
        // Second try with null details, so a code and message that can be encoded still reach the
        // caller when the details cannot.
        bytes = codec_.encodeErrorEnvelope(code, message);
    }
    reply_.send(std::move(bytes));
}

// decodeReply() reads zero bytes as NotImplemented, which the caller sees as
// MissingPluginException.
void MethodResult::notImplemented() { reply_.send(QByteArray()); }

MethodChannel::MethodChannel(QString name, StandardMethodCodec codec, BinaryMessenger &messenger)
    : name_(std::move(name)), codec_(codec), messenger_(&messenger)
{
}

QCoro::Task<ChannelValue> MethodChannel::invokeMethod(const QString &method, const ChannelValue &argument) const
{
    QByteArray call;
    try {
        call = codec_.encodeMethodCall(MethodCall{method, argument});
    } catch (...) {
        // An encoding failure is delivered through the task, so the caller meets it at the same
        // co_await as a failed answer.
        return failed(std::current_exception());
    }
    return awaitAnswer(messenger_->send(name_, std::move(call)), codec_, name_, method);
}

void MethodChannel::setMethodCallHandler(CallHandler handler)
{
    if (!handler) {
        messenger_->removeMessageHandler(name_);
        return;
    }
    // The lambda captures copies and not this, because the handler may outlive the MethodChannel
    // that installed it.
    const StandardMethodCodec codec = codec_;
    messenger_->setMessageHandler(name_, [codec, handler = std::move(handler)](const QByteArray &message, BinaryReply reply) {
        MethodCall call;
        try {
            call = codec.decodeMethodCall(message);
        } catch (const CodecException &e) {
            reply.send(codec.encodeErrorEnvelope(QStringLiteral("decode"), e.message()));
            return;
        }
        handler(call, MethodResult(std::move(reply), codec));
    });
}

} // namespace orvento::channel
