#pragma once

#include "data/transport/http_transport.h"

#include "support/fake_zrk_server.h"
#include "support/manual_scheduler.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvento::test {

// An HTTP transport for workstation 7 against the fake server on a real
// socket; timers run in virtual time.
class HttpFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        transport = std::make_unique<HttpTransport>(server.baseUrl(), 7, scheduler);
    }

    void TearDown() override
    {
        transport.reset();
        drainPosted();
    }

    ManualScheduler scheduler;
    FakeZrkServer server{7};
    std::unique_ptr<HttpTransport> transport;
};

} // namespace orvento::test
