#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// A hidden name beside `path` for a file on its way in or out: "." + name + suffix.
std::filesystem::path HiddenBeside(const std::filesystem::path& path, const std::string& suffix) {
    std::string name = ".";
    name += path.filename().string();
    name += suffix;
    return path.parent_path() / name;
}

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

bool CopyContents(int from, int to) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!WriteAll(to, buffer.data(), static_cast<size_t>(n))) return false;
    }
}

// Moves `from` to `to` unless `to` exists. Filesystems without the no-replace rename
// get a hard link, which fails on an existing name just the same.
bool MoveNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

bool IsPresentFile(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CreateFolder(const std::filesystem::path& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool DeleteFile(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

bool CopyFileNoReplace(const std::filesystem::path& source, const std::filesystem::path& target) {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0) return false;

    std::string temp = HiddenBeside(target, ".XXXXXX").string();
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) return false;
    const bool written = CopyContents(in.get(), out.get()) && ::fchmod(out.get(), st.st_mode & 07777) == 0 &&
                         ::fsync(out.get()) == 0 && ::close(out.release()) == 0;
    if (written && MoveNoReplace(temp, target.string())) return true;
    ::unlink(temp.c_str());
    return false;
}

std::optional<std::filesystem::path> MoveAside(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path aside =
            HiddenBeside(path, ".old" + std::to_string(::getpid()) + "-" + std::to_string(attempt));
        if (MoveNoReplace(path.string(), aside.string())) return aside;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

bool PutBack(const std::filesystem::path& aside, const std::filesystem::path& original) {
    return MoveNoReplace(aside.string(), original.string());
}

bool KeepPermissions(const std::filesystem::path& model, const std::filesystem::path& target) {
    struct stat st {};
    return ::stat(model.c_str(), &st) == 0 && ::chmod(target.c_str(), st.st_mode & 07777) == 0;
}

TargetFile::TargetFile(std::filesystem::path path, Mode mode) : path_(std::move(path)), mode_(mode) {
    if (mode_ == Mode::CreateAnew) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    } else {
        std::string temp = HiddenBeside(path_, ".XXXXXX").string();
        fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd_ >= 0) temp_ = temp;
    }
    if (fd_ < 0) throw FileCreateError(path_.string(), errno);
}

TargetFile::~TargetFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void TargetFile::Write(const char* data, size_t size) {
    if (!WriteAll(fd_, data, size)) throw Error("EWriteError", "Stream write error");
}

void TargetFile::Commit() {
    if (mode_ == Mode::ReplaceOnCommit) {
        struct stat st {};
        // A new file gets the bits a plainly created one would have.
        const mode_t umaskBits = ::umask(0);
        ::umask(umaskBits);
        const mode_t bits = ::stat(path_.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~umaskBits);
        if (::fchmod(fd_, bits) != 0 || ::fsync(fd_) != 0) throw Error("EWriteError", "Stream write error");
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw Error("EWriteError", "Stream write error");
    if (mode_ == Mode::ReplaceOnCommit && ::rename(temp_.c_str(), path_.c_str()) != 0)
        throw Error("EWriteError", "Stream write error");
    committed_ = true;
}

void SaveWholeFile(const std::filesystem::path& path, const std::string& bytes) {
    Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out.get() < 0) throw FileCreateError(path.string(), errno);
    if (!WriteAll(out.get(), bytes.data(), bytes.size()) || ::close(out.release()) != 0)
        throw Error("EWriteError", "Stream write error");
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) throw FileOpenError(path.string(), errno);
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileOpenError(path.string(), errno);
        if (n == 0) return data;
        data.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace platform
