#pragma once
// Process signals delivered to the UI thread. The handler itself only writes the signal's number
// into a pipe (the one thing safe to do there); a socket notifier on the pipe's other end raises
// Received on the event loop, where the application may do anything.
#include "platform/foundation/Event.h"

#include <initializer_list>
#include <memory>

class QSocketNotifier;

namespace platform::appmodel {

class ProcessSignals {
public:
    // The process-wide instance, made on the UI thread on first use.
    static ProcessSignals& Instance();

    // Routes these signals (SIGTERM, SIGTSTP, SIGCONT, ...) to Received from now on.
    void Watch(std::initializer_list<int> signalNumbers);
    // Gives a signal its default action back.
    void Restore(int signalNumber);

    Event<int> Received;

private:
    ProcessSignals();
    void Drain();
    int _pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> _notifier;
};

} // namespace platform::appmodel
