#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/errors.h"

using platform::Cp936ToUtf8;
using platform::Utf8ToCp936;

namespace {

struct Known {
    std::string cp936;
    std::string utf8;
};

TEST(CodePage, KnownTextsBothWays) {
    const Known cases[] = {
        {"", ""},
        {"update_list_ok.txt", "update_list_ok.txt"},
        {"\xBC\xEC\xB2\xE9\xB8\xFC\xD0\xC2", "检查更新"},
        {"Tavrin\xBD\xF8\xCF\xFA\xB4\xE6\xCF\xB5\xCD\xB3.exe", "Tavrin进销存系统.exe"},
        {"\xB8\xFC\xD0\xC2\xCA\xB1\xBC\xE4\xA3\xBA", "更新时间："},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Known& c : cases) {
        EXPECT_EQ(Cp936ToUtf8(c.cp936), c.utf8);
        EXPECT_EQ(Utf8ToCp936(c.utf8), c.cp936);
    }
}

// A trail byte 0x5C ("\") belongs to its character; after decoding there is no backslash.
TEST(CodePage, TrailByteBackslashIsPartOfTheCharacter) {
    const std::string bytes = "\x95\x5C";  // 'at' + 0x5C
    const std::string text = Cp936ToUtf8(bytes);
    EXPECT_EQ(text.find('\\'), std::string::npos);
    EXPECT_EQ(Utf8ToCp936(text), bytes);
}

// The same holds for a pair the code page has no character for (the user-defined
// areas such as A140..A7A0): the second byte stays part of the pair, so neither a
// separator nor a letter that case folding could reach comes out of it.
TEST(CodePage, NoTrailByteEverDecodesToAnAsciiCharacter) {
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0x7E; ++trail) {
            const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string text = Cp936ToUtf8(bytes);
            ASSERT_TRUE(std::none_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
                << std::hex << lead << " " << trail;
        }
    }
    EXPECT_EQ(Cp936ToUtf8("\xA1\x5C" "a\\"), "\uF7A1\uF75C" "a\\");
    EXPECT_EQ(Cp936ToUtf8("\xA1" "a"), "\uF7A1\uF761");
    EXPECT_EQ(Cp936ToUtf8("\xA1" "0"), "\uF7A1" "0") << "0x30 is no trail byte";
    EXPECT_EQ(Cp936ToUtf8("\xA1"), "\uF7A1");
}

// The callers that split paths at "\" step over a pair only where these say so.
TEST(CodePage, LeadAndTrailBytesAtTheirEdges) {
    const struct {
        unsigned char b;
        bool lead, trail;
    } cases[] = {
        {0x3F, false, false}, {0x40, false, true}, {0x5C, false, true}, {0x7E, false, true}, {0x7F, false, false},
        {0x80, false, true},  {0x81, true, true},  {0xFE, true, true},  {0xFF, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::IsCp936LeadByte(c.b), c.lead) << std::hex << int(c.b);
        EXPECT_EQ(platform::IsCp936TrailByte(c.b), c.trail) << std::hex << int(c.b);
    }
}

TEST(CodePage, WritableTexts) {
    for (const char* text : {"", "2024/3/5", "更新时间：", "Ｍａｒ Ωω Ёё", "\uF7A1\uF75C"})
        EXPECT_TRUE(platform::IsCp936Writable(text)) << text;
    for (const char* text : {"٥/٣/٢٠٢٤", "5\u200F/3", "۲۰۲۴", "년", "\xFF"})
        EXPECT_FALSE(platform::IsCp936Writable(text)) << text;
}

TEST(CodePage, InvalidBytesAreKeptAndNeverMerged) {
    const std::string cases[] = {
        "\xFF", "\x81\x30", "\xAA\xA1", "\xFE\xFE", "\x81", "abc\x81", "\x81\x7F", "\xA1\xA1\xFF\xA1",
        "\xA1\x41", "\xA1\x61", "\xA1\x5C", "\xA1\x5C\x5C", "\xA1\x41\x41",
    };
    std::set<std::string> decoded;
    for (const std::string& bytes : cases) {
        const std::string text = Cp936ToUtf8(bytes);
        EXPECT_EQ(Utf8ToCp936(text), bytes) << "round trip of invalid bytes";
        EXPECT_TRUE(decoded.insert(text).second) << "two byte strings decoded alike";
    }
}

// Every one- and two-byte string comes back unchanged, so decoding never maps two
// names to one.
TEST(CodePage, EveryShortByteStringRoundTrips) {
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string bytes{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(Utf8ToCp936(Cp936ToUtf8(bytes)), bytes) << a << " " << b;
        }
    }
}

TEST(CodePage, EncodingRefusesWhatItCannotExpress) {
    const std::string cases[] = {
        "\xF0\x9F\x98\x80",  // an emoji: not in the code page
        "\xC3",              // cut UTF-8
        "\xED\xA0\x80",      // a surrogate
        "\xC0\xAF",          // overlong
    };
    for (const std::string& text : cases) EXPECT_THROW(Utf8ToCp936(text), platform::Error) << text;
}

}  // namespace
