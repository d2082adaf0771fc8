#pragma once
// The toolkit's trace logger. Every line is trace event 1 of the provider: it goes to the
// attached listeners (EventWritten) and to the Qt logging category "calvane.trace" at debug
// level, which is off unless enabled (QT_LOGGING_RULES="calvane.trace.debug=true"). Without a
// listener a line is simply discarded; writing never fails toward the caller. Safe from any
// thread.
#include "platform/foundation/Event.h"
#include "platform/foundation/Format.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <atomic>
#include <cstdint>

namespace ui_kit {

class ZuvekLogger {
public:
    static constexpr int DebugEventId = 1;

    // The one instance.
    static ZuvekLogger& LogObject();

    // Millisecond tick count (of the system's uptime) that elapsed times are measured from;
    // 0 until a host sets it.
    static int32_t StartTick() noexcept { return s_startTick.load(); }
    static void StartTick(int32_t value) noexcept { s_startTick.store(value); }
    // The system's uptime in milliseconds, wrapping as a signed 32-bit count.
    static int32_t TickCount() noexcept;

    // "<elapsed since StartTick>: <message>". Without an argument list the message is used as it
    // is, braces included; with one (an empty one too) it is a composite format string, and a
    // message that does not format is logged raw instead.
    static void Write(const QString& message);
    static void Write(const QString& message, const QVariantList& formatting);
    template <typename A, typename... More>
        requires(!std::is_same_v<std::decay_t<A>, QVariantList> || sizeof...(More) > 0)
    static void Write(const QString& message, const A& first, const More&... more)
    {
        Write(message, QVariantList{platform::detail::ToFormatArgument(first), platform::detail::ToFormatArgument(more)...});
    }

    // Trace event 1 with `message` as its only payload.
    void Debug(const QString& message);

    // Listeners of the provider's events: event id and payload.
    platform::Event<int, const QString&> EventWritten;

    // A time span in its invariant text form: [-][d.]hh:mm:ss[.fffffff].
    static QString FormatElapsed(int64_t milliseconds);

private:
    ZuvekLogger() = default;
    static void WriteText(const QString& text);
    static inline std::atomic<int32_t> s_startTick{0};
};

} // namespace ui_kit
