/*
 * Drives Tform1 and RunUpdater under a Qt event loop to check how a close request ends a run, and
 * how the unattended mode and Timer3 start the first step. A close, by call or by the caption's
 * button, sets State.Closing and requests a quit without hiding the window; the loop then ends
 * only after the running handler, and every message box it opens, has finished. Installation and
 * FeedServer supply the program folder and the update server, whose request lines the tests count.
 */
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/startup.h"
#include "platform/errors.h"
#include "tests/support/feed_server.h"
#include "tests/support/installation.h"
#include "tests/support/qt_test_env.h"
#include "ui/tform1.h"

using testsupport::TempFolder;

namespace {

// Runs the program on `form`: true when RunUpdater returned 0 with its loop ended by
// the program itself; a loop that does not end is ended after 5 s.
bool RunUpdaterEndsByItself(Tform1& form) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    const int code = RunUpdater(form, "update");
    // A guard still active means the loop ended before the 5 s ran out; a loop ended by the guard
    // returns 99, never 0.
    return code == 0 && guard.isActive();
}

TEST(CloseOperation, SetsClosingAndReturnsToItsCaller) {
    TempFolder folder;
    Tform1 form(folder.path(), {"update"});
    bool after = false;
    form.Close();
    // Reached only when Close returns to its caller instead of leaving the call some other way.
    after = true;
    EXPECT_TRUE(after);
    EXPECT_TRUE(form.State.Closing);
    EXPECT_TRUE(form.QuitRequested());
    QCoreApplication::processEvents();  // takes the posted quit, which finds no loop
}

TEST(CloseOperation, ClosedBeforeTheLoopTheWindowIsShownOnceAndTheRunEnds) {
    testsupport::Installation folder;
    Tform1 form(folder.path(), {"update"});
    form.Close();
    EXPECT_TRUE(RunUpdaterEndsByItself(form));
    EXPECT_TRUE(form.isVisible()) << "the window was shown by the loop's start";
    EXPECT_TRUE(form.Timer3->Enabled()) << "the second show handling ran";
    form.hide();
}

TEST(CloseOperation, DuringAHandlerTheHandlerFinishesThenTheLoopEnds) {
    testsupport::Installation folder;
    Tform1 form(folder.path(), {"update"});
    bool handlerFinished = false;
    bool nestedEventsRan = false;
    // Runs inside the loop after 50 ms, so that the close arrives while a handler is executing.
    QTimer::singleShot(50, [&] {
        form.RunFromLoop([&] {
            form.Close();
            // A nested event processing (as in a network wait) must not end the handler.
            QTimer::singleShot(0, [&] { nestedEventsRan = true; });
            testsupport::WaitUntil([&] { return nestedEventsRan; }, 1000);
            handlerFinished = true;
        });
    });
    EXPECT_TRUE(RunUpdaterEndsByItself(form));
    EXPECT_TRUE(handlerFinished);
    EXPECT_TRUE(nestedEventsRan);
    EXPECT_TRUE(form.State.Closing);
    form.hide();
}

TEST(CloseOperation, AfterACloseInANestedWaitEveryBoxWaitsForItsAnswerThenTheLoopEnds) {
    testsupport::Installation folder;
    Tform1 form(folder.path(), {"update"});
    testsupport::BoxAnswerer user;
    bool handlerFinished = false;
    QTimer::singleShot(50, [&] {
        form.RunFromLoop([&] {
            // The user closes the window while the handler waits on the network.
            QTimer::singleShot(0, [&] { form.close(); });
            testsupport::WaitUntil([&] { return form.State.Closing; }, 1000);
            testsupport::WaitUntil([] { return false; }, 100);  // and the wait goes on a while
            form.ShowMessage("程序更新替换完毕,准备启动软件。");
            handlerFinished = true;
            // The throw after the close must still bring up the handler's error box and wait for
            // its answer; the box shows the message with a full stop added.
            throw platform::Error("EFCreateError", "Cannot create file");
        });
    });
    EXPECT_TRUE(RunUpdaterEndsByItself(form));
    EXPECT_TRUE(handlerFinished);
    ASSERT_EQ(user.seen().size(), 2u) << "a box ended without its answer";
    EXPECT_EQ(user.seen()[0].text, QString::fromUtf8("程序更新替换完毕,准备启动软件。"));
    EXPECT_EQ(user.seen()[1].text, QString::fromUtf8("Cannot create file."));
    form.hide();
}

TEST(CloseOperation, TheWindowsCloseButtonDoesNotHideTheWindow) {
    testsupport::Installation folder;
    Tform1 form(folder.path(), {"update"});
    form.show();
    form.close();  // what the caption's close button does
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.State.Closing);
    EXPECT_TRUE(form.QuitRequested());
    QCoreApplication::processEvents();
    form.hide();
}

TEST(RunMode, DoitRunsTheStepsBeforeTheLoop) {
    testsupport::Installation folder;
    testsupport::FeedServer feed;
    feed.Put("update_list_ok.txt", "");
    // "DOIT" in capitals leaves the run attended: no auto run and no request to the server.
    Tform1 attended(folder.path(), {"update", "DOIT"});
    attended.CheckAutoRun();
    EXPECT_FALSE(attended.State.AutoRun);
    EXPECT_TRUE(feed.RequestLines().empty());

    Tform1 unattended(folder.path(), {"update", "doit", "x"});
    // FormShow first, as at a real start; the empty list costs one request, and step 2 then
    // requests the quit.
    unattended.FormShow();
    unattended.CheckAutoRun();
    EXPECT_TRUE(unattended.State.AutoRun);
    EXPECT_EQ(feed.RequestLines().size(), 1u);
    EXPECT_TRUE(unattended.QuitRequested()) << "an empty list: step 2 closed the window";
}

TEST(Timer3, StartsStep1OnceAndIsSwitchedOff) {
    testsupport::Installation folder;
    testsupport::FeedServer feed;
    // One row: step 1 makes one list request and one size request, which the count below relies
    // on.
    feed.Put("update_list_ok.txt", "main.exe\r\n");
    Tform1 form(folder.path(), {"update"});
    form.FormShow();
    form.FormShow();  // the second run does not restart the period
    EXPECT_TRUE(form.Timer3->Enabled());
    // An enabled FlatButton1 marks the end of step 1, by which time Timer3 must be off.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return form.FlatButton1->isEnabled(); }, 3000)) << "step 1 did not run";
    EXPECT_FALSE(form.Timer3->Enabled());
    // A further 1.5 s lets a second period of Timer3, had it stayed on, show as extra requests.
    testsupport::WaitUntil([] { return false; }, 1500);
    EXPECT_EQ(feed.RequestLines().size(), 2u) << "one list request and one size request: step 1 ran once";
}

}  // namespace
