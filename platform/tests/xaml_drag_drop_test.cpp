// Drag and drop on the element tree: drops of another application's files routed to the drop
// target under the pointer (synthesised Qt drag events on the window's host), and drags of
// items out of a list whose data provider runs only when the target asks for the data.
#include "platform/datatransfer/DataPackageView.h"
#include "platform/datatransfer/PackageMimeData.h"
#include "platform/datatransfer/StandardDataFormats.h"
#include "platform/storage/StorageFile.h"
#include "platform/xaml/DragDrop.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/ListViewBase.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/media/Brush.h"
#include "platform/xaml/interop/ObservableCollection.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using namespace platform::applicationmodel::datatransfer;
using platform::storage::StorageFile;

namespace {

std::shared_ptr<Border> Box200()
{
    auto b = std::make_shared<Border>();
    b->Width(200);
    b->Height(200);
    b->VerticalAlignment(VerticalAlignment::Top);
    b->HorizontalAlignment(HorizontalAlignment::Left);
    b->Background(std::make_shared<media::SolidColorBrush>(ui::Color{255, 90, 90, 90}));
    return b;
}

struct Log {
    std::vector<std::string> events;
    int count(const std::string& name) const { return int(std::count(events.begin(), events.end(), name)); }
};

class DropTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(_dir.isValid());
        for (const char* name : {"a b.txt", "ü.png"}) {
            QFile f(_dir.filePath(QString::fromUtf8(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("data");
            _files.append(f.fileName());
        }
        row = std::make_shared<StackPanel>();
        row->Orientation(Orientation::Horizontal);
        target = Box200();
        other = Box200();
        inner = Box200();
        inner->Width(100);
        inner->Height(100);
        target->Child(inner);
        row->Children().Append(target);
        row->Children().Append(other);
        window->Content(row);
        window->RunLayoutNow();
        target->AllowDrop(true);
        using Entry = std::pair<RoutedEvent<DragEventArgs> UIElement::*, const char*>;
        const Entry entries[] = {{&UIElement::DragEnter, "enter"}, {&UIElement::DragOver, "over"},
                                 {&UIElement::DragLeave, "leave"}, {&UIElement::Drop, "drop"}};
        for (auto [event, name] : entries) {
            ((*target).*event)([this, name = std::string(name)](const InspectablePtr& sender, DragEventArgs& e) {
                log.events.push_back(name);
                EXPECT_EQ(sender, target);
                if (name == "over" && e.DataView()->Contains(StandardDataFormats::StorageItems()) &&
                    e.DataView()->Properties().ApplicationName() != QStringLiteral("Calvane")) {
                    e.AcceptedOperation(DataPackageOperation::Copy);
                    e.DragUIOverride().Caption(QStringLiteral("Add files"));
                }
                if (name == "drop")
                    OnDrop(e);
            });
        }
        // The event bubbles: the panel sees it too, with the target as its source; a plain
        // handler there sees only unhandled drops.
        row->Drop([this](const InspectablePtr&, DragEventArgs&) { log.events.push_back("unhandled row drop"); });
        row->AddHandler(
            UIElement::DropEvent(),
            [this](const InspectablePtr&, DragEventArgs& e) {
                log.events.push_back("row drop");
                EXPECT_EQ(e.OriginalSource(), target);
            },
            true);
    }

    // A file manager's drag of the two files.
    QMimeData* FileManagerDrag() const
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& f : _files)
            urls.append(QUrl::fromLocalFile(f));
        data->setUrls(urls);
        data->setData("x-special/gnome-icon-list", "ignored");
        return data;
    }

    bool Send(QEvent& e) { return QCoreApplication::sendEvent(window->HostWidget(), &e); }

    QDragEnterEvent Enter(QPoint at, const QMimeData* data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
    {
        return QDragEnterEvent(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    }
    QDragMoveEvent Move(QPoint at, const QMimeData* data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
    {
        return QDragMoveEvent(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    }
    QDropEvent DropAt(QPoint at, const QMimeData* data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
    {
        return QDropEvent(QPointF(at), actions, data, Qt::LeftButton, Qt::NoModifier);
    }

    std::function<void(DragEventArgs&)> OnDrop = [this](DragEventArgs& e) {
        e.Handled(true);
        position = e.GetPosition(target);
        read = testsupport::Start(e.DataView()->GetStorageItemsAsync());
    };

    QTemporaryDir _dir;
    QStringList _files;
    std::shared_ptr<StackPanel> row;
    std::shared_ptr<Border> target, other, inner;
    Log log;
    Point position;
    std::shared_ptr<testsupport::Running<StorageItemList>> read;
};

} // namespace

TEST_F(DropTest, FilesDroppedOnATargetAreItsStorageItems)
{
    std::unique_ptr<QMimeData> data(FileManagerDrag());
    // Over the target's child: the target (the nearest that allows drops) takes it.
    auto enter = Enter({50, 50}, data.get());
    Send(enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    EXPECT_EQ(log.events, (std::vector<std::string>{"enter", "over"}));

    // Over an element that takes no drops: refused, and the target is left.
    auto away = Move({300, 50}, data.get());
    Send(away);
    EXPECT_FALSE(away.isAccepted());
    EXPECT_EQ(log.count("leave"), 1);
    auto back = Move({150, 120}, data.get());
    Send(back);
    EXPECT_TRUE(back.isAccepted());
    EXPECT_EQ(log.count("enter"), 2);

    auto drop = DropAt({150, 120}, data.get());
    Send(drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    EXPECT_EQ(log.events.back(), "row drop");
    EXPECT_EQ(log.count("unhandled row drop"), 0);
    EXPECT_EQ(log.count("drop"), 1);
    EXPECT_DOUBLE_EQ(position.X, 150);
    EXPECT_DOUBLE_EQ(position.Y, 120);
    // The source may go away as soon as the drop is delivered; what was dropped stays readable.
    data.reset();
    ASSERT_TRUE(read);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return read->done; }));
    ASSERT_FALSE(read->error);
    QStringList paths;
    for (const auto& item : *read->value)
        paths.append(item->Path());
    EXPECT_EQ(paths, _files);
}

TEST_F(DropTest, RefusedDropsDoNothing)
{
    struct Case {
        const char* name;
        std::function<QMimeData*()> data;
        Qt::DropActions actions;
        QPoint at;
    };
    const std::vector<Case> cases = {
        {"text only", [] { auto* d = new QMimeData; d->setText("hello"); return d; }, Qt::CopyAction, {50, 50}},
        {"source allows only a move", [this] { return FileManagerDrag(); }, Qt::MoveAction, {50, 50}},
        {"outside every target", [this] { return FileManagerDrag(); }, Qt::CopyAction, {300, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.events.clear();
        read.reset();
        std::unique_ptr<QMimeData> data(c.data());
        auto enter = Enter(c.at, data.get(), c.actions);
        Send(enter);
        // Accepted as an event so that moves keep coming, but with no action.
        EXPECT_EQ(enter.dropAction(), Qt::IgnoreAction);
        auto drop = DropAt(c.at, data.get(), c.actions);
        Send(drop);
        EXPECT_FALSE(drop.isAccepted());
        EXPECT_EQ(log.count("drop"), 0);
        EXPECT_FALSE(read);
    }
}

// A drop handler that goes on after it returns holds the drop open with a deferral; the
// window keeps turning meanwhile, and the source hears of the end only then.
TEST_F(DropTest, DeferredDropEndsWhenItsDeferralCompletes)
{
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    bool completed = false;
    OnDrop = [&](DragEventArgs& e) {
        auto deferral = e.GetDeferral();
        ticker.start(5);
        QTimer::singleShot(100, [deferral, &completed] {
            completed = true;
            deferral->Complete();
        });
    };
    std::unique_ptr<QMimeData> data(FileManagerDrag());
    auto enter = Enter({50, 50}, data.get());
    Send(enter);
    auto drop = DropAt({50, 50}, data.get());
    Send(drop);
    EXPECT_TRUE(completed);
    EXPECT_GT(ticks, 3);
    EXPECT_TRUE(drop.isAccepted());
}

namespace {

class DragOutTest : public DropTest {
protected:
    // A list of entries whose drag offers files extracted only when a target asks.
    std::shared_ptr<ListView> EntryList()
    {
        auto list = std::make_shared<ListView>();
        list->ItemsSource(std::make_shared<interop::ObservableCollection>(
            std::vector<QVariant>{QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
        list->CanDragItems(true);
        list->Width(300);
        list->DragItemsStarting([this](const InspectablePtr&, DragItemsStartingEventArgs& e) {
            e.Data()->RequestedOperation(DataPackageOperation::Copy);
            e.Data()->Properties().ApplicationName(QStringLiteral("Calvane"));
            QStringList names;
            for (const QVariant& item : e.Items())
                names.append(item.toString());
            e.Data()->SetDataProvider(StandardDataFormats::StorageItems(), [this, names](const DataProviderRequestPtr& request) {
                ++providerRuns;
                auto deferral = request->GetDeferral();
                // The extraction goes on while the window paints; it ends a little later.
                QTimer::singleShot(80, [this, names, request, deferral] {
                    StorageItemList items;
                    for (const QString& name : names) {
                        QFile f(_extracted.filePath(name));
                        f.open(QIODevice::WriteOnly);
                        f.write("extracted");
                        f.close();
                        items.append(StorageFile::GetFileFromPath(f.fileName()));
                    }
                    request->SetData(items);
                    deferral->Complete();
                });
            });
            e.Data()->OperationCompleted([this](const DataPackagePtr&, const OperationCompletedEventArgs& done) {
                completedWith = done.Operation();
            });
        });
        list->DragItemsCompleted([this](const InspectablePtr&, const DragItemsCompletedEventArgs& e) {
            dropResult = e.DropResult();
            draggedCount = int(e.Items().size());
        });
        row->Children().Append(list);
        window->RunLayoutNow();
        return list;
    }

    void DragItem(const ListView& list, int index)
    {
        auto item = list.ContainerFromIndex(index);
        ASSERT_TRUE(item);
        const QPointF at = item->TransformToWindow().map(QPointF(10, 10));
        input::PointerRoutedEventArgs press;
        press.Properties.IsLeftButtonPressed = true;
        press.WindowPosition = {at.x(), at.y()};
        item->RaisePointer(&UIElement::PointerPressed, press);
        input::PointerRoutedEventArgs move = press;
        move.WindowPosition = {at.x() + QApplication::startDragDistance() + 5, at.y()};
        item->RaisePointer(&UIElement::PointerMoved, move);
    }

    void TearDown() override
    {
        SetDragExecutorForTesting({});
        DropTest::TearDown();
    }

    QTemporaryDir _extracted;
    int providerRuns = 0;
    std::optional<DataPackageOperation> completedWith;
    std::optional<DataPackageOperation> dropResult;
    int draggedCount = 0;
};

} // namespace

// The desktop's drag ends on a file manager, which asks for the files at drop time: only then
// are the entries extracted, with the event loop turning, and the file manager gets their list.
TEST_F(DragOutTest, ProviderRunsWhenTheTargetAsksForTheData)
{
    auto list = EntryList();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    QByteArray uriList, copiedFiles;
    SetDragExecutorForTesting([&](QDrag* drag, Qt::DropActions allowed) {
        EXPECT_EQ(allowed, Qt::DropActions(Qt::CopyAction));
        EXPECT_EQ(providerRuns, 0) << "nothing is extracted when the drag starts";
        EXPECT_TRUE(drag->mimeData()->hasFormat("text/uri-list"));
        EXPECT_EQ(providerRuns, 0);
        ticker.start(5);
        uriList = drag->mimeData()->data("text/uri-list");
        ticker.stop();
        copiedFiles = drag->mimeData()->data("x-special/gnome-copied-files");
        return Qt::CopyAction;
    });
    DragItem(*list, 1);
    EXPECT_EQ(providerRuns, 1);
    EXPECT_GT(ticks, 3);
    const QByteArray two = QUrl::fromLocalFile(_extracted.filePath("two.txt")).toEncoded();
    EXPECT_EQ(uriList, two + "\r\n");
    EXPECT_EQ(copiedFiles, "copy\n" + two);
    EXPECT_TRUE(QFile::exists(_extracted.filePath("two.txt")));
    EXPECT_FALSE(QFile::exists(_extracted.filePath("one.txt")));
    EXPECT_EQ(dropResult, DataPackageOperation::Copy);
    EXPECT_EQ(completedWith, DataPackageOperation::Copy);
    EXPECT_EQ(draggedCount, 1);
}

// Dragged back onto this window: the target sees the package itself (its application name)
// and refuses it; nothing is extracted.
TEST_F(DragOutTest, OwnDragDroppedBackIsRefusedWithoutExtracting)
{
    auto list = EntryList();
    SetDragExecutorForTesting([&](QDrag* drag, Qt::DropActions allowed) {
        EXPECT_NE(qobject_cast<PackageMimeData*>(drag->mimeData()), nullptr);
        auto enter = Enter({50, 50}, drag->mimeData(), allowed);
        Send(enter);
        auto drop = DropAt({50, 50}, drag->mimeData(), allowed);
        Send(drop);
        EXPECT_FALSE(drop.isAccepted());
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    });
    DragItem(*list, 0);
    EXPECT_EQ(log.count("over"), 1);
    EXPECT_EQ(log.count("drop"), 0);
    EXPECT_EQ(providerRuns, 0);
    EXPECT_EQ(dropResult, DataPackageOperation::None);
}

// A drag the user cancels (the desktop's real drag here ends at once without a target): no
// provider runs, nothing is reported but None.
TEST_F(DragOutTest, CancelledDragGivesNoDataAndNoError)
{
    auto list = EntryList();
    DragItem(*list, 0);
    EXPECT_EQ(providerRuns, 0);
    EXPECT_EQ(dropResult, DataPackageOperation::None);
    EXPECT_EQ(completedWith, DataPackageOperation::None);
    EXPECT_TRUE(QDir(_extracted.path()).isEmpty());
    // The list is still usable: a click after the drag selects as usual.
    EXPECT_FALSE(UIElement::CapturedElement(1));
}
