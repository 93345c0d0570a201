/*
 * Builds the installation in the constructor: the product executables the options ask for, then
 * the data folder, then the database with its settings table, then DataPath.INI naming that
 * database. The company row is always written; the OEM row is added only when the options give
 * one.
 */
#include "tests/support/installation.h"

#include "platform/codepage.h"
#include "platform/settings.h"
#include "tests/support/jet_writer.h"
#include "tests/support/scrambler.h"

namespace testsupport {

Installation::Installation(const InstallationOptions& options) : database_(folder_ / "data" / "产品数据.mdb") {
    if (options.mainProduct) WriteFile(folder_ / "Tavrin进销存系统.exe", ProgramBytes("main 1"));
    if (options.siblingProduct) WriteFile(folder_ / "Ulvane进销存系统.exe", ProgramBytes("sibling 1"));
    std::vector<JetRow> rows = {{{"公司名称", "某公司"}}};
    if (options.storedOemValue) rows.push_back({{"OEM软件名称", *options.storedOemValue}});
    // The folder must exist before the database file can be written inside it.
    std::filesystem::create_directories(folder_ / "data");
    // Without a given password, the platform's configured one is used.
    WriteJetDatabase(database_, options.databasePassword.value_or(platform::Settings::DatabasePassword()),
                     {SettingsTable(rows)});
    WriteDataPath(database_.string());
}

void Installation::WriteDataPath(const std::string& databasePath) const {
    // The file holds the section line, then the path converted to code page 936, with CRLF line
    // ends.
    WriteFile(folder_ / "data" / "DataPath.INI", "[DataPath]\r\n" + platform::Utf8ToCp936(databasePath) + "\r\n");
}

std::string StoredOemName(const std::string& name) {
    return Scramble(platform::Utf8ToCp936(name), platform::Settings::OemNameKey(), 0x5A, 0x0F0F0F0F);
}

std::string ProgramBytes(const std::string& version) { return "#!/bin/sh\n# product " + version + "\nexit 0\n"; }

}  // namespace testsupport
