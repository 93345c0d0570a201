#pragma once
// A product installation in a temporary folder, as the updater finds it beside its
// executable: product executables, data/DataPath.INI and a password-protected
// product database with its settings table.

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/qt_test_env.h"

namespace testsupport {

struct InstallationOptions {
    bool mainProduct = true;      // "Tavrin进销存系统.exe"
    bool siblingProduct = false;  // "Ulvane进销存系统.exe"
    // The stored 默认值 of the row 类别 = 'OEM软件名称'; no row without it.
    std::optional<std::string> storedOemValue;
    // The database password; the configured one unless given.
    std::optional<std::string> databasePassword;
};

class Installation {
public:
    explicit Installation(const InstallationOptions& options = {});

    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path operator/(const std::string& relative) const { return folder_ / relative; }
    const std::filesystem::path& database() const { return database_; }

    // data/DataPath.INI with this second line (UTF-8, stored in code page 936).
    void WriteDataPath(const std::string& databasePath) const;

private:
    TempFolder folder_;
    std::filesystem::path database_;
};

// The stored form of an OEM product name (UTF-8) under the configured key.
std::string StoredOemName(const std::string& name);

// The contents of a product executable in tests.
std::string ProgramBytes(const std::string& version);

}  // namespace testsupport
