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
    PostQuitIfOutermost();
}

Tform1::HandlerScope::HandlerScope(Tform1& form) : form_(form) { ++form_.handlerDepth_; }

Tform1::HandlerScope::~HandlerScope() {
    --form_.handlerDepth_;
    form_.PostQuitIfOutermost();
}

void Tform1::PostQuitIfOutermost() {
    if (!quitRequested_ || handlerDepth_ > 0 || quitPosted_) return;
    quitPosted_ = true;
    // Queued, so that it is taken in the loop the handler returns to. Qt's exit() ends
    // every loop of the thread, and one run from nested event processing would also end
    // every later loop at once, a message box's included: a handler that began before
    // the quit was taken leaves it to the end of that handler.
    QMetaObject::invokeMethod(
        this,
        [this] {
            quitPosted_ = false;
            if (handlerDepth_ == 0) QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
}

int RunUpdater(Tform1& Form1, const std::string& moduleName) {
    {
        Tform1::HandlerScope startUp(Form1);
        try {
            Form1.FormShow();
            Form1.CheckAutoRun();
        } catch (...) {
            Tform1::ShowApplicationError(std::current_exception(), moduleName);
            return 1;
        }
    }
    // After a close during the start-up the quit is already posted: the loop still
    // shows the window, the show handling runs its second time, then the loop ends.
    Form1.show();
    QApplication::exec();
    return 0;
}
