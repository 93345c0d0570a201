#include "platform/shell_open.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// Starts a program in a session of its own, so that it outlives the updater. The
// arguments go to the system as they are: a path whose folder names are not UTF-8
// must reach it byte for byte.
void StartDetached(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // Collects the child's end, so that no zombie stays behind while the updater runs on.
    if (failed == 0) std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace

void ShellOpen(const std::string& target) {
    struct stat st {};
    const bool executableFile =
        stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(target.c_str(), X_OK) == 0;
    // The started program works in the current folder, which it inherits.
    if (executableFile)
        StartDetached({target});
    else
        StartDetached({"xdg-open", target});
}

}  // namespace platform
