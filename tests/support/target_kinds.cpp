/*
 * Builds the entries a test can put under a name the updater touches, plus the helper processes
 * around them. RunningProgram spawns a copy of sleep and waits until /proc shows that file as its
 * image; it kills and reaps the process on destruction. HeldWrite forks a child that opens a
 * replacing write through platform::TargetFile and holds it between two pipe handshakes until
 * Finish. Picture renders an entry's mode, owner, link target and contents as one string, so
 * states before and after can be compared. RunAsOrdinaryUser runs a body in a forked child that
 * has dropped root to kOtherUser.
 */
#include "tests/support/target_kinds.h"

#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/file_ops.h"
#include "tests/support/qt_test_env.h"

namespace fs = std::filesystem;

namespace testsupport {

// Copies /bin/sleep over path, makes it executable and spawns it with seconds as its only
// argument, so the running image is that exact file.
RunningProgram::RunningProgram(const fs::path& path, int seconds) {
    fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
    ::chmod(path.c_str(), 0755);
    const std::string program = path.string();
    const std::string duration = std::to_string(seconds);
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(duration.c_str()), nullptr};
    // When spawn fails, pid_ becomes -1. That makes Running return false and the destructor do
    // nothing, and callers learn of the failure only through Running.
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        pid_ = -1;
        return;
    }
    // Running means the system has the file as the process's image.
    const std::string image = "/proc/" + std::to_string(pid_) + "/exe";
    // Polls up to 500 times, 2 ms apart (about one second), until /proc/<pid>/exe resolves to the
    // same file as path. If it never does, the constructor returns anyway and leaves the check to
    // Running.
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        // Both calls take ec, so a link that cannot be read yet or a failed comparison yields
        // false instead of throwing, and the loop tries again.
        if (fs::equivalent(fs::read_symlink(image, ec), path, ec)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// SIGKILL followed by a blocking waitpid leaves no zombie. This is skipped when the spawn failed
// or Running has already reaped the process.
RunningProgram::~RunningProgram() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool RunningProgram::Running() {
    if (pid_ <= 0) return false;
    // Reaps without blocking. Once the process is reaped, pid_ becomes -1, so the destructor
    // neither kills nor waits on a pid that may have been reused.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
}

// Output is the octal st_mode, then uid:gid, then a link's target plus its pointee's contents, or
// a regular file's own contents. lstat keeps the link itself from being followed. Example: a 0644
// file owned by 1000:1000 holding kOldContents gives "100644 1000:1000 old contents".
std::string Picture(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "nothing";
    std::ostringstream out;
    out << std::oct << st.st_mode << std::dec << " " << st.st_uid << ":" << st.st_gid << " ";
    if (S_ISLNK(st.st_mode)) {
        out << "-> " << fs::read_symlink(path).string() << " ";
        std::error_code ec;
        // is_regular_file follows the link, and ec keeps a dangling link from throwing, so such a
        // link shows only its target.
        if (fs::is_regular_file(path, ec)) out << ReadFile(path);
    } else if (S_ISREG(st.st_mode)) {
        out << ReadFile(path);
    }
    return out.str();
}

// Replaces the first occurrence of kOldContents. A picture without it, such as a folder or a
// dangling link, comes back unchanged.
std::string WithNewContents(std::string picture, const std::string& contents) {
    const std::string old = kOldContents;
    const size_t at = picture.find(old);
    return at == std::string::npos ? picture : picture.replace(at, old.size(), contents);
}

// Each make builds the entry at target and may set skip. The returned shared_ptr<void> keeps a
// RunningProgram, and so its process, alive until the test drops it; the other kinds return
// nullptr.
std::vector<TargetKind> TargetKinds() {
    using Keep = std::shared_ptr<void>;
    // file(mode) gives a maker for a regular file holding kOldContents. chmod comes after the
    // write, so read-only modes do not stop the file from being written.
    const auto file = [](mode_t mode) {
        return [mode](const fs::path& target, std::string&) -> Keep {
            WriteFile(target, kOldContents);
            ::chmod(target.c_str(), mode);
            return nullptr;
        };
    };
    return {
        {"plain file", true, file(0644)},
        {"executable", true, file(0751)},
        {"read-only file", false, file(0444)},
        {"read-only executable", false, file(0555)},
        {"group-writable file without its owner's write bit", false, file(0464)},
        {"running executable", false,
         [](const fs::path& target, std::string& skip) -> Keep {
             // Sixty seconds outlasts a case; the process ends when the returned pointer is
             // released.
             auto program = std::make_shared<RunningProgram>(target, 60);
             if (!program->Running()) skip = "could not start a program";
             return program;
         },
         true},
        {"the running program's own file", false,
         [](const fs::path& target, std::string& skip) -> Keep {
             // A hard link rather than a copy, so target is the same inode the test process is
             // running from.
             const fs::path self = fs::read_symlink("/proc/self/exe");
             // link fails, for example, when target lies on another file system than the test
             // binary; the kind is then skipped.
             if (::link(self.c_str(), target.c_str()) != 0) skip = "cannot link to " + self.string();
             return nullptr;
         }},
        {"folder", false,
         [](const fs::path& target, std::string&) -> Keep {
             // The inner folder makes target a non-empty folder, which a plain rmdir cannot
             // remove.
             fs::create_directories(target / "inside");
             return nullptr;
         }},
        {"link to a file", false,
         [](const fs::path& target, std::string&) -> Keep {
             WriteFile(target.parent_path() / "elsewhere", kOldContents);
             // The relative target resolves against target's own folder, so the link points at the
             // sibling "elsewhere".
             fs::create_symlink("elsewhere", target);
             return nullptr;
         }},
        {"dangling link", false,
         [](const fs::path& target, std::string&) -> Keep {
             fs::create_symlink("nowhere", target);
             return nullptr;
         }},
        {"file of another owner", true,
         [](const fs::path& target, std::string& skip) -> Keep {
             WriteFile(target, kOldContents);
             ::chmod(target.c_str(), 0750);
             // chown is attempted only as root. A non-root run or a failed chown sets skip, yet
             // the file is still left with the old contents.
             if (::geteuid() != 0 || ::chown(target.c_str(), kOtherUser, kOtherUser) != 0)
                 skip = "only root can give a file to another user";
             return nullptr;
         }},
    };
}

// Exit code 2 is reserved for a failed user switch: the body's result maps to 0 or 1, and a 2 is
// reported through skip instead of false. setgroups and setgid run while still root, because after
// setuid the process can no longer change its groups.
bool RunAsOrdinaryUser(const std::function<bool()>& body, std::string& skip) {
    if (::geteuid() != 0) {
        skip = "already an ordinary user, and without root no file of another user can be made";
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    // A failed fork, a failed wait, death by a signal or exit code 2 all become skip.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 2) {
        skip = "could not switch to an ordinary user";
        return false;
    }
    return WEXITSTATUS(status) == 0;
}

// openedPipe_ carries the child's "opened" byte to the parent, and goPipe_ carries the parent's
// go-ahead. The constructor blocks until the child has written "first " or has exited.
HeldWrite::HeldWrite(const fs::path& target) {
    if (::pipe(openedPipe_) != 0 || ::pipe(goPipe_) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
        // Never left behind holding the file when the test dies.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(goPipe_[1]);
        int status = 1;
        try {
            // Any exception from opening, writing or committing is caught, so the child exits with
            // 1 and never returns into the test's code.
            platform::TargetFile file(target, platform::TargetFile::Mode::Replace);
            file.Write("first ", 6);
            char c = 0;
            // The child reports once the write is open and "first " is written, then blocks on
            // goPipe_. If the pipe closes without a byte, read returns 0 and the child exits 1
            // without committing.
            if (::write(openedPipe_[1], "o", 1) == 1 && ::read(goPipe_[0], &c, 1) == 1) {
                file.Write("run", 3);
                file.Commit();
                status = 0;
            }
        } catch (...) {
        }
        ::_exit(status);
    }
    ::close(openedPipe_[1]);
    // Set to -1 so the destructor does not close it a second time.
    openedPipe_[1] = -1;
    char c = 0;
    // If the child fails before reporting, its exit closes the last write end and read returns 0.
    // opened_ then becomes false instead of the read blocking.
    opened_ = pid_ > 0 && ::read(openedPipe_[0], &c, 1) == 1;
}

HeldWrite::~HeldWrite() {
    // A pending child is told to commit and is reaped before the pipes close.
    if (pid_ > 0) Finish();
    for (int fd : {openedPipe_[0], openedPipe_[1], goPipe_[0], goPipe_[1]})
        if (fd >= 0) ::close(fd);
}

bool HeldWrite::Finish() {
    if (pid_ <= 0) return false;
    // Returns true only when the byte was sent, the child was reaped and it exited 0, meaning
    // "run" was written and Commit returned.
    const bool told = ::write(goPipe_[1], "g", 1) == 1;
    int status = 0;
    const bool ended = ::waitpid(pid_, &status, 0) == pid_;
    // Cleared whether or not the wait worked, so a second call returns false at once.
    pid_ = -1;
    return told && ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
