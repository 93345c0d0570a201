#include "updater/unscramble.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/errors.h"
#include "tests/support/scrambler.h"

namespace {

const std::string kDefaultKey = "abcdefghijklmno";

struct Plain {
    std::string scrambled;
    std::string key;
    std::string plain;
};

TEST(Unscramble, KnownTexts) {
    const Plain cases[] = {
        {"006C", "k", "\x07"},
        {"076C", "k", "\xFF"},                       // B == P gives 255, not 0
        {"FF6B", "k", std::string(1, '\0')},         // B = 0 with P = 255 gives the byte 0
        {"006C6C", "k", "\x07\x9A"},                 // P becomes the raw pair, not B or the output
        {"0061626364", "abc", "\xFF\x9E\x9D\xA1"},  // the fourth pass uses key byte 1 again
        {"1f2E3d4C5b6A7988", "key@oem.test", "\x26\x2A\xF7\xCE\xA9\xB1\x6C"},
        {"00112233445566778899aabbccddeeff0011", "key@oem.test",
         "\x7A\x36\x28\xD0\xF5\xAD\xB3\x2F\x65\x36\x1E\xFC\xE9\xAD\x97\x40\x7E"},
        {"00A", "k", "\x61"},              // three characters: the third alone is the second pair
        {"006C ", "k", "\x07"},            // the odd last character is never read
        {"006Cz", "k", "\x07"},
        {"006c", "k", "\x07"},             // digit case does not matter
    };
    for (const Plain& c : cases) EXPECT_EQ(UnscrambleBytes(c.scrambled, c.key, kDefaultKey), c.plain) << c.scrambled;
}

TEST(Unscramble, EmptyKeyMeansTheDefaultKey) {
    const std::string text = "00112233445566778899aabbccddeeff00112233";
    EXPECT_EQ(UnscrambleBytes(text, "", kDefaultKey), UnscrambleBytes(text, kDefaultKey, "other"));
}

struct Malformed {
    std::string scrambled;
    std::string message;
};

TEST(Unscramble, FirstMalformedPairFailsWithDollarText) {
    const Malformed cases[] = {
        {"", "'$' is not a valid integer value"},
        {"A", "'$' is not a valid integer value"},
        {"AB", "'$' is not a valid integer value"},
        {"G0AB", "'$G0' is not a valid integer value"},
        {"G0", "'$G0' is not a valid integer value"},  // the seed is read first
        {" 0AB", "'$ 0' is not a valid integer value"},
        {"00 1", "'$ 1' is not a valid integer value"},
        {"00+1", "'$+1' is not a valid integer value"},
        {"00-1", "'$-1' is not a valid integer value"},
        {"00$1", "'$$1' is not a valid integer value"},
        {"001122  ", "'$  ' is not a valid integer value"},  // two trailing blanks are read
        {"00\xD6\xD0", "'$中' is not a valid integer value"},
    };
    for (const Malformed& c : cases) {
        try {
            UnscrambleBytes(c.scrambled, "key@oem.test", kDefaultKey);
            ADD_FAILURE() << "no error for [" << c.scrambled << "]";
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.ClassName(), "EConvertError");
            EXPECT_EQ(std::string(e.what()), c.message) << c.scrambled;
        }
    }
}

TEST(Unscramble, RoundTripsThroughAScrambler) {
    std::mt19937 random(12345);
    for (const std::string& key : {std::string("key@oem.test"), std::string("x"), kDefaultKey}) {
        for (int n = 1; n < 60; ++n) {
            std::string plain;
            for (int i = 0; i < n; ++i) plain += static_cast<char>(1 + random() % 255);
            const std::string scrambled = testsupport::Scramble(plain, key, random() % 256, random());
            EXPECT_EQ(UnscrambleBytes(scrambled, key, kDefaultKey), plain) << scrambled;
            // One odd trailing character changes nothing.
            EXPECT_EQ(UnscrambleBytes(scrambled + " ", key, kDefaultKey), plain);
        }
    }
}

}  // namespace
