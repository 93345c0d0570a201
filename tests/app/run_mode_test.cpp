/*
 * Checks IsUnattendedCommandLine against a table of command lines: only the argument right after
 * the program name, spelled exactly "doit" in lower case with nothing around it, makes the run
 * unattended, whatever follows it; an empty list is attended.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::vector<std::string> arguments;
    bool unattended;
};

TEST(RunMode, OnlyDoitAsTheFirstArgumentExactly) {
    const Case cases[] = {
        {{"update"}, false},
        {{"update", "DOIT"}, false},
        {{"update", "Doit"}, false},
        {{"update", "-doit"}, false},
        {{"update", "/doit"}, false},
        {{"update", "doit1"}, false},
        {{"update", " doit"}, false},
        {{"update", ""}, false},
        {{"update", "other", "doit"}, false},
        {{"update", "doit"}, true},
        {{"update", "doit", "more", "arguments"}, true},
        {{}, false},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Each argument is bracketed so that an empty or space-led one shows in a failure message.
        for (const auto& a : c.arguments) shown += "[" + a + "]";
        EXPECT_EQ(IsUnattendedCommandLine(c.arguments), c.unattended) << shown;
    }
}

}  // namespace
