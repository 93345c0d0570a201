#include "platform/shell_open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QString>

namespace platform {

void ShellOpen(const std::string& target) {
    struct stat st {};
    const bool executableFile =
        stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(target.c_str(), X_OK) == 0;
    const QString qtarget = QString::fromStdString(target);
    // An empty working folder makes the started program inherit ours.
    if (executableFile)
        QProcess::startDetached(qtarget, {});
    else
        QProcess::startDetached(QStringLiteral("xdg-open"), {qtarget});
}

}  // namespace platform
