#pragma once
// The update window, and the object that carries the program: its controls, its
// components and the handlers of every step. The handlers are defined in the
// app/ and updater/ file of the step they belong to.

#include <QWidget>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "app/updater_state.h"
#include "platform/anti_freeze.h"
#include "platform/http/client.h"
#include "platform/jet/query.h"
#include "platform/name_case.h"
#include "ui/flat_controls.h"
#include "ui/list_view.h"
#include "ui/log_memo.h"
#include "updater/update_list.h"

class Tform1 : public QWidget {
public:
    // `programFolder`: the folder of the updater's executable; `arguments`: the
    // command line as main() received it.
    Tform1(std::filesystem::path programFolder, std::vector<std::string> arguments);
    ~Tform1() override;

    const std::filesystem::path& ProgramFolder() const { return programFolder_; }

    UpdaterState State;
    // Finds the files of the program folder whatever the letter case of their names;
    // made afresh by the show handling and at the start of each step.
    platform::NameResolver Names;

    ui::FlatPanel* FlatPanel9;
    ui::FlatButton* FlatButton1;
    ui::FlatButton* Button3;
    ui::FlatButton* Button11;
    ui::ListView* ListView1;
    ui::LogMemo* ListBox1;
    QLabel* Label3;
    ui::LinkLabel* Label1;
    ui::Timer* Timer3;
    platform::AntiFreeze IdAntiFreeze1;
    platform::http::HttpClient IdHTTP1;
    platform::jet::JetQuery ADOQuery1{"ADOQuery1"};
    // How much of the update list step 1 makes rows of. The program keeps these
    // values; tests lower them.
    updater::ListBounds ListLimits;

    // The two ways the steps speak to the user (UTF-8 texts).
    void LogLine(const std::string& text);
    void ShowMessage(const std::string& text);

    // The close operation: runs the close handling at once, asks the program to end
    // once control is back in the message loop, and returns to its caller.
    void Close();
    bool QuitRequested() const { return quitRequested_; }

    // Marks work that the message loop runs or waits for: a handler, or the start-up's
    // own work before the loop. A quit asked for meanwhile is acted on only when the
    // outermost such work has returned: event processing nested inside it (a network
    // wait, a message box's own loop) must never end a box or a step.
    class HandlerScope {
    public:
        explicit HandlerScope(Tform1& form);
        ~HandlerScope();
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;

    private:
        Tform1& form_;
    };

    // Handlers (the sender is never looked at, so none is passed).
    void FormShow();
    void FormClose();
    void Timer3Timer();
    void Button11Click();
    void FlatButton1Click();
    void Button3Click();
    void Label1Click();
    void IdHTTP1Work(int32_t workCount);
    void CheckAutoRun();

    // Full paths of the entries directly in `folder` (which ends in a separator) whose
    // extension is `extension`, letter case ignored, in the order the directory gives.
    static std::vector<std::string> FindFiles(const std::string& folder, const std::string& extension);
    void WriteUpdateStamp();

    // Code page 936 bytes in and out; an empty key stands for the default scramble key.
    static std::string UnscrambleText(const std::string& scrambled, const std::string& key);
    // The local size of a file (a native path) for step 1's comparison; uses nothing of the form.
    static int32_t GetFileSizeEX(const std::string& path);
    // Size of a file on the update server (`address`: code page 936 bytes): the
    // Content-Length of a HEAD, -1 without one, 0 when the request failed.
    int32_t GetServerFileSize(const std::string& address);

    // Runs a handler the way the message loop runs one: an error that escapes it is
    // shown in the handler error box and the program goes on.
    template <typename Handler>
    void RunFromLoop(Handler handler) {
        HandlerScope scope(*this);
        try {
            handler();
        } catch (...) {
            ShowHandlerError(std::current_exception());
        }
    }

    // The two error boxes.
    static void ShowHandlerError(std::exception_ptr error);
    static void ShowApplicationError(std::exception_ptr error, const std::string& moduleName);

    // The texts the boxes show, kept apart so that they can be checked.
    static std::string HandlerErrorText(std::exception_ptr error);
    static std::string ApplicationErrorText(std::exception_ptr error, const std::string& moduleName);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    // The copy-retry loop of step 3 for ReplaceName and ReplaceSource; false when the
    // file could not be put in place within its bound.
    bool ReplaceStagedFile();

    std::filesystem::path programFolder_;
    std::vector<std::string> arguments_;
    // Posts the quit when one was asked for and no handler is running.
    void PostQuitIfOutermost();

    bool quitRequested_ = false;
    int handlerDepth_ = 0;
    bool quitPosted_ = false;
};

// "检查更新": the caption of every message box.
extern const char* const kApplicationTitle;
