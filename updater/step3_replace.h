#pragma once
// Which staged executables step 3 puts in place.

#include <string>
#include <vector>

namespace updater {

// What step 3 reads of an update row: its target and its progress text.
struct RowState {
    std::string target;
    std::string progress;
};

enum class StagedFileVerdict {
    Replace,        // every row naming the file staged it completely
    NotDownloaded,  // a row names it, but its download failed or broke off
    NotListed,      // no row of this run names it: a leftover of an earlier run
};

// A staged file belongs to the rows whose target is exactly its name, letter case as
// the file system has it (a row written in place or into a subfolder never names a
// staged file). It is put in place only when all of them show exactly "100%".
StagedFileVerdict JudgeStagedFile(const std::string& name, const std::vector<RowState>& rows);

}  // namespace updater
