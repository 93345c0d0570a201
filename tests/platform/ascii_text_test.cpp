#include "platform/ascii_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Bytes from 0x80 up are code page 936 or UTF-8 halves: no letter, no blank, no case.
TEST(AsciiText, OnlyAsciiLettersChangeCase) {
    const struct {
        std::string text, lower, upper;
    } cases[] = {
        {"", "", ""},
        {"Update_List.TXT", "update_list.txt", "UPDATE_LIST.TXT"},
        {"a.exe中", "a.exe中", "A.EXE中"},
        {"@[`{", "@[`{", "@[`{"},  // the neighbours of A..Z and a..z
        {"\xC1\xE1\xD6\xF6", "\xC1\xE1\xD6\xF6", "\xC1\xE1\xD6\xF6"},  // Latin-1 letters, as bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::AsciiLower(c.text), c.lower) << c.text;
        EXPECT_EQ(platform::AsciiUpper(c.text), c.upper) << c.text;
    }
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        EXPECT_EQ(platform::IsAsciiLetter(c), letter) << b;
        EXPECT_EQ(platform::IsBlank(c), b == ' ' || b == '\t') << b;
    }
}

TEST(AsciiText, EqualsNoCaseAndTrim) {
    const struct {
        std::string a, b;
        bool equal;
    } pairs[] = {
        {"Content-Length", "content-LENGTH", true},
        {"", "", true},
        {"Max-Age", "Max-Ag", false},
        {"[", "{", false},  // 0x5B and 0x7B differ by the case bit but are no letters
        {"\xC1", "\xE1", false},
        {"检查", "检查", true},
    };
    for (const auto& p : pairs) EXPECT_EQ(platform::EqualsNoCase(p.a, p.b), p.equal) << p.a << " " << p.b;

    const std::pair<std::string, std::string> trims[] = {
        {" \t value \t ", "value"}, {"a b", "a b"}, {"\t\t", ""}, {"", ""}, {"\r\nx\n", "\r\nx\n"}, {"\xA1\xA1", "\xA1\xA1"},
    };
    for (const auto& [text, trimmed] : trims) EXPECT_EQ(platform::Trim(text), trimmed) << text;
}

}  // namespace
