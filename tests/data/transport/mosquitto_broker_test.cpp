// The test broker reports itself ready only when it listens itself: another
// server on its port must not pass for it.

#include "support/mosquitto_broker.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace orvento {
namespace {

TEST(MosquittoBrokerTest, AnotherServerOnThePortDoesNotPassForTheBroker)
{
    if (!test::MosquittoBroker::available()) {
        GTEST_SKIP() << "mosquitto ist nicht installiert";
    }
    test::MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.lastOutput().toStdString();
    const int port = broker.port();
    broker.stop();

    // Someone else takes the port; the broker keeps it on a restart.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, quint16(port)));
    EXPECT_FALSE(broker.start()) << "the other server's connection counted as the broker's";
    EXPECT_FALSE(broker.isRunning());

    other.close();
    ASSERT_TRUE(broker.start()) << broker.lastOutput().toStdString();
    EXPECT_EQ(broker.port(), port);
}

} // namespace
} // namespace orvento
