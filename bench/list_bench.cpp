// The element tree's ListView against Qt's own QListView over a QAbstractListModel, both showing
// the same rows: time to the first painted frame, the worst frame while scrolling from the top to
// the end, and the teardown. Prints "NAME ratio=X" (our time over Qt's) and the measured values.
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
#include <cstdio>
#include <memory>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {

QString RowText(int row) { return QStringLiteral("archive-entry-%1.dat").arg(row); }

class RowModel : public QAbstractListModel {
public:
    explicit RowModel(int rows) : _rows(rows) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : _rows; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(RowText(index.row())) : QVariant();
    }

private:
    int _rows;
};

struct Times {
    double firstPaint = 0;
    double worstFrame = 0;
    double teardown = 0;
};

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
    QCoreApplication::processEvents();

    QElapsedTimer t;
    t.start();
    std::vector<QVariant> items;
    items.reserve(size_t(rows));
    for (int i = 0; i < rows; ++i)
        items.emplace_back(RowText(i));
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
    window->Close();
    Window::ResetCurrent();
    DeleteLater();
    return times;
}

Times RunQt(int rows, int frames)
{
    Times times;
    QElapsedTimer t;
    t.start();
    auto* model = new RowModel(rows);
    auto* view = new QListView;
    view->setUniformItemSizes(true);
    view->setModel(model);
    view->resize(800, 600);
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
    return 0;
}
