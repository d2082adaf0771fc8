// The archive view model on a zip of 200 000 entries in one folder: opening it to its first
// listing (the engine's open and tree read, the sort and the 200 000 items) against
// `bsdtar -tf` listing the same file, and each re-sort of the listing (a click in the sort menu).
// Prints "workspace_open_listing ratio=X ours=...s peer=...s", then one "workspace_resort_<order>"
// line per order with its time in ms (ratio against the first listing's sort-free part is not
// meaningful, so those lines carry the time alone as ratio=ms/1000).
//
//   QT_QPA_PLATFORM=offscreen calvane_workspace_bench [DATA_DIR]
#include "archive_ops/ArchiveUtils.h"
#include "platform/appdata/ApplicationData.h"
#include "platform/storage/StorageFile.h"
#include "platform/threading/CoreDispatcher.h"
#include "shell/Tools.h"
#include "workspace/ArchiveViewModel.h"
#include "bench/RunSync.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using bench::RunSync;

namespace {

double PeerSeconds(const QString& archive)
{
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), archive});
    p.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString data = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bench/data");
    QDir().mkpath(data);
    const QString archive = QDir(data).absoluteFilePath(QStringLiteral("flat200k.zip"));
    if (!QFileInfo::exists(archive)) {
        const QString script = QStringLiteral("import zipfile\n"
                                              "z=zipfile.ZipFile('%1','w',zipfile.ZIP_DEFLATED)\n"
                                              "for i in range(200000):\n"
                                              "    z.writestr(zipfile.ZipInfo('f%d.%s' % (i*7919 % 200000, ('txt','jpg','dat','mp3')[i%4]),"
                                              "(2020+i%5,1+i%12,1+i%28,0,0,0)), 'x'*(i%97))\n"
                                              "z.close()\n")
                                   .arg(archive);
        if (QProcess::execute(QStringLiteral("python3"), {QStringLiteral("-c"), script}) != 0) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(archive));
            return 1;
        }
    }
    QTemporaryDir root;
    platform::storage::ApplicationData::SetRootForTesting(root.path());
    archive_ops::ArchiveUtils::Init(platform::threading::CoreDispatcher::Main());
    shell::Tools::MainThreadDispatcher = platform::threading::CoreDispatcher::Main();

    const double peer = PeerSeconds(archive);
    auto vm = std::make_shared<workspace::ArchiveViewModel>();
    auto file = platform::storage::StorageFile::GetFileFromPath(archive);
    QElapsedTimer timer;
    timer.start();
    RunSync(vm->OpenArchiveAsync(file));
    const double ours = timer.nsecsElapsed() / 1e9;
    if (vm->ItemList().size() != 200000) {
        std::fprintf(stderr, "listed %zu entries\n", vm->ItemList().size());
        return 1;
    }
    std::printf("workspace_open_listing ratio=%.2f ours=%.3fs peer=%.3fs\n", ours / peer, ours, peer);

    const char* names[] = {"name", "type", "size", "date"};
    for (int mode = 0; mode < 4; ++mode) {
        for (bool ascending : {false, true}) {
            timer.restart();
            vm->SelectedSortingType(mode);
            vm->Ascending(ascending);
            const double ms = timer.nsecsElapsed() / 1e6 / 2; // two refreshes
            std::printf("workspace_resort_%s_%s ratio=%.3f ms=%.1f\n", names[mode], ascending ? "asc" : "desc", ms / 1000, ms);
        }
    }
    platform::storage::ApplicationData::SetRootForTesting(QString());
    return 0;
}
