/*
 * Carries signal numbers out of a signal handler and into the event loop through a pipe. OnSignal
 * writes one byte to the end held in g_writeEnd; the notifier on the other end calls Drain, which
 * raises Received for each byte it reads. The constructor sets up the pipe before Watch can
 * install the handler, and without a pipe Watch leaves the signals' actions as they were.
 */
#include "platform/appmodel/ProcessSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform::appmodel {

namespace {
volatile sig_atomic_t g_writeEnd = -1;

extern "C" void OnSignal(int signalNumber)
{
    // The handler may interrupt code between a failed call and its look at errno, and write can
    // change errno, so the value is put back before returning.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (g_writeEnd >= 0) {
        // A full pipe drops the byte: the same signal is already waiting to be read.
        [[maybe_unused]] const ssize_t n = ::write(g_writeEnd, &byte, 1);
    }
    errno = saved;
}
} // namespace

ProcessSignals& ProcessSignals::Instance()
{
    static ProcessSignals* instance = new ProcessSignals(); // lives to the end of the process
    return *instance;
}

ProcessSignals::ProcessSignals()
{
    // Non-blocking mode matters at both ends: the handler cannot hang on a full pipe, and Drain's
    // loop ends when read returns -1 on an empty one.
    if (::pipe2(_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("calvane: no pipe for process signals: %s", strerror(errno));
        return;
    }
    g_writeEnd = _pipe[1];
    _notifier = std::make_unique<QSocketNotifier>(_pipe[0], QSocketNotifier::Read);
    QObject::connect(_notifier.get(), &QSocketNotifier::activated, [this] { Drain(); });
}

void ProcessSignals::Watch(std::initializer_list<int> signalNumbers)
{
    if (_pipe[1] < 0)
        return;
    for (int number : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        // Lets many system calls that the signal interrupts resume instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
}

void ProcessSignals::Restore(int signalNumber)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
}

void ProcessSignals::Drain()
{
    unsigned char buffer[64];
    for (;;) {
        const ssize_t n = ::read(_pipe[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            Received.Raise(int(buffer[i]));
    }
}

} // namespace platform::appmodel
