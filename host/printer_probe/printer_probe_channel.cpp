#include "printer_probe/printer_probe_channel.h"

#include <QCoreApplication>
#include <QObject>

#include <system_error>
#include <thread>

namespace orvento::host {

namespace {

using channel::ChannelValue;

constexpr qsizetype kMaxNameBytes = 800;
constexpr qsizetype kMaxIpBytes = 64;
constexpr std::int32_t kMaxTimeout = 9999;

void startDetached(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }

} // namespace

PrinterProbeChannel::PrinterProbeChannel(channel::BinaryMessenger &messenger, QObject *window, PrinterCheck check,
                                         ThreadStarter startThread)
    : state_(std::make_shared<State>(window, std::move(check), startThread ? std::move(startThread) : startDetached)),
      channel_(std::make_unique<channel::MethodChannel>(kPrinterChannelName, channel::StandardMethodCodec(), messenger))
{
    channel_->setMethodCallHandler([state = state_](const channel::MethodCall &call, channel::MethodResult result) {
        HandleMethodCall(state, call, std::move(result));
    });
}

PrinterProbeChannel::~PrinterProbeChannel()
{
    // No further call reaches this object.
    channel_->setMethodCallHandler(nullptr);
    std::optional<channel::MethodResult> waiting;
    {
        std::lock_guard lock(state_->mutex);
        state_->alive = false;
        waiting = std::move(state_->pendingResult);
        state_->pendingResult.reset();
    }
    // Released unanswered: the caller learns that no answer comes. A check
    // still running keeps State until it ends and then finds it dead.
    waiting.reset();
}

void PrinterProbeChannel::HandleMethodCall(const std::shared_ptr<State> &state, const channel::MethodCall &call,
                                           channel::MethodResult result)
{
    if (call.method != QLatin1String("checkPrinter")) {
        result.notImplemented();
        return;
    }
    if (!call.arguments.asMap()) {
        result.error(QStringLiteral("arguments"), QStringLiteral("Druckerangaben fehlen"));
        return;
    }
    const ChannelValue *nameValue = call.arguments.find(QStringLiteral("name"));
    const ChannelValue *ipValue = call.arguments.find(QStringLiteral("ip"));
    const ChannelValue *timeoutValue = call.arguments.find(QStringLiteral("timeout"));
    const QString *name = nameValue ? nameValue->asString() : nullptr;
    const QString *ip = ipValue ? ipValue->asString() : nullptr;
    const std::int32_t *timeout = timeoutValue ? timeoutValue->asInt32() : nullptr;
    const QByteArray nameUtf8 = name ? name->toUtf8() : QByteArray();
    const QByteArray ipUtf8 = ip ? ip->toUtf8() : QByteArray();
    const bool valid = name && ip && timeout && !nameUtf8.isEmpty() && nameUtf8.size() <= kMaxNameBytes &&
                       ipUtf8.size() <= kMaxIpBytes && *timeout >= 1 && *timeout <= kMaxTimeout;
    if (!valid) {
        result.error(QStringLiteral("arguments"), QStringLiteral("Ungueltige Druckerangaben"));
        return;
    }

    std::unique_lock lock(state->mutex);
    if (state->busy) {
        result.error(QStringLiteral("busy"), QStringLiteral("Statuspruefung laeuft bereits"));
        return;
    }
    state->busy = true;
    auto task = std::make_shared<ProbeTask>(
        ProbeTask{state, std::move(result), nameUtf8.toStdString(), ipUtf8.toStdString(), *timeout});
    try {
        state->startThread([task]() { RunProbeTask(std::move(*task)); });
    } catch (const std::system_error &) {
        // No worker: the call is answered now rather than after the caller's
        // own time limit. The task was never run, so its handle is still here.
        state->busy = false;
        lock.unlock();
        if (task->result.isPending()) {
            task->result.error(QStringLiteral("unavailable"), QStringLiteral("Statuspruefung nicht moeglich"));
        }
    }
}

void PrinterProbeChannel::RunProbeTask(ProbeTask task)
{
    std::string status;
    try {
        status = task.state->check(task.name, task.ip, task.timeout);
    } catch (...) {
        status = "unknown";
    }
    std::lock_guard lock(task.state->mutex);
    if (task.state->alive) {
        task.state->pendingStatus = std::move(status);
        task.state->pendingResult = std::move(task.result);
        // Posting to a Qt object does not fail (there is no bounded queue
        // that could be full), so every result stored while the channel
        // lives arrives by this event.
        QCoreApplication::postEvent(task.state->window, new QEvent(static_cast<QEvent::Type>(kPrinterResultMessage)));
    }
    // Otherwise the channel is gone: the handle goes with the task,
    // unanswered.
}

bool PrinterProbeChannel::HandleWindowMessage(int messageId)
{
    if (messageId != kPrinterResultMessage) {
        return false;
    }
    std::optional<channel::MethodResult> result;
    std::string status;
    {
        std::lock_guard lock(state_->mutex);
        result = std::move(state_->pendingResult);
        state_->pendingResult.reset();
        status = state_->pendingStatus;
        state_->busy = false;
    }
    if (result && result->isPending()) {
        result->success(ChannelValue(QString::fromStdString(status)));
    }
    return true;
}

} // namespace orvento::host
