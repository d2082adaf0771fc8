/*
 * Keeps usage records in memory and appends them to a log in the local folder.
 * RunJavascriptOrQueue and Track build a record, and Append stores it and writes its line. The
 * list, the tracking id and the file writes share one mutex, so calls from several threads do not
 * mix their lines. When the folder cannot be reached or the log cannot be opened, only the file
 * copy is lost and the caller gets no error.
 */
#include "shell/AnalyticsHelper.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/storage/StorageFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace shell {

namespace {

struct State {
    QMutex mutex;
    QString trackingId;
    QStringList records;
};

State& Shared()
{
    static State state;
    return state;
}

constexpr qsizetype KeptRecords = 200;

// One line per record; line breaks inside a value are written as "\n" so a record never spans
// lines.
QString OneLine(QString text)
{
    // Backslashes are doubled first, or the ones added for line breaks below would be doubled too.
    // CR LF goes before the single characters so that it gives one \n, not two.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\r'), QStringLiteral("\\n"));
    return text;
}

void Append(const QString& record)
{
    State& s = Shared();
    QMutexLocker lock(&s.mutex);
    s.records.append(record);
    if (s.records.size() > KeptRecords)
        s.records.remove(0, s.records.size() - KeptRecords);

    QString folder;
    try {
        folder = platform::storage::ApplicationData::Current()->LocalFolder()->Path();
    } catch (...) {
        return; // no local folder: the record stays in memory only
    }
    const QString path = QDir(folder).filePath(AnalyticsHelper::LogFileName);
    // The size is checked before the write, so the log can pass the limit by one line. A missing
    // log counts as size 0. The old .1 file goes first because QFile::rename does not overwrite.
    if (QFileInfo(path).size() > AnalyticsHelper::MaxLogBytes) {
        QFile::remove(path + QStringLiteral(".1"));
        QFile::rename(path, path + QStringLiteral(".1"));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    // Only the line in the file carries the UTC time and the tracking id, "-" while none is set;
    // Records() returns the bare record.
    const QString line = QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QLatin1Char(' ') +
                         (s.trackingId.isEmpty() ? QStringLiteral("-") : s.trackingId) + QLatin1Char(' ') + record +
                         QLatin1Char('\n');
    file.write(line.toUtf8());
}

} // namespace

void AnalyticsHelper::Setup(const QString& trackingId)
{
    State& s = Shared();
    QMutexLocker lock(&s.mutex);
    s.trackingId = trackingId;
}

QString AnalyticsHelper::TrackingId()
{
    State& s = Shared();
    QMutexLocker lock(&s.mutex);
    return s.trackingId;
}

QString AnalyticsHelper::ReplaceIllegalCharacters(const QString& name)
{
    QString out = name;
    for (QChar& c : out) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    return out;
}

void AnalyticsHelper::RunJavascriptOrQueue(const QString& script, bool /*force*/)
{
    Append(QStringLiteral("script ") + OneLine(script));
}

void AnalyticsHelper::Track(const QString& category, const QString& action, const QString& label, int64_t value)
{
    Append(QStringLiteral("event ") + OneLine(category) + QLatin1Char('|') + OneLine(action) + QLatin1Char('|') +
           OneLine(label) + QLatin1Char('|') + QString::number(value));
}

QStringList AnalyticsHelper::Records()
{
    State& s = Shared();
    QMutexLocker lock(&s.mutex);
    return s.records;
}

void AnalyticsHelper::ResetForTesting()
{
    State& s = Shared();
    QMutexLocker lock(&s.mutex);
    s.records.clear();
    s.trackingId.clear();
}

} // namespace shell
