#include "ui/log_memo.h"

#include <QScrollBar>
#include <QTextCursor>
#include <utility>

namespace ui {

LogMemo::LogMemo(QWidget* parent) : QPlainTextEdit(parent) {
    // A flat single line, not a sunken frame.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    // Tab moves on to the next control; the log is typed into, but never with tabs.
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    takeIn_.setSingleShot(true);
    takeIn_.setInterval(0);
    connect(&takeIn_, &QTimer::timeout, this, &LogMemo::TakeInQueued);
}

void LogMemo::AppendLine(const QString& line) {
    // Laying out a line of Chinese text and sizing the scroll range costs about 0.1 ms, as
    // much as a small file's whole download: a step that logs two lines per file would
    // spend more on its log than on its files. Nothing can be seen before the loop turns,
    // so the lines wait for it and go in together, and only those that end up in view are
    // ever laid out.
    queued_ += line;
    queued_ += QLatin1Char('\n');
    if (!takeIn_.isActive()) takeIn_.start();
}

void LogMemo::TakeInQueued() {
    if (queued_.isEmpty()) return;
    takeIn_.stop();
    // Taken out first: the memo sends itself events while it takes text in, and each of
    // them would take the same lines in again.
    const QString lines = std::exchange(queued_, QString());
    // A cursor of its own: the user's cursor and selection stay where they are, and a
    // cursor left at the end moves on past the new lines, so what the user types next
    // starts a line of its own.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    // One edit, laid out and sized once; also a single undo step.
    end.beginEditBlock();
    // Text the user typed at the end, without a line break of its own, is a line of its own.
    if (!end.atBlockStart()) end.insertBlock();
    end.insertText(lines);
    end.endEditBlock();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QString LogMemo::Text() {
    TakeInQueued();
    return toPlainText();
}

// Whatever the user does in the memo (types, selects, copies, scrolls) meets every line
// logged so far. A paint only shows what is in; changing the text while painting it
// would be wrong.
bool LogMemo::event(QEvent* event) {
    if (event->type() != QEvent::Paint) TakeInQueued();
    return QPlainTextEdit::event(event);
}

bool LogMemo::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::Paint) TakeInQueued();
    return QPlainTextEdit::viewportEvent(event);
}

}  // namespace ui
