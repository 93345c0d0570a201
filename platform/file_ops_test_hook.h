#pragma once
// A seam of TargetFile for tests only: the program never includes this header and
// never sets the hook.

namespace platform {

// The points of a write at which a kill leaves something different on disk. Tests
// stop a process there to show that the name holds the old or the new file.
enum class WriteStage {
    TemporaryOpened,  // the temporary file exists, empty
    BlockWritten,     // after each block of contents
    Flushed,          // the temporary file is complete and on disk, not yet in place
    InPlace,          // the new contents stand under the target's name
};
using WriteStageHook = void (*)(WriteStage stage);
// Called at each stage of every write of this process from then on; nullptr ends it.
void SetWriteStageHook(WriteStageHook hook);

}  // namespace platform
