// The cost of finding names whatever their letter case: a folder of <files> files
// (default 20000) listed once, then one lookup per file in each of three spellings:
// the exact name, the name in capitals (found by its case key) and a name that is
// not there (kept as given). Prints the listing's and each lookup's time.
// Usage: name_case_bench [files]

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/name_case.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

std::string Name(int i) { return "lib" + std::to_string(i) + "_模块.dll"; }

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    std::string pattern = (fs::temp_directory_path() / "name-case-bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path base = pattern;
    for (int i = 0; i < files; ++i) std::ofstream(base / Name(i)) << "x";

    platform::NameResolver names(base);
    Clock::time_point start = Clock::now();
    names.Resolve(base / "listing");
    std::printf("files %d listing_ms %.1f\n", files, Microseconds(Clock::now() - start) / 1000);

    const struct {
        const char* what;
        std::string (*spell)(int);
    } spellings[] = {
        {"exact", [](int i) { return Name(i); }},
        {"other_case", [](int i) { return platform::AsciiUpper(Name(i)); }},
        {"missing", [](int i) { return "new" + std::to_string(i) + ".dll"; }},
    };
    for (const auto& spelling : spellings) {
        std::vector<fs::path> asked;
        for (int i = 0; i < files; ++i) asked.push_back(base / spelling.spell(i));
        size_t found = 0;
        start = Clock::now();
        for (const fs::path& path : asked) found += names.Resolve(path).filename().native().starts_with("lib");
        const double us = Microseconds(Clock::now() - start);
        std::printf("%-10s lookups %d found %zu us_per_lookup %.2f\n", spelling.what, files, found, us / files);
    }
    fs::remove_all(base);
    return 0;
}
