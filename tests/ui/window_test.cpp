/*
 * Checks the updater window as Tform1 builds it, and how its log, buttons, timer, link, message
 * boxes and error texts behave. The layout tests read geometry, fonts, colours and column widths
 * straight from the widgets. The log tests drive ListBox1 with synthesized key events, then
 * compare its plain text, clipboard copy, undo, selection and scroll bar. Tests that show the
 * window use testsupport::Installation and let the event loop run through WaitUntil or
 * processEvents. BoxAnswerer records message boxes instead of showing them, and FakeXdgOpen
 * records opened addresses.
 */
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/errors.h"
#include "tests/support/installation.h"
#include "tests/support/qt_test_env.h"
#include "ui/tform1.h"

using testsupport::BoxAnswerer;
using testsupport::TempFolder;

namespace {

// Builds the expected QString from UTF-8 literals so it can be compared with widget texts.
QString Q(const char* s) { return QString::fromUtf8(s); }

// Expected properties of one push button, looked up by its object name.
struct ControlRow {
    const char* name;
    QRect geometry;
    const char* text;
    bool enabled;
    bool hidden;
};

TEST(Window, FrameAndControlsAsCreated) {
    TempFolder folder;
    Tform1 form(folder.path(), {"update"});
    EXPECT_EQ(form.windowTitle(), Q("检查更新 - 注意：更新时，请先关闭软件。"));
    EXPECT_EQ(form.size(), QSize(524, 274));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "fixed size";
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
    // Constructing the form does not show it; the tests that need focus or scrolling call show
    // themselves.
    EXPECT_FALSE(form.isVisible());

    EXPECT_EQ(form.FlatPanel9->geometry(), QRect(0, 0, 524, 274));
    EXPECT_EQ(form.FlatPanel9->BackgropStartColor, QColor(231, 239, 254));
    EXPECT_EQ(form.FlatPanel9->BackgropStopColor, QColor(Qt::white));
    EXPECT_EQ(form.FlatPanel9->Color, QColor(208, 225, 253));
    EXPECT_EQ(form.FlatPanel9->ColorBorder, QColor(128, 128, 128)) << "clGray";

    // All three buttons start disabled, and Button11 also starts hidden.
    const ControlRow rows[] = {
        {"FlatButton1", QRect(10, 9, 351, 41), "开 始 下 载 更 新 文 件", false, false},
        {"Button3", QRect(370, 9, 143, 41), "完 成 更 新", false, false},
        {"Button11", QRect(290, 14, 59, 30), "1", false, true},
    };
    for (const ControlRow& r : rows) {
        auto* button = form.findChild<QPushButton*>(r.name);
        ASSERT_NE(button, nullptr) << r.name;
        EXPECT_EQ(button->geometry(), r.geometry) << r.name;
        EXPECT_EQ(button->text(), Q(r.text)) << r.name;
        EXPECT_EQ(button->isEnabled(), r.enabled) << r.name;
        EXPECT_EQ(button->isHidden(), r.hidden) << r.name;
        EXPECT_TRUE(button->font().bold()) << r.name;
        EXPECT_EQ(button->font().pixelSize(), 14) << r.name;
    }

    EXPECT_EQ(form.ListView1->geometry(), QRect(10, 59, 351, 181));
    EXPECT_EQ(form.ListView1->columnCount(), 5);
    // The last two columns have zero width: they exist in the model but are not seen.
    const int widths[] = {99, 180, 50, 0, 0};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(form.ListView1->columnWidth(c), widths[c]) << "column " << c;
    EXPECT_TRUE(form.ListView1->horizontalHeader()->isHidden());
    EXPECT_TRUE(form.ListView1->showGrid());
    // A new form holds one placeholder row whose four sub-items are all empty.
    ASSERT_EQ(form.ListView1->Count(), 1);
    EXPECT_EQ(form.ListView1->Caption(0), "读取中...");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(form.ListView1->SubItem(0, i), "");

    EXPECT_EQ(form.ListBox1->geometry(), QRect(370, 59, 143, 181));
    EXPECT_TRUE(form.ListBox1->Text().isEmpty());
    EXPECT_FALSE(form.ListBox1->isReadOnly());
    EXPECT_EQ(form.ListBox1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(form.ListBox1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    EXPECT_EQ(form.Label3->text(), Q("提示：更新只是替换程序文件，不影响数据。"));
    EXPECT_EQ(form.Label3->pos(), QPoint(6, 248));
    EXPECT_EQ(form.Label1->text(), Q("更新很慢？点击下载离线更新文件包"));
    EXPECT_EQ(form.Label1->pos(), QPoint(290, 248));
    EXPECT_EQ(form.Label1->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(form.Label1->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    EXPECT_FALSE(form.Label1->isHidden());

    EXPECT_EQ(form.Timer3->Interval(), 1300);
    EXPECT_FALSE(form.Timer3->Enabled());
}

TEST(Window, TabOrderRunsListFinishDownloadLogHidden) {
    TempFolder folder;
    Tform1 form(folder.path(), {"update"});
    const std::vector<QWidget*> expected = {form.ListView1, form.Button3, form.FlatButton1, form.ListBox1,
                                            form.Button11};
    // The chain also holds inner widgets (viewports, scroll bars): keep only the controls.
    std::vector<QWidget*> chain;
    // The walk keeps only the expected controls in the order met and stops when the chain comes
    // back to the list or enough controls are collected. Disabled and hidden controls still count,
    // since the focus chain lists them all.
    QWidget* w = form.ListView1;
    do {
        if (std::find(expected.begin(), expected.end(), w) != expected.end()) chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != form.ListView1 && chain.size() < expected.size());
    EXPECT_EQ(chain, expected);
}

// A key pressed in a widget, as the keyboard would send it.
void PressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    // sendEvent delivers straight to the widget, so the receiver does not need keyboard focus, and
    // each press is followed by its release.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

// Presses Tab or Shift+Tab where the keyboard focus is, as the keyboard would.
void PressTab(bool backwards) {
    // Sent to the focus widget so that widget's own Tab handling runs, as it would from the
    // keyboard.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    PressKey(focused, backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
}

// Text typed into a widget one character at a time; a line feed is the Enter key.
void Type(QWidget* widget, const QString& text) {
    // Every other character goes as Key_unknown with the character as its text, which a text edit
    // inserts as typed input.
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            PressKey(widget, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        else
            PressKey(widget, Qt::Key_unknown, Qt::NoModifier, QString(c));
    }
}

TEST(Window, TabAndShiftTabWalkTheEnabledControlsAndLeaveTheListAndTheLog) {
    testsupport::Installation folder;
    Tform1 form(folder.path(), {"update"});
    form.LogLine("读取更新文件列表。");
    // Three rows give Tab cells to move between inside the list; the currentRow check below shows
    // that it did not.
    for (int row = 0; row < 3; ++row) form.ListView1->SetCaption(form.ListView1->Add(), "file");
    form.show();
    form.activateWindow();
    // Waits until the window is active and a widget holds the focus.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return QApplication::focusWidget() != nullptr; }, 2000));
    EXPECT_EQ(QApplication::focusWidget(), form.ListView1) << "the list, first in the order, has the focus";

    struct Case {
        const char* what;
        bool downloadEnabled, finishEnabled;
        std::vector<QWidget*> forward;  // from the list on, back to the list
    };
    // Disabled buttons drop out of the Tab order, and the hidden Button11 never appears in it.
    const Case cases[] = {
        {"both buttons enabled", true, true, {form.Button3, form.FlatButton1, form.ListBox1, form.ListView1}},
        {"only the download button", true, false, {form.FlatButton1, form.ListBox1, form.ListView1}},
        {"no button enabled", false, false, {form.ListBox1, form.ListView1}},
    };
    for (const Case& c : cases) {
        form.FlatButton1->setEnabled(c.downloadEnabled);
        form.Button3->setEnabled(c.finishEnabled);
        form.ListView1->setFocus();
        // Every round starts from cell (0,0), so a Tab that walked the list's cells would change
        // currentRow.
        form.ListView1->setCurrentCell(0, 0);
        for (QWidget* expected : c.forward) {
            PressTab(false);
            EXPECT_EQ(QApplication::focusWidget(), expected) << c.what << ": Tab";
        }
        // Shift+Tab walks the same sequence backwards. It starts at the entry before the last,
        // because the last entry is the list, where focus already is.
        for (auto it = c.forward.rbegin() + 1; it != c.forward.rend(); ++it) {
            PressTab(true);
            EXPECT_EQ(QApplication::focusWidget(), *it) << c.what << ": Shift+Tab";
        }
        PressTab(true);
        EXPECT_EQ(QApplication::focusWidget(), form.ListView1) << c.what << ": Shift+Tab back to the list";
        EXPECT_EQ(form.ListView1->currentRow(), 0) << c.what << ": Tab walked the list's cells";
    }
    // The log still holds just its one line: Tab in the log moved the focus and inserted no tab
    // character.
    EXPECT_EQ(form.ListBox1->Text(), Q("读取更新文件列表。\n")) << "Tab typed into the log";
    form.hide();
}

// A 1300 ms timer is switched on, then switched on again about 700 ms later while it is running. A
// restarted period would fire near secondSwitchOn + 1300. Example: a second switch-on at 700 would
// fire near 2000, which fails the check against 700 + 1250 = 1950.
TEST(Window, SwitchingOnARunningTimerKeepsItsPeriod) {
    ui::Timer timer(1300, nullptr);
    int fired = 0;
    QElapsedTimer clock;
    qint64 firedAt = -1;
    QObject::connect(&timer, &ui::Timer::OnTimer, [&] {
        if (fired++ == 0) firedAt = clock.elapsed();
    });
    clock.start();
    timer.SetEnabled(true);
    // A condition that never holds turns WaitUntil into a 700 ms wait that keeps the event loop
    // running.
    testsupport::WaitUntil([] { return false; }, 700);
    // Measured, not assumed: on a loaded machine the wait may overrun, and a restarted
    // period would then end later still.
    const qint64 secondSwitchOn = clock.elapsed();
    timer.SetEnabled(true);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return fired > 0; }, 4000));
    // Allows the first tick to come up to 50 ms early.
    EXPECT_GE(firedAt, 1250);
    EXPECT_LT(firedAt, secondSwitchOn + 1250) << "the second switch-on restarted the period";
    timer.SetEnabled(false);
}

TEST(Window, EachLogLineEndsWithALineBreakAndUserTextStaysALineOfItsOwn) {
    struct Case {
        const char* what;
        const char* typed;  // at the end of the log, after the first line; none when null
        const char* log;
    };
    const Case cases[] = {
        {"log lines only", nullptr, "读取更新文件列表。\n更新列表读取完毕。\n"},
        {"typed after Ctrl+End, no break", "用户输入", "读取更新文件列表。\n用户输入\n更新列表读取完毕。\n"},
        {"typed with a break of its own", "用户输入\n", "读取更新文件列表。\n用户输入\n更新列表读取完毕。\n"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        Tform1 form(folder.path(), {"update"});
        // The keys reach the memo while the line still waits for the event loop: the
        // line must come first.
        form.LogLine("读取更新文件列表。");
        if (c.typed != nullptr) {
            // Ctrl+End puts the caret after the first line's break, so the typed text starts on a
            // new line.
            PressKey(form.ListBox1, Qt::Key_End, Qt::ControlModifier);
            Type(form.ListBox1, Q(c.typed));
        }
        // Cases two and three expect the same log: this line lands on a line of its own whether or
        // not the typed text ended with a break.
        form.LogLine("更新列表读取完毕。");
        // Ctrl+A then Ctrl+C copy through the memo's own key handling, so the clipboard shows what
        // a user copying the log would get.
        PressKey(form.ListBox1, Qt::Key_A, Qt::ControlModifier);
        PressKey(form.ListBox1, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), Q(c.log)) << c.what << ": the copied log";
        EXPECT_EQ(form.ListBox1->toPlainText(), Q(c.log)) << c.what;
        // What the user types now starts after the last line's break.
        PressKey(form.ListBox1, Qt::Key_End, Qt::ControlModifier);
        Type(form.ListBox1, Q("再输入"));
        EXPECT_EQ(form.ListBox1->Text(), Q(c.log) + Q("再输入")) << c.what;
    }
}

TEST(Window, ALogLineLeavesTheUsersSelectionAndShowsTheNewLine) {
    testsupport::Installation folder;
    Tform1 form(folder.path(), {"update"});
    form.show();
    form.LogLine("读取更新文件列表。");
    QApplication::processEvents();
    // Selects the first four characters of the first line.
    QTextCursor selection(form.ListBox1->document());
    selection.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 4);
    form.ListBox1->setTextCursor(selection);
    // Forty more lines make the log scroll; the last of them is block 40, because block 0 is the
    // first line.
    for (int i = 0; i < 40; ++i) form.LogLine("[file" + std::to_string(i) + ".exe]需要更新。");
    // LogLine inserts without moving the user's cursor or changing the selection.
    EXPECT_EQ(form.ListBox1->textCursor().selectedText(), Q("读取更新")) << "the user's selection";

    QApplication::processEvents();
    QScrollBar* scroll = form.ListBox1->verticalScrollBar();
    EXPECT_GT(scroll->maximum(), 0) << "more lines than the log shows";
    EXPECT_EQ(scroll->value(), scroll->maximum());
    QTextCursor last(form.ListBox1->document()->findBlockByNumber(40));
    ASSERT_EQ(last.block().text(), Q("[file39.exe]需要更新。"));
    EXPECT_TRUE(form.ListBox1->viewport()->rect().contains(form.ListBox1->cursorRect(last)))
        << "the new line is in view";
    form.hide();
}

TEST(Window, LogLinesComeOnceWhileTheUserIsInTheLog) {
    testsupport::Installation folder;
    Tform1 form(folder.path(), {"update"});
    form.show();
    QApplication::setActiveWindow(&form);
    form.ListBox1->setFocus();
    QApplication::processEvents();
    // Focus must be in the log, since only then does the memo take input-method queries.
    ASSERT_EQ(QApplication::focusWidget(), form.ListBox1);
    // Taking text in, the memo asks itself what an input method needs, which reaches it
    // while the lines still go in.
    form.LogLine("开始下载:a.dll");
    form.LogLine("该文件下载完毕。");
    QApplication::processEvents();
    // Each line appears exactly once and in order.
    EXPECT_EQ(form.ListBox1->toPlainText(), Q("开始下载:a.dll\n该文件下载完毕。\n"));
    form.hide();
}

TEST(Window, LongLogLineWrapsButStaysOneLine) {
    testsupport::Installation folder;
    Tform1 form(folder.path(), {"update"});
    form.show();
    // Two hundred characters are far wider than the 143-pixel log, so the block wraps into several
    // layout lines yet stays one block.
    const std::string line(200, 'x');
    form.LogLine(line);
    QApplication::processEvents();
    // The line, then the empty line after its break.
    EXPECT_EQ(form.ListBox1->document()->blockCount(), 2);
    EXPECT_EQ(form.ListBox1->document()->firstBlock().text(), QString::fromStdString(line));
    EXPECT_GT(form.ListBox1->document()->firstBlock().layout()->lineCount(), 1);
    form.hide();
}

TEST(Window, EachLogLineShowsTheLogScrolledToItEvenAfterTheUserScrolledUp) {
    testsupport::Installation folder;
    Tform1 form(folder.path(), {"update"});
    form.show();
    QScrollBar* bar = form.ListBox1->verticalScrollBar();
    for (int i = 0; i < 40; ++i) form.LogLine("[f" + std::to_string(i) + ".bin]需要更新。");
    QApplication::processEvents();
    ASSERT_GT(bar->maximum(), 0) << "more lines than the memo shows";
    EXPECT_EQ(bar->value(), bar->maximum());
    // Scrolls to the top as a user would; the next LogLine must still bring the end into view.
    bar->setValue(0);
    QApplication::processEvents();
    form.LogLine("完毕，开始第3步。");
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(form.ListBox1->updatesEnabled()) << "the memo must go on repainting";
    QTextCursor end(form.ListBox1->document());
    end.movePosition(QTextCursor::End);
    // The caret rectangle at the document's end lies inside the viewport, so the end of the new
    // line is visible.
    EXPECT_TRUE(form.ListBox1->viewport()->rect().contains(form.ListBox1->cursorRect(end)));
    form.hide();
}

TEST(Window, AWrappedLastLogLineIsScrolledIntoViewToItsEnd) {
    testsupport::Installation folder;
    Tform1 form(folder.path(), {"update"});
    form.show();
    for (int i = 0; i < 40; ++i) form.LogLine("[f" + std::to_string(i) + ".bin]需要更新。");
    QApplication::processEvents();
    // A line of more than 120 characters wraps, so its last visual line, not just its first, has
    // to come into view.
    form.LogLine("[" + std::string(120, 'x') + ".bin]该文件下载完毕。");
    QApplication::processEvents();
    QScrollBar* bar = form.ListBox1->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    // lastBlock is the empty block after the final break, so previous() is the long line.
    ASSERT_GT(form.ListBox1->document()->lastBlock().previous().layout()->lineCount(), 1) << "the line wraps";
    QTextCursor end(form.ListBox1->document());
    end.movePosition(QTextCursor::End);
    EXPECT_TRUE(form.ListBox1->viewport()->rect().contains(form.ListBox1->cursorRect(end)));
    form.hide();
}

TEST(Window, OneUndoTakesBackTheLatestLogLinesWholeAndNotWhatTheUserTyped) {
    TempFolder folder;
    Tform1 form(folder.path(), {"update"});
    form.LogLine("读取更新文件列表。");
    PressKey(form.ListBox1, Qt::Key_End, Qt::ControlModifier);
    Type(form.ListBox1, Q("用户输入"));
    form.LogLine("更新列表读取完毕。");
    form.LogLine("完毕，开始第3步。");
    // One Ctrl+Z removes both later log lines together with the break that went after the typed
    // text. The text the user typed is left at the end.
    PressKey(form.ListBox1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form.ListBox1->toPlainText(), Q("读取更新文件列表。\n用户输入"));
}

TEST(Window, MessageBoxHasTitleOkAndNoIconEvenWhileTheWindowIsHidden) {
    TempFolder folder;
    Tform1 form(folder.path(), {"update"});
    BoxAnswerer user;
    // ShowMessage returns once BoxAnswerer has answered; the box's caption, text, icon and buttons
    // are read from its record.
    form.ShowMessage("已是最新版本，无需更新。");
    ASSERT_EQ(user.seen().size(), 1u);
    EXPECT_EQ(user.seen()[0].caption, Q("检查更新"));
    EXPECT_EQ(user.seen()[0].text, Q("已是最新版本，无需更新。"));
    EXPECT_FALSE(user.seen()[0].hasIcon);
    EXPECT_EQ(user.seen()[0].buttons, QStringList{"OK"});
    // Showing the box does not show the hidden form.
    EXPECT_FALSE(form.isVisible());
}

TEST(Window, OfflinePackageLinkOpensThePackagesOfTheFeed) {
    TempFolder folder;
    // UPDATER_SERVER gives the host used in the opened addresses; it is unset at the end so later
    // tests do not see it.
    setenv("UPDATER_SERVER", "update.test:8080", 1);
    struct Case {
        Feed feed;
        const char* calls;
    };
    const Case cases[] = {
        {Feed::Ok, "[http://update.test:8080/rerod-update_ok.rar]"},
        {Feed::M, "[http://update.test:8080/pelmo-update.rar]\n[http://update.test:8080/rerod-update.rar]"},
    };
    for (const Case& c : cases) {
        testsupport::FakeXdgOpen opener;
        Tform1 form(folder.path(), {"update"});
        form.State.UpdateFeed = c.feed;
        form.Label1Click();
        // Feed::Ok opens one package and Feed::M opens two, so that many recorded calls are asked
        // for.
        const size_t expected = c.feed == Feed::Ok ? 1 : 2;
        const auto calls = opener.Calls(expected);
        std::string joined;
        // The calls are joined with line feeds to compare them with the case's expected text.
        for (const auto& call : calls) joined += (joined.empty() ? "" : "\n") + call;
        EXPECT_EQ(joined, c.calls);
        EXPECT_TRUE(form.ListBox1->Text().isEmpty()) << "the link writes no log line";
    }
    unsetenv("UPDATER_SERVER");
}

// An error message and the text the handler box shows for it.
struct ErrorTextCase {
    std::string message;
    std::string shown;
};

TEST(ErrorBoxes, HandlerBoxAddsAFullStopOnlyAfterCharactersSortingAfterIt) {
    // A full stop is added unless the last character sorts at or below '.': '!' and ')' sort below
    // it, while '/', letters and non-ASCII text sort above it. An empty message stays empty.
    const ErrorTextCase cases[] = {
        {"abc", "abc."},
        {"abc.", "abc."},
        {"abc!", "abc!"},
        {"abc)", "abc)"},
        {"abc/", "abc/."},
        {"中文", "中文."},
        {"", ""},
    };
    for (const auto& c : cases) {
        // platform::Error carries a class name and a message; the handler text uses only the
        // message.
        auto error = std::make_exception_ptr(platform::Error("EFOpenError", c.message));
        EXPECT_EQ(Tform1::HandlerErrorText(error), c.shown) << c.message;
    }
}

TEST(ErrorBoxes, ApplicationErrorNamesClassModuleAndMessage) {
    auto error = std::make_exception_ptr(platform::Error("EStringListError", "List index out of bounds (1)"));
    const std::string text = Tform1::ApplicationErrorText(error, "update");
    // rfind at position 0 tests for a prefix. The address after "at" varies, so only the text
    // around it is matched.
    EXPECT_EQ(text.rfind("Exception EStringListError in module update at ", 0), 0u) << text;
    EXPECT_NE(text.find(".\nList index out of bounds (1).\n"), std::string::npos) << text;

    auto dotted = std::make_exception_ptr(platform::Error("EDatabaseError", "ends."));
    const std::string dottedText = Tform1::ApplicationErrorText(dotted, "update");
    // A message that already ends in a full stop gets no second one, and the whole text ends with
    // a line break.
    EXPECT_EQ(dottedText.substr(dottedText.size() - 6), "ends.\n");
}

TEST(ErrorBoxes, AnErrorInAHandlerShowsTheTitledBoxAndTheProgramGoesOn) {
    TempFolder folder;
    Tform1 form(folder.path(), {"update"});
    BoxAnswerer user;
    bool after = false;
    // RunFromLoop turns the exception into a box instead of letting it escape; after being set
    // shows that control came back to the test.
    form.RunFromLoop([] { throw platform::Error("EFCreateError", "Cannot create file \"x\". No such file"); });
    after = true;
    ASSERT_EQ(user.seen().size(), 1u);
    EXPECT_EQ(user.seen()[0].caption, Q("检查更新"));
    // The handler box adds the full stop, and unlike ShowMessage's box it has an icon.
    EXPECT_EQ(user.seen()[0].text, Q("Cannot create file \"x\". No such file."));
    EXPECT_TRUE(user.seen()[0].hasIcon);
    EXPECT_TRUE(after);
}

}  // namespace
