#include <QApplication>

#include <gtest/gtest.h>

#include <unistd.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Keep the tests' preferences away from the user's own.
    if (qEnvironmentVariableIsEmpty("ORVENTO_TEST_KEEP_HOME")) {
        qputenv("XDG_CONFIG_HOME", QByteArray("/tmp/orvento-test-config-") + QByteArray::number(qint64(::getpid())));
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
