#pragma once
// Checks of a table definition that libmdb does not make. libmdb follows a table's
// page usage map without checking it: an empty or too short map row makes it read
// outside its buffers, and a map that names a page beyond the end of the file ends
// the whole process (exit(1)) or silently hides the table's rows. The query runs
// these checks before it lets libmdb read a table.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/header.h"

namespace platform::jet {

uint32_t Le16(std::string_view bytes, size_t at);
uint32_t Le32(std::string_view bytes, size_t at);

// The flags above these bits of a row offset mark deleted and moved rows.
inline constexpr uint32_t kRowOffsetMask = 0x1FFF;

struct RowExtent {
    uint32_t start;  // within the page
    uint32_t size;
};

// Where row `row` of a data page lies, found as libmdb finds it (its flags ignored),
// or nothing where libmdb skips the row as not in the page.
std::optional<RowExtent> FindRow(const Layout& layout, std::string_view page, uint32_t row);

struct PageFile {
    Format format;
    uint32_t pageCount;
    // The page with that number, decoded; only called for numbers below pageCount.
    std::function<std::string(uint32_t)> read;
};

// Empty when libmdb can safely read the table definition at `page`; otherwise
// what is wrong with it, in words for an error message.
std::string TableDefinitionProblem(const PageFile& file, uint32_t page);

struct UsageMap {
    std::vector<uint32_t> pages;  // the pages the map marks as the table's, in order
    std::string problem;          // empty when the map is sound
};

// The pages that libmdb visits when it scans the table defined at `page`.
UsageMap TablePages(const PageFile& file, uint32_t page);

}  // namespace platform::jet
