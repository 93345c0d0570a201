#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/errors.h"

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
    enum Kind { Nothing, Writable, Refused } kind;
    struct stat st;  // for Writable
    int error;       // for Refused: the reason, as the opening would report it
};

Occupant Probe(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? Occupant{Occupant::Nothing, {}, 0} : Occupant{Occupant::Refused, {}, errno};
    // Anything but a regular file is refused without opening it: opening a device or a
    // pipe can have effects of its own.
    if (!S_ISREG(st.st_mode)) return {Occupant::Refused, {}, S_ISDIR(st.st_mode) ? EISDIR : EPERM};
    if ((st.st_mode & S_IWUSR) == 0) return {Occupant::Refused, {}, EACCES};
    if (IsOwnExecutable(st)) return {Occupant::Refused, {}, ETXTBSY};
    // Opening for writing is what tells a running executable (ETXTBSY) and a file this
    // user may not write; nothing is written and the file is not truncated.
    Fd probe(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (probe.get() < 0) return {Occupant::Refused, {}, errno};
    struct stat opened {};
    if (::fstat(probe.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
        return {Occupant::Refused, {}, EAGAIN};
    return {Occupant::Writable, opened, 0};
}

// Moves `from` to `to` unless `to` exists. Filesystems without the no-replace rename
// get a hard link, which fails on an existing name just the same.
bool MoveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// Makes a rename in `folder` survive a power cut; the rename itself is already whole.
void SyncFolder(const std::filesystem::path& folder) {
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

mode_t PlainFileBits() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool CopyInto(const std::filesystem::path& source, const std::filesystem::path& target, TargetFile::Mode mode) {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    try {
        TargetFile out(target, mode, st.st_mode & 07777);
        std::vector<char> buffer(1 << 16);
        for (;;) {
            ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            out.Write(buffer.data(), static_cast<size_t>(n));
        }
        out.Commit();
        return true;
    } catch (const Error&) {
        return false;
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

bool CopyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target) {
    return CopyInto(source, target, TargetFile::Mode::Replace);
}

bool CopyFileNoReplace(const std::filesystem::path& source, const std::filesystem::path& target) {
    return CopyInto(source, target, TargetFile::Mode::CreateOnly);
}

std::filesystem::path TargetFile::TemporaryFor(const std::filesystem::path& target) {
    std::string name = ".";
    name += target.filename().string();
    name += ".updating";
    return target.parent_path() / name;
}

TargetFile::TargetFile(std::filesystem::path path, Mode mode, std::optional<mode_t> newFileBits)
    : path_(std::move(path)), mode_(mode), newFileBits_(newFileBits) {
    if (mode_ == Mode::Replace) {
        const Occupant occupant = Probe(path_);
        if (occupant.kind == Occupant::Refused) throw FileCreateError(path_.string(), occupant.error);
    } else {
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0) throw FileCreateError(path_.string(), EEXIST);
    }
    const std::filesystem::path temp = TemporaryFor(path_);
    // A temporary file of this name is a leftover of a write that never finished.
    // Removing it never follows a link, and a folder of that name makes the open fail.
    ::unlink(temp.c_str());
    fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) throw FileCreateError(path_.string(), errno);
    temp_ = temp;
    Reached(WriteStage::TemporaryOpened);
}

TargetFile::~TargetFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void TargetFile::Write(const char* data, size_t size) {
    if (!WriteAll(fd_, data, size)) throw Error("EWriteError", "Stream write error");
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
    const Error writeError("EWriteError", "Stream write error");
    mode_t bits = newFileBits_.value_or(PlainFileBits());
    if (mode_ == Mode::Replace) {
        // Looked at again: during a long transfer the product may have been started, or
        // the file made read-only.
        const Occupant occupant = Probe(path_);
        if (occupant.kind == Occupant::Refused) throw FileCreateError(path_.string(), occupant.error);
        if (occupant.kind == Occupant::Writable) {
            // The owner first: changing it clears set-user-ID bits that the mode then restores.
            if (::fchown(fd_, occupant.st.st_uid, occupant.st.st_gid) != 0 &&
                ::fchown(fd_, static_cast<uid_t>(-1), occupant.st.st_gid) != 0) {
                // An owner or group that is not the process's to give: the file stays its own.
            }
            bits = occupant.st.st_mode & 07777;
        }
    }
    if (::fchmod(fd_, bits) != 0 || ::fsync(fd_) != 0) throw writeError;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw writeError;
    Reached(WriteStage::Flushed);
    if (mode_ == Mode::Replace) {
        if (::rename(temp_.c_str(), path_.c_str()) != 0) throw writeError;
    } else if (!MoveNoReplace(temp_, path_)) {
        throw FileCreateError(path_.string(), errno);
    }
    committed_ = true;
    SyncFolder(path_.parent_path());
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

void SetWriteStageHook(WriteStageHook hook) { stageHook = hook; }

}  // namespace platform
