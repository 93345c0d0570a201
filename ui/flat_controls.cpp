/*
 * Custom flat controls for the update window: a panel painting its own vertical gradient and
 * border, a button styled by a fixed style sheet, a label that reports left clicks, and a timer
 * that relays QTimer's timeouts as OnTimer. The panel's colours are plain fields its owner sets
 * before it paints.
 */
#include "ui/flat_controls.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace ui {

QFont CjkFont(const QString& family, int pixelHeight, bool bold) {
    QFont font;
    // The requested family is tried first, then the rest in order for glyphs it lacks.
    font.setFamilies({family, QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("WenQuanYi Zen Hei")});
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

FlatPanel::FlatPanel(QWidget* parent) : QWidget(parent) {}

void FlatPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, BackgropStartColor);
    gradient.setColorAt(1, BackgropStopColor);
    painter.fillRect(rect(), gradient);
    painter.setPen(ColorBorder);
    // Inset by one pixel so the right and bottom lines fall inside the widget: a 100-pixel-wide
    // panel draws its edge at x 99.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

FlatButton::FlatButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFlat(true);
    setStyleSheet(QStringLiteral(
        "QPushButton { background-color: rgb(255, 251, 240); border: 1px solid gray; color: black; }"
        "QPushButton:hover { border-color: black; }"
        "QPushButton:pressed { background-color: rgb(235, 231, 220); }"
        "QPushButton:focus { border: 1px dotted black; }"
        "QPushButton:disabled { color: gray; }"));
}

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A release dragged off the label emits nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QLabel::mouseReleaseEvent(event);
}

Timer::Timer(int intervalMs, QObject* parent) : QObject(parent) {
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &Timer::OnTimer);
}

void Timer::SetEnabled(bool enabled) {
    if (!enabled)
        timer_.stop();
    else if (!timer_.isActive())
        timer_.start();
}

}  // namespace ui
