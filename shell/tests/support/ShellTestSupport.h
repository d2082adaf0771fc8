#pragma once
// Test helpers of the shell: a private application-data folder per test, and the installed
// edition and device family chosen without reinstalling.
#include "platform/appdata/ApplicationData.h"
#include "platform/system/AnalyticsInfo.h"
#include "platform/system/Package.h"
#include "shell/Theme.h"

#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace shelltest {

inline const QString MainEdition = QStringLiteral("DenhartLLC.QuilletNew");
inline const QString LiteEdition = QStringLiteral("DenhartLLC.QuilletLite");
inline const QString BetaEdition = QStringLiteral("DenhartLLC.QuilletBeta");
inline const QString LiteBetaEdition = QStringLiteral("DenhartLLC.QuilletLiteBeta");
inline const QString SurfaceEdition = QStringLiteral("DenhartLLC.QuilletSurfaceEditionNew");

// The theme of `themes` named `name`, or null.
inline shell::ThemePtr ThemeNamed(const QList<shell::ThemePtr>& themes, const QString& name)
{
    for (const auto& t : themes)
        if (t->Name() == name)
            return t;
    return nullptr;
}

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        platform::storage::ApplicationData::SetRootForTesting(_dir.filePath(QStringLiteral("data")));
    }
    void TearDown() override
    {
        platform::storage::ApplicationData::SetRootForTesting(QString());
        platform::system::Package::SetDescriptionForTesting(QString());
        platform::system::AnalyticsInfo::SetDeviceFamilyForTesting(QString());
    }

    // Makes `name` the installed package's name.
    void InstallEdition(const QString& name)
    {
        const QString path = _dir.filePath(QStringLiteral("Package-%1.ini").arg(++_descriptions));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Identity]\nName=%1\nFamilyName=%1_test\nVersion=1.2.3.4\n").arg(name).toUtf8());
        file.close();
        platform::system::Package::SetDescriptionForTesting(path);
    }

    // Ends this run's application data as the end of a process would (settings written) so the
    // next access reads everything back from disk.
    void Restart()
    {
        platform::storage::ApplicationData::SetRootForTesting(_dir.filePath(QStringLiteral("data")));
    }

    QTemporaryDir _dir;
    int _descriptions = 0;
};

} // namespace shelltest
