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

}  // namespace platform::jet
