#pragma once
// Checks of a table definition that libmdb does not make. libmdb follows a table's
// page usage map without checking it: an empty or too short map row makes it read
// outside its buffers, and a map that names a page beyond the end of the file ends
// the whole process (exit(1)) or silently hides the table's rows. The query runs
// these checks before it lets libmdb read a table.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/jet_header.h"

namespace platform::jet {

struct PageFile {
    Format format;
    uint32_t pageCount;
    // The page with that number, decoded; only called for numbers below pageCount.
    std::function<std::string(uint32_t)> read;
};

// Empty when libmdb can safely read the table definition at `page`; otherwise
// what is wrong with it, in words for an error message.
std::string TableDefinitionProblem(const PageFile& file, uint32_t page);

}  // namespace platform::jet
