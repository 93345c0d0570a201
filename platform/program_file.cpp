/*
 * Finds the running executable by reading the /proc/self/exe link, growing the buffer until the
 * whole link fits, and rejects any answer that is not an absolute path.
 */
#include "platform/program_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/errors.h"

namespace platform {

std::filesystem::path ProgramFile() {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
        if (length < 0)
            throw Error("EOSError", std::string("The program's own file cannot be found. ") + std::strerror(errno));
        // readlink says nothing of truncation: a link that fills the buffer may be longer.
        if (static_cast<size_t>(length) < target.size()) {
            target.resize(static_cast<size_t>(length));
            break;
        }
        // A filled buffer may hold a cut name, so the size doubles (256, then 512, and so on) and
        // the link is read again.
        target.resize(target.size() * 2);
    }
    if (target.empty() || target.front() != '/')
        throw Error("EOSError", "The program's own file cannot be found.");
    return target;
}

}  // namespace platform
