#pragma once
// The execution-state marker: one word in the file "_executionState" of the local folder that
// says how the last run of the application ended, so that the next start can report it as the
// previous execution state. Running (never ended: it crashed or was killed) reads as NotRunning;
// Suspended (suspended and then ended by the system, never resumed or closed) as Terminated;
// ClosedByUser as ClosedByUser; Exited (the application ended itself) as NotRunning.
#include "platform/appmodel/Activation.h"

#include <QString>

namespace platform::appmodel {

enum class RecordedExecutionState { Running, Suspended, ClosedByUser, Exited };

class ExecutionStateMarker {
public:
    explicit ExecutionStateMarker(QString folder);
    static QString FileName() { return QStringLiteral("_executionState"); }
    QString Path() const;

    // What the marker says about the last run; NotRunning without a marker or with one that
    // cannot be read.
    activation::ApplicationExecutionState PreviousExecutionState() const;
    // Records the state of this run (written aside and renamed over the marker). Answers false
    // when it cannot be written; the run goes on.
    bool Record(RecordedExecutionState state) const;

private:
    QString _folder;
};

} // namespace platform::appmodel
