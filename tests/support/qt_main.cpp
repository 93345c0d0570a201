// main() of the test programs that need a QApplication: Qt's offscreen platform
// unless the caller chose another.

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/qt_test_env.h"
#include "tests/support/script_server.h"

#include <string>

namespace {

class ClearQuit : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { testsupport::ClearPendingQuit(); }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Product windows are looked for on the display: the tests' own desktops set it.
    unsetenv("DISPLAY");
    // A run that reaches the update server without a test's own server behind it
    // meets a port of 127.0.0.1 that nothing listens on.
    setenv("UPDATER_SERVER", ("127.0.0.1:" + std::to_string(testsupport::ClosedPort())).c_str(), 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ClearQuit);
    return RUN_ALL_TESTS();
}
