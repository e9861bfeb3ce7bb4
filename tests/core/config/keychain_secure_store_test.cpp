/*
 * Checks that saving a token reports an error when no keyring can be reached, and that no copy of
 * the token is left on disk. The test breaks the session bus address, runs one write to its end,
 * inspects the stored exception and then searches the configuration directories for the token's
 * bytes.
 */
#include "core/config/secure_store.h"
#include "core/errors.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <QDir>
#include <QDirIterator>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace orvento;

namespace {

bool anyFileMentions(const QString &dir, const QByteArray &text)
{
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) {
            return true;
        }
    }
    return false;
}

} // namespace

// The test process has no secret service (its session bus address points
// nowhere): saving a token must fail and must not fall back to a file.
TEST(KeychainSecureStoreTest, WithoutASecretServiceWritesFailAndNothingIsStoredInClear)
{
    // Set before the store exists, so the write cannot start with a working bus address; it stays
    // set for the rest of the process.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvento-test-bus");
    KeychainSecureStore store(QStringLiteral("kavrel.orvento.test"));
    auto write = test::startTask(store.write(QStringLiteral("orvento.cloud.test"), QStringLiteral("GeheimTok")));
    ASSERT_TRUE(test::waitUntil([&]() { return write->done; }, 60000));
    // Must be fatal: rethrowing a null exception pointer below would be undefined behaviour.
    ASSERT_TRUE(write->error) << "write without a secret service reported success";
    try {
        std::rethrow_exception(write->error);
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Verbindung konnte nicht gespeichert werden."));
    }
    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (!config.isEmpty()) {
        EXPECT_FALSE(anyFileMentions(config, "GeheimTok"));
    }
    EXPECT_FALSE(anyFileMentions(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), "GeheimTok"));
}
