// The reference for the start-up benchmark: the least a Qt Widgets program does
// before its window is on screen.

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("hello"));
    label.show();
    return QApplication::exec();
}
