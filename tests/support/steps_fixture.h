#pragma once
// A program folder as the show handling leaves it (staging and data folders, the
// main executable's name set) with the list emptied, ready for rows written the way
// step 1 writes them. Nothing the steps open or ask reaches the desktop: xdg-open is
// a recording stand-in and every message box is answered.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/qt_test_env.h"
#include "ui/tform1.h"

namespace testsupport {

// A row as step 1 leaves it.
inline void AddRow(Tform1& form, const std::string& name, const std::string& target, int32_t size,
                   const std::string& progress = "0%") {
    const int row = form.ListView1->Add();
    form.ListView1->SetCaption(row, name);
    form.ListView1->SetSubItem(row, 0, target);
    form.ListView1->SetSubItem(row, 1, progress);
    form.ListView1->SetSubItem(row, 2, "0");
    form.ListView1->SetSubItem(row, 3, std::to_string(size));
}

class StepsFixture : public ::testing::Test {
protected:
    TempFolder folder;
    FakeXdgOpen opener;
    BoxAnswerer user;
    Tform1 form{folder.path(), {"update"}};

    void SetUp() override {
        std::filesystem::create_directory(folder / "update");
        std::filesystem::create_directory(folder / "data");
        form.State.MainExeName = "Tavrin进销存系统.exe";
        form.ListView1->Clear();
    }

    void AddRow(const std::string& name, const std::string& target, int32_t size, const std::string& progress = "0%") {
        testsupport::AddRow(form, name, target, size, progress);
    }
};

}  // namespace testsupport
