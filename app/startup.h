#pragma once
// The start-up and the run mode.

#include <string>
#include <vector>

class Tform1;

// Unattended when the first argument is exactly "doit"; `arguments` as main()
// received them, the program itself first.
bool IsUnattendedCommandLine(const std::vector<std::string>& arguments);

// Runs the program on a created window: the first show handling and the run mode,
// then the message loop. Returns the exit code: 1 after an error that escaped the
// work before the loop (shown in the "Application Error" box), else 0.
int RunUpdater(Tform1& Form1, const std::string& moduleName);
