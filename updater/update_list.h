#pragma once
// The update list file: the server's list of the files that make up the product,
// one line per file, in code page 936. Turns its bytes into the download name and
// the target of every update row.

#include <string>
#include <string_view>
#include <vector>

namespace updater {

struct UpdateListRow {
    // Both in code page 936, as the list holds them: the download name goes back to
    // the server byte for byte.
    std::string downloadName;
    std::string target;

    std::string DownloadNameUtf8() const;
    std::string TargetUtf8() const;
};

// The text lines of the list. A line ends at CR LF, LF or CR; a zero byte ends the
// text; a line end at the very end adds no line, but an empty line counts, also
// the last one ("a\n\n" is "a" and ""). Nothing is trimmed, a byte-order mark is
// just bytes of the first line.
std::vector<std::string_view> ListLines(std::string_view bytes);

// One row per line. Row 0 is the main download line: the whole line is its
// download name and `mainTarget` (code page 936) its target. Every further line is
// download-name=target; its target is that of the first line of the list (the main
// line included) whose name before its first "=" equals its own, ignoring letter
// case as Unicode maps it for the decoded text: "A.dll" meets "a.dll", "Ａ.dll"
// meets "ａ.dll" and "Ω" meets "ω". A line without "=" has an empty name and so
// gets the target of the first line that begins with "=", or an empty one.
std::vector<UpdateListRow> ParseUpdateList(std::string_view bytes, std::string_view mainTarget);

}  // namespace updater
