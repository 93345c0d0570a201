#pragma once
// The values through which the steps hand their results to each other. Texts are
// UTF-8 here; they meet code page 936 only where they reach files and the wire.
// Nothing of it is saved between runs.

#include <cstdint>
#include <string>

enum class Feed { Ok, M };

struct UpdaterState {
    std::string MainExeName;
    Feed UpdateFeed = Feed::Ok;
    std::string ConnectionText;
    std::string OemName;
    std::string ReplaceName;
    std::string ReplaceSource;
    bool AutoRun = false;
    bool Closing = false;
    int32_t CurrentRow = -1;
};
