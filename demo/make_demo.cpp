// Lays out a demonstration: a product installation that is one version behind, and
// the update feed of the next version, as files that a plain HTTP server can serve.
// Usage: make_demo <folder>   (creates <folder>/product and <folder>/server)

#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "platform/codepage.h"
#include "platform/settings.h"
#include "tests/support/jet_writer.h"
#include "tests/support/qt_test_env.h"

namespace fs = std::filesystem;
using testsupport::WriteFile;

namespace {

const std::string kMain = "Tavrin进销存系统.exe";

// A stand-in product: says which version runs, in a small window when it can.
std::string Product(int version) {
    const std::string text = "Tavrin product, version " + std::to_string(version) + ", is running.";
    return "#!/bin/sh\n"
           "if command -v xmessage >/dev/null 2>&1 && [ -n \"$DISPLAY\" ]; then\n"
           "  xmessage -center -timeout 10 '" + text + "' &\n"
           "else\n"
           "  echo '" + text + "'\n"
           "fi\n";
}

void WriteExecutable(const fs::path& path, const std::string& bytes) {
    WriteFile(path, bytes);
    ::chmod(path.c_str(), 0755);
}

}  // namespace

int main(int argc, char** argv) {
    // The same secrets as the updater run beside it.
    platform::Settings::TakeSecretsFromEnvironment();
    if (argc != 2) {
        std::cerr << "usage: make_demo <folder>\n";
        return 2;
    }
    const fs::path root = fs::absolute(argv[1]);
    const fs::path product = root / "product";
    const fs::path feed = root / "server" / "soft" / "zarado";
    fs::remove_all(root);
    fs::create_directories(product / "data");
    fs::create_directories(feed);

    WriteExecutable(product / kMain, Product(1));
    WriteExecutable(product / "tools.exe", "#!/bin/sh\necho 'tools, version 1'\n");
    WriteFile(product / "readme.txt", "Version 1.\n");
    WriteFile(product / "report.dll", "report module, unchanged\n");
    const fs::path database = product / "data" / "product.mdb";
    testsupport::WriteJetDatabase(database, platform::Settings::DatabasePassword(),
                                  {testsupport::SettingsTable({{{"公司名称", "演示公司"}}})});
    WriteFile(product / "data" / "DataPath.INI",
              "[DataPath]\r\n" + platform::Utf8ToCp936(database.string()) + "\r\n");

    WriteFile(feed / "update_list_ok.txt",
              platform::Utf8ToCp936(kMain + "\r\ntools.exe=tools.exe\r\nreadme.txt=\\readme.txt\r\nreport.dll=report.dll\r\n"));
    // Files under 100 bytes are never downloaded: the new versions carry some padding.
    const std::string padding = "#" + std::string(120, '-') + "\n";
    WriteFile(feed / kMain, Product(2) + padding);
    WriteFile(feed / "tools.exe", "#!/bin/sh\necho 'tools, version 2: now with more tools'\n" + padding);
    WriteFile(feed / "readme.txt", "Version 2: the update has arrived, written in place.\n" + padding);
    WriteFile(feed / "report.dll", "report module, unchanged\n");
    std::cout << product.string() << "\n";
    return 0;
}
