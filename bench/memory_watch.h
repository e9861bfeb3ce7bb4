#pragma once

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

namespace orvento::bench {

// Resident memory of this process in KiB.
inline qint64 residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoll(line.substr(6));
        }
    }
    return 0;
}

// Samples the resident memory on the event loop while it lives; peak growth
// over the start.
class MemoryWatch {
public:
    explicit MemoryWatch(std::chrono::milliseconds interval) : start_(residentKiB()), peak_(start_)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this]() { peak_ = std::max(peak_, residentKiB()); });
        timer_.start(interval);
    }
    double growthMiB()
    {
        peak_ = std::max(peak_, residentKiB());
        return static_cast<double>(peak_ - start_) / 1024.0;
    }

private:
    QTimer timer_;
    qint64 start_;
    qint64 peak_;
};

} // namespace orvento::bench
