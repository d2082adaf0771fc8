/*
 * Writes trace messages prefixed with the time elapsed since a start tick. Both Write overloads
 * pass through WriteText, which formats the elapsed time and hands the line to the shared
 * instance's Debug; that logs it and raises EventWritten. Exceptions are swallowed along the way,
 * so a logging failure does not reach the caller.
 */
#include "ui_kit/ZuvekLogger.h"

#include "platform/foundation/Format.h"

#include <QLoggingCategory>
#include <ctime>

// Debug output of this category is off by default because its threshold is warning; EventWritten
// is raised either way.
Q_LOGGING_CATEGORY(lcUiKitTrace, "calvane.trace", QtWarningMsg)

namespace ui_kit {

ZuvekLogger& ZuvekLogger::LogObject()
{
    static ZuvekLogger instance;
    return instance;
}

int32_t ZuvekLogger::TickCount() noexcept
{
    // CLOCK_BOOTTIME also counts time spent suspended. Keeping only the low 32 bits makes the
    // count turn negative after 2147483647 ms, about 24.9 days.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

QString ZuvekLogger::FormatElapsed(int64_t milliseconds)
{
    const bool negative = milliseconds < 0;
    // Magnitude in unsigned arithmetic, so the most negative count has one too.
    uint64_t ms = negative ? 0u - static_cast<uint64_t>(milliseconds) : static_cast<uint64_t>(milliseconds);
    // For 90061234 ms this gives 1 day with 3661234 ms left, then 1 hour, 1 minute, 1 second and
    // 234 ms, or 2340000 ticks: "1.01:01:01.2340000". Zero days and a zero fraction are left out,
    // so 5000 ms reads "00:00:05".
    const uint64_t days = ms / 86400000u;
    ms %= 86400000u;
    const unsigned hours = static_cast<unsigned>(ms / 3600000u);
    const unsigned minutes = static_cast<unsigned>(ms / 60000u % 60u);
    const unsigned seconds = static_cast<unsigned>(ms / 1000u % 60u);
    const unsigned fraction = static_cast<unsigned>(ms % 1000u) * 10000u; // in 100 ns ticks

    QString text;
    if (negative)
        text += QLatin1Char('-');
    if (days > 0)
        text += QString::number(days) + QLatin1Char('.');
    text += QStringLiteral("%1:%2:%3")
                .arg(hours, 2, 10, QLatin1Char('0'))
                .arg(minutes, 2, 10, QLatin1Char('0'))
                .arg(seconds, 2, 10, QLatin1Char('0'));
    if (fraction > 0)
        text += QStringLiteral(".%1").arg(fraction, 7, 10, QLatin1Char('0'));
    return text;
}

void ZuvekLogger::WriteText(const QString& message)
{
    // Unsigned difference: a tick count that wrapped since StartTick still gives the true span.
    const int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(TickCount()) - static_cast<uint32_t>(StartTick()));
    LogObject().Debug(FormatElapsed(elapsed) + QStringLiteral(": ") + message);
}

void ZuvekLogger::Write(const QString& message)
{
    try {
        WriteText(message);
    } catch (...) {
    }
}

void ZuvekLogger::Write(const QString& message, const QVariantList& formatting)
{
    try {
        QString text;
        try {
            text = platform::FormatList(message, formatting);
        } catch (...) {
            // A message whose formatting throws is logged unformatted rather than lost.
            text = message;
        }
        WriteText(text);
    } catch (...) {
    }
}

void ZuvekLogger::Debug(const QString& message)
{
    try {
        qCDebug(lcUiKitTrace).noquote() << message;
        EventWritten.Raise(DebugEventId, message);
    } catch (...) {
    }
}

} // namespace ui_kit
