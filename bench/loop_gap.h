#pragma once
// Measures how long the event loop goes without a turn while a handler blocks the
// GUI thread: the figure that says whether the window stays responsive.

#include <QElapsedTimer>
#include <QTimer>

namespace bench {

class LoopGapMeter {
public:
    // `intervalMs` 0: a timer that fires once per turn of the event loop.
    explicit LoopGapMeter(int intervalMs);

    void Start();
    // Counts the stretch from the last turn to now as a gap too.
    void Stop();

    double LongestGapMs() const { return static_cast<double>(longestGap_) / 1e6; }
    long long Turns() const { return turns_; }

private:
    void Turn();

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastTurn_ = 0;
    qint64 longestGap_ = 0;
    long long turns_ = 0;
};

}  // namespace bench
