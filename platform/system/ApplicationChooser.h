#pragma once
// The "open with" chooser where the desktop has none of its own (no portal): a dialog in the
// window listing the applications registered for the file's type; the first is preselected.
// UI thread only. Texts come from the platform's string map ("OpenWithTitle", "OpenWithMessage"
// and "OpenWithNoApplication" with {0} for the file name, "OpenWithOpen", "OpenWithCancel").
#include "platform/system/DesktopApplications.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace platform::system {

struct ApplicationChoiceRequest {
    QString path;
    QString mimeType;
    QList<DesktopApplication> applications;
};

class ApplicationChooser {
public:
    // Name of the dialog's list of applications (for code and tests that drive it).
    static QString ListName() { return QStringLiteral("OpenWithApplicationList"); }

    // Shows the dialog; answers the chosen application's id, nothing on Cancel.
    static QCoro::Task<std::optional<QString>> ChooseAsync(ApplicationChoiceRequest request);
};

} // namespace platform::system
