#pragma once
// Conversion between code page 936 bytes (files, the wire) and UTF-8 (inside the
// program, the window, file names on disk).
//
// Decoding never fails: a byte that does not start a valid code page 936 character
// becomes the private-use character U+F700 + byte, and so does the byte after it
// when the two form a pair the code page has no character for; encoding turns such
// a character back into that byte. So Encode(Decode(b)) == b for every byte string,
// two different byte strings never decode to the same text (never to the same file
// name), and no ASCII character (a "\" or a letter) ever comes from the second byte
// of a pair.

#include <string>
#include <string_view>

namespace platform {

std::string Cp936ToUtf8(std::string_view bytes);

// Throws platform::Error ("EEncodingError") for text that is not valid UTF-8 or holds
// a character code page 936 cannot express: substituting '?' would merge names.
std::string Utf8ToCp936(std::string_view utf8);

// True when Utf8ToCp936 takes the text without an error.
bool IsCp936Writable(std::string_view utf8);

// The bytes that may start a double-byte character, and those that may follow one.
// A trail byte can be an ASCII letter or a "\": whoever splits code page 936 text at
// an ASCII byte steps over a lead byte with its trail first.
bool IsCp936LeadByte(unsigned char b);
bool IsCp936TrailByte(unsigned char b);

}  // namespace platform
