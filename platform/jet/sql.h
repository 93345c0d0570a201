#pragma once
// The one query form the product database query runs, parsed without libmdbsql
// (whose lexer splits UTF-8 names): select * from <table> where <column>='<text>'.
// Also the rule by which Jet compares names and texts: without regard to case.

#include <string>
#include <string_view>

namespace platform::jet {

struct Select {
    std::string table;
    std::string column;
    std::string value;  // the quoted text, '' turned into '
};

// Keywords in any case; blanks (space, tab, CR, LF) anywhere between the parts, none
// needed around "*", "=" and the quoted text; names bare (letters, digits, "_" and
// any non-ASCII character) or in [brackets]. Anything else fails with
// platform::Error "EOleException".
Select ParseSelect(std::string_view sql);

// Equal texts when compared letter by letter with Unicode case folding, as Jet's
// general sort order compares them: "oem" equals "OEM", "Ä" equals "ä". Blanks count.
bool SameText(std::string_view a, std::string_view b);

}  // namespace platform::jet
