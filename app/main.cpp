// The program `update`: creates the update window, runs the first show handling and
// the run mode before the message loop, and ends with 0, or 1 after an error that
// escaped that start-up.

#include <QApplication>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "ui/tform1.h"

int main(int argc, char* argv[]) {
    // Qt takes some options out of argv; the run mode must see the command line as given.
    const std::vector<std::string> arguments(argv, argv + argc);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    // Closing the window asks for the quit itself; the window must stay up until then.
    QApplication::setQuitOnLastWindowClosed(false);

    const std::filesystem::path programFolder = QCoreApplication::applicationDirPath().toStdString();
    Tform1 Form1(programFolder, arguments);

    return RunUpdater(Form1, QCoreApplication::applicationFilePath().section('/', -1).toStdString());
}
