/*
 * Guards the blocking waits: on the UI thread it logs and throws one message naming the refused
 * call, elsewhere it simply returns.
 */
#include "platform/threading/BlockingWait.h"

#include <QDebug>

namespace platform::threading::detail {

void RefuseOnUIThread(const char* what)
{
    if (!IsUIThread())
        return;
    QString message = QStringLiteral("%1 was called on the UI thread, which would wait for itself.")
                          .arg(QLatin1String(what));
    qCritical().noquote() << message;
    throw PlatformError(hresult::E_IllegalMethodCall, message);
}

} // namespace platform::threading::detail
