#include "core/printing/sunmi_printer.h"

#include "core/errors.h"
#include "core/printing/printer_output_io.h"
#include "support/manual_scheduler.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvento {
namespace {

using channel::BinaryMessenger;
using channel::ChannelList;
using channel::ChannelMap;
using channel::ChannelValue;
using channel::MethodCall;
using channel::MethodChannel;
using channel::MethodResult;
using channel::MissingPluginException;
using channel::PlatformException;
using channel::StandardMethodCodec;
using namespace std::chrono_literals;

using Outcome = std::shared_ptr<test::TaskOutcome<SunmiPrinterInfo>>;

// The app's channel against a host whose answer the test writes.
class SunmiPrinterInfoTest : public ::testing::Test {
protected:
    void serve(std::function<void(MethodResult &)> respond)
    {
        host.setMethodCallHandler([this, respond](const MethodCall &call, MethodResult result) {
            calls.push_back(call);
            respond(result);
        });
    }
    Outcome ask()
    {
        auto outcome = test::startTask(sunmiPrinterInfo(app, scheduler));
        test::waitUntil([&]() { return outcome->done; }, 200);
        return outcome;
    }

    test::ManualScheduler scheduler;
    BinaryMessenger messenger;
    MethodChannel host{printerChannelName, StandardMethodCodec(), messenger};
    MethodChannel app{printerChannelName, StandardMethodCodec(), messenger};
    std::vector<MethodCall> calls;
};

TEST_F(SunmiPrinterInfoTest, NoValueIsTheEmptyMap)
{
    serve([](MethodResult &r) { r.success(); });
    auto outcome = ask();
    ASSERT_TRUE(outcome->done);
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    EXPECT_TRUE(outcome->value->empty());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, QStringLiteral("sunmiInfo"));
    EXPECT_TRUE(calls[0].arguments.isNull());
}

TEST_F(SunmiPrinterInfoTest, MapIsCopiedWithItsTextKeys)
{
    serve([](MethodResult &r) {
        r.success(ChannelMap{{"available", true}, {"paperWidth", 58}, {7, "sieben"}, {"available", false},
                             {"model", ChannelList{"T2"}}});
    });
    auto outcome = ask();
    ASSERT_TRUE(outcome->done);
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    const SunmiPrinterInfo &info = *outcome->value;
    ASSERT_EQ(info.size(), 3u);
    EXPECT_TRUE(info.at(QStringLiteral("available")) == ChannelValue(true));
    EXPECT_TRUE(info.at(QStringLiteral("paperWidth")) == ChannelValue(58));
    EXPECT_TRUE(info.at(QStringLiteral("model")) == ChannelValue(ChannelList{"T2"}));
}

TEST_F(SunmiPrinterInfoTest, FailuresPassOnWithGermanText)
{
    // The host's own answer to "sunmiInfo": not implemented.
    BinaryMessenger bare;
    MethodChannel unserved(printerChannelName, StandardMethodCodec(), bare);
    auto missing = test::startTask(sunmiPrinterInfo(unserved, scheduler));
    ASSERT_TRUE(test::waitUntil([&]() { return missing->done; }));
    ASSERT_TRUE(missing->errorAs<MissingPluginException>()) << missing->errorMessage().toStdString();
    EXPECT_EQ(missing->errorMessage(), QStringLiteral("Druckerkanal: Methode „sunmiInfo“ nicht verfügbar."));

    serve([](MethodResult &r) { r.error(QStringLiteral("offline"), QStringLiteral("Drucker aus")); });
    auto error = ask();
    const auto platform = error->errorAs<PlatformException>();
    ASSERT_TRUE(platform) << error->errorMessage().toStdString();
    EXPECT_EQ(platform->code(), QStringLiteral("offline"));
    EXPECT_EQ(error->errorMessage(), QStringLiteral("Druckerkanal: Drucker aus"));

    serve([](MethodResult &r) { r.success("bereit"); });
    auto noMap = ask();
    ASSERT_TRUE(noMap->errorAs<FormatError>()) << noMap->errorMessage().toStdString();
    EXPECT_TRUE(noMap->errorMessage().contains(QStringLiteral("keine Zuordnung")));
}

TEST_F(SunmiPrinterInfoTest, NoAnswerWithinEightSecondsFails)
{
    std::optional<MethodResult> held;
    serve([&](MethodResult &r) { held.emplace(std::move(r)); });
    auto outcome = test::startTask(sunmiPrinterInfo(app, scheduler));
    ASSERT_TRUE(test::waitUntil([&]() { return held.has_value(); }));
    scheduler.advance(7999ms);
    EXPECT_FALSE(outcome->done);
    scheduler.advance(1ms);
    ASSERT_TRUE(outcome->done);
    ASSERT_TRUE(outcome->errorAs<TimeoutError>()) << outcome->errorMessage().toStdString();
    // The late answer changes nothing.
    held->success(ChannelMap{{"available", true}});
    test::spin(20);
    EXPECT_TRUE(outcome->errorAs<TimeoutError>());
}

TEST_F(SunmiPrinterInfoTest, ReleasedUnansweredIsNoAnswer)
{
    serve([](MethodResult &r) { MethodResult dropped = std::move(r); });
    auto outcome = ask();
    ASSERT_TRUE(test::waitUntil([&]() { return outcome->done; }));
    ASSERT_TRUE(outcome->errorAs<TimeoutError>()) << outcome->errorMessage().toStdString();
    EXPECT_EQ(outcome->errorMessage(), QStringLiteral("Druckerkanal: keine Antwort auf „sunmiInfo“."));
}

} // namespace
} // namespace orvento
