// Shared main of every test executable: a QApplication exists for the tests that need an event
// loop or widgets, and the platform is headless unless the caller chose another one.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application data (folders, settings) of a test run goes to a private folder of its
    // own, never the user's. Made before the application object so that it outlives the
    // settings written at the application's teardown.
    QTemporaryDir dataRoot;
    if (qEnvironmentVariableIsEmpty("CALVANE_DATA_ROOT") && dataRoot.isValid())
        qputenv("CALVANE_DATA_ROOT", QFile::encodeName(dataRoot.path()));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("calvane-tests"));
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
