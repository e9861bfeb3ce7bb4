/*
 * Puts a PrinterProbeChannel on a window of its own and gives it scripted answers in place of real
 * printer checks. The channel gets two callbacks: one answers a check, the other runs each task it
 * is handed on a new detached thread. A check takes the next queued answer, or the default when
 * the queue is empty, and may then wait at a gate, sleep, throw or return a status. Test and
 * threads share the Script, whose mutex guards its state.
 */
#include "support/scripted_printer_probe.h"

#include "support/wait.h"

#include <QCoreApplication>

#include <stdexcept>
#include <system_error>
#include <thread>

namespace orvento::test {

bool ScriptedPrinterProbe::Window::event(QEvent *event)
{
    // Counted before the channel is asked and even without one, so events that arrive after
    // closeWindow() count too.
    if (event->type() == static_cast<QEvent::Type>(host::kPrinterResultMessage)) {
        ++resultEvents;
    }
    if (channel && channel->HandleWindowMessage(event->type())) {
        return true;
    }
    return QObject::event(event);
}

ScriptedPrinterProbe::ScriptedPrinterProbe()
    : ownMessenger_(std::make_unique<channel::BinaryMessenger>()), messenger_(ownMessenger_.get())
{
    open();
}

ScriptedPrinterProbe::ScriptedPrinterProbe(channel::BinaryMessenger &messenger) : messenger_(&messenger) { open(); }

void ScriptedPrinterProbe::open()
{
    window_ = std::make_unique<Window>();
    // The callbacks hold the script itself and not the probe, so a thread that is still running
    // keeps its state alive.
    auto script = script_;
    channel_ = std::make_unique<host::PrinterProbeChannel>(
        *messenger_, window_.get(),
        [script](const std::string &name, const std::string &ip, std::int32_t timeout) {
            return runCheck(script, name, ip, timeout);
        },
        [script](std::function<void()> fn) {
            {
                std::lock_guard lock(script->mutex);
                // The exchange clears the flag, so just one start fails, and it does so before the
                // thread is counted.
                if (std::exchange(script->failThreadStart, false)) {
                    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                }
                // Counted before the thread exists, so running() cannot read 0 between the start
                // and the thread's first step. The catch below takes the count back when
                // std::thread throws.
                ++script->threads;
            }
            try {
                std::thread([script, fn = std::move(fn)]() mutable {
                    fn();
                    // The task (and its reply handle) is gone before the
                    // thread counts as ended.
                    fn = nullptr;
                    std::lock_guard lock(script->mutex);
                    --script->threads;
                }).detach();
            } catch (...) {
                std::lock_guard lock(script->mutex);
                --script->threads;
                throw;
            }
        });
    window_->channel = channel_.get();
}

ScriptedPrinterProbe::~ScriptedPrinterProbe()
{
    // The channel goes first, then the gate opens for the tickets given so far, so held threads
    // can end. The window goes last, after the wait, because a worker may still post its event to
    // it.
    closeWindow();
    {
        std::lock_guard lock(script_->mutex);
        script_->openedUpTo = script_->ticket;
    }
    script_->gate.notify_all();
    waitUntilIdle(10000);
    window_.reset();
}

std::string ScriptedPrinterProbe::runCheck(const std::shared_ptr<Script> &script, const std::string &name,
                                           const std::string &ip, std::int32_t timeout)
{
    Answer answer;
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(script->mutex);
        // Recorded ahead of the gate, so started() includes checks that are still held.
        script->checks.push_back(Check{name, ip, timeout});
        if (!script->queue.empty()) {
            answer = script->queue.front();
            script->queue.pop_front();
        } else {
            answer = script->fallback;
        }
        if (answer.gated) {
            // A check waits until openedUpTo reaches its ticket. With tickets 1 to 3 held and
            // openedUpTo at 0, releaseNext() raises it to 1 and frees the first check; release()
            // then sets it to 3 and frees the other two.
            ticket = ++script->ticket;
            ++script->held;
        }
    }
    if (answer.gated) {
        std::unique_lock lock(script->mutex);
        // The condition is tested before the first sleep as well, so a release that comes between
        // the two locks is not missed.
        script->gate.wait(lock, [&]() { return script->openedUpTo >= ticket; });
        --script->held;
    }
    if (answer.delay.count() > 0) {
        // Sleeps without the lock, so other checks and the test's queries go on meanwhile.
        std::this_thread::sleep_for(answer.delay);
    }
    if (answer.throws) {
        throw std::runtime_error("Druckerpruefung gescheitert");
    }
    return answer.status;
}

void ScriptedPrinterProbe::enqueue(Answer answer)
{
    std::lock_guard lock(script_->mutex);
    script_->queue.push_back(std::move(answer));
}

void ScriptedPrinterProbe::setDefault(Answer answer)
{
    std::lock_guard lock(script_->mutex);
    script_->fallback = std::move(answer);
}

std::vector<ScriptedPrinterProbe::Check> ScriptedPrinterProbe::checks() const
{
    std::lock_guard lock(script_->mutex);
    return script_->checks;
}

int ScriptedPrinterProbe::started() const
{
    std::lock_guard lock(script_->mutex);
    return static_cast<int>(script_->checks.size());
}

int ScriptedPrinterProbe::running() const
{
    std::lock_guard lock(script_->mutex);
    return script_->threads;
}

void ScriptedPrinterProbe::failNextThreadStart()
{
    std::lock_guard lock(script_->mutex);
    script_->failThreadStart = true;
}

int ScriptedPrinterProbe::held() const
{
    std::lock_guard lock(script_->mutex);
    return script_->held;
}

void ScriptedPrinterProbe::release()
{
    {
        std::lock_guard lock(script_->mutex);
        script_->openedUpTo = script_->ticket;
    }
    script_->gate.notify_all();
}

void ScriptedPrinterProbe::releaseNext()
{
    {
        std::lock_guard lock(script_->mutex);
        // When the gate is already open up to the last ticket nothing changes, so a release is not
        // saved up for a later check.
        if (script_->openedUpTo < script_->ticket) {
            ++script_->openedUpTo;
        }
    }
    // Wakes all waiters, since notify_one() could pick a check whose ticket is still closed and
    // leave the right one asleep.
    script_->gate.notify_all();
}

bool ScriptedPrinterProbe::waitForStarted(int n, int timeoutMs)
{
    return waitUntil([&]() { return started() >= n; }, timeoutMs);
}

bool ScriptedPrinterProbe::waitForHeld(int n, int timeoutMs)
{
    return waitUntil([&]() { return held() >= n; }, timeoutMs);
}

bool ScriptedPrinterProbe::waitUntilIdle(int timeoutMs)
{
    return waitUntil(
        [&]() {
            if (running() > 0 || channel::pendingDeliveries() > 0) {
                return false;
            }
            // The last worker may have posted its event just now.
            QCoreApplication::sendPostedEvents();
            // Asked again, because handling the posted events may have started new work.
            return running() == 0 && channel::pendingDeliveries() == 0;
        },
        timeoutMs);
}

void ScriptedPrinterProbe::postResultEvent()
{
    // The event queue owns the event once it is posted and deletes it after delivery.
    QCoreApplication::postEvent(window_.get(), new QEvent(static_cast<QEvent::Type>(host::kPrinterResultMessage)));
}

void ScriptedPrinterProbe::closeWindow()
{
    // Cleared before the channel is destroyed, so a later event finds null and not a dangling
    // pointer. A second call changes nothing, which the destructor relies on when the test has
    // closed the window itself.
    window_->channel = nullptr;
    channel_.reset();
}

} // namespace orvento::test

