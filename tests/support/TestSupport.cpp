#include "tests/support/TestSupport.h"

#include <QThread>

namespace testsupport {

bool SpinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QString TestDataPath(const QString& relative)
{
    QString root = qEnvironmentVariable("CALVANE_TEST_DATA");
    if (root.isEmpty()) // the source tree's tests/data, for a test run by itself or by CTest
        root = QStringLiteral(CALVANE_TEST_DATA_DIR);
    return relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
}

} // namespace testsupport
