// The element tree's growth: a plain panel of 2 000 and of 20 000 rows (a border holding a text
// block each) laid out in a shown window, then torn down. Prints `ui_panel_layout_growth` and
// `ui_panel_teardown_growth`: the 20 000 time over the 2 000 time (linear is 10). Each size runs
// three times and keeps its best times, so a shared machine's hiccups do not decide the ratio.
// `QT_QPA_PLATFORM=offscreen calvane_ui_panel_bench`
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {

struct Times {
    double layout = 0;
    double teardown = 0;
};

Times Run(int rows)
{
    auto window = Window::Current();
    auto panel = std::make_shared<StackPanel>();
    for (int i = 0; i < rows; ++i) {
        auto border = std::make_shared<Border>();
        border->Padding(Thickness(4, 2, 4, 2));
        border->Child(std::make_shared<TextBlock>(QStringLiteral("Row %1").arg(i)));
        panel->Children().Append(border);
    }
    QElapsedTimer timer;
    timer.start();
    window->Content(panel);
    window->RunLayoutNow();
    QApplication::processEvents();
    Times t;
    t.layout = timer.nsecsElapsed() / 1e9;
    timer.restart();
    window->Content(nullptr);
    panel.reset();
    QApplication::processEvents();
    t.teardown = timer.nsecsElapsed() / 1e9;
    return t;
}

Times Best(int rows, int runs = 3)
{
    Times best = Run(rows);
    for (int i = 1; i < runs; ++i) {
        const Times t = Run(rows);
        best.layout = std::min(best.layout, t.layout);
        best.teardown = std::min(best.teardown, t.teardown);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    auto window = Window::Current();
    window->Resize(800, 600);
    window->Activate();
    Run(500); // warm up the fonts and caches
    const Times small = Best(2000);
    const Times large = Best(20000);
    std::printf("ui_panel_layout_growth ratio=%.3f small=%.4fs large=%.4fs\n", large.layout / small.layout, small.layout,
                large.layout);
    std::printf("ui_panel_teardown_growth ratio=%.3f small=%.4fs large=%.4fs\n", large.teardown / small.teardown,
                small.teardown, large.teardown);
    Window::ResetCurrent();
    return 0;
}
