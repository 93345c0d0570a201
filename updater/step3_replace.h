#pragma once
// Which staged executables step 3 puts in place.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_ops.h"

namespace updater {

// What step 3 reads of an update row: the name in the staging folder its target
// resolves to (empty for one written in place, refused, or in a subfolder), its
// progress text and its size on the server.
struct RowState {
    std::string target;
    std::string progress;
    int32_t serverSize;
};

enum class StagedFileVerdict {
    Replace,        // its row staged it completely, at the server's size
    NotDownloaded,  // its row's download failed or broke off
    WrongSize,      // its row is done, but the file is not the server's: cut or older
    NotListed,      // no row of this run names it: a leftover of an earlier run
};

// A staged file belongs to the last row, in list order, whose target resolves to its
// name: when several rows name one file, in whatever letter case, the later transfer
// is the one that wrote it. A row written in place or into a subfolder never names a
// staged file. The file is put in place only when its row shows exactly
// "100%" and its size (-1 when it is no plain file) is the row's size on the server: a
// row can show "100%" because the installed file already matched, while the staged one
// is a cut or older leftover.
StagedFileVerdict JudgeStagedFile(const std::string& name, int64_t stagedSize, const std::vector<RowState>& rows);

// Puts a staged file in place with `copy`, at most `attempts` times, with `between`
// before each further attempt; true once it is in place. Only a target in use is tried
// again: a running program may end while its windows are asked to close, while a
// read-only file, a folder or a file of another owner stays what it is.
bool CopyWithRetries(const std::function<platform::CopyOutcome()>& copy, const std::function<void()>& between,
                     int attempts);

}  // namespace updater
