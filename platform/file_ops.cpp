#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/file_ops_test_hook.h"

namespace platform {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void ThrowWriteError() { throw Error("EWriteError", "Stream write error"); }

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// How much of a file may wait in memory before the disk is asked to start writing it.
constexpr uint64_t kWriteBehind = 4 << 20;

WriteStageHook stageHook = nullptr;

void Reached(WriteStage stage) {
    if (stageHook) stageHook(stage);
}

// The file this process runs from; it is never written or deleted, whatever its name.
bool IsOwnExecutable(const struct stat& st) {
    static const std::optional<std::pair<dev_t, ino_t>> own = []() -> std::optional<std::pair<dev_t, ino_t>> {
        struct stat self {};
        if (::stat("/proc/self/exe", &self) != 0) return std::nullopt;
        return std::pair(self.st_dev, self.st_ino);
    }();
    return own && own->first == st.st_dev && own->second == st.st_ino;
}

// What stands under a name the updater is about to replace or delete.
struct Occupant {
    enum Kind { Nothing, Writable, InUse, Refused } kind;
    struct stat st;  // for Writable
    int error;       // for InUse and Refused: the reason, as the opening would report it
};

Occupant Probe(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? Occupant{Occupant::Nothing, {}, 0} : Occupant{Occupant::Refused, {}, errno};
    // Anything but a regular file is refused without opening it: opening a device or a
    // pipe can have effects of its own.
    if (!S_ISREG(st.st_mode)) return {Occupant::Refused, {}, S_ISDIR(st.st_mode) ? EISDIR : EPERM};
    if ((st.st_mode & S_IWUSR) == 0) return {Occupant::Refused, {}, EACCES};
    // In use as long as this process runs: waiting for it would never end.
    if (IsOwnExecutable(st)) return {Occupant::Refused, {}, ETXTBSY};
    // Opening for writing is what tells a running executable (ETXTBSY) and a file this
    // user may not write; nothing is written and the file is not truncated.
    Fd probe(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (probe.get() < 0) return {errno == ETXTBSY ? Occupant::InUse : Occupant::Refused, {}, errno};
    struct stat opened {};
    if (::fstat(probe.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
        return {Occupant::Refused, {}, EAGAIN};
    return {Occupant::Writable, opened, 0};
}

[[noreturn]] void Refuse(const std::filesystem::path& target, bool inUse, int error) {
    const Error refusal = FileCreateError(target.string(), error);
    if (inUse) throw FileInUseError(refusal.ClassName(), refusal.what());
    throw refusal;
}

void RefuseUnlessWritable(const std::filesystem::path& target, const Occupant& occupant) {
    if (occupant.kind == Occupant::InUse || occupant.kind == Occupant::Refused)
        Refuse(target, occupant.kind == Occupant::InUse, occupant.error);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes what stands under a temporary name unless a run holds it. 0 when the name is
// free now; EBUSY when another run writes there; else why it cannot be removed.
int RemoveUnlessHeld(const std::string& temp) {
    struct stat st {};
    if (::lstat(temp.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    // No run writes through anything but a regular file: a link or the like is removed
    // without being followed, and a folder stays and makes the write fail.
    if (!S_ISREG(st.st_mode)) return ::unlink(temp.c_str()) == 0 || errno == ENOENT ? 0 : errno;
    Fd held(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (held.get() < 0) return errno == ENOENT ? 0 : errno;
    if (::flock(held.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
    // The lock is on the file that was opened; the name may have passed to a newer run's
    // file meanwhile, which is not this one's to remove.
    struct stat opened {};
    struct stat named {};
    if (::fstat(held.get(), &opened) != 0) return errno;
    if (::lstat(temp.c_str(), &named) != 0) return errno == ENOENT ? 0 : errno;
    if (!SameFile(opened, named)) return EBUSY;
    return ::unlink(temp.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

// Creates the temporary file, locked, in place of a leftover of a killed run. The lock
// is taken right after the creation; a run that meets the file in between takes it for
// a leftover, and the name check before the rename makes one of the two fail.
int CreateLocked(const std::filesystem::path& target, const std::string& temp, mode_t bits) {
    for (bool leftoverRemoved = false;; leftoverRemoved = true) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
            const int error = errno == EWOULDBLOCK ? EBUSY : errno;
            ::close(fd);
            Refuse(target, error == EBUSY, error);
        }
        if (errno != EEXIST) Refuse(target, false, errno);
        // Made again by another run between the removal and this creation.
        if (leftoverRemoved) Refuse(target, true, EBUSY);
        if (const int error = RemoveUnlessHeld(temp); error != 0) Refuse(target, error == EBUSY, error);
    }
}

// The folders a file was put into since they were last flushed.
std::vector<std::string>& FoldersToFlush() {
    static std::vector<std::string> folders;
    return folders;
}

// The folder an entry is in, empty for the working folder. Taken as text: a path
// object's parent_path() splits the whole path, for every file written.
std::string FolderOf(const std::filesystem::path& path) {
    const std::string& text = path.native();
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : text.substr(0, slash);
}

bool IsExecutableName(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    return name.size() >= 4 && EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".exe");
}

// Moves `from` to `to` unless `to` exists. Filesystems without the no-replace rename
// get a hard link, which fails on an existing name just the same.
bool MoveNoReplace(const std::string& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// The temporary name of a target, as text: every file written pays for it, and a path
// object splits itself into components on each step of building and on each copy.
std::string TemporaryName(const std::filesystem::path& target) {
    const std::string& text = target.native();
    const size_t nameStart = text.rfind('/') + 1;  // 0 without a folder
    std::string temp;
    temp.reserve(text.size() + 10);
    temp.append(text, 0, nameStart).append(".").append(text, nameStart).append(".updating");
    return temp;
}

CopyOutcome CopyInto(const std::filesystem::path& source, const std::filesystem::path& target, TargetFile::Mode mode) {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return CopyOutcome::Refused;
    try {
        TargetFile out(target, mode, st.st_mode & 07777);
        std::vector<char> buffer(1 << 16);
        for (;;) {
            ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return CopyOutcome::Refused;
            if (n == 0) break;
            out.Write(buffer.data(), static_cast<size_t>(n));
        }
        out.Commit();
        return CopyOutcome::Copied;
    } catch (const FileInUseError&) {
        return CopyOutcome::InUse;
    } catch (const Error&) {
        return CopyOutcome::Refused;
    }
}

}  // namespace

bool IsPresentFile(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CreateFolder(const std::filesystem::path& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool DeleteFile(const std::filesystem::path& path) {
    return Probe(path).kind == Occupant::Writable && ::unlink(path.c_str()) == 0;
}

CopyOutcome CopyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target) {
    return CopyInto(source, target, TargetFile::Mode::Replace);
}

bool CopyFileNoReplace(const std::filesystem::path& source, const std::filesystem::path& target) {
    return CopyInto(source, target, TargetFile::Mode::CreateOnly) == CopyOutcome::Copied;
}

std::filesystem::path TargetFile::TemporaryFor(const std::filesystem::path& target) { return TemporaryName(target); }

TargetFile::TargetFile(std::filesystem::path path, Mode mode, std::optional<mode_t> newFileBits)
    : path_(std::move(path)), mode_(mode) {
    if (mode_ == Mode::Replace) {
        RefuseUnlessWritable(path_, Probe(path_));
    } else {
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0) Refuse(path_, false, EEXIST);
    }
    const bool executable = IsExecutableName(path_);
    temp_ = TemporaryName(path_);
    // The umask comes in through the creation's mode; it is never changed, as it is the
    // whole process's.
    fd_ = CreateLocked(path_, temp_, executable ? 0777 : 0666);
    mode_t bits = 0;
    if (newFileBits) bits = executable ? *newFileBits | ((*newFileBits & 0444) >> 2) : *newFileBits;
    if ((newFileBits && ::fchmod(fd_, bits) != 0) || ::fstat(fd_, &tempStat_) != 0) {
        const int error = errno;
        ::unlink(temp_.c_str());
        ::close(fd_);
        Refuse(path_, false, error);
    }
    Reached(WriteStage::TemporaryOpened);
}

TargetFile::~TargetFile() {
    if (fd_ < 0) return;
    // Removed while still locked, and only while the name is still this file's.
    struct stat named {};
    if (!committed_ && ::lstat(temp_.c_str(), &named) == 0 && SameFile(named, tempStat_)) ::unlink(temp_.c_str());
    ::close(fd_);
}

void TargetFile::Write(const char* data, size_t size) {
    if (!WriteAll(fd_, data, size)) ThrowWriteError();
    written_ += size;
    // The flush before the rename would otherwise write the whole file at the end, with
    // the window standing still: each stretch is handed to the disk as it is complete,
    // so the disk works while the network does and the flush finds little left to do.
    if (written_ - handedToDisk_ >= kWriteBehind) {
        ::sync_file_range(fd_, static_cast<off_t>(handedToDisk_), static_cast<off_t>(written_ - handedToDisk_),
                          SYNC_FILE_RANGE_WRITE);
        handedToDisk_ = written_;
    }
    Reached(WriteStage::BlockWritten);
}

void TargetFile::Commit() {
    if (::fsync(fd_) != 0) ThrowWriteError();
    Reached(WriteStage::Flushed);
    // Looked at again, as late as can be: during a long transfer or the flush the
    // product may have been started, or the file made read-only.
    if (mode_ == Mode::Replace) {
        const Occupant occupant = Probe(path_);
        RefuseUnlessWritable(path_, occupant);
        if (occupant.kind == Occupant::Writable) {
            // The owner first: changing it clears set-user-ID bits that the mode then restores.
            const struct stat& old = occupant.st;
            const bool otherOwner = old.st_uid != tempStat_.st_uid || old.st_gid != tempStat_.st_gid;
            if (otherOwner && ::fchown(fd_, old.st_uid, old.st_gid) != 0 &&
                ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid) != 0) {
                // An owner or group that is not the process's to give: the file stays its own.
            }
            if ((otherOwner || (old.st_mode & 07777) != (tempStat_.st_mode & 07777)) &&
                ::fchmod(fd_, old.st_mode & 07777) != 0)
                ThrowWriteError();
        }
    }
    // Only the file this run wrote goes into place: the lock keeps other runs of the
    // updater off the name, but not everything else.
    struct stat named {};
    if (::lstat(temp_.c_str(), &named) != 0 || !SameFile(named, tempStat_)) Refuse(path_, false, EAGAIN);
    if (mode_ == Mode::Replace) {
        if (::rename(temp_.c_str(), path_.c_str()) != 0) ThrowWriteError();
    } else if (!MoveNoReplace(temp_, path_)) {
        Refuse(path_, false, errno);
    }
    committed_ = true;
    // The contents are on disk already; a failing close can no longer lose them.
    ::close(fd_);
    fd_ = -1;
    auto& folders = FoldersToFlush();
    std::string folder = FolderOf(path_);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    Reached(WriteStage::InPlace);
}

void SaveWholeFile(const std::filesystem::path& path, const std::string& bytes) {
    TargetFile out(path, TargetFile::Mode::Replace);
    out.Write(bytes.data(), bytes.size());
    out.Commit();
}

void SaveNewFile(const std::filesystem::path& path, const std::string& bytes) {
    TargetFile out(path, TargetFile::Mode::CreateOnly);
    out.Write(bytes.data(), bytes.size());
    out.Commit();
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) throw FileOpenError(path.string(), errno);
    std::string data;
    // Sized once: a list of megabytes grown by doubling holds the window for as long
    // again as reading it.
    struct stat st {};
    if (::fstat(in.get(), &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileOpenError(path.string(), errno);
        if (n == 0) return data;
        data.append(buffer, static_cast<size_t>(n));
    }
}

void RemoveStaleTemporary(const std::filesystem::path& target) { RemoveUnlessHeld(TemporaryName(target)); }

FolderFlush::~FolderFlush() {
    for (const std::string& folder : FoldersToFlush()) {
        Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() >= 0) ::fsync(dir.get());
    }
    FoldersToFlush().clear();
}

void SetWriteStageHook(WriteStageHook hook) { stageHook = hook; }

}  // namespace platform
