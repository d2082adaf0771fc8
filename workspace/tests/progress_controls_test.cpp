// The progress pieces of the workspace pages: the full-window pop-up that follows the window's
// size, holds the focus on its cancel button, keeps every key from the page behind and cancels on
// Escape without ever closing itself; and the flat bar that fills a share of its width.
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/data/INotifyPropertyChanged.h"
#include "platform/xaml/input/FocusManager.h"
#include "tests/support/UiTestSupport.h"
#include "ui_kit/BindableBase.h"
#include "ui_kit/RelayCommand.h"
#include "workspace/ProgressControls.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::system::VirtualKey;
using workspace::OperationProgressControl;
using workspace::SimpleProgressBar;

namespace {

// The members of the workspace's view models that the pop-up binds to, by the same names.
class ProgressSource : public ui_kit::BindableBase, public data::ICustomPropertyProvider {
public:
    // The lambda captures this, so the command counts into this very object and must not be
    // executed once the source is gone. It only runs on a later Execute, by which time cancels,
    // declared after cancel, has been initialised.
    ProgressSource()
        : cancel(std::make_shared<ui_kit::RelayCommand>([this] { ++cancels; }))
    {
    }
    // Answers a binding's lookup by property name with a chain of comparisons. A name outside the
    // chain yields an invalid QVariant, so a renamed binding shows up as a missing value and not
    // as an error.
    QVariant GetPropertyValue(const QString& name) const override
    {
        if (name == QLatin1String("LongOperationProgressText"))
            return status;
        if (name == QLatin1String("LongOperationTextProgress"))
            return percentText;
        if (name == QLatin1String("LongOperationProgress"))
            return progress;
        if (name == QLatin1String("IsLongOperationDeterminate"))
            return determinate;
        // The cast comes before boxing so that the box holds a pointer to the command interface
        // and not to the concrete RelayCommand class.
        if (name == QLatin1String("CancelOperationCommand"))
            return Box(std::static_pointer_cast<input::ICommand>(cancel));
        return {};
    }
    // Refuses every write: the values only change through the fields and Progress.
    bool SetPropertyValue(const QString&, const QVariant&) override { return false; }
    // Both fields are set before either notification goes out, so a binding that reads back on the
    // first one already finds number and text in step. The text drops the fraction: 42.9 would
    // read "42%".
    void Progress(double value)
    {
        progress = value;
        percentText = QStringLiteral("%1%").arg(int(value));
        OnPropertyChanged(QStringLiteral("LongOperationProgress"));
        OnPropertyChanged(QStringLiteral("LongOperationTextProgress"));
    }

    // Neither this text nor the determinate flag has a notification of its own, so a test that
    // changes one after binding has to raise it itself.
    QString status = QStringLiteral("Extracting…");
    QString percentText = QStringLiteral("0%");
    double progress = 0;
    bool determinate = true;
    std::shared_ptr<ui_kit::RelayCommand> cancel;
    int cancels = 0;
};

// Builds the path from the directory of the test program, not from the working directory, and
// creates the folder first so that saving has somewhere to write.
QString ShotPath(const QString& name)
{
    const QString folder =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots/workspace"));
    QDir().mkpath(folder);
    return QDir(folder).absoluteFilePath(name);
}

// Sets a page with a focusable button and a key counter behind the pop-up, and binds the pop-up to
// a fresh source. Each test starts with the pop-up closed and both counters at zero.
class ProgressControlsTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        page = std::make_shared<Grid>();
        auto button = std::make_shared<Button>();
        button->Content(QStringLiteral("A command of the page"));
        page->Children().Append(button);
        // Counts the key presses that reach the page's root, which is how the tests notice a key
        // leaking out of the pop-up.
        page->KeyDown([this](const InspectablePtr&, input::KeyRoutedEventArgs&) { ++pageKeys; });
        window->Content(page);
        source = std::make_shared<ProgressSource>();
        progress = std::make_shared<OperationProgressControl>();
        progress->DataContext(Box(std::static_pointer_cast<data::ICustomPropertyProvider>(source)));
        window->RunLayoutNow();
    }
    void TearDown() override
    {
        // Closed and released before the base fixture tears down, so no open pop-up outlives the
        // set-up it was shown in.
        progress->IsOpen(false);
        progress.reset();
        WindowTest::TearDown();
    }
    std::shared_ptr<Grid> page;
    std::shared_ptr<ProgressSource> source;
    std::shared_ptr<OperationProgressControl> progress;
    int pageKeys = 0;
};

} // namespace

TEST_F(ProgressControlsTest, ThePopUpCoversTheWindowAndFollowsItsSize)
{
    EXPECT_FALSE(progress->IsOpen());
    EXPECT_FALSE(progress->PopupPart()->IsLightDismissEnabled());
    progress->IsOpen(true);
    window->RunLayoutNow();
    ASSERT_TRUE(progress->IsShown());
    EXPECT_DOUBLE_EQ(progress->ActualWidth(), window->Bounds().Width);
    EXPECT_DOUBLE_EQ(progress->ActualHeight(), window->Bounds().Height);
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), progress->cancelButton);
    EXPECT_EQ(progress->LongOperationType->Text(), QStringLiteral("Extracting…"));

    window->Resize(640, 480);
    // The layout is run again on every turn of the wait, because the new window size may arrive
    // only after some events have been processed.
    ASSERT_TRUE(testsupport::SpinUntil([&] {
        window->RunLayoutNow();
        return progress->ActualWidth() == 640 && progress->ActualHeight() == 480;
    }));

    // One call has to reach two bindings: 42 becomes the text "42%" and the indicator's value 42.
    source->Progress(42);
    window->RunLayoutNow();
    EXPECT_EQ(progress->LongOperationTextProgress->Text(), QStringLiteral("42%"));
    EXPECT_DOUBLE_EQ(progress->ProgressIndicator->Value(), 42);
    EXPECT_FALSE(progress->ProgressIndicator->IsIndeterminate());
}

TEST_F(ProgressControlsTest, KeysStayInThePopUpAndEscapeCancelsWithoutClosingIt)
{
    progress->IsOpen(true);
    window->RunLayoutNow();
    ASSERT_EQ(input::FocusManager::GetFocusedElement(), progress->cancelButton);
    // Delete, Backspace, a letter and an arrow stand for keys a page might act on; the cancel
    // button has the focus while they are sent. None of them may cancel either.
    for (const auto key : {Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_A, Qt::Key_Up})
        testsupport::Key(key);
    EXPECT_EQ(pageKeys, 0) << "no key reaches the page behind";
    EXPECT_EQ(source->cancels, 0);

    // An exact count matters here: if both the pop-up and its focused button acted on the same
    // press, cancels would be 2.
    testsupport::Key(Qt::Key_Escape);
    EXPECT_EQ(source->cancels, 1) << "one press cancels once";
    EXPECT_EQ(pageKeys, 0);
    EXPECT_TRUE(progress->IsOpen()) << "only the page closes the pop-up";

    testsupport::Click(progress->cancelButton);
    EXPECT_EQ(source->cancels, 2);
    EXPECT_TRUE(progress->IsOpen());

    // Closed, keys go to the page again.
    progress->IsOpen(false);
    window->RunLayoutNow();
    // The key is routed straight at the page, whatever has the focus. It also proves that the
    // counter works, so the zeros above mean that the pop-up held the keys back.
    window->RouteKey(VirtualKey::Delete, true, false, page.get());
    EXPECT_EQ(pageKeys, 1);
}

TEST_F(ProgressControlsTest, SimpleProgressBarFillsItsShareOnSizeChanges)
{
    auto bar = std::make_shared<SimpleProgressBar>();
    bar->Width(200);
    bar->Height(6);
    bar->HorizontalAlignment(HorizontalAlignment::Left);
    bar->VerticalAlignment(VerticalAlignment::Top);
    page->Children().Append(bar);
    window->RunLayoutNow();
    EXPECT_DOUBLE_EQ(bar->ProgressRectangle->Width(), 0) << "a value never set draws nothing";

    bar->CompressionValue(25);
    window->RunLayoutNow();
    EXPECT_DOUBLE_EQ(bar->ProgressRectangle->Width(), 0) << "a new value shows at the next size change";
    // The width goes to 201 and back with a layout after each step. Setting both before a single
    // layout would end at the old 200, with no size change to make the bar redraw. At 200 wide, 25
    // percent gives 50.
    bar->Width(201);
    window->RunLayoutNow();
    bar->Width(200);
    window->RunLayoutNow();
    EXPECT_DOUBLE_EQ(bar->ProgressRectangle->Width(), 50);

    bar->CompressionValue(0);
    // The new width is the size change that makes the zero take effect; the filled part was 50
    // wide before.
    bar->Width(100);
    window->RunLayoutNow();
    EXPECT_DOUBLE_EQ(bar->ProgressRectangle->Width(), 0);
}

TEST_F(ProgressControlsTest, Screenshots)
{
    for (const auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        Application::Current()->RequestedTheme(theme);
        source->Progress(37);
        progress->IsOpen(true);
        window->RunLayoutNow();
        const QString name = theme == ApplicationTheme::Dark ? QStringLiteral("progress_popup_dark.png")
                                                             : QStringLiteral("progress_popup_light.png");
        ASSERT_TRUE(window->Screenshot(ShotPath(name)));
        // Closed at the end of each pass so that the next theme opens the pop-up anew.
        progress->IsOpen(false);
        window->RunLayoutNow();
    }
    // The theme belongs to the application and not to this fixture, so it is put back to light for
    // whatever runs next.
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
}
