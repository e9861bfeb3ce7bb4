#include "application/host_application.h"

#include <gtest/gtest.h>

#include <unistd.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // CTest sets the build folder; a test program started by hand takes it
    // from the build.
    if (qEnvironmentVariableIsEmpty("ORVENTO_TEST_BINARY_DIR")) {
        qputenv("ORVENTO_TEST_BINARY_DIR", ORVENTO_TEST_BINARY_DIR_DEFAULT);
    }
    // Keep the tests' preferences away from the user's own.
    if (qEnvironmentVariableIsEmpty("ORVENTO_TEST_KEEP_HOME")) {
        qputenv("XDG_CONFIG_HOME", QByteArray("/tmp/orvento-test-config-") + QByteArray::number(qint64(::getpid())));
    }
    // The host's application object, so in-process tests see its handling
    // of exceptions that escape event handlers.
    quarn::HostApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
