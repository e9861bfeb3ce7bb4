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
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sizeSeen, 1u);
    EXPECT_EQ(log.entries().back().time, at);
    EXPECT_EQ(log.entries().back().level, LogLevel::error);
    sub.cancel();
    log.warn(QStringLiteral("b"));
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace orvento
