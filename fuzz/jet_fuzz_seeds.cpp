// Writes the fuzzer's first corpus with the test Jet writer: sound files of each
// kind it makes and each kind of damage it knows.

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/jet_writer.h"

using namespace testsupport;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: jet_fuzz_seeds <folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    const JetTable settings = SettingsTable({{{"OEM", "3A4B5C"}}, {{"x", std::nullopt}, true}, {{"DEMO", ""}}});
    // The writer's row damages concern the first table's first row and its first
    // variable column: here a memo, so that they reach long values.
    const JetTable mixed{"Table1",
                         {{"C", JetType::Long},
                          {"B", JetType::Memo},
                          {"A", JetType::Text},
                          {"D", JetType::Short},
                          {"E", JetType::Ole},
                          {"F", JetType::DateTime}},
                         {{{"-7", "备注", "OEM", "12", "\x01\x02", "45292.5"}},
                          {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}}}};
    int written = 0;
    auto write = [&](const std::string& name, const std::string& password, const std::vector<JetTable>& tables,
                     const JetOptions& options) {
        WriteJetDatabase(folder / ("writer-" + name + ".mdb"), password, tables, options);
        ++written;
    };
    write("settings", "", {settings}, {});
    write("settings-password", "abcd1234", {settings}, {});
    write("mixed", "", {mixed, settings}, {});
    // Jet 3 rows past 256 and 512 bytes, so that mutations reach their jump tables.
    const JetTable jet3{"Table1",
                        {{"A"}, {"C", JetType::Long}, {"B"}, {"D"}},
                        {{{"OEM", "5", std::string(250, 'b'), std::string(255, 'd')}},
                         {{"x", std::nullopt, std::string(240, 'b'), std::nullopt}}}};
    write("jet3", "", {jet3}, {.format = platform::jet::Format::Jet3});
    for (int damage = int(JetDamage::None) + 1; damage <= int(kLastJetDamage); ++damage)
        write("damage-" + std::to_string(damage), "", {mixed, settings}, {.damage = JetDamage(damage)});
    std::cout << written << " files in " << folder.string() << "\n";
    return 0;
}
