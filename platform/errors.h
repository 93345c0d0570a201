#pragma once
// The program's error type. Every error carries the class name under which the
// error boxes report it (EFOpenError, EDatabaseError, ...) and a UTF-8 message.

#include <stdexcept>
#include <string>

namespace platform {

class Error : public std::runtime_error {
public:
    Error(std::string className, const std::string& message)
        : std::runtime_error(message), className_(std::move(className)) {}

    const std::string& ClassName() const { return className_; }

private:
    std::string className_;
};

// "Cannot open file "%s". %s" with the system's reason for errno.
Error FileOpenError(const std::string& path, int errnoValue);
// "Cannot create file "%s". %s" with the system's reason for errno.
Error FileCreateError(const std::string& path, int errnoValue);

}  // namespace platform
