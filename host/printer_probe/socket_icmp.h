#pragma once

#include "printer_probe/printer_check.h"

#include <functional>
#include <memory>
#include <string>

namespace orvento::host {

// ICMP echo on Linux: an unprivileged ICMP socket (allowed where
// net.ipv4.ping_group_range holds the process's group), else a raw ICMP
// socket where the process may open one. When neither opens, the reason
// goes to the given report (the host's standard error by default).
class SocketIcmp final : public IcmpEcho {
public:
    using Report = std::function<void(const std::string &line)>;

    explicit SocketIcmp(Report report = {});
    std::unique_ptr<Handle> open() override;

private:
    Report report_;
};

} // namespace orvento::host
