#pragma once
// The update list file: the server's list of the files that make up the product,
// one line per file, in code page 936. Turns its bytes into the download name and
// the target of every update row.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The most rows a list makes; the lines past them make none. Real lists have tens
// of thousands of lines. A row costs the window about two kilobytes (its cells and
// its log line) and a size probe of its own, so the 32 MiB list the client holds
// could ask for gigabytes and hours; at this bound step 1 stays well under 256 MiB
// (bench/run_list_bench.sh).
constexpr size_t kMaxListRows = 60000;

struct UpdateListRow {
    // Both in code page 936, as the list holds them: the download name goes back to
    // the server byte for byte. They point into the list's bytes (the main target
    // into the caller's), which must outlive the row.
    std::string_view downloadName;
    std::string_view target;

    std::string DownloadNameUtf8() const;
    std::string TargetUtf8() const;
};

// The size on the server that step 1 writes into a row as decimal text; text that is
// no number gives 0, which keeps the row from being downloaded.
int32_t ServerSizeOf(const std::string& text);

struct UpdateList {
    std::vector<UpdateListRow> rows;
    // The list had more lines than rows were allowed.
    bool cut = false;
};

// The text lines of a list, one at a time. A line ends at CR LF, LF or CR; a zero
// byte ends the text; a line end at the very end adds no line, but an empty line
// counts, also the last one ("a\n\n" is "a" and ""). Nothing is trimmed, a
// byte-order mark is just bytes of the first line.
class LineReader {
public:
    explicit LineReader(std::string_view bytes);
    // False when no line is left.
    bool Next(std::string_view& line);

private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

// All the lines at once, for short texts.
std::vector<std::string_view> ListLines(std::string_view bytes);

// One row per line, for the first `maxRows` lines. Row 0 is the main download line:
// the whole line is its download name and `mainTarget` (code page 936) its target.
// Every further line is download-name=target; its target is that of the first line
// of the list (the main line included) whose name before its first "=" equals its
// own, ignoring letter case as Unicode maps it for the decoded text: "A.dll" meets
// "a.dll", "Ａ.dll" meets "ａ.dll" and "Ω" meets "ω". A line without "=" has an
// empty name and so gets the target of the first line that begins with "=", or an
// empty one. The list ends where the rows end: lines past them name no target.
UpdateList ParseUpdateList(std::string_view bytes, std::string_view mainTarget, size_t maxRows = kMaxListRows);

}  // namespace updater
