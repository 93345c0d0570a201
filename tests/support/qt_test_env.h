#pragma once
// Helpers for tests of the window: temporary program folders, the shared fixtures,
// and a user who answers message boxes.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class Tform1;

namespace testsupport {

// The lines of the window's log, empty ones left out.
std::vector<std::string> LogLines(const Tform1& form);
bool Logged(const Tform1& form, const std::string& line);

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

// ../shared beside the checkout, or empty when it is not there.
std::filesystem::path SharedDir();

struct SeenBox {
    QString caption;
    QString text;
    bool hasIcon = false;
    QStringList buttons;
};

// Answers every modal message box that appears from now on, pressing its OK button,
// and records what it showed. Stops with the object.
class BoxAnswerer {
public:
    BoxAnswerer();
    ~BoxAnswerer();
    const std::vector<SeenBox>& seen() const { return seen_; }

private:
    struct Impl;
    Impl* impl_;
    std::vector<SeenBox> seen_;
};

// A close operation leaves Qt quitting: a later event loop, such as a message box's,
// would end at once. Running the application loop for a moment takes the pending
// quit and clears that state. Runs after every test; call it between runs in one test.
void ClearPendingQuit();

// Lets the event loop run until `done` holds or `timeoutMs` passes; returns `done()`.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

// Cancels the form's request once one answer's body has run past `bytes`, so that a
// request that would read an endless body for ever fails its test instead of hanging
// it. The form's own progress handler still runs; the guard goes with the object.
class ReadBound {
public:
    ReadBound(Tform1& form, int64_t bytes);
    ~ReadBound();
    ReadBound(const ReadBound&) = delete;
    ReadBound& operator=(const ReadBound&) = delete;
    bool Tripped() const { return tripped_; }

private:
    Tform1& form_;
    std::function<void(int32_t)> handler_;
    bool tripped_ = false;
};

}  // namespace testsupport

namespace testsupport {

// An xdg-open first on PATH that records each call's arguments, one call per line,
// so that nothing the program opens reaches the desktop of the machine running tests.
class FakeXdgOpen {
public:
    FakeXdgOpen();
    ~FakeXdgOpen();
    FakeXdgOpen(const FakeXdgOpen&) = delete;
    FakeXdgOpen& operator=(const FakeXdgOpen&) = delete;
    // Waits up to `timeoutMs` for `count` calls and returns the calls recorded.
    std::vector<std::string> Calls(size_t count, int timeoutMs = 5000) const;

private:
    TempFolder folder_;
    std::string oldPath_;
};

}  // namespace testsupport
