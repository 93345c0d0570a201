#pragma once
// The inverse of the OEM name unscrambler, written from the same rules, so that tests
// can store any name the way the product stores it.

#include <cstdint>
#include <string>

namespace testsupport {

// `plain` in code page 936; hexadecimal pairs come out in mixed letter case when
// `mixedCase`. A byte 0 after the first needs a previous pair of 255, which this
// scrambler does not arrange: plain texts hold no zero byte.
std::string Scramble(const std::string& plain, const std::string& key, unsigned seed, uint32_t caseBits = 0);

}  // namespace testsupport
