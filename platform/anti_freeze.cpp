/*
 * Runs one turn of the Qt event loop from inside a blocking wait, with busy turns spaced at least
 * kBusyTurnMs apart.
 */
#include "platform/anti_freeze.h"

#include <QCoreApplication>

namespace platform {

void AntiFreeze::Slice(bool idle) const {
    if (!Active) return;
    if (OnlyWhenIdle && !idle) return;
    if (QCoreApplication::instance() == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    // An idle slice always turns the loop; a busy one turns it only once the interval since the
    // last turn has passed.
    if (!idle && now - lastTurn_ < std::chrono::milliseconds(kBusyTurnMs)) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Read after processEvents, so time spent handling events does not count toward the next
    // interval.
    lastTurn_ = std::chrono::steady_clock::now();
}

}  // namespace platform
