#pragma once
// The first page of a Jet database file: its format, its page key and the database
// password stored in it. libmdb accepts any password and takes any file that starts
// like a database, so the query reads the header itself before libmdb sees the file.
// Pages of a database with a page key are RC4-coded; DecodePage undoes that so that
// the structure checks see the bytes libmdb sees.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::jet {

enum class Format { Jet3, Jet4 };

// Where things lie in each format.
struct Layout {
    uint32_t pageSize;
    uint32_t rowCountOffset;      // on data pages; the row offsets follow it
    uint32_t columnCountOffset;   // in a table definition
    uint32_t usageMapOffset;      // in a table definition: the row holding its page usage map
    uint32_t codedHeaderLength;   // bytes from 0x18 of the first page under the fixed keystream
    uint32_t passwordLength;      // bytes at 0x42
};
const Layout& LayoutOf(Format format);

struct Header {
    Format format;
    uint32_t pageKey;       // 0: pages are stored as they are
    bool hasPassword;
    std::u16string password;  // Jet 4 only: the stored password when hasPassword
};

// XORs `data` with the RC4 keystream of `key`.
void Rc4(std::string_view key, char* data, size_t size);

// The header of a Jet 3 or Jet 4 file, or nothing for any other file (an .accdb
// file included: the Jet 4 provider cannot read those either).
std::optional<Header> ReadHeader(std::string_view firstPage);

// Whether `configured` (UTF-8) opens a database with this header. A database
// without a password takes any password, as the Jet engine does. A Jet 3 password
// is never accepted: its coding is not checked against real files here.
bool PasswordAccepted(const Header& header, std::string_view configured);

// Undoes the page coding of a database with a page key; page 0 is never coded.
void DecodePage(std::string& page, uint32_t pageNumber, uint32_t pageKey);

// The fixed keystream over the coded part of the first page; applying it twice
// gives the bytes back.
void ApplyHeaderKeystream(std::string& firstPage, Format format);

// The mask over the Jet 4 password: the creation date's whole days (the double
// at 0x72 of the decoded first page), truncated, as four little-endian bytes.
std::array<uint8_t, 4> CreationDateMask(std::string_view decodedFirstPage);

// The most UTF-16 units a Jet 4 password holds.
inline constexpr size_t kMaxPasswordLength = 20;

}  // namespace platform::jet
