// Searching the 200 000-entry zip of bench/generate.py (200 folders, names d123/file012345.txt)
// from its root, against opening that archive and reading its tree (what a user waits for before
// the search box shows). Prints
//   search_200k ratio=X search=...s open=...s found=N       a wildcard query that finds 1 in 10
//   search_200k_walk ratio=X ...                              the walk and the matching alone
//   search_200k_every ratio=X ...                             "*": all 200 000 shown as results
// The first line is the one to hold at 0.1 or below.
//
//   QT_QPA_PLATFORM=offscreen calvane_search_bench [DATA_DIR]
#include "archive_ops/ArchiveUtils.h"
#include "platform/appdata/ApplicationData.h"
#include "platform/storage/StorageFile.h"
#include "platform/threading/CoreDispatcher.h"
#include "shell/App.h"
#include "shell/Tools.h"
#include "workspace/SearchViewModel.h"
#include "bench/RunSync.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using bench::RunSync;

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    const QString data = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bench/data");
    const QString archive = QDir(data).absoluteFilePath(QStringLiteral("small.zip"));
    if (!QFileInfo::exists(archive)) {
        // The same entries as generate.py writes (names and contents), when it has not run yet.
        QDir().mkpath(data);
        const QString script = QStringLiteral("import zipfile\n"
                                              "W='archive entry folder stream header record block deflate store level "
                                              "method option update delete rename move extract listing bench peer'.split()\n"
                                              "z=zipfile.ZipFile('%1','w',zipfile.ZIP_DEFLATED)\n"
                                              "for i in range(200000):\n"
                                              "    z.writestr('d%03d/file%06d.txt' % (i % 200, i), ('entry %d ' % i + "
                                              "' '.join(W[(i + k) % len(W)] for k in range(12)) + '\\n'))\n"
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
    auto app = std::make_shared<shell::App>();
    platform::xaml::Application::SetCurrent(app);

    // The best of three for each figure: the machine is shared.
    double open = 1e9;
    archive_ops::ArchiveModelPtr model;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto file = platform::storage::StorageFile::GetFileFromPath(archive);
        model = RunSync(archive_ops::ArchiveUtils::OpenArchiveAsync(file, nullptr, nullptr));
        open = std::min(open, timer.nsecsElapsed() / 1e9);
    }
    app->ArchiveModel(model);
    app->CurrentArchiveFolder(model->RootFolder());

    const auto measure = [&](const char* name, const QString& query) {
        double best = 1e9;
        size_t found = 0;
        for (int i = 0; i < 3; ++i) {
            auto vm = std::make_shared<workspace::SearchViewModel>();
            QElapsedTimer timer;
            timer.start();
            RunSync(vm->Search(query));
            best = std::min(best, timer.nsecsElapsed() / 1e9);
            found = vm->ResultCount();
        }
        std::printf("%s ratio=%.3f search=%.3fs open=%.3fs found=%zu\n", name, best / open, best, open, found);
        std::fflush(stdout);
    };
    measure("search_200k", QStringLiteral("FILE*7?.TXT"));
    {
        double best = 1e9;
        size_t found = 0;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer timer;
            timer.start();
            found = RunSync(workspace::SearchViewModel::SearchAsync(model->RootFolder(), QStringLiteral("*0?.t*"))).size();
            best = std::min(best, timer.nsecsElapsed() / 1e9);
        }
        std::printf("search_200k_walk ratio=%.3f search=%.3fs open=%.3fs found=%zu\n", best / open, best, open, found);
        std::fflush(stdout);
    }
    measure("search_200k_every", QStringLiteral("*"));
    app->ArchiveModel(nullptr);
    app->CurrentArchiveFolder(nullptr);
    platform::xaml::Application::SetCurrent(nullptr);
    platform::storage::ApplicationData::SetRootForTesting(QString());
    return 0;
}
