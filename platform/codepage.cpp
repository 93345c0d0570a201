#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

#include "platform/ascii_text.h"
#include "platform/errors.h"

namespace platform {

namespace {

// U+F740..U+F7FE stand for the bytes 0x40..0xFE that cannot be decoded: 0x80..0xFF
// as they come, 0x40..0x7E only as the second byte of a pair.
constexpr char32_t kEscapeBase = 0xF700;
constexpr unsigned char kFirstEscaped = 0x40;

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) throw Error("EEncodingError", "code page 936 is not available");
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much of `in` as it can; returns the number of bytes consumed.
    size_t Convert(std::string_view in, std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char buffer[4096];
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, dst - buffer);
            if (r == static_cast<size_t>(-1) && errno != E2BIG) break;
        }
        return in.size() - srcLeft;
    }

private:
    iconv_t cd_;
};

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads one UTF-8 sequence at `pos`; returns its length, or 0 when it is malformed.
size_t ReadUtf8(std::string_view s, size_t pos, char32_t& c) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b = byte(pos);
    size_t len;
    char32_t min;
    if (b < 0x80) { c = b; return 1; }
    if ((b & 0xE0) == 0xC0) { len = 2; c = b & 0x1F; min = 0x80; }
    else if ((b & 0xF0) == 0xE0) { len = 3; c = b & 0x0F; min = 0x800; }
    else if ((b & 0xF8) == 0xF0) { len = 4; c = b & 0x07; min = 0x10000; }
    else return 0;
    if (pos + len > s.size()) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(pos + i) & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::string Cp936ToUtf8(std::string_view bytes) {
    // Most names and addresses are ASCII alone, and opening a converter cost more than
    // all the rest of a downloaded file's text handling.
    if (IsAscii(bytes)) return std::string(bytes);
    Converter decoder("UTF-8", "CP936");
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    size_t pos = 0;
    while (pos < bytes.size()) {
        pos += decoder.Convert(bytes.substr(pos), out);
        if (pos < bytes.size()) {
            // Not a character of the code page (or cut off at the end): keep the byte.
            // A lead byte still takes its trail byte along, as the system's code page
            // does with a pair it has no character for: a trail byte in the ASCII
            // range (a backslash, a letter) must not become that ASCII character.
            const unsigned char lead = static_cast<unsigned char>(bytes[pos]);
            AppendUtf8(out, kEscapeBase + lead);
            ++pos;
            if (IsCp936LeadByte(lead) && pos < bytes.size() && IsCp936TrailByte(static_cast<unsigned char>(bytes[pos]))) {
                AppendUtf8(out, kEscapeBase + static_cast<unsigned char>(bytes[pos]));
                ++pos;
            }
        }
    }
    return out;
}

std::string Utf8ToCp936(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    Converter encoder("CP936", "UTF-8");
    std::string out;
    out.reserve(utf8.size());
    size_t runStart = 0;
    auto flush = [&](size_t end) {
        std::string_view run = utf8.substr(runStart, end - runStart);
        if (encoder.Convert(run, out) != run.size())
            throw Error("EEncodingError", "text holds a character that code page 936 cannot express");
    };
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c;
        size_t len = ReadUtf8(utf8, pos, c);
        if (len == 0) throw Error("EEncodingError", "text is not valid UTF-8");
        if (c >= kEscapeBase + kFirstEscaped && c <= kEscapeBase + 0xFF) {
            flush(pos);
            out += static_cast<char>(c - kEscapeBase);
            runStart = pos + len;
        }
        pos += len;
    }
    flush(pos);
    return out;
}

bool IsCp936Writable(std::string_view utf8) {
    try {
        Utf8ToCp936(utf8);
        return true;
    } catch (const Error&) {
        return false;
    }
}

bool IsCp936LeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

bool IsCp936TrailByte(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

}  // namespace platform
