/*
 * Checks how a messenger is picked out of the host's registry of named services, and how the print
 * worker's readiness check travels over it. hostWith builds a host around a registry,
 * hostMessenger yields the messenger or null, and RunPrinterChannel is built from that result. Its
 * channel goes into the check that ServerPrintWorker::operationsFor returns. With a messenger a
 * scripted probe gives the answers; without one the check of a Windows printer yields
 * printerCheckImpossible. The host structures hold plain pointers, so registry, entries and
 * messenger must stay alive while the host is read.
 */
#include "app/host_services.h"
#include "app/printer_channel.h"

#include "core/printing/print_worker.h"
#include "core/printing/printer_output_io.h"

#include "support/log_lines.h"
#include "support/scripted_printer_probe.h"
#include "support/task_outcome.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvento {
namespace {

// A host with the given registry.
OrventoHost hostWith(const OrventoHostService *services, uint32_t count)
{
    // The braces initialise the members that are not set below. The registry is not copied here,
    // so the caller's array has to outlive the host.
    OrventoHost host{};
    host.size = sizeof(OrventoHost);
    host.version = ORVENTO_HOST_VERSION;
    host.services = services;
    host.serviceCount = count;
    return host;
}

TEST(HostMessengerTest, OnlyAKnownEntryUnderItsNameIsTaken)
{
    channel::BinaryMessenger messenger;
    const OrventoHostMessenger good{sizeof(OrventoHostMessenger), ORVENTO_HOST_MESSENGER_VERSION, &messenger};
    const OrventoHostMessenger later{sizeof(OrventoHostMessenger), ORVENTO_HOST_MESSENGER_VERSION + 1, &messenger};
    // States a size of 4 bytes at the known version, less than the structure needs, so the
    // messenger field must not be relied on.
    const OrventoHostMessenger small{sizeof(uint32_t), ORVENTO_HOST_MESSENGER_VERSION, &messenger};
    const OrventoHostMessenger empty{sizeof(OrventoHostMessenger), ORVENTO_HOST_MESSENGER_VERSION, nullptr};
    auto entry = [](const char *name, const OrventoHostMessenger *m) {
        // A registry entry carries a non-const pointer, while the entries of this test are const;
        // the cast only bridges that.
        return OrventoHostService{name, const_cast<OrventoHostMessenger *>(m)};
    };
    struct Case {
        const char *what;
        std::vector<OrventoHostService> services;
        // Kept apart from services.size() so that a case can state a count that does not match,
        // such as 3 with no registry or 1 with two entries.
        uint32_t count; // as the host states it
        bool nullServices = false;
        bool found = false;
        bool warned = false;
    };
    // A warning is expected just where the right name leads to an entry of the wrong version or
    // size. In "behind another service" the first entry has the later version under a foreign
    // name, and still no warning is expected, so the name has to be compared before the version.
    const std::vector<Case> cases = {
        {"no registry", {}, 0, true},
        {"a count without a registry", {}, 3, true},
        {"another service only", {entry("kavrel.orvento/other", &good)}, 1},
        {"an entry without a name", {entry(nullptr, &good)}, 1},
        {"the name with nothing behind it", {OrventoHostService{ORVENTO_HOST_MESSENGER_SERVICE, nullptr}}, 1},
        {"a later version", {entry(ORVENTO_HOST_MESSENGER_SERVICE, &later)}, 1, false, false, true},
        {"too small for its version", {entry(ORVENTO_HOST_MESSENGER_SERVICE, &small)}, 1, false, false, true},
        {"no messenger in it", {entry(ORVENTO_HOST_MESSENGER_SERVICE, &empty)}, 1},
        {"behind another service",
         {entry("kavrel.orvento/other", &later), entry(ORVENTO_HOST_MESSENGER_SERVICE, &good)}, 2, false, true},
        {"beyond the stated count",
         {entry("kavrel.orvento/other", &later), entry(ORVENTO_HOST_MESSENGER_SERVICE, &good)}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The log is shared by the whole process; without clearing it, a warning from an earlier
        // case would count for this one.
        ClientLog::instance().clear();
        const OrventoHost host = hostWith(c.nullServices ? nullptr : c.services.data(), c.count);
        EXPECT_EQ(hostMessenger(host), c.found ? &messenger : nullptr);
        EXPECT_EQ(test::loggedStartingWith(LogLevel::warn, QStringLiteral("Host-Dienst ")), c.warned);
    }
}

// A binding with the "windows" connection, which is what sends the check to the printer channel.
// The printer's name travels in the address field.
PrinterBinding windowsPrinter(const QString &name)
{
    PrinterBinding binding;
    binding.target = QStringLiteral("Kueche");
    binding.profileId = QString::fromLatin1(PrinterBinding::windowsPdfProfile);
    binding.connection = QString::fromLatin1(PrinterBinding::windowsConnection);
    binding.address = name;
    return binding;
}

// The readiness check reaches the host's printer channel through the
// messenger the host offers, and goes on without one.
TEST(RunPrinterChannelTest, TheReadinessCheckGoesToTheHostsPrinterChannel)
{
    test::ScriptedPrinterProbe probe;
    // The answers are used up in order: the first check gets the error text, the second gets
    // "ready".
    probe.enqueue({"Windows meldet einen Druckerfehler"});
    probe.enqueue({"ready"});
    const OrventoHostMessenger offered{sizeof(OrventoHostMessenger), ORVENTO_HOST_MESSENGER_VERSION,
                                       &probe.messenger()};
    const OrventoHostService services[] = {{ORVENTO_HOST_MESSENGER_SERVICE, const_cast<OrventoHostMessenger *>(&offered)}};
    const OrventoHost host = hostWith(services, 1);

    RunPrinterChannel channel(hostMessenger(host));
    EXPECT_TRUE(channel.isOnHost());
    // The print worker's readiness check as the program gives it.
    const auto check =
        ServerPrintWorker::operationsFor(PrinterAccess{nullptr, &channel.channel()}, Scheduler::system()).checkReady;
    EXPECT_EQ(test::resultOf(check(windowsPrinter(QStringLiteral("Bon 1")), QStringLiteral("10.0.0.7"), 60)),
              std::optional<QString>(QStringLiteral("Windows meldet einen Druckerfehler")));
    // "ready" turns into an empty optional, meaning no obstacle, while other text comes back as
    // the reason.
    EXPECT_EQ(test::resultOf(check(windowsPrinter(QStringLiteral("Bon 2")), QString(), 30)), std::nullopt);
    const auto checks = probe.checks();
    // Stops the test here if a check is missing, as the lines below index into the list.
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].name, "Bon 1");
    EXPECT_EQ(checks[0].ip, "10.0.0.7");
    EXPECT_EQ(checks[0].timeout, 60);
    EXPECT_EQ(checks[1].name, "Bon 2");
    EXPECT_EQ(checks[1].ip, "");
    EXPECT_EQ(checks[1].timeout, 30);
    EXPECT_TRUE(probe.waitUntilIdle());
}

TEST(RunPrinterChannelTest, WithoutTheHostsMessengerTheCheckReadsAsImpossible)
{
    const OrventoHost host = hostWith(nullptr, 0);
    RunPrinterChannel channel(hostMessenger(host));
    EXPECT_FALSE(channel.isOnHost());
    const auto check =
        ServerPrintWorker::operationsFor(PrinterAccess{nullptr, &channel.channel()}, Scheduler::system()).checkReady;
    EXPECT_EQ(test::resultOf(check(windowsPrinter(QStringLiteral("Bon 1")), QString(), 60)),
              std::optional<QString>(printerCheckImpossible));
    // A binding that is not "windows" asks nobody.
    PrinterBinding tcp = windowsPrinter(QStringLiteral("10.0.0.9"));
    // With the same channel and no messenger, just the connection differs from the case above, and
    // the result changes from impossible to no obstacle.
    tcp.connection = QStringLiteral("tcp");
    EXPECT_EQ(test::resultOf(check(tcp, QString(), 60)), std::nullopt);
}

} // namespace
} // namespace orvento
