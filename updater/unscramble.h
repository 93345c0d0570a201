#pragma once
// Turns the scrambled OEM product name stored in the product database back into
// the name: hexadecimal digit pairs, the first a seed, each further pair one byte.

#include <string>
#include <string_view>

// Works on code page 936 bytes. An empty key means `defaultKey`. A malformed pair
// throws platform::Error "EConvertError" ("'$<pair>' is not a valid integer value").
std::string UnscrambleBytes(std::string_view scrambled, std::string_view key, std::string_view defaultKey);
