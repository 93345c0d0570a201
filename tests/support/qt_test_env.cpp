/*
 * Implements the window tests' helpers: self-removing temporary folders, whole-file reads and
 * writes, a timer that answers message boxes, a guard around the form's HTTP progress handler,
 * event-loop waits, and a fake xdg-open placed first on PATH. BoxAnswerer and WaitUntil act only
 * while a Qt event loop runs, either a modal box's own loop or WaitUntil's processEvents.
 * FakeXdgOpen's script appends lines to a calls file inside its TempFolder, and Calls reads that
 * file back, polling through WaitUntil.
 */
#include "tests/support/qt_test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "ui/tform1.h"

namespace testsupport {

TempFolder::TempFolder() {
    std::random_device rd;
    // create_directory returns false when the name already exists, so another random name is drawn
    // until a fresh folder is made; other failures throw.
    for (;;) {
        path_ = std::filesystem::temp_directory_path() / ("updater-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::filesystem::path& path) {
    // A file that is not there reads as an empty string, which Calls meets before the script's
    // first call.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::filesystem::path SharedDir() {
    std::filesystem::path dir = UPDATER_SHARED_DIR;
    return std::filesystem::is_directory(dir) ? dir : std::filesystem::path();
}

struct BoxAnswerer::Impl {
    QTimer timer;
};

BoxAnswerer::BoxAnswerer() : impl_(new Impl) {
    impl_->timer.setInterval(20);
    QObject::connect(&impl_->timer, &QTimer::timeout, [this] {
        // Only the active modal widget is looked at, and only when it is a visible QMessageBox;
        // after recording, its first listed button is clicked, which closes it so the next tick
        // does not record it again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        SeenBox seen{box->windowTitle(), box->text(), box->icon() != QMessageBox::NoIcon, {}};
        for (QAbstractButton* b : box->buttons()) seen.buttons << b->text();
        seen_.push_back(seen);
        box->buttons().first()->click();
    });
    impl_->timer.start();
}

// Deleting impl_ destroys the timer before seen_ is destroyed, so the lambda that writes seen_ can
// no longer fire.
BoxAnswerer::~BoxAnswerer() { delete impl_; }

std::vector<std::string> LogLines(const Tform1& form) {
    std::vector<std::string> lines;
    for (const QString& line : form.ListBox1->Text().split('\n'))
        if (!line.isEmpty()) lines.push_back(line.toStdString());
    return lines;
}

ReadBound::ReadBound(Tform1& form, int64_t bytes) : form_(form), handler_(form.IdHTTP1.OnWork) {
    // The saved earlier handler runs first on each report; any count above bytes then marks the
    // guard tripped and disconnects, e.g. with bytes 1000 a count of 1001 disconnects while 1000
    // does not.
    form_.IdHTTP1.OnWork = [this, bytes](int32_t count) {
        handler_(count);
        if (count <= bytes) return;
        tripped_ = true;
        form_.IdHTTP1.Disconnect();
    };
}

ReadBound::~ReadBound() { form_.IdHTTP1.OnWork = handler_; }

bool Logged(const Tform1& form, const std::string& line) {
    const auto lines = LogLines(form);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void ClearPendingQuit() {
    // The zero-delay exit gives exec something that ends it, so the call returns whether or not a
    // quit was pending.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace testsupport

namespace testsupport {

FakeXdgOpen::FakeXdgOpen() {
    const std::filesystem::path script = folder_ / "xdg-open";
    // One write per call, led by the process id: calls started one after another get
    // rising ids, so sorting by it restores the order in which they were started.
    WriteFile(script,
              "#!/bin/sh\nline=$$\nfor a in \"$@\"; do line=\"$line [$a]\"; done\n"
              "{ printf '%s\\n' \"$line\" >> \"$(dirname \"$0\")/calls\"; } 2>/dev/null\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    // Prepending the folder puts this script ahead of any other xdg-open; an unset PATH is saved
    // and later restored as an empty one.
    setenv("PATH", (folder_.path().string() + ":" + oldPath_).c_str(), 1);
}

FakeXdgOpen::~FakeXdgOpen() { setenv("PATH", oldPath_.c_str(), 1); }

std::vector<std::string> FakeXdgOpen::Calls(size_t count, int timeoutMs) const {
    auto read = [this] {
        std::vector<std::string> calls;
        std::vector<std::pair<long, std::string>> recorded;
        std::istringstream lines(ReadFile(folder_ / "calls"));
        // Each line is a pid, then the bracketed arguments; the text after the first blank becomes
        // the call, a call without arguments giving "". Sorting orders by pid, then by text.
        for (std::string line; std::getline(lines, line);) {
            const size_t blank = line.find(' ');
            recorded.emplace_back(std::stol(line.substr(0, blank)), blank == std::string::npos ? "" : line.substr(blank + 1));
        }
        std::sort(recorded.begin(), recorded.end());
        for (auto& [pid, call] : recorded) calls.push_back(call);
        return calls;
    };
    // After a timeout the second read returns whatever was recorded, possibly fewer than count
    // calls.
    WaitUntil([&] { return read().size() >= count; }, timeoutMs);
    return read();
}

}  // namespace testsupport
