/*
 * Pins how cancellation spreads from a token to its copies and subscribers. A test makes a token,
 * hands out copies or callbacks, cancels, and compares what was seen. The lists are checked right
 * after cancel() without any waiting, so the callbacks have to run before it returns.
 */
#include "core/async/cancellation_token.h"

#include "core/errors.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvento {
namespace {

TEST(CancellationTokenTest, CopiesShareOneCancellationAndTheFirstReasonStays)
{
    CancellationToken token;
    CancellationToken copy = token;
    EXPECT_FALSE(copy.isCancelled());
    EXPECT_FALSE(copy.reason().has_value());
    EXPECT_NO_THROW(copy.throwIfCancelled());

    token.cancel(QStringLiteral("Update ist größer als angekündigt."));
    // The second cancel must not replace the reason: the checks below read the first text through
    // the copy.
    token.cancel(QStringLiteral("später"));
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_EQ(copy.reason(), QStringLiteral("Update ist größer als angekündigt."));
    try {
        copy.throwIfCancelled();
        FAIL() << "no failure";
    } catch (const CancelledError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Update ist größer als angekündigt."));
    }
}

TEST(CancellationTokenTest, SubscribersAreToldOnceAndACancelledSubscriptionIsNot)
{
    CancellationToken token;
    std::vector<QString> heard;
    Subscription first = token.onCancel([&](const QString &reason) { heard.push_back("1:" + reason); });
    Subscription second = token.onCancel([&](const QString &reason) { heard.push_back("2:" + reason); });
    Subscription dropped = token.onCancel([&](const QString &) { heard.push_back("dropped"); });
    // Ended before the token is cancelled, so "dropped" must be missing from the list below.
    dropped.cancel();

    token.cancel(QStringLiteral("Halt"));
    token.cancel(QStringLiteral("Nochmal"));
    EXPECT_EQ(heard, (std::vector<QString>{"1:Halt", "2:Halt"}));

    // Subscribing to a token that is already cancelled tells at once.
    Subscription late = token.onCancel([&](const QString &reason) { heard.push_back("late:" + reason); });
    EXPECT_EQ(heard.back(), QStringLiteral("late:Halt"));
}

TEST(CancellationTokenTest, AListenerMayEndAnotherSubscriptionWhileBeingTold)
{
    CancellationToken token;
    std::vector<int> heard;
    // Declared ahead of the first callback, which captures it by reference; it is assigned only
    // afterwards.
    Subscription second;
    Subscription first = token.onCancel([&](const QString &) {
        heard.push_back(1);
        second.cancel();
    });
    second = token.onCancel([&](const QString &) { heard.push_back(2); });
    // The first callback pushes 1 and ends the second subscription, so 2 is never pushed.
    token.cancel();
    EXPECT_EQ(heard, (std::vector<int>{1}));
}

TEST(CancellationTokenTest, ASubscriptionMayOutliveItsToken)
{
    Subscription kept;
    {
        CancellationToken token;
        kept = token.onCancel([](const QString &) {});
    }
    // The token is already destroyed here, so cancel() has to work without it.
    kept.cancel();
    EXPECT_FALSE(kept.isActive());
}

} // namespace
} // namespace orvento
