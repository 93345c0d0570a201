/*
 * Builds the open and create errors: the path in quotes, then the system's reason for the errno,
 * such as the text for ENOENT.
 */
#include "platform/errors.h"

#include <cstring>

namespace platform {

Error FileOpenError(const std::string& path, int errnoValue) {
    return Error("EFOpenError", "Cannot open file \"" + path + "\". " + std::strerror(errnoValue));
}

Error FileCreateError(const std::string& path, int errnoValue) {
    return Error("EFCreateError", "Cannot create file \"" + path + "\". " + std::strerror(errnoValue));
}

}  // namespace platform
