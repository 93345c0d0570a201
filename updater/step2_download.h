#pragma once
// The pure parts of step 2: which rows are fetched and the progress they show.

#include <cstdint>
#include <string>

namespace updater {

// A row whose size on the server is below this is never downloaded.
constexpr int32_t kMinDownloadSize = 100;

// The progress text of a row: received ÷ size × 100 in extended precision, the
// quotient first, truncated toward zero; no upper bound. Empty for a size of 0 or
// less, which no downloaded row has.
std::string ProgressText(int32_t received, int32_t serverSize);

}  // namespace updater
