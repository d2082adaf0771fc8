/*
 * Keeps one word on disk that tells the next start how the last run ended. Record and
 * PreviousExecutionState both take their words from WordOf, so written and compared text stay the
 * same. The previous state has to be read before this run records its own, since a successful
 * Record replaces the word.
 */
#include "platform/appmodel/ExecutionState.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace platform::appmodel {

using activation::ApplicationExecutionState;

namespace {
const char* WordOf(RecordedExecutionState state)
{
    switch (state) {
    case RecordedExecutionState::Running: return "Running";
    case RecordedExecutionState::Suspended: return "Suspended";
    case RecordedExecutionState::ClosedByUser: return "ClosedByUser";
    case RecordedExecutionState::Exited: return "Exited";
    }
    return "Exited";
}
} // namespace

ExecutionStateMarker::ExecutionStateMarker(QString folder) : _folder(std::move(folder)) {}

QString ExecutionStateMarker::Path() const
{
    return QDir(_folder).filePath(FileName());
}

ApplicationExecutionState ExecutionStateMarker::PreviousExecutionState() const
{
    QFile file(Path());
    if (!file.open(QIODevice::ReadOnly))
        return ApplicationExecutionState::NotRunning;
    // At most 64 bytes are read, however large the file is; trimming removes the newline Record
    // appends, so "Suspended\n" matches "Suspended".
    const QByteArray word = file.read(64).trimmed();
    if (word == WordOf(RecordedExecutionState::Suspended))
        return ApplicationExecutionState::Terminated;
    if (word == WordOf(RecordedExecutionState::ClosedByUser))
        return ApplicationExecutionState::ClosedByUser;
    // Running, Exited, an empty file and any unknown word all end here.
    return ApplicationExecutionState::NotRunning;
}

bool ExecutionStateMarker::Record(RecordedExecutionState state) const
{
    if (!QDir().mkpath(_folder))
        return false;
    QSaveFile file(Path());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(WordOf(state));
    file.write("\n");
    // The old marker stays in place until commit succeeds; an earlier failed write makes commit
    // return false.
    return file.commit();
}

} // namespace platform::appmodel
