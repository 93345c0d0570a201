#pragma once
// The kinds of entry that can stand under a name the updater writes, replaces or
// deletes, each made ready in a test folder; and what a test needs around them: a
// running executable, a picture of an entry to compare before and after, and a run
// as an ordinary user.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A copy of sleep(1) at `path`, started and running there: an executable the system
// runs from that file. Killed and reaped when it goes.
class RunningProgram {
public:
    RunningProgram(const std::filesystem::path& path, int seconds);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Whether it still runs (reaps it once it has ended).
    bool Running();

private:
    pid_t pid_ = -1;
};

// What stands under a name: its kind, contents (a link's pointee's), mode, owner and
// group. Equal pictures mean the entry was left as it was.
std::string Picture(const std::filesystem::path& path);

// What a kind's file holds, and what a test writes over it.
constexpr const char* kOldContents = "old contents";
constexpr const char* kNewContents = "new contents";

// The picture of a replaced file: the same but for the new contents.
std::string WithNewContents(std::string picture, const std::string& contents = kNewContents);

struct TargetKind {
    const char* name;
    // The updater may replace or delete it.
    bool replaceable;
    // Makes the entry at `target`; what it returns keeps it as it must be (a running
    // program) until the case is over. Empty `skip` means the kind can be made here.
    std::function<std::shared_ptr<void>(const std::filesystem::path& target, std::string& skip)> make;
    // Refused only while it is in use, which may end (a running program).
    bool inUse = false;
};

// Plain file, read-only file, read-only executable, running executable, the running
// test program's own file, a folder, a link to a file beside it, a dangling link, a
// file of another owner (made only by root).
std::vector<TargetKind> TargetKinds();

// Runs `body` in a child process with the user and group nobody (65534) and returns
// what it returned; skip is set when this process is not root.
bool RunAsOrdinaryUser(const std::function<bool()>& body, std::string& skip);

constexpr uid_t kOtherUser = 65534;

// Another run writing `target`: a child process that opens the write, writes "first "
// and holds it open until Finish() lets it write "run" and commit.
class HeldWrite {
public:
    explicit HeldWrite(const std::filesystem::path& target);
    ~HeldWrite();
    HeldWrite(const HeldWrite&) = delete;
    HeldWrite& operator=(const HeldWrite&) = delete;

    // Whether the child holds the write open.
    bool opened() const { return opened_; }
    // Lets it commit; whether it did.
    bool Finish();

private:
    bool opened_ = false;
    int openedPipe_[2] = {-1, -1};
    int goPipe_[2] = {-1, -1};
    pid_t pid_ = -1;
};

}  // namespace testsupport
