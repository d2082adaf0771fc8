// The element tree's ListView against Qt's own QListView over a QAbstractListModel, both showing
// the same rows: time to the first painted frame, the worst frame while scrolling from the top to
// the end, and the teardown. Prints "NAME ratio=X" (our time over Qt's) and the measured values.
//
// Both sides start from a window that is already shown and exposed and from the row texts already
// made (as a page has its entries before it shows them); each side takes the rows over, shows
// them, and destroys them with the list. Each side's paints are counted, so a frame that painted
// nothing cannot pass for a fast one.
//
//   calvane_list_bench [ROWS] [FRAMES]      (defaults: 200000 rows, 2000 scroll frames)
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/ListViewBase.h"
#include "platform/xaml/controls/TextBlock.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QWindow>
#include <cstdio>
#include <memory>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {

QString RowText(int row) { return QStringLiteral("archive-entry-%1.dat").arg(row); }

class RowModel : public QAbstractListModel {
public:
    explicit RowModel(QStringList rows) : _rows(std::move(rows)) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(_rows.at(index.row())) : QVariant();
    }

private:
    QStringList _rows;
};

struct Times {
    double firstPaint = 0;
    double worstFrame = 0;
    double teardown = 0;
    int paints = 0;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

void WaitExposed(QWidget* w)
{
    QElapsedTimer t;
    t.start();
    while ((!w->windowHandle() || !w->windowHandle()->isExposed()) && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
}

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

void DeleteLater()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

Times RunOurs(int rows, int frames)
{
    Times times;
    auto window = Window::Current();
    window->Resize(800, 600);
    window->Activate();
    WaitExposed(window->HostWidget());
    PaintCounter paints;
    window->HostWidget()->installEventFilter(&paints);
    std::vector<QVariant> items;
    items.reserve(size_t(rows));
    for (int i = 0; i < rows; ++i)
        items.emplace_back(RowText(i));

    QElapsedTimer t;
    t.start();
    auto list = std::make_shared<ListView>();
    list->ItemTemplate(std::make_shared<DataTemplate>([]() -> UIElementPtr {
        auto text = std::make_shared<TextBlock>();
        text->DataContextChanged([raw = text.get()](const InspectablePtr&, const DataContextChangedEventArgs& e) {
            raw->Text(e.NewValue().toString());
        });
        return text;
    }));
    list->ItemsSource(std::make_shared<interop::ObservableCollection>(std::move(items)));
    window->Content(list);
    window->RunLayoutNow();
    window->HostWidget()->repaint();
    times.firstPaint = Ms(t);

    auto viewer = list->ScrollViewerPart();
    const double end = viewer->ScrollableHeight();
    for (int f = 1; f <= frames; ++f) {
        QElapsedTimer frame;
        frame.start();
        viewer->ChangeView(std::nullopt, end * f / frames, std::nullopt);
        window->RunLayoutNow();
        window->HostWidget()->repaint();
        times.worstFrame = std::max(times.worstFrame, Ms(frame));
    }

    t.restart();
    window->Content(nullptr);
    list.reset();
    viewer.reset();
    DeleteLater();
    times.teardown = Ms(t);
    times.paints = paints.count;
    window->HostWidget()->removeEventFilter(&paints);
    window->Close();
    Window::ResetCurrent();
    DeleteLater();
    return times;
}

Times RunQt(int rows, int frames)
{
    Times times;
    QWidget window;
    window.resize(800, 600);
    window.show();
    WaitExposed(&window);
    QStringList texts;
    texts.reserve(rows);
    for (int i = 0; i < rows; ++i)
        texts.append(RowText(i));

    QElapsedTimer t;
    t.start();
    auto* model = new RowModel(std::move(texts));
    auto* view = new QListView(&window);
    PaintCounter paints;
    view->viewport()->installEventFilter(&paints);
    view->setUniformItemSizes(true);
    view->setModel(model);
    view->setGeometry(0, 0, 800, 600);
    view->show();
    view->repaint();
    times.firstPaint = Ms(t);

    QScrollBar* bar = view->verticalScrollBar();
    const int end = bar->maximum();
    for (int f = 1; f <= frames; ++f) {
        QElapsedTimer frame;
        frame.start();
        bar->setValue(int(qint64(end) * f / frames));
        view->viewport()->repaint();
        times.worstFrame = std::max(times.worstFrame, Ms(frame));
    }

    times.paints = paints.count;
    t.restart();
    delete view;
    delete model;
    DeleteLater();
    times.teardown = Ms(t);
    return times;
}

void Report(const char* name, double ours, double qt)
{
    std::printf("%s ratio=%.2f ours_ms=%.2f qt_ms=%.2f\n", name, qt > 0 ? ours / qt : 0.0, ours, qt);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 200000;
    const int frames = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 2000;
    // A warm-up of each side first, so fonts and caches are loaded for both measured runs.
    RunQt(1000, 10);
    RunOurs(1000, 10);
    const Times qt = RunQt(rows, frames);
    const Times ours = RunOurs(rows, frames);
    Report("ui_list_first_paint", ours.firstPaint, qt.firstPaint);
    Report("ui_list_scroll_worst_frame", ours.worstFrame, qt.worstFrame);
    Report("ui_list_teardown", ours.teardown, qt.teardown);
    // Each side painted its first frame and every scroll frame; fewer paints mean a frame measured
    // nothing.
    std::printf("paints ours=%d qt=%d frames=%d\n", ours.paints, qt.paints, frames + 1);
    if (ours.paints < frames + 1 || qt.paints < frames + 1)
        std::printf("warning: a side painted fewer frames than it was timed for\n");
    return 0;
}
