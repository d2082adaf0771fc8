#pragma once
// Usage telemetry kept on this machine only: page views and error events are appended to a log
// in the application's local folder, and nothing is ever sent over the network. The tracking id
// is kept as configured so that the records say which edition wrote them.
#include <QString>
#include <QStringList>
#include <cstdint>

namespace shell {

class AnalyticsHelper {
public:
    // The log's name in the local folder; it is rolled over to "<name>.1" past MaxLogBytes.
    static inline const QString LogFileName = QStringLiteral("analytics.log");
    static constexpr int64_t MaxLogBytes = 1 << 20;

    static void Setup(const QString& trackingId);
    static QString TrackingId();

    // A page name as the page-view records carry it: letters, digits and "_" kept, every other
    // character replaced by "_".
    static QString ReplaceIllegalCharacters(const QString& name);
    // Records a page-view script. There is no script host here, so nothing is queued: `force`
    // only says the caller would not wait for one.
    static void RunJavascriptOrQueue(const QString& script, bool force);
    // Records an event.
    static void Track(const QString& category, const QString& action, const QString& label, int64_t value);

    // The records of this process, oldest first (the most recent 200).
    static QStringList Records();
    static void ResetForTesting();
};

} // namespace shell
