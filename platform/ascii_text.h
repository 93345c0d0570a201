#pragma once
// Text helpers that look at ASCII alone: names, keys and keywords from the wire, the
// connection string and the file system are bytes, most often code page 936, and a
// byte from 0x80 up is never a letter or a blank here, whatever the locale says.

#include <string>
#include <string_view>

namespace platform {

bool IsAsciiLetter(char c);
// No byte from 0x80 up: the text reads the same in UTF-8 and in code page 936.
bool IsAscii(std::string_view text);
// A blank or a tab.
bool IsBlank(char c);

char AsciiLower(char c);
std::string AsciiLower(std::string text);
std::string AsciiUpper(std::string text);

// ASCII letters compared without regard to case, every other byte as it is.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Without the blanks and tabs around it.
std::string_view Trim(std::string_view s);

}  // namespace platform
