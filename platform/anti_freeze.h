#pragma once
// Keeps the window alive while a request blocks the GUI thread: the HTTP client
// calls Slice() after each wait slice and each write, and pending window events are
// handled there.

namespace platform {

class AntiFreeze {
public:
    bool Active = true;
    // Longest wait for data, in milliseconds, before events are handled.
    int IdleTimeOut = 250;
    // True: events are handled only after a slice that brought nothing.
    bool OnlyWhenIdle = true;

    // Called by the client after a wait slice (`idle`: nothing arrived) or a write.
    void Slice(bool idle) const;
};

}  // namespace platform
