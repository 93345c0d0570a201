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

// How much of a list becomes rows. Real lists have tens of thousands of lines of short
// names. A row costs the window about two and a half kilobytes, its texts about six
// times over again (its cells and its log line, in UTF-16, laid out), and a size probe
// of its own, so the 32 MiB list the client holds could ask for gigabytes and hours: a
// single "=" line can lend a target of megabytes to every line without "=". At these
// bounds step 1 stays near 200 MiB and the window answers within a quarter of a
// second (bench/run_list_bench.sh).
struct ListBounds {
    // The most rows.
    size_t rows = 60000;
    // The most bytes (download name and target together) all rows hold.
    size_t bytes = 8 << 20;
    // The most bytes one row holds: the log lays out a long line in time that grows
    // with the square of its length, and no file name comes near this.
    size_t rowBytes = 8 << 10;
};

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
    // A line made no row because a bound was reached: the line after the last row,
    // and every line after it.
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

// One row per line, until a bound is reached. Row 0 is the main download line:
// the whole line is its download name and `mainTarget` (code page 936) its target.
// Every further line is download-name=target; its target is that of the first line
// of the list (the main line included) whose name before its first "=" equals its
// own, ignoring letter case as Unicode maps it for the decoded text: "A.dll" meets
// "a.dll", "Ａ.dll" meets "ａ.dll" and "Ω" meets "ω". A line without "=" has an
// empty name and so gets the target of the first line that begins with "=", or an
// empty one. The list ends at the first line whose row would pass a bound (a line
// that lends its target to earlier rows without "=" counts those bytes too): lines
// past the end name no target.
UpdateList ParseUpdateList(std::string_view bytes, std::string_view mainTarget, const ListBounds& bounds = {});

}  // namespace updater
