/*
 * Builds and runs the update window. CreateControls lays every control onto one fixed-size flat
 * panel and routes each button, link and timer signal through RunFromLoop, so an escaping error
 * becomes the handler error box. Showing the window centres it on the desktop, frame included,
 * before FormShow runs. Closing it is refused and handed to Close instead. Message boxes are
 * centred the same way, and the error texts come from Describe, which sorts an exception_ptr by
 * its type.
 */
#include "ui/tform1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <cstdio>

#include "platform/errors.h"
#include "platform/frame_extents.h"
#include "platform/settings.h"
#include "platform/shell_open.h"

const char* const kApplicationTitle = "检查更新";

namespace {

constexpr int kClientWidth = 524;
constexpr int kClientHeight = 274;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

struct ErrorParts {
    std::string className;
    std::string message;
};

// Rethrows to sort by type; bad_alloc must be caught before std::exception, which it derives from,
// or it would be named Exception.
ErrorParts Describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::Error& e) {
        return {e.ClassName(), e.what()};
    } catch (const std::bad_alloc&) {
        return {"EOutOfMemory", "Out of memory"};
    } catch (const std::exception& e) {
        return {"Exception", e.what()};
    } catch (...) {
        return {"Exception", "Unknown error"};
    }
}

// The whole window, its frame included, goes to the middle of the desktop. The window
// manager frames the window only once it is on screen, so the frame is asked of it
// beforehand; without a window manager that answers, the window is placed as if it had
// none. Run from the window's show event, once its size is final and before it is mapped.
void CentreOnDesktop(QWidget* window) {
    // A window not yet on a screen uses the primary one; with no screen at all it is left where it
    // is.
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const platform::FrameExtents frame =
        platform::FrameExtentsAskedOfWindowManager(window->winId()).value_or(platform::FrameExtents{});
    // For a 524×274 client area and left, right, top, bottom extents of 1, 1, 30, 1, the whole
    // window is 526×305; that rectangle is centred on the virtual desktop spanning all screens.
    const QSize whole = window->size() + QSize(frame.left + frame.right, frame.top + frame.bottom);
    QRect outer(QPoint(), whole);
    outer.moveCenter(screen->virtualGeometry().center());
    // Until it is mapped, the window's position is that of its client area.
    window->move(outer.topLeft() + QPoint(frame.left, frame.top));
}

// A message box placed like the update window. Qt would centre it by a guess of the
// frame, taken from windows already framed, and there may be none.
class CentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        // The box takes its final size in its own show event.
        QMessageBox::showEvent(event);
        // Spontaneous show events, such as a restore from minimised, come from the system and must
        // not move the box again.
        if (!event->spontaneous()) CentreOnDesktop(this);
    }
};

void ShowBox(QMessageBox::Icon icon, const QString& caption, const QString& text) {
    // Built with no buttons so the only one is OK, made both default and escape button: Enter and
    // Esc each close it.
    CentredBox box(icon, caption, text, QMessageBox::NoButton);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace

Tform1::Tform1(std::filesystem::path programFolder, std::vector<std::string> arguments)
    : Names(programFolder),
      IdHTTP1(IdAntiFreeze1),
      programFolder_(std::move(programFolder)),
      arguments_(std::move(arguments)) {
    CreateControls();
}

Tform1::~Tform1() = default;

void Tform1::CreateControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(Q("检查更新 - 注意：更新时，请先关闭软件。"));
    // A dialog frame: caption with system menu and close button, fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setFont(ui::CjkFont(Q("宋体"), 14));
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    windowPalette.setColor(QPalette::WindowText, Qt::black);
    setPalette(windowPalette);

    FlatPanel9 = new ui::FlatPanel(this);
    FlatPanel9->setObjectName(QStringLiteral("FlatPanel9"));
    FlatPanel9->setGeometry(0, 0, kClientWidth, kClientHeight);
    FlatPanel9->setFont(ui::CjkFont(QStringLiteral("MS Sans Serif"), 14));
    FlatPanel9->Color = QColor(208, 225, 253);
    FlatPanel9->BackgropStartColor = QColor(231, 239, 254);
    FlatPanel9->BackgropStopColor = Qt::white;
    FlatPanel9->ColorBorder = QColor(128, 128, 128);

    // Every button starts disabled.
    auto makeButton = [this](const char* name, const char* text, QRect geometry) {
        auto* button = new ui::FlatButton(Q(text), FlatPanel9);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(geometry);
        button->setFont(ui::CjkFont(Q("新宋体"), 14, true));
        button->setEnabled(false);
        return button;
    };
    FlatButton1 = makeButton("FlatButton1", "开 始 下 载 更 新 文 件", QRect(10, 9, 351, 41));
    Button3 = makeButton("Button3", "完 成 更 新", QRect(370, 9, 143, 41));
    Button11 = makeButton("Button11", "1", QRect(290, 14, 59, 30));
    // Button11 lies within FlatButton1's area and is hidden, yet stays in the tab chain below.
    Button11->hide();

    ListView1 = new ui::ListView(FlatPanel9);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setGeometry(10, 59, 351, 181);
    ListView1->setFont(ui::CjkFont(QStringLiteral("MS Sans Serif"), 15));
    // The list starts with a single captioned row at index 0.
    ListView1->SetCaption(ListView1->Add(), "读取中...");

    ListBox1 = new ui::LogMemo(FlatPanel9);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(370, 59, 143, 181);

    Label3 = new QLabel(Q("提示：更新只是替换程序文件，不影响数据。"), FlatPanel9);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setFont(ui::CjkFont(Q("新宋体"), 14));
    Label3->move(6, 248);
    Label3->adjustSize();

    Label1 = new ui::LinkLabel(Q("更新很慢？点击下载离线更新文件包"), FlatPanel9);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(ui::CjkFont(Q("新宋体"), 14));
    QPalette navy = Label1->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Label1->setPalette(navy);
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->move(290, 248);
    Label1->adjustSize();

    setTabOrder(ListView1, Button3);
    setTabOrder(Button3, FlatButton1);
    setTabOrder(FlatButton1, ListBox1);
    setTabOrder(ListBox1, Button11);

    // Created stopped: its 1300 ms period runs only after SetEnabled(true).
    Timer3 = new ui::Timer(1300, this);

    // Each handler runs inside RunFromLoop, so its HandlerScope defers any quit and an escaping
    // error becomes the handler error box.
    connect(FlatButton1, &QPushButton::clicked, this, [this] { RunFromLoop([this] { FlatButton1Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { RunFromLoop([this] { Button3Click(); }); });
    connect(Button11, &QPushButton::clicked, this, [this] { RunFromLoop([this] { Button11Click(); }); });
    connect(Label1, &ui::LinkLabel::clicked, this, [this] { RunFromLoop([this] { Label1Click(); }); });
    connect(Timer3, &ui::Timer::OnTimer, this, [this] { RunFromLoop([this] { Timer3Timer(); }); });
    // Called directly, not through RunFromLoop: an error in IdHTTP1Work leaves through whichever
    // client call reported the work.
    IdHTTP1.OnWork = [this](int32_t count) { IdHTTP1Work(count); };
}

void Tform1::LogLine(const std::string& text) { ListBox1->AppendLine(QString::fromStdString(text)); }

void Tform1::ShowMessage(const std::string& text) {
    ShowBox(QMessageBox::NoIcon, Q(kApplicationTitle), QString::fromStdString(text));
}

void Tform1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a show asked for by the program centres the window and runs FormShow; a system-sent
    // show does neither.
    if (event->spontaneous()) return;
    CentreOnDesktop(this);
    RunFromLoop([this] { FormShow(); });
}

void Tform1::closeEvent(QCloseEvent* event) {
    // The window stays on screen until the program ends: only the quit hides it.
    event->ignore();
    // Close runs inside a handler scope, so the quit it asks for is posted only once no handler is
    // running.
    RunFromLoop([this] { Close(); });
}

void Tform1::Label1Click() {
    const std::string server = "http://" + platform::Settings::ServerHost();
    // With the Ok feed one archive is opened; otherwise two, each by its own ShellOpen call.
    if (State.UpdateFeed == Feed::Ok) {
        platform::ShellOpen(server + "/rerod-update_ok.rar");
    } else {
        platform::ShellOpen(server + "/pelmo-update.rar");
        platform::ShellOpen(server + "/rerod-update.rar");
    }
}

std::string Tform1::HandlerErrorText(std::exception_ptr error) {
    // "Out of memory" ends in 'y' and gains a full stop; a message ending in '!' or '.' keeps its
    // text, and a UTF-8 message whose last byte is 0x80 or above gains one.
    std::string message = Describe(error).message;
    // A full stop is added when the last character sorts after it.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
    return message;
}

std::string Tform1::ApplicationErrorText(std::exception_ptr error, const std::string& moduleName) {
    const ErrorParts parts = Describe(error);
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&error));
    std::string message = parts.message;
    // Here any message not ending in a full stop gets one, so an empty message becomes ".".
    if (message.empty() || message.back() != '.') message += '.';
    // For a bad_alloc in module X the box reads "Exception EOutOfMemory in module X at <address>."
    // then "Out of memory." on the next line.
    return "Exception " + parts.className + " in module " + moduleName + " at " + address + ".\n" + message + "\n";
}

void Tform1::ShowHandlerError(std::exception_ptr error) {
    ShowBox(QMessageBox::Critical, Q(kApplicationTitle), QString::fromStdString(HandlerErrorText(error)));
}

// Unlike the other boxes, this one's caption is the fixed "Application Error".
void Tform1::ShowApplicationError(std::exception_ptr error, const std::string& moduleName) {
    ShowBox(QMessageBox::Critical, QStringLiteral("Application Error"),
            QString::fromStdString(ApplicationErrorText(error, moduleName)));
}
