#pragma once
// The connection text of the product database, in the key=value;... form of OLE DB
// connection strings, and the file it names.

#include <string>
#include <string_view>

namespace platform::jet {

struct Connection {
    std::string provider;
    std::string dataSource;
    std::string password;  // "Jet OLEDB:Database Password"; never put into a message
};

// Keys are compared without regard to ASCII case and other keys are ignored; a key
// given twice keeps its last value; blanks around keys and values are dropped, as
// OLE DB does (and as Windows drops them from the end of a file name); a value may
// be quoted with " or ' to keep blanks or hold ";" (a doubled quote inside stands
// for one). A text that does not have this form fails with platform::Error
// "EOleException"; the message never repeats the text, which holds the password.
Connection ParseConnection(std::string_view text);

bool IsJetProvider(std::string_view provider);

// The file a Data Source names: a Windows-style path in UTF-8 whose backslashes
// become "/", relative to `currentFolder` unless it starts with "/".
std::string DataSourcePath(std::string_view dataSource, std::string_view currentFolder);

// The files a Data Source in code page 936 may name, in the order they are tried:
// its bytes as they stand, as the product's platform takes them ("\" a separator
// only where it is a character of its own, never the second byte of a pair), and
// its text in UTF-8 (an installation unpacked with UTF-8 names). Both relative to
// `currentFolder` unless they start with "/".
struct DataSourceFiles {
    std::string bytes;
    std::string text;
};
DataSourceFiles DataSourceFilesOf(std::string_view dataSource, std::string_view currentFolder);

}  // namespace platform::jet
