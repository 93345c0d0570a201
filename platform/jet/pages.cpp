#include "platform/jet/pages.h"

#include <string_view>

namespace platform::jet {

uint32_t Le16(std::string_view bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8;
}

uint32_t Le32(std::string_view bytes, size_t at) { return Le16(bytes, at) | Le16(bytes, at + 2) << 16; }

std::optional<RowExtent> FindRow(const Layout& layout, std::string_view page, uint32_t row) {
    // libmdb looks no further than this row number.
    if (row > 1000) return std::nullopt;
    const uint32_t start = Le16(page, layout.rowCountOffset + 2 + 2 * row) & kRowOffsetMask;
    const uint32_t end = row == 0 ? layout.pageSize : Le16(page, layout.rowCountOffset + 2 * row) & kRowOffsetMask;
    if (start >= layout.pageSize || start > end || end > layout.pageSize) return std::nullopt;
    return RowExtent{start, end - start};
}

namespace {

constexpr uint32_t kTableDefinitionPage = 0x02;
constexpr uint32_t kNextPageOffset = 4;
constexpr uint32_t kMaxColumns = 255;  // Jet's limit; libmdb would bind a buffer per claimed column

bool BitSet(std::string_view bitmap, uint32_t bit) { return (uint8_t(bitmap[bit / 8]) >> (bit % 8)) & 1; }

std::string PageText(uint32_t page) { return "page " + std::to_string(page); }

// Adds the pages a bitmap marks, from `firstPage` on; a problem for the first one
// beyond the end of the file.
std::string AddMarkedPages(const PageFile& file, std::string_view bitmap, uint64_t firstPage,
                           std::vector<uint32_t>& pages) {
    for (uint32_t bit = 0; bit < bitmap.size() * 8; ++bit) {
        if (!BitSet(bitmap, bit)) continue;
        if (firstPage + bit >= file.pageCount)
            return "its page usage map names " + PageText(uint32_t(firstPage + bit)) + " beyond the end of the file";
        pages.push_back(uint32_t(firstPage + bit));
    }
    return {};
}

UsageMap ReadUsageMap(const PageFile& file, uint32_t pointer) {
    const Layout& layout = LayoutOf(file.format);
    const uint32_t mapPage = pointer >> 8;
    const uint32_t row = pointer & 0xFF;
    if (mapPage == 0 || mapPage >= file.pageCount) return {{}, "its page usage map lies outside the file"};
    const std::string page = file.read(mapPage);
    const uint32_t rows = Le16(page, layout.rowCountOffset);
    const uint32_t offsetTableEnd = layout.rowCountOffset + 2 + 2 * rows;
    if (row >= rows || offsetTableEnd > layout.pageSize) return {{}, "its page usage map row is missing"};
    const std::optional<RowExtent> extent = FindRow(layout, page, row);
    if (!extent || extent->start < offsetTableEnd || extent->size == 0) return {{}, "its page usage map row is empty"};
    const std::string_view map = std::string_view(page).substr(extent->start, extent->size);

    UsageMap result;
    switch (uint8_t(map[0])) {
    case 0:  // type byte, first page, then one bit per page from there
        if (map.size() < 5) return {{}, "its page usage map is too short"};
        result.problem = AddMarkedPages(file, map.substr(5), Le32(map, 1), result.pages);
        return result;
    case 1: {  // type byte, then the numbers of bitmap pages, each mapping the pages after the last
        const uint64_t pagesPerMap = uint64_t(layout.pageSize - 4) * 8;
        for (uint32_t i = 0; 1 + 4 * i + 4 <= map.size(); ++i) {
            const uint32_t bitmapPage = Le32(map, 1 + 4 * i);
            if (bitmapPage == 0) continue;
            if (bitmapPage >= file.pageCount)
                return {{}, "its page usage map refers to " + PageText(bitmapPage) + " beyond the end of the file"};
            const std::string bitmap = file.read(bitmapPage);
            result.problem = AddMarkedPages(file, std::string_view(bitmap).substr(4), i * pagesPerMap, result.pages);
            if (!result.problem.empty()) return result;
        }
        return result;
    }
    default:
        return {{}, "its page usage map has the unknown type " + std::to_string(uint8_t(map[0]))};
    }
}

}  // namespace

std::string TableDefinitionProblem(const PageFile& file, uint32_t page) {
    if (page == 0 || page >= file.pageCount) return "its definition, " + PageText(page) + ", lies outside the file";
    const std::string definition = file.read(page);
    if (uint8_t(definition[0]) != kTableDefinitionPage) return PageText(page) + " is not a table definition";

    // libmdb reads long definitions on through their continuation pages.
    uint32_t next = Le32(definition, kNextPageOffset);
    for (uint32_t seen = 0; next != 0; ++seen) {
        if (seen == file.pageCount) return "its definition pages run in a circle";
        if (next >= file.pageCount)
            return "its definition continues on " + PageText(next) + ", which is not in the file";
        const std::string continuation = file.read(next);
        if (uint8_t(continuation[0]) != kTableDefinitionPage)
            return "its definition continues on " + PageText(next) + ", which is not a table definition";
        next = Le32(continuation, kNextPageOffset);
    }
    const Layout& layout = LayoutOf(file.format);
    if (const uint32_t columns = Le16(definition, layout.columnCountOffset); columns > kMaxColumns)
        return "it claims " + std::to_string(columns) + " columns";
    return ReadUsageMap(file, Le32(definition, layout.usageMapOffset)).problem;
}

UsageMap TablePages(const PageFile& file, uint32_t page) {
    return ReadUsageMap(file, Le32(file.read(page), LayoutOf(file.format).usageMapOffset));
}

}  // namespace platform::jet
