#pragma once
// A virtual desktop for end-to-end runs of the real binary: Xvfb with the openbox
// window manager, and xdotool to act as the user.

#include <sys/types.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct CommandResult {
    int exitCode = -1;
    std::string output;
};

// Runs a program (no shell) and collects its standard output.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

enum class WindowManager { Openbox, Absent };

class Desktop {
public:
    // Starts the display and, unless told not to, the window manager; available()
    // tells whether it worked.
    explicit Desktop(WindowManager manager = WindowManager::Openbox);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool available() const { return available_; }
    const std::string& whyUnavailable() const { return why_; }
    const std::string& display() const { return display_; }

    // Window ids whose title matches the regular expression (xdotool search --name).
    std::vector<std::string> FindWindows(const std::string& titlePattern) const;
    // Waits for a visible window; returns its id or empty.
    std::string WaitForWindow(const std::string& titlePattern, int timeoutMs) const;
    std::string WindowTitle(const std::string& id) const;
    // Alt+F4 on the window, as a user closes it; the window manager sends the close request.
    void CloseWindow(const std::string& id) const;
    // A key pressed in the window, which is activated first (given the focus, without a
    // window manager).
    void PressKey(const std::string& id, const std::string& key) const;
    // A left click at a point of the window, as a user's mouse.
    void Click(const std::string& id, int x, int y) const;
    void Screenshot(const std::string& id, const std::filesystem::path& png) const;
    // The colour of one pixel of the window's client area, as {red, green, blue}.
    std::array<int, 3> Pixel(const std::string& id, int x, int y) const;
    // Left, top, width and height of the whole window, the window manager's frame included.
    std::array<int, 4> FrameGeometry(const std::string& id) const;
    // Width and height of the screen.
    std::array<int, 2> ScreenSize() const;

private:
    bool available_ = false;
    std::string why_;
    std::string display_;
    pid_t xvfb_ = -1;
    pid_t wm_ = -1;
};

// A child process of the test: the binary under test, with its own environment.
class Process {
public:
    // `workingFolder`: the folder the process starts in; the test's own when empty.
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::filesystem::path& workingFolder = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // Waits for the end; returns the exit code, or -1 after `timeoutMs` (the process is then killed).
    int Wait(int timeoutMs);
    bool Running();
    // Ends it at once, as a power cut or a killed task would: no handler of its own runs.
    void Kill();

private:
    pid_t pid_ = -1;
    int status_ = -1;
    bool done_ = false;
};

}  // namespace testsupport
