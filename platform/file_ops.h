#pragma once
// The file operations the steps rely on, with the results they look at. Paths are
// native byte strings.
//
// Every file the updater writes under a name that matters goes through TargetFile:
// the bytes go to a hidden temporary file beside the target (one fixed name per
// target, so that a stale one left by a killed run is found and removed the next
// time), which is flushed and renamed into place only when complete. A kill at any
// moment leaves the old file or the complete new one under the name, never a
// partial one and never none.
//
// One writer per target: the run that makes a temporary file holds an exclusive lock
// on it until it is renamed or removed. Another run that wants to write the same
// target finds it locked and fails as an open of a file in use fails; only a
// temporary file whose lock can be taken is a leftover, and is removed.
//
// The folder a file was renamed into is flushed once per step (FolderFlush), not
// after every file: the rename is whole without it, the flush only makes it last
// through a power cut.
//
// What the product's platform refuses to write or delete is refused here too: a file
// without its owner's write bit (whoever runs the updater, root included, as the
// read-only attribute binds everyone), a running executable, the updater's own file,
// a file the process may not open for writing, and anything that is not a regular
// file (a folder, a link, a device).

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/errors.h"

namespace platform {

// A refusal that waiting can end: the target is a running program, or another run is
// writing it. Every other refusal is a plain "EFCreateError".
class FileInUseError : public Error {
public:
    using Error::Error;
};

// A file of that name exists (a folder does not count; a link counts by its target).
bool IsPresentFile(const std::filesystem::path& path);

bool CreateFolder(const std::filesystem::path& path);

// Deletes a regular file that may be written; false for anything else, and for nothing.
bool DeleteFile(const std::filesystem::path& path);

enum class CopyOutcome {
    Copied,
    InUse,    // nothing changed; the target is in use and may be free later
    Refused,  // nothing changed, and waiting will not change that
};

// Copies `source` over `target`: the target, when there is one, must be a file that
// may be written, and keeps its permission bits, owner and group; a new target gets
// the source's permission bits (see TargetFile for an executable's).
CopyOutcome CopyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target);

// Copies `source` to `target` only when nothing of the target's name exists, and
// never replaces an entry that appears meanwhile. The copy gets the source's
// permission bits (see TargetFile for an executable's). False when nothing was changed.
bool CopyFileNoReplace(const std::filesystem::path& source, const std::filesystem::path& target);

// The file a download or a copy is written into, block by block.
// Replace: the target may be missing or a file that may be written; Commit() puts
// the new contents in its place with its permission bits, owner and group (the
// owner and group where the process may set them).
// CreateOnly: the target must not exist, and Commit() never replaces an entry that
// appeared meanwhile.
// Without a Commit() the target stays exactly as it was and the temporary file goes.
// A new file whose name ends in ".exe" in any letter case is executable wherever it
// is readable, so that the product can run what an update brings.
class TargetFile {
public:
    enum class Mode { Replace, CreateOnly };

    // Throws FileInUseError when the target runs or another run writes it, and
    // "EFCreateError" when the target may not be written otherwise or the temporary
    // file cannot be made. `newFileBits`: the permission bits of a target that did
    // not exist; by default those a plainly created file gets (0666, or 0777 for an
    // executable, less the umask).
    TargetFile(std::filesystem::path path, Mode mode, std::optional<mode_t> newFileBits = std::nullopt);
    ~TargetFile();
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;

    // Throws "EWriteError".
    void Write(const char* data, size_t size);
    // Throws as the constructor does when the target may no longer be written (it was
    // made read-only or started meanwhile, or something took a CreateOnly name) or the
    // temporary name no longer names this file, else "EWriteError" when the file
    // cannot be completed.
    void Commit();

    // The hidden temporary name the contents of `target` are written under.
    static std::filesystem::path TemporaryFor(const std::filesystem::path& target);

private:
    std::filesystem::path path_;
    std::string temp_;
    Mode mode_;
    int fd_ = -1;
    struct stat tempStat_ {};  // the temporary file as made: what the name must still hold at the rename
    uint64_t written_ = 0;
    uint64_t handedToDisk_ = 0;
    bool committed_ = false;
};

// Writes all of `bytes` as the whole new contents of the file (Replace):
// "EFCreateError" when it may not be written, "EWriteError" when it cannot be.
void SaveWholeFile(const std::filesystem::path& path, const std::string& bytes);

// Writes `bytes` as a new file (CreateOnly); an existing entry of that name stays as
// it is and gives "EFCreateError".
void SaveNewFile(const std::filesystem::path& path, const std::string& bytes);

// Removes the temporary file a killed run left for `target`, when no run holds it.
// For the files of fixed names, which may not be written again for a long time.
void RemoveStaleTemporary(const std::filesystem::path& target);

// Flushes, when it goes, every folder a file was put into since the last flush: each
// step holds one for its whole run.
class FolderFlush {
public:
    FolderFlush() = default;
    ~FolderFlush();
    FolderFlush(const FolderFlush&) = delete;
    FolderFlush& operator=(const FolderFlush&) = delete;
};

// The whole file; throws "EFOpenError" when it cannot be opened or read.
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace platform
