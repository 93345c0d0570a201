/*
 * Test helpers that run programs. Spawn starts a child with posix_spawnp using the merged
 * environment, with stdin from /dev/null. RunCommand builds on it to capture stdout and the exit
 * code. Desktop starts Xvfb on a free display number, plus openbox unless told not to, waits until
 * each answers, and keeps a reason in why_ when something is missing; its methods drive the
 * display through xdotool, xprop, xwininfo and import. Process owns a spawned pid: Running and
 * Wait reap it, and the destructor stops it if it has not ended.
 */
#include "tests/support/desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Splits each "KEY=VALUE" entry at its first '=' and drops entries with no '='; the overrides
// replace inherited keys, and the std::map sorts the output by key. Example: PATH=/bin with
// override DISPLAY=:90 gives "DISPLAY=:90", "PATH=/bin".
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq != nullptr) all[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [k, v] : env) all[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : all) out.push_back(k + "=" + v);
    return out;
}

// stdout goes to stdoutFd, or to /dev/null when that is negative; stderr is left as the parent's.
// Returns -1 when the spawn fails.
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int stdoutFd,
            const std::filesystem::path& workingFolder = {}) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::vector<std::string> envStrings = MergedEnvironment(env);
    std::vector<char*> envp;
    for (const auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t pid = -1;
    // posix_spawnp reports failure by returning an error number, so pid is set back to -1
    // explicitly.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The program name is passed as $0, not pasted into the script, so the shell never parses it as
// code.
bool OnPath(const std::string& program) {
    return RunCommand({"sh", "-c", "command -v \"$0\" >/dev/null", program}).exitCode == 0;
}

// Sends SIGTERM and polls 50 times at 20 ms, about one second, then sends SIGKILL and waits.
// Reaping here leaves no zombie.
void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

// Reads the whole output before waitpid, so a child that writes more than the pipe holds cannot
// block forever. A failed pipe returns a default result; a child that did not exit normally gets
// -1.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = Spawn(argv, env, fds[1]);
    // The parent's write end must be closed, or read would never see end of file.
    close(fds[1]);
    CommandResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
    close(fds[0]);
    if (pid < 0) return result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

Desktop::Desktop(WindowManager manager) {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import"}) {
        if (!OnPath(tool)) {
            why_ = std::string(tool) + " is not installed";
            return;
        }
    }
    // A display number no other run on this machine uses.
    for (int n = 90 + getpid() % 400;; ++n) {
        if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) != 0 &&
            access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) != 0) {
            display_ = ":" + std::to_string(n);
            break;
        }
    }
    xvfb_ = Spawn({"Xvfb", display_, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, -1);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (RunCommand({"xdotool", "getdisplaygeometry"}, {{"DISPLAY", display_}}).exitCode == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Checked once more after the loop, so a server that came up at the deadline still counts.
    if (RunCommand({"xdotool", "getdisplaygeometry"}, {{"DISPLAY", display_}}).exitCode != 0) {
        why_ = "Xvfb did not start";
        return;
    }
    if (manager == WindowManager::Absent) {
        available_ = true;
        return;
    }
    wm_ = Spawn({"openbox", "--sm-disable"}, {{"DISPLAY", display_}}, -1);
    // A window mapped while the window manager is still starting may never be shown:
    // wait until it has announced itself on the root window.
    const auto wmDeadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < wmDeadline) {
        const CommandResult r = RunCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, {{"DISPLAY", display_}});
        // xprop prints "window id" only once openbox has set the property on the root window.
        if (r.output.find("window id") != std::string::npos) {
            available_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why_ = "openbox did not start";
}

// The window manager is stopped before the X server it is connected to.
Desktop::~Desktop() {
    Stop(wm_);
    Stop(xvfb_);
}

std::vector<std::string> Desktop::FindWindows(const std::string& titlePattern) const {
    CommandResult r = RunCommand({"xdotool", "search", "--onlyvisible", "--name", titlePattern}, {{"DISPLAY", display_}});
    std::vector<std::string> ids;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) ids.push_back(line);
    return ids;
}

// The do-while searches at least once, even with a zero timeout. Returns the first id found, or an
// empty string.
std::string Desktop::WaitForWindow(const std::string& titlePattern, int timeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        auto ids = FindWindows(titlePattern);
        if (!ids.empty()) return ids.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < deadline);
    return {};
}

std::string Desktop::WindowTitle(const std::string& id) const {
    std::string title = RunCommand({"xdotool", "getwindowname", id}, {{"DISPLAY", display_}}).output;
    while (!title.empty() && title.back() == '\n') title.pop_back();
    return title;
}

// Activates the window, then sends Alt+F4; what happens next is up to the window manager and the
// window.
void Desktop::CloseWindow(const std::string& id) const {
    RunCommand({"xdotool", "windowactivate", "--sync", id}, {{"DISPLAY", display_}});
    RunCommand({"xdotool", "key", "--clearmodifiers", "alt+F4"}, {{"DISPLAY", display_}});
}

void Desktop::PressKey(const std::string& id, const std::string& key) const {
    // Activation is asked of the window manager; without one the focus is set directly.
    RunCommand({"xdotool", wm_ > 0 ? "windowactivate" : "windowfocus", "--sync", id}, {{"DISPLAY", display_}});
    RunCommand({"xdotool", "key", "--clearmodifiers", key}, {{"DISPLAY", display_}});
}

void Desktop::Click(const std::string& id, int x, int y) const {
    RunCommand({"xdotool", "windowactivate", "--sync", id}, {{"DISPLAY", display_}});
    RunCommand({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"},
               {{"DISPLAY", display_}});
}

void Desktop::Screenshot(const std::string& id, const std::filesystem::path& png) const {
    std::filesystem::create_directories(png.parent_path());
    RunCommand({"import", "-window", id, png.string()}, {{"DISPLAY", display_}});
}

// Returns -1 in every channel when the output cannot be parsed. Dividing by 257 maps 16-bit
// channels to 8-bit: (65535,0,32896) becomes (255,0,128).
std::array<int, 3> Desktop::Pixel(const std::string& id, int x, int y) const {
    // One line per pixel: "0,0: (r,g,b)  #..." with 16-bit channels.
    const std::string crop = "1x1+" + std::to_string(x) + "+" + std::to_string(y);
    const std::string text = RunCommand({"import", "-window", id, "-crop", crop, "txt:-"}, {{"DISPLAY", display_}}).output;
    std::array<int, 3> rgb{-1, -1, -1};
    const size_t open = text.find("0,0: (");
    if (open != std::string::npos &&
        std::sscanf(text.c_str() + open, "0,0: (%d,%d,%d)", &rgb[0], &rgb[1], &rgb[2]) == 3)
        for (int& channel : rgb) channel /= 257;
    return rgb;
}

// Grows the client rectangle by the frame extents. Example: client at 10,40 of size 200x100 with
// extents 1,1,25,1 gives {9,15,202,126}. Without a frame property the extents stay 0, and a
// missing xwininfo field reads as -1.
std::array<int, 4> Desktop::FrameGeometry(const std::string& id) const {
    // xwininfo gives the client area on the screen; the window manager announces its frame.
    const std::string info = RunCommand({"xwininfo", "-id", id}, {{"DISPLAY", display_}}).output;
    auto field = [&info](const std::string& name) {
        const size_t at = info.find(name);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size());
    };
    const std::string extents =
        RunCommand({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}, {{"DISPLAY", display_}}).output;
    int left = 0, right = 0, top = 0, bottom = 0;
    const size_t equals = extents.find('=');
    if (equals != std::string::npos) std::sscanf(extents.c_str() + equals + 1, "%d, %d, %d, %d", &left, &right, &top, &bottom);
    return {field("Absolute upper-left X:") - left, field("Absolute upper-left Y:") - top,
            field("Width:") + left + right, field("Height:") + top + bottom};
}

std::array<int, 2> Desktop::ScreenSize() const {
    int width = -1, height = -1;
    const std::string text = RunCommand({"xdotool", "getdisplaygeometry"}, {{"DISPLAY", display_}}).output;
    // Width and height stay -1 if xdotool's output does not parse.
    std::sscanf(text.c_str(), "%d %d", &width, &height);
    return {width, height};
}

Process::Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::filesystem::path& workingFolder)
    : pid_(Spawn(argv, env, -1, workingFolder)) {}

Process::~Process() {
    if (pid_ > 0 && !done_) Stop(pid_);
}

// Once waitpid has reaped the child, done_ stops further waitpid calls on a pid that may have been
// reused.
bool Process::Running() {
    if (done_ || pid_ <= 0) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) done_ = true;
    return !done_;
}

void Process::Kill() {
    if (!Running()) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    done_ = true;
}

// Polls every 20 ms until the child ends or the deadline passes. On timeout it stops the child and
// returns -1; otherwise it returns the exit code, or -1 if the child ended by a signal.
int Process::Wait(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (Running()) {
        Stop(pid_);
        done_ = true;
        return -1;
    }
    // A failed spawn has no status to report.
    if (pid_ <= 0) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

}  // namespace testsupport
