/*
 * Keeps one family name for the whole process behind a mutex, so that a test can replace it while
 * other threads read it.
 */
#include "platform/system/AnalyticsInfo.h"

#include <QMutex>

namespace platform::system {

namespace {
QMutex g_mutex;
QString g_family;
} // namespace

QString AnalyticsVersionInfo::DeviceFamily() const
{
    QMutexLocker lock(&g_mutex);
    return g_family.isEmpty() ? QStringLiteral("Windows.Desktop") : g_family;
}

void AnalyticsInfo::SetDeviceFamilyForTesting(const QString& family)
{
    QMutexLocker lock(&g_mutex);
    g_family = family;
}

} // namespace platform::system
