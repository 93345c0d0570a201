// The spine of the program: the run mode, the timer that starts step 1, the close
// handling and the close operation through which every step ends the program.

#include <QApplication>

#include "app/startup.h"
#include "ui/tform1.h"

bool IsUnattendedCommandLine(const std::vector<std::string>& arguments) {
    return arguments.size() > 1 && arguments[1] == "doit";
}

void Tform1::CheckAutoRun() {
    if (!IsUnattendedCommandLine(arguments_)) return;
    State.AutoRun = true;
    Button11Click();
}

void Tform1::Timer3Timer() {
    Button11Click();
    Timer3->SetEnabled(false);
}

void Tform1::FormClose() {
    State.Closing = true;
    if (IdHTTP1.Connected()) IdHTTP1.Disconnect();
}

void Tform1::Close() {
    FormClose();
    quitRequested_ = true;
    // Queued, so that it is taken only when control is back in an event loop; main()
    // looks at QuitRequested() for a close that came before the loop started.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                              Qt::QueuedConnection);
}

int RunUpdater(Tform1& Form1, const std::string& moduleName) {
    try {
        Form1.FormShow();
        Form1.CheckAutoRun();
    } catch (...) {
        Tform1::ShowApplicationError(std::current_exception(), moduleName);
        return 1;
    }

    Form1.show();
    if (Form1.QuitRequested()) {
        // The close came before the loop: the window is shown for an instant, then the end.
        QCoreApplication::processEvents();
        return 0;
    }
    QApplication::exec();
    return 0;
}
