#pragma once
// Keeps the window alive while a request blocks the GUI thread: the HTTP client
// calls Slice() after each wait slice and each write, and pending window events are
// handled there.

#include <chrono>

namespace platform {

class AntiFreeze {
public:
    bool Active = true;
    // Longest wait for data, in milliseconds, before events are handled.
    int IdleTimeOut = 250;
    // True: events are handled only after a slice that brought nothing.
    bool OnlyWhenIdle = true;

    // While data flows, events are handled at most once per this many milliseconds:
    // one turn of the event loop repaints the window, and a repaint after every block
    // or every small request would cost more than the transfer itself.
    static constexpr int kBusyTurnMs = 20;

    // Called by the client after a wait slice (`idle`: nothing arrived) or a write.
    void Slice(bool idle) const;

private:
    mutable std::chrono::steady_clock::time_point lastTurn_{};
};

}  // namespace platform
