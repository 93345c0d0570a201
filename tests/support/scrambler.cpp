/*
 * Writes the seed as the first hexadecimal pair, then each byte added to the previous pair's
 * value, less 255 when the sum passes 255 or the byte is 0, and XORed with the next key byte, the
 * key cycling.
 */
#include "tests/support/scrambler.h"

namespace testsupport {

std::string Scramble(const std::string& plain, const std::string& key, unsigned seed, uint32_t caseBits) {
    size_t pair = 0;
    auto hex = [&](unsigned v) {
        const char* digits = ((caseBits >> (pair++ % 32)) & 1) ? "0123456789ABCDEF" : "0123456789abcdef";
        return std::string{digits[v >> 4], digits[v & 15]};
    };
    std::string out = hex(seed);
    unsigned previous = seed;
    size_t k = 0;
    for (unsigned char o : plain) {
        // For example, byte 65 after pair 200: 265 becomes 10.
        const unsigned b = (o > 0 && o + previous <= 255) ? o + previous : o + previous - 255;
        const unsigned c = b ^ static_cast<unsigned char>(key[k]);
        k = (k + 1) % key.size();
        out += hex(c);
        previous = c;
    }
    return out;
}

}  // namespace testsupport
