// The archive page on a zip of 200 000 entries in one folder (written with Python's zipfile
// into DATA_DIR/flat.zip when it is not there yet):
//   archive_page_first_paint  from the navigation to the first painted grid, against
//                             `bsdtar -tf` listing the same file (best of three each)
//   archive_page_scroll       the folder scrolled end to end a viewport at a time, each step laid
//                             out and painted; ratio = the worst frame over 50 ms
//   archive_page_resort       the folder put in another order (type, size, date, name descending,
//                             name ascending), each change laid out and painted as one frame;
//                             ratio = the worst of those frames over the page's first paint
//
//   QT_QPA_PLATFORM=offscreen calvane_archive_page_bench [DATA_DIR]
#include "archive_ops/ArchiveUtils.h"
#include "platform/appdata/ApplicationData.h"
#include "platform/storage/StorageFile.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Frame.h"
#include "shell/App.h"
#include "shell/SuspensionManager.h"
#include "shell/Tools.h"
#include "shell/UniversalTools.h"
#include "workspace/ArchivePage.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdio>

using namespace platform::xaml;

namespace {

// Pumps the event loop until done() holds, which is how queued work gets to run while main waits.
// The condition is tested first, so one that already holds returns true without handling an event.
// The timeout is looked at only between passes, so a long event handler can overrun it; false
// means time ran out.
bool SpinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Wall time of one bsdtar listing, process start included. A failed start, a run over ten minutes
// or a non-zero exit code gives -1, which the caller leaves out of its best time.
double PeerSeconds(const QString& archive)
{
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), archive});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

// Holds references to the frame and page so that they outlive OpenInPage. seconds stays -1 unless
// the first item was really shown, so test it before use; page is null when the navigation
// produced some other page.
struct Opened {
    std::shared_ptr<controls::Frame> frame;
    std::shared_ptr<workspace::ArchivePage> page;
    double seconds = -1;
};

// Puts a new frame in the current window, lays it out and resolves the file, all before the timer
// starts. The measured span then covers navigation, loading, layout and one paint.
Opened OpenInPage(const QString& archive)
{
    auto window = Window::Current();
    Opened o;
    o.frame = std::make_shared<controls::Frame>();
    window->Content(o.frame);
    window->RunLayoutNow();
    auto file = [&] {
        platform::storage::StorageFilePtr f;
        bool done = false;
        // Path and output pointers are parameters, not captures: parameters are copied into the
        // coroutine frame, while the lambda object is gone at the end of this statement, possibly
        // with the coroutine still suspended.
        auto t = [](QString path, platform::storage::StorageFilePtr* out, bool* d) -> QCoro::Task<void> {
            *out = co_await platform::storage::StorageFile::GetFileFromPathAsync(path);
            *d = true;
        }(archive, &f, &done);
        SpinUntil([&] { return done; }, 10000);
        return f;
    }();
    QElapsedTimer timer;
    timer.start();
    // The page is requested by its shell::standins type, and the cast below checks that a
    // workspace page arrived. Otherwise the result goes back with seconds at -1.
    o.frame->Navigate(xaml_typename<shell::standins::ArchivePage>(), shell::BoxStorageItem(file));
    o.page = std::dynamic_pointer_cast<workspace::ArchivePage>(o.frame->CurrentPage());
    if (!o.page)
        return o;
    auto vm = o.page->ViewModel();
    const bool shown = SpinUntil(
        [&] {
            // Layout is run only once the model is there and no long operation is active. The wait
            // then ends when item 0 has a container, so an empty grid does not count as shown.
            if (!vm->Model() || vm->IsLongOperationActive())
                return false;
            window->RunLayoutNow();
            return o.page->ItemGridView->ContainerFromIndex(0) != nullptr;
        },
        600000);
    // repaint() paints before it returns, unlike update(), so the paint falls inside the measured
    // time.
    window->HostWidget()->repaint();
    if (shown)
        o.seconds = timer.nsecsElapsed() / 1e9;
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    const QString dataDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bench/data");
    QDir().mkpath(dataDir);
    const QString archive = QDir(dataDir).absoluteFilePath(QStringLiteral("flat.zip"));
    // An existing flat.zip is reused as it is; delete it to have it written again after changing
    // the script. Entry i holds i % 97 bytes, so sizes run from 0 to 96 and entry 100 has 3. Every
    // entry has the same date.
    if (!QFileInfo::exists(archive)) {
        QProcess py;
        py.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import zipfile,sys\n"
                                 "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
                                 "  for i in range(200000):\n"
                                 "    z.writestr(zipfile.ZipInfo('entry%06d.txt'%i,(2024,1,2,3,4,6)),'x'*(i%97))\n"),
                  archive});
        if (!py.waitForFinished(600000) || py.exitCode() != 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(archive));
            return 1;
        }
    }

    QTemporaryDir scratch;
    // Done before the shell is set up, so application data goes to the scratch directory.
    platform::storage::ApplicationData::SetRootForTesting(scratch.filePath(QStringLiteral("data")));
    // The archive layer and the shell tools both get the main dispatcher before the app object and
    // the first page are created.
    archive_ops::ArchiveUtils::Init(platform::threading::CoreDispatcher::Main());
    shell::Tools::MainThreadDispatcher = platform::threading::CoreDispatcher::Main();
    auto app = std::make_shared<shell::App>();
    Application::SetCurrent(app);
    workspace::Install();
    auto window = Window::Current();
    // A fixed size keeps runs comparable, since the viewport height sets the number of scroll
    // steps.
    window->Resize(1280, 800);
    window->Activate();

    double ours = -1, peer = -1;
    for (int run = 0; run < 3; ++run) {
        shell::SuspensionManager::ResetForTesting();
        const Opened o = OpenInPage(archive);
        // -1 means no valid run yet, so the first valid time replaces it and later ones only lower
        // it: 2.0, 1.8 and 1.9 s give 1.8.
        if (o.seconds >= 0)
            ours = ours < 0 ? o.seconds : std::min(ours, o.seconds);
        // Takes the page out of the window before bsdtar is timed; o still holds it until this
        // pass ends.
        window->Content(nullptr);
        const double p = PeerSeconds(archive);
        if (p >= 0)
            peer = peer < 0 ? p : std::min(peer, p);
    }
    // The ratio is 0.000 when either side has no valid time.
    std::printf("archive_page_first_paint ratio=%.3f ours=%.3fs peer=%.3fs\n", peer > 0 && ours > 0 ? ours / peer : 0.0, ours, peer);
    std::fflush(stdout);

    // This fourth opening supplies the page for the scroll and sort parts; its time does not enter
    // ours.
    const Opened o = OpenInPage(archive);
    if (!o.page)
        return 1;
    auto viewer = o.page->ItemGridView->ScrollViewerPart();
    double worst = 0;
    int frames = 0;
    // Steps one viewport at a time and clamps the offset, so the last frame lands exactly at the
    // end. With a viewport of 700 and a scrollable height of 1500 the offsets are 0, 700, 1400 and
    // 1500: four frames. The exit test comes after the measurement, so a folder that needs no
    // scrolling still gives one frame. The viewport height must be above zero for the loop to end.
    for (double y = 0;; y += viewer->ViewportHeight()) {
        QElapsedTimer frame;
        frame.start();
        viewer->ChangeView(std::nullopt, std::min(y, viewer->ScrollableHeight()), std::nullopt);
        window->RunLayoutNow();
        window->HostWidget()->repaint();
        worst = std::max(worst, frame.nsecsElapsed() / 1e6);
        ++frames;
        if (y >= viewer->ScrollableHeight())
            break;
    }
    std::printf("archive_page_scroll ratio=%.3f worst_ms=%.2f frames=%d\n", worst / 50.0, worst, frames);
    std::fflush(stdout);

    // Other orders of the same 200 000 entries, from the middle of the folder.
    viewer->ChangeView(std::nullopt, viewer->ScrollableHeight() / 2, std::nullopt);
    // Lays out the jump to the middle outside any timer, so the first sort is not charged for it.
    window->RunLayoutNow();
    auto vm = o.page->ViewModel();
    double worstSort = 0;
    // Each pair is a sorting type and whether it is ascending. The step to {0, false} changes
    // both, and the last one only the direction.
    const std::pair<int, bool> orders[] = {{1, true}, {2, true}, {3, true}, {0, false}, {0, true}};
    for (const auto& [mode, ascending] : orders) {
        QElapsedTimer frame;
        frame.start();
        // Setters are called only for values that differ. When both differ, both changes fall
        // within the one timed frame.
        if (vm->SelectedSortingType() != mode)
            vm->SelectedSortingType(mode);
        if (vm->Ascending() != ascending)
            vm->Ascending(ascending);
        window->RunLayoutNow();
        window->HostWidget()->repaint();
        worstSort = std::max(worstSort, frame.nsecsElapsed() / 1e6);
    }
    // ours is in seconds and worstSort in milliseconds, hence the factor: 450 ms against a first
    // paint of 1.5 s gives 0.300. Without a valid first paint the ratio is 0.000 and
    // first_paint_ms shows -1000.
    std::printf("archive_page_resort ratio=%.3f worst_ms=%.2f first_paint_ms=%.2f\n", ours > 0 ? worstSort / (ours * 1000) : 0.0,
                worstSort, ours * 1000);
    std::fflush(stdout);
    // The content, the window and the application are let go here, while qapp still exists; as the
    // first local it is destroyed last.
    window->Content(nullptr);
    window.reset();
    Window::ResetCurrent();
    Application::SetCurrent(nullptr);
    return 0;
}
