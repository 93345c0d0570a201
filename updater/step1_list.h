#pragma once
// The verdict of step 1 on one row: its size on the server against the local one.

#include <cstdint>

namespace updater {

enum class SizeVerdict {
    UpToDate,     // equal sizes: "100%", "[target]已是最新的。"
    NeedsUpdate,  // "[target]需要更新。", stays "0%"
    SizeError,    // row 0 only, no usable server size: "[target]文件大小读取错误。", then "100%"
};

// Compared as signed 32-bit numbers and nothing else: a missing local file (-1) and
// an answer without a length (-1) are equal.
SizeVerdict JudgeSizes(int row, int32_t serverSize, int32_t localSize);

}  // namespace updater
