/*
 * Runs a test a second time as a child process inside a network namespace of its own and turns the
 * child's outcome into that of the test in the parent. An environment variable tells the two sides
 * apart: the parent sets it for the child, and the child finds it and goes on with the test body
 * instead of starting another child. A trial run of unshare comes first, so a machine that forbids
 * namespaces gives a skip and not a failure. The verdict is then read from the child's exit status
 * and from the text GoogleTest printed.
 */
#include "support/network_namespace.h"

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <iostream>

#include <unistd.h>

namespace orvento::test {
namespace {

constexpr const char *markerVariable = "ORVENTO_PRIVATE_NETNS";

// With set -e the first ip command that fails ends the script, so the test does not start on a
// half-built network. The exec replaces the shell, so the exit code seen by the parent is the test
// program's own.
const char *setupScript =
    "set -e\n"
    "ip link set lo up multicast on\n"
    "ip route add 224.0.0.0/4 dev lo\n"
    "ip addr add 10.77.0.1/32 dev lo\n"
    "ip addr add 10.77.0.2/32 dev lo\n"
    "ip addr add 10.77.0.3/32 dev lo\n"
    "exec \"$@\"\n";

QStringList unshareArguments()
{
    // As root a plain network and mount namespace; otherwise a user
    // namespace maps us to root inside it.
    if (::geteuid() == 0) {
        return {QStringLiteral("-n"), QStringLiteral("-m")};
    }
    return {QStringLiteral("-r"), QStringLiteral("-n"), QStringLiteral("-m")};
}

} // namespace

bool insidePrivateNetwork() { return qEnvironmentVariable(markerVariable) == QLatin1String("1"); }

bool privateNetworkIsRoot() { return qEnvironmentVariable("ORVENTO_PRIVATE_NETNS_ROOT") == QLatin1String("1"); }

bool onlyLoopbackPresent()
{
    for (const auto &iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsLoopBack)) {
            return false;
        }
    }
    return true;
}

void rerunInPrivateNetwork()
{
    // Needs a running test: outside of one current_test_info() is null.
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));

    QProcess probe;
    probe.start(QStringLiteral("unshare"), unshareArguments() << QStringLiteral("true"));
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        GTEST_SKIP() << "Kein privates Netz moeglich (unshare -n): " << probe.readAllStandardError().toStdString();
    }

    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(markerVariable), QStringLiteral("1"));
    env.insert(QString::fromLatin1(markerVariable) + QStringLiteral("_ROOT"),
               ::geteuid() == 0 ? QStringLiteral("1") : QStringLiteral("0"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The second "sh" becomes $0 of the script, so "$@" holds just the test program and its
    // filter.
    child.start(QStringLiteral("unshare"),
                unshareArguments() << QStringLiteral("sh") << QStringLiteral("-c") << QString::fromLatin1(setupScript)
                                   << QStringLiteral("sh") << QCoreApplication::applicationFilePath() << filter);
    const bool finished = child.waitForFinished(240000);
    const QString output = QString::fromUtf8(child.readAll());
    std::cout << output.toStdString() << std::flush;
    if (!finished) {
        child.kill();
        child.waitForFinished(5000);
        FAIL() << "Test im privaten Netz hat nicht geendet";
    }
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << "Test im privaten Netz ist abgestuerzt";
    // A skipped test exits with 0 too, so the skip is looked for before the exit code.
    if (output.contains(QLatin1String("[  SKIPPED ] 1 test"))) {
        static const QRegularExpression reason(QStringLiteral("Skipped\\s*\\n([^\\n]*)"));
        const auto m = reason.match(output);
        GTEST_SKIP() << (m.hasMatch() ? m.captured(1).toStdString() : std::string("im privaten Netz uebersprungen"));
    }
    ASSERT_EQ(child.exitCode(), 0) << "Test im privaten Netz ist fehlgeschlagen";
    // A filter that matches no test can also exit with 0, hence the search for one passed test.
    ASSERT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << "Test im privaten Netz lief nicht";
}

} // namespace orvento::test
