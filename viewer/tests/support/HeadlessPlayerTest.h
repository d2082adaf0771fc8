#pragma once
// The setting of the tests that play real media through the viewer: libmpv without a sound
// device, the desktop's media controls on a private session bus (fresh for every test), and the
// application's settings in a temporary folder.
#include "platform/appdata/ApplicationData.h"
#include "platform/media/SystemMediaTransportControls.h"
#include "platform/tests/support/PrivateSessionBus.h"
#include "platform/xaml/controls/MediaElement.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace viewertests {

class HeadlessPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QString error;
        ASSERT_TRUE(testsupport::PrivateSessionBus::Start(&error)) << error.toStdString();
        platform::xaml::controls::MediaElement::SetAudioOutput(QStringLiteral("null"));
    }
    static void TearDownTestSuite()
    {
        platform::media::SystemMediaTransportControls::ResetForTesting();
        testsupport::PrivateSessionBus::Stop();
    }
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        platform::storage::ApplicationData::SetRootForTesting(_dir.path());
        platform::media::SystemMediaTransportControls::ResetForTesting();
    }
    void TearDown() override
    {
        platform::media::SystemMediaTransportControls::ResetForTesting();
        platform::storage::ApplicationData::SetRootForTesting(QString());
    }

    QTemporaryDir _dir;
};

} // namespace viewertests
