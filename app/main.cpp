// The program `update`: creates the update window, runs the first show handling and
// the run mode before the message loop, and ends with 0, or 1 after an error that
// escaped that start-up.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/program_file.h"
#include "platform/settings.h"
#include "platform/x_display.h"
#include "ui/tform1.h"

int main(int argc, char* argv[]) {
    // Before anything is started: Qt itself may start helpers that would inherit them.
    platform::Settings::TakeSecretsFromEnvironment();

    char fallbackName[] = "update";
    const std::string programName = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : fallbackName;
    // Before any work: without its desktop the program could show neither its window
    // nor a box, and Qt would end it with an abort.
    if (platform::QtNeedsXDisplay(std::getenv("QT_QPA_PLATFORM")) && !platform::XDisplayOpens()) {
        const char* display = std::getenv("DISPLAY");
        const std::string which = display != nullptr && *display != '\0' ? "DISPLAY=" + std::string(display)
                                                                         : "DISPLAY is not set";
        std::fprintf(stderr, "%s: no display could be opened (%s)\n", programName.c_str(), which.c_str());
        return 1;
    }

    const std::vector<std::string> arguments(argv, argv + argc);
    // Qt acts on options of its own (-platform, -reverse, -qwindowtitle, ...): it sees
    // only the program's name, and the run mode reads the command line as given.
    char* qtArgv[] = {argc > 0 ? argv[0] : fallbackName, nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    // Closing the window asks for the quit itself; the window must stay up until then.
    QApplication::setQuitOnLastWindowClosed(false);

    std::filesystem::path programFile;
    try {
        programFile = platform::ProgramFile();
    } catch (...) {
        Tform1::ShowApplicationError(std::current_exception(), programName);
        return 1;
    }
    Tform1 Form1(programFile.parent_path(), arguments);
    return RunUpdater(Form1, programFile.filename().string());
}
