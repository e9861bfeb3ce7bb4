#pragma once

// The scope fixture with a real broker on loopback and the fake server's
// MQTT side connected to it.

#include "session_fixture.h"
#include "support/fake_zrk_mqtt.h"
#include "support/mosquitto_broker.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvento::test {

class MqttScopeFixture : public ScopeFixture {
protected:
    void SetUp() override
    {
        ScopeFixture::SetUp();
        if (!MosquittoBroker::available()) {
            GTEST_SKIP() << "mosquitto ist nicht installiert";
        }
        broker = std::make_unique<MosquittoBroker>();
        ASSERT_TRUE(broker->start()) << broker->lastOutput().toStdString();
        mqtt = std::make_unique<FakeZrkMqtt>(*server);
        ASSERT_TRUE(mqtt->connect(broker->host(), broker->port()));
    }

    void TearDown() override
    {
        ScopeFixture::TearDown();
        mqtt.reset();
        broker.reset();
    }

    // A configuration of an MQTT connection through the test broker.
    ClientConfig mqttConfig(const QString &instance) const
    {
        return ClientConfig(ZrkServerEndpoint::manual(QStringLiteral("127.0.0.1"), 1, broker->port()),
                            server->workstationId(), instance, TransportMode::mqtt);
    }

    std::unique_ptr<MosquittoBroker> broker;
    std::unique_ptr<FakeZrkMqtt> mqtt;
};

} // namespace orvento::test
