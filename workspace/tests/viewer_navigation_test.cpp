// Opening entries of a real archive in the viewer: clicking a picture, a song or a video shows it
// in the viewer page among the other entries of its kind (and only those), and leaving the
// viewer deletes every temporary copy the viewer extracted.
#include "support/WorkspaceTestSupport.h"

#include "platform/appmodel/Activation.h"
#include "platform/tests/support/MediaSamples.h"
#include "platform/xaml/controls/Frame.h"
#include "shell/MainFrame.h"
#include "shell/MainPage.h"
#include "viewer/Viewer.h"
#include "viewer/ViewerPage.h"
#include "workspace/Workspace.h"

#include <QFileInfo>
#include <QImage>

using namespace wstest;
using namespace workspace;

namespace {

class ViewerNavigationTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        platform::xaml::controls::MediaElement::SetAudioOutput(QStringLiteral("null"));
        workspace::Install();
        viewer::Install();
        app->Activate(std::make_shared<platform::appmodel::activation::LaunchActivatedEventArgs>(
            QString(), platform::appmodel::activation::ApplicationExecutionState::NotRunning));
        frame = app->MainFrame()->FrameWindow();
        ASSERT_TRUE(SpinUntil([&] { return frame->CurrentPage() != nullptr; }, 3000));
        QImage picture(80, 60, QImage::Format_RGB32);
        for (const char* name : {"a.png", "b.png", "c.png"}) {
            picture.fill(QColor(QString::fromLatin1(name).startsWith(QLatin1Char('b')) ? Qt::blue : Qt::red));
            ASSERT_TRUE(picture.save(Path(QString::fromLatin1(name))));
        }
        QString songs;
        if (testsupport::MediaSamples::HaveFfmpeg()) {
            QString why;
            ASSERT_TRUE(testsupport::MediaSamples::Make(&why)) << why.toStdString();
            songs = QStringLiteral("z.write(r'%1','one.wav'); z.write(r'%1','two.wav')\n").arg(testsupport::MediaSamples::Tone());
        }
        Python(QStringLiteral("import zipfile\n"
                              "z=zipfile.ZipFile('m.zip','w')\n"
                              "for n in ['a.png','b.png','c.png']: z.write(n)\n"
                              "z.writestr('notes.txt','notes')\n") +
               songs + QStringLiteral("z.close()\n"));
        vm = Open(QStringLiteral("m.zip"));
    }
    void TearDown() override
    {
        vm.reset();
        frame.reset();
        WorkspaceTest::TearDown();
    }
    std::shared_ptr<viewer::ViewerPage> Viewer()
    {
        return std::dynamic_pointer_cast<viewer::ViewerPage>(frame->CurrentPage());
    }
    QStringList ShownNames(const std::shared_ptr<viewer::ViewerPage>& page)
    {
        QStringList names;
        auto model = page->Viewer->ControlViewModel();
        for (int i = 0; i < model->GetItemsCount(); ++i)
            names << model->ItemAt(i)->Item()->Name();
        return names;
    }

    std::shared_ptr<platform::xaml::controls::Frame> frame;
    std::shared_ptr<ArchiveViewModel> vm;
};

} // namespace

TEST_F(ViewerNavigationTest, APictureOpensAmongThePicturesAndLeavingDeletesTheCopies)
{
    vm->LaunchFile(ItemNamed(*vm, QStringLiteral("b.png")));
    ASSERT_TRUE(SpinUntil([&] { return Viewer() != nullptr; }));
    auto page = Viewer();
    auto model = page->Viewer->ControlViewModel();
    ASSERT_TRUE(SpinUntil([&] { return model->SelectedItem() != nullptr; }));
    EXPECT_EQ(ShownNames(page), (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")}));
    EXPECT_EQ(model->SelectedItem()->Item()->Name(), QStringLiteral("b.png"));
    auto shown = std::dynamic_pointer_cast<viewer::ImageItem>(model->SelectedItem());
    ASSERT_TRUE(SpinUntil([&] { return shown->FullImage() && shown->FullImage()->Picture().width() > 0; }));
    EXPECT_EQ(shown->FullImage()->Picture().pixelColor(10, 10), QColor(Qt::blue));

    // Every picture looked at has its temporary copy.
    QStringList copies;
    for (int i = 0; i < 3; ++i) {
        auto item = std::dynamic_pointer_cast<viewer::ImageItem>(model->SelectedItem());
        ASSERT_TRUE(SpinUntil([&] { return item->FullImage() != nullptr; })) << i;
        auto entry = std::dynamic_pointer_cast<FileItem>(item->Item());
        ASSERT_TRUE(entry && entry->TempFile());
        copies << entry->TempFile()->Path();
        model->SelectNextItem();
    }
    for (const auto& copy : copies)
        EXPECT_TRUE(QFileInfo::exists(copy)) << copy.toStdString();

    page->Viewer->GoBack();
    ASSERT_TRUE(SpinUntil([&] { return std::dynamic_pointer_cast<shell::MainPage>(frame->CurrentPage()) != nullptr; }));
    EXPECT_TRUE(SpinUntil([&] {
        for (const auto& copy : copies)
            if (QFileInfo::exists(copy))
                return false;
        return true;
    })) << "leaving the viewer deletes every temporary copy";
    EXPECT_TRUE(messages.empty());
}

TEST_F(ViewerNavigationTest, ASongPlaysAmongTheSongs)
{
    if (!testsupport::MediaSamples::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    vm->LaunchFile(ItemNamed(*vm, QStringLiteral("two.wav")));
    ASSERT_TRUE(SpinUntil([&] { return Viewer() != nullptr; }));
    auto page = Viewer();
    auto model = page->Viewer->ControlViewModel();
    ASSERT_TRUE(SpinUntil([&] { return model->SelectedItem() != nullptr; }));
    EXPECT_TRUE(model->IsAudios());
    EXPECT_EQ(ShownNames(page), (QStringList{QStringLiteral("one.wav"), QStringLiteral("two.wav")}));
    EXPECT_EQ(model->SelectedItem()->Item()->Name(), QStringLiteral("two.wav"));
    ASSERT_TRUE(SpinUntil([&] { return !model->IsPausedOrStopped(); }, 10000));
    page->Viewer->GoBack();
    ASSERT_TRUE(SpinUntil([&] { return std::dynamic_pointer_cast<shell::MainPage>(frame->CurrentPage()) != nullptr; }));
    EXPECT_TRUE(messages.empty());
}
