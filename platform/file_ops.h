#pragma once
// The file operations the steps rely on, with the results they look at. Paths are
// UTF-8 file names on disk.

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// A file of that name exists (a folder does not count; a link counts by its target).
bool IsPresentFile(const std::filesystem::path& path);

bool CreateFolder(const std::filesystem::path& path);

// Deletes a file, never a folder.
bool DeleteFile(const std::filesystem::path& path);

// Copies `source` to `target` only when nothing of the target's name exists. The copy
// is written beside the target under a temporary name and put in place in one step,
// so the target's name never shows a half-written file, and an entry that appears
// meanwhile is never replaced. The copy keeps the source's permission bits.
bool CopyFileNoReplace(const std::filesystem::path& source, const std::filesystem::path& target);

// Renames a file to a hidden name of its own in the same folder, so that it can be
// put back; returns that name, or nothing when there was no such file or the rename failed.
std::optional<std::filesystem::path> MoveAside(const std::filesystem::path& path);

// Puts a file moved aside back under `original` unless something took that name meanwhile.
bool PutBack(const std::filesystem::path& aside, const std::filesystem::path& original);

// Gives `target` the permission bits of `model`.
bool KeepPermissions(const std::filesystem::path& model, const std::filesystem::path& target);

// The file a download is written into, block by block.
// CreateAnew: the file itself, created or emptied.
// ReplaceOnCommit: a temporary file beside it; Commit() puts it in place of the file
// in one step, with the permission bits of the file it replaces, and without a
// Commit() the temporary file goes and the file stays exactly as it was.
class TargetFile {
public:
    enum class Mode { CreateAnew, ReplaceOnCommit };

    // Throws "EFCreateError" when the file cannot be opened.
    TargetFile(std::filesystem::path path, Mode mode);
    ~TargetFile();
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;

    // Throws "EWriteError".
    void Write(const char* data, size_t size);
    // Throws "EWriteError" when the file cannot be completed.
    void Commit();

private:
    std::filesystem::path path_;
    std::filesystem::path temp_;
    Mode mode_;
    int fd_ = -1;
    bool committed_ = false;
};

// Creates or empties the file and writes all of `bytes`: "EFCreateError" when it
// cannot be created, "EWriteError" when it cannot be written.
void SaveWholeFile(const std::filesystem::path& path, const std::string& bytes);

// The whole file; throws "EFOpenError" when it cannot be opened or read.
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace platform
