/*
 * Records the longest wait between turns of the event loop: Start resets the counts and starts
 * both clock and timer, each timeout marks a turn, and Stop adds the stretch since the last one.
 */
#include "bench/loop_gap.h"

#include <algorithm>

namespace bench {

LoopGapMeter::LoopGapMeter(int intervalMs) {
    timer_.setInterval(intervalMs);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Turn(); });
}

void LoopGapMeter::Start() {
    // Zero is the clock's reading right after start(), so the first turn's gap is measured from
    // Start.
    lastTurn_ = 0;
    longestGap_ = 0;
    turns_ = 0;
    clock_.start();
    timer_.start();
}

void LoopGapMeter::Stop() {
    timer_.stop();
    longestGap_ = std::max(longestGap_, clock_.nsecsElapsed() - lastTurn_);
}

void LoopGapMeter::Turn() {
    const qint64 now = clock_.nsecsElapsed();
    longestGap_ = std::max(longestGap_, now - lastTurn_);
    lastTurn_ = now;
    ++turns_;
}

}  // namespace bench
