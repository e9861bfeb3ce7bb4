/*
 * Checks the short name failureTypeName gives for a stored exception. Each row of one table wraps
 * a failure in an exception_ptr and is compared with the expected text.
 */
#include "data/transport/mqtt_payload.h"
#include "data/transport/mqtt_transport.h"

#include "core/errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvento {
namespace {

// The names the log lines give, most specific kind first; never a
// compiler's mangled name.
TEST(FailureTypeNameTest, NamesEachKindOfFailure)
{
    struct Case {
        std::exception_ptr failure;
        const char *name;
    };
    // The last rows are the fallbacks. std::logic_error is a standard exception without a name of
    // its own here and becomes "Exception"; the thrown int 42 is no exception object at all and
    // becomes "Unknown".
    const std::vector<Case> cases = {
        {std::make_exception_ptr(FormatError(QStringLiteral("x"))), "FormatError"},
        {std::make_exception_ptr(GzipFormatError(QStringLiteral("x"))), "GzipFormatError"},
        {std::make_exception_ptr(ApiException(500, QStringLiteral("x"))), "ApiException"},
        {std::make_exception_ptr(TimeoutError(QStringLiteral("x"))), "TimeoutError"},
        {std::make_exception_ptr(StateError(QStringLiteral("x"))), "StateError"},
        {std::make_exception_ptr(TypeError(QStringLiteral("x"))), "TypeError"},
        {std::make_exception_ptr(CancelledError(QStringLiteral("x"))), "CancelledError"},
        {std::make_exception_ptr(FileSystemError(QStringLiteral("x"))), "FileSystemError"},
        {std::make_exception_ptr(DownloadLimitError(QStringLiteral("x"), 10)), "DownloadLimitError"},
        {std::make_exception_ptr(OrventoError(QStringLiteral("x"))), "OrventoError"},
        {std::make_exception_ptr(std::logic_error("x")), "Exception"},
        {std::make_exception_ptr(42), "Unknown"},
    };
    for (const auto &c : cases) {
        // Converted to std::string so that the comparison with the char pointer is by content and
        // a mismatch prints readable text.
        EXPECT_EQ(failureTypeName(c.failure).toStdString(), c.name);
    }
}

} // namespace
} // namespace orvento
