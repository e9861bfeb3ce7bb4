/*
 * Checks how the state of an update becomes what its screen shows. A progress fraction is clamped
 * to 0 to 1 and written as a whole percentage, and the content function combines this with the
 * build number, the message and the busy flag. Unknown progress is an empty optional, which is
 * kept apart from 0.
 */
#include "presentation/view/update_gate_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// QString lives in the global namespace, so argument-dependent lookup finds this printer only if
// it stands there too.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace orvento {
namespace {

TEST(UpdateGateValuesTest, TheFractionIsClampedAndThePercentageRoundsHalvesAwayFromZero)
{
    struct Case {
        double fraction;
        double clamped;
        QString percentage;
    };
    // NaN compares false with everything, so an ordinary clamp would let it through; it has to end
    // up as 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 0.125 gives 12.5 and must show 13, where rounding halves to even would show 12. Likewise
    // 0.005 shows 1 and not 0.
    const std::vector<Case> cases = {
        {0.0, 0.0, "0 %"},       {0.456, 0.456, "46 %"}, {0.125, 0.125, "13 %"}, {0.375, 0.375, "38 %"},
        {0.005, 0.005, "1 %"},   {0.004, 0.004, "0 %"},  {1.0, 1.0, "100 %"},    {1.3, 1.0, "100 %"},
        {-0.2, 0.0, "0 %"},      {inf, 1.0, "100 %"},    {-inf, 0.0, "0 %"},     {nan, 0.0, "0 %"},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(clampedFraction(c.fraction), c.clamped) << c.fraction;
        EXPECT_EQ(percentageText(c.fraction), c.percentage) << c.fraction;
    }
}

TEST(UpdateGateValuesTest, TheBarShowsWhileBusyAndTheRetryOnlyWhileWaiting)
{
    const UpdateInfo info(QStringLiteral("13"), std::nullopt, std::nullopt, std::nullopt);
    struct Case {
        const char *what;
        std::optional<double> progress;
        bool busy;
        bool showsBar;
        std::optional<double> barFraction;
        std::optional<QString> percentage;
        bool showsRetry;
    };
    // A bar without a fraction is indeterminate and has no percentage. Progress of 1.3 fills the
    // bar to 1.0, so bar and text agree on 100 %.
    const std::vector<Case> cases = {
        {"working, indeterminate", std::nullopt, true, true, std::nullopt, std::nullopt, false},
        {"downloading", 0.456, true, true, 0.456, QStringLiteral("46 %"), false},
        {"more than announced", 1.3, true, true, 1.0, QStringLiteral("100 %"), false},
        {"waiting", std::nullopt, false, false, std::nullopt, std::nullopt, true},
    };
    for (const auto &c : cases) {
        const auto content = updateGateContent(ClientUpdate(info, QStringLiteral("Text"), c.progress, c.busy));
        EXPECT_EQ(content.title, QStringLiteral("Update verfügbar: Build 13")) << c.what;
        EXPECT_EQ(content.message, QStringLiteral("Text")) << c.what;
        EXPECT_EQ(content.showsBar, c.showsBar) << c.what;
        EXPECT_EQ(content.barFraction, c.barFraction) << c.what;
        EXPECT_EQ(content.percentage, c.percentage) << c.what;
        EXPECT_EQ(content.showsRetry, c.showsRetry) << c.what;
    }
}

} // namespace
} // namespace orvento
