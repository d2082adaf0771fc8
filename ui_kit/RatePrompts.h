#pragma once
// The prompts that ask the user now and then to rate the application in the store (or to report
// a problem by mail instead) and to look at the maker's other applications in the store. Two
// forms: the content-dialog prompts the application shows (uwp::UITools), and simpler
// message-dialog prompts that answer the button chosen (RatePrompts). Texts come from the
// toolkit's string map; addresses are opened with the platform launcher. UI thread only.
#include "platform/foundation/Event.h"

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace ui_kit {

class RatePrompts {
public:
    // Identifiers of the buttons (also the keys of their texts).
    static QString RateButton() { return QStringLiteral("RateButton"); }
    static QString ReportProblemButton() { return QStringLiteral("ReportProblemButton"); }
    static QString CancelButton() { return QStringLiteral("CancelButton"); }
    static QString YesButton() { return QStringLiteral("YesButton"); }

    // A message dialog with "RateAppMessage" and the buttons Rate, Report a problem and Cancel
    // (Escape); answers the identifier of the button chosen, or an empty text when the dialog
    // failed. Rate opens the store review page, Report a problem the problem report mail to
    // `supportEmail`; those launches run after the answer and a failure of them is logged.
    static QCoro::Task<QString> ShowRateMessageDialog(QString supportEmail);
    // A message dialog with "MoreAppsMessage" and the buttons Yes (the store search for
    // `query`) and Cancel (Escape); answers as ShowRateMessageDialog does.
    static QCoro::Task<QString> ShowMoreAppsMessageDialog(QString query);

    // Opens the store search for `query`; a failure of the launch fails the operation.
    static QCoro::Task<void> SearchApps(QString query);

    // "ms-windows-store:REVIEW?PFN=" and the running package's family name.
    static QUrl StoreReviewUri();
    // "ms-windows-store:Search?query=" and the query.
    static QUrl StoreSearchUri(const QString& query);
    // "mailto:" + address + "?subject=" + "EmailTitleProblemReport" + "&body=" +
    // "EmailBodyProblemReport".
    static QUrl ProblemReportUri(const QString& supportEmail);
    // Every part of these addresses is percent-encoded, so a query, a mail address or a text
    // never adds a recipient, a header or a parameter of its own.

    // Raised with each address the prompts hand to the launcher, just before it is launched.
    static platform::Event<const QUrl&>& Launching();

    // Launches `uri` without waiting; a failure (an error or a launch refused) is logged and
    // goes no further.
    static void LaunchDetached(QUrl uri);
    // Launches `uri` and waits for it; a failure is logged, never raised.
    static QCoro::Task<void> LaunchLogged(QUrl uri);
};

namespace uwp {

// The content-dialog prompts. Neither fails toward its caller: when another dialog is open (or
// waiting to open) they return at once without showing anything, and any failure is dropped.
class UITools {
public:
    // Title "RateAppMessage" over three full-width buttons: Rate (opens the store review page,
    // then closes), Report a problem (opens the problem report mail to `supportEmail`, then
    // closes) and Cancel. Completes when the dialog has closed.
    static QCoro::Task<void> ShowRateMessageDialogAsync(QString supportEmail);
    // "MoreAppsMessage" with the buttons Yes (the store search for `query`) and Cancel.
    static QCoro::Task<void> ShowMoreAppsMessageDialogAsync(QString query);
};

} // namespace uwp

} // namespace ui_kit
