#pragma once
// The log memo: the window's log lines, and whatever the user types into it.

#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

namespace ui {

class LogMemo : public QPlainTextEdit {
public:
    explicit LogMemo(QWidget* parent);

    // Queues a line. It is in the memo, with a line break after it, by the next turn of the
    // event loop, and before the memo takes any event other than a paint.
    void AppendLine(const QString& line);
    // Takes the queued lines in now.
    void TakeInQueued();
    // The memo's text with the queued lines in it.
    QString Text();

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QString queued_;
    QTimer takeIn_;
};

}  // namespace ui
