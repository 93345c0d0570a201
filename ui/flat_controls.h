#pragma once
// The flat panel with its vertical gradient, the flat buttons, the clickable link
// label, the timer whose switch-on keeps a running period, and the font fallback.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace ui {

// "宋体" and the like are rarely installed here; the families after it show the
// Chinese texts at the same pixel height.
QFont CjkFont(const QString& family, int pixelHeight, bool bold = false);

class FlatPanel : public QWidget {
public:
    explicit FlatPanel(QWidget* parent);

    QColor Color;
    QColor BackgropStartColor;
    QColor BackgropStopColor;
    QColor ColorBorder;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class FlatButton : public QPushButton {
public:
    FlatButton(const QString& text, QWidget* parent);
};

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& text, QWidget* parent);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class Timer : public QObject {
    Q_OBJECT
public:
    Timer(int intervalMs, QObject* parent);

    bool Enabled() const { return timer_.isActive(); }
    // Switching on a timer that is already on leaves its period running.
    void SetEnabled(bool enabled);
    int Interval() const { return timer_.interval(); }

signals:
    void OnTimer();

private:
    QTimer timer_;
};

}  // namespace ui
