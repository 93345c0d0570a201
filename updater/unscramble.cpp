/*
 * Reverses a scramble of hexadecimal digit pairs: the first pair is a seed, and each further pair,
 * XORed with the next key byte, gives one output byte once the previous pair is subtracted from
 * it. ReadPair parses one pair and throws the conversion error; UnscrambleBytes walks the text two
 * characters at a time, and UnscrambleText falls back to the default key from settings.
 */
#include "updater/unscramble.h"

#include <stdexcept>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/settings.h"
#include "ui/tform1.h"

namespace {

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The pair at the 1-based `position`: two characters, one at the very end, none past it.
unsigned ReadPair(std::string_view text, size_t position) {
    const std::string_view pair =
        position <= text.size() ? text.substr(position - 1, 2) : std::string_view();
    unsigned value = 0;
    bool wellFormed = !pair.empty();
    for (unsigned char c : pair) {
        const int digit = HexDigit(c);
        if (digit < 0) wellFormed = false;
        // A bad digit adds 0 so the loop still finishes; the whole pair is reported below.
        value = value * 16 + static_cast<unsigned>(digit < 0 ? 0 : digit);
    }
    if (!wellFormed)
        throw platform::Error("EConvertError",
                              "'" + platform::Cp936ToUtf8("$" + std::string(pair)) + "' is not a valid integer value");
    return value;
}

}  // namespace

std::string UnscrambleBytes(std::string_view scrambled, std::string_view key, std::string_view defaultKey) {
    const std::string_view keyInUse = key.empty() ? defaultKey : key;
    if (keyInUse.empty()) throw std::invalid_argument("no scramble key");
    const size_t keyLength = keyInUse.size();

    unsigned previous = ReadPair(scrambled, 1);
    size_t keyPosition = 0;
    size_t readPosition = 3;
    std::string result;
    // Runs at least once, so a text holding only the seed pair throws when position 3 reads past
    // its end.
    do {
        const unsigned current = ReadPair(scrambled, readPosition);
        // Cycles through 1..keyLength: with key "ab", the positions are 1, 2, 1, 2.
        keyPosition = keyPosition < keyLength ? keyPosition + 1 : 1;
        const unsigned b = static_cast<unsigned char>(keyInUse[keyPosition - 1]) ^ current;
        // 255, not 256: b == previous gives 255, and b == 0 with previous == 255 gives 0.
        const unsigned out = b > previous ? b - previous : b + 255 - previous;
        result += static_cast<char>(out);
        previous = current;
        readPosition += 2;
    } while (readPosition < scrambled.size());
    return result;
}

std::string Tform1::UnscrambleText(const std::string& scrambled, const std::string& key) {
    return UnscrambleBytes(scrambled, key, platform::Settings::DefaultScrambleKey());
}
