#pragma once

// A benchmark main that prints, after the usual table, the ratio of each
// benchmark's time on the large board to its time on the small one.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvento::bench {

// Keeps the mean real time of every run besides printing it.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred) {
                continue;
            }
            // A repeated benchmark counts by its median.
            if (run.run_type == Run::RT_Iteration && run.repetitions <= 1) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
                units_[run.benchmark_name()] = benchmark::GetTimeUnitString(run.time_unit);
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times_[run.run_name.str()] = run.GetAdjustedRealTime();
                units_[run.run_name.str()] = benchmark::GetTimeUnitString(run.time_unit);
                units_[run.benchmark_name()] = benchmark::GetTimeUnitString(run.time_unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints time(large) / time(small) for each pair of names present.
    void printRatios(const std::vector<std::pair<std::string, std::string>> &pairs) const
    {
        std::printf("\nRatios (large / small board):\n");
        for (const auto &[large, small] : pairs) {
            const auto a = times_.find(large);
            const auto b = times_.find(small);
            if (a == times_.end() || b == times_.end() || b->second <= 0) {
                continue;
            }
            std::printf("  %-60s %10.3f %s / %10.3f %s = %6.2f\n", large.c_str(), a->second,
                        units_.at(large).c_str(), b->second, units_.at(small).c_str(), a->second / b->second);
        }
    }

    // time(a) / time(b) of two different benchmarks in the same unit.
    void printShare(const std::string &a, const std::string &b, const char *label) const
    {
        const auto x = times_.find(a);
        const auto y = times_.find(b);
        if (x == times_.end() || y == times_.end() || y->second <= 0 || units_.at(a) != units_.at(b)) {
            return;
        }
        std::printf("  %-60s %6.4f (1/%.1f)\n", label, x->second / y->second, y->second / x->second);
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, std::string> units_;
};

} // namespace orvento::bench
