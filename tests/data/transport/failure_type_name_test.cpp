#include "data/transport/failure_type_name.h"

#include "core/errors.h"
#include "data/models/json_reader.h"
#include "data/transport/mqtt_payload.h"
#include "data/transport/orvento_transport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace orvento {
namespace {

struct NameCase {
    const char *name;
    std::function<void()> raise;
    const char *expected;
};

class FailureTypeNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(FailureTypeNameTest, AFixedReadableNamePerFailureClass)
{
    std::exception_ptr failure;
    try {
        GetParam().raise();
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failureTypeName(failure), QLatin1String(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTypeNameTest,
    ::testing::Values(
        NameCase{"api", [] { throw ApiException(503, QStringLiteral("weg")); }, "ApiException"},
        NameCase{"timeout", [] { throw TimeoutError(QStringLiteral("still")); }, "TimeoutError"},
        NameCase{"format", [] { throw FormatError(QStringLiteral("kaputt")); }, "FormatError"},
        NameCase{"gzip", [] { (void)mqttpayload::gunzip(QByteArray("\x1f\x8b\x08\x00kaputt", 10)); }, "GzipFormatError"},
        NameCase{"state", [] { throw StateError(QStringLiteral("falsch")); }, "StateError"},
        NameCase{"otherOwn", [] { throw TypeError(QStringLiteral("Typ")); }, "OrventoError"},
        NameCase{"json", [] { const Json parsed = Json::parse("{kein json"); (void)parsed; }, "JsonException"},
        NameCase{"standard", [] { throw std::runtime_error("x"); }, "Exception"},
        NameCase{"anything", [] { throw 42; }, "Unknown"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace orvento
