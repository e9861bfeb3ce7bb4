/*
 * Exercises the process-wide client log: its caps on entry count, message length and total bytes,
 * its text form, and its clock and listeners. Each test works on the same instance, so the fixture
 * empties it before and after, and also removes the clock that a test may have set.
 */
#include "core/diagnostics/client_log.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

class ClientLogTest : public ::testing::Test {
protected:
    void SetUp() override { ClientLog::instance().clear(); }
    void TearDown() override
    {
        ClientLog::instance().setClock(nullptr);
        ClientLog::instance().clear();
    }
};

// 501 entries go in, one above the cap, so "1" is dropped and "2" becomes the oldest.
TEST_F(ClientLogTest, KeepsTheLast500EntriesOldestFirst)
{
    auto &log = ClientLog::instance();
    for (int i = 1; i <= 501; ++i) {
        log.info(QString::number(i));
    }
    ASSERT_EQ(log.entries().size(), 500u);
    EXPECT_EQ(log.entries().front().message, QStringLiteral("2"));
    EXPECT_EQ(log.entries().back().message, QStringLiteral("501"));
}

// Two caps act together here: each message is cut on its own, then old entries go until the sum
// fits the byte limit.
TEST_F(ClientLogTest, HugeMessagesAreCutAndTheWholeLogStaysWithinItsBytes)
{
    auto &log = ClientLog::instance();
    // Five hundred 10 MB server messages would take gigabytes.
    const QString huge(10 * 1000 * 1000, QLatin1Char('x'));
    for (int i = 0; i < 500; ++i) {
        log.error(QStringLiteral("Resync: ") + huge);
    }
    EXPECT_LE(log.textBytes(), ClientLog::maxBytes);
    qsizetype counted = 0;
    for (const auto &e : log.entries()) {
        EXPECT_LE(e.message.size(), ClientLog::maxEntryChars + 1);
        EXPECT_TRUE(e.message.startsWith(QStringLiteral("Resync: xxx")));
        EXPECT_TRUE(e.message.endsWith(QChar(0x2026)));
        // QString holds two bytes per UTF-16 unit; the sum must match the log's own running count,
        // which would drift if dropping an entry failed to subtract its size.
        counted += e.message.size() * 2;
    }
    EXPECT_EQ(counted, log.textBytes());
    EXPECT_GE(log.entries().size(), 100u) << "the cap drops old entries, not all of them";
    // Short entries after the big ones push those out one by one.
    for (int i = 0; i < 500; ++i) {
        log.info(QString::number(i));
    }
    // Exactly 500 short entries fill the count cap, so no big one can remain and "0" is the
    // oldest.
    ASSERT_EQ(log.entries().size(), 500u);
    EXPECT_EQ(log.entries().front().message, QStringLiteral("0"));
    log.clear();
    EXPECT_EQ(log.textBytes(), 0);
}

// WARN and INFO get one padding space plus the separator, so two spaces follow them; DEBUG and
// ERROR get just the separator. An empty message keeps both.
TEST_F(ClientLogTest, TextFormPadsTheLevelToFiveCharacters)
{
    const DateTime at = DateTime::local(2024, 3, 15, 9, 5, 3);
    struct Case {
        LogLevel level;
        QString message;
        QString text;
    };
    const Case cases[] = {
        {LogLevel::warn, QStringLiteral("Verbindung weg"), QStringLiteral("09:05:03 WARN  Verbindung weg")},
        {LogLevel::info, QStringLiteral("x"), QStringLiteral("09:05:03 INFO  x")},
        {LogLevel::debug, QStringLiteral("x"), QStringLiteral("09:05:03 DEBUG x")},
        {LogLevel::error, QStringLiteral("x"), QStringLiteral("09:05:03 ERROR x")},
        {LogLevel::warn, QString(), QStringLiteral("09:05:03 WARN  ")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ((LogEntry{at, c.level, c.message}.toString()), c.text);
    }
}

TEST_F(ClientLogTest, StampsWithTheClockAndTellsListenersSynchronously)
{
    auto &log = ClientLog::instance();
    const DateTime at = DateTime::local(2024, 1, 2, 3, 4, 5);
    log.setClock([at] { return at; });
    int calls = 0;
    std::size_t sizeSeen = 0;
    auto sub = log.listen([&] {
        ++calls;
        sizeSeen = log.entries().size();
    });
    log.error(QStringLiteral("a"));
    // Checked straight after the call, with no event loop run: the listener ran inside error(),
    // and the size of 1 it saw shows that the entry was stored before it was told.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sizeSeen, 1u);
    EXPECT_EQ(log.entries().back().time, at);
    EXPECT_EQ(log.entries().back().level, LogLevel::error);
    sub.cancel();
    log.warn(QStringLiteral("b"));
    // The count stays at 1 because the cancelled subscription no longer hears of new entries.
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace orvento
