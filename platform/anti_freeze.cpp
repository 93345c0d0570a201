#include "platform/anti_freeze.h"

#include <QCoreApplication>

namespace platform {

void AntiFreeze::Slice(bool idle) const {
    if (!Active) return;
    if (OnlyWhenIdle && !idle) return;
    if (QCoreApplication::instance() == nullptr) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace platform
