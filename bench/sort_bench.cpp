// Sorting entry names: the natural, culture-aware order of the archive workspace (collation
// sort keys) against a plain ordinal sort of the same names.
//   calvane_sort_bench [count]   prints "sort_alphanumeric ratio=X" (natural / ordinal time)
#include "ui_kit/Tools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QRandomGenerator>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Names of the kind archives hold: words, numbered files, versions, dates, mixed case.
QStringList GenerateNames(int count)
{
    static const char* words[] = {"Report", "photo", "IMG_", "track", "Invoice", "backup", "Chapter ", "scan",
                                  "data", "readme", "Übersicht", "résumé", "notes", "DSC", "Setup", "page"};
    static const char* exts[] = {".txt", ".jpg", ".png", ".mp3", ".pdf", ".docx", ".zip", ".xml", ""};
    QRandomGenerator rng(12345);
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString name = QString::fromUtf8(words[rng.bounded(16)]);
        switch (rng.bounded(4)) {
        case 0: name += QString::number(rng.bounded(100000)); break;
        case 1: name += QStringLiteral(" (%1)").arg(rng.bounded(50)); break;
        case 2: name += QStringLiteral("_%1-%2-%3").arg(2000 + rng.bounded(30)).arg(1 + rng.bounded(12), 2, 10, QLatin1Char('0')).arg(1 + rng.bounded(28), 2, 10, QLatin1Char('0')); break;
        default: name += QStringLiteral(" v%1.%2").arg(rng.bounded(10)).arg(rng.bounded(20)); break;
        }
        name += QString::fromUtf8(exts[rng.bounded(9)]);
        names.push_back(name);
    }
    return names;
}

template <typename F>
double BestMs(int rounds, F&& run)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 200000;
    const QStringList names = GenerateNames(count);

    const double ordinal = BestMs(5, [&] {
        QStringList copy = names;
        std::sort(copy.begin(), copy.end());
    });
    const double natural = BestMs(5, [&] {
        QStringList copy = names;
        ui_kit::Tools::SortAlphaNumeric(copy);
    });
    // For reference: std::sort calling the comparer for every pair (no sort keys).
    const double comparer = BestMs(1, [&] {
        std::vector<QString> copy(names.begin(), names.end());
        std::sort(copy.begin(), copy.end(),
                  [](const QString& a, const QString& b) { return ui_kit::Tools::AlphaNumericCompare(a, b) < 0; });
    });

    std::printf("names=%d ordinal_ms=%.1f alphanumeric_ms=%.1f comparer_ms=%.1f\n", count, ordinal, natural, comparer);
    std::printf("sort_alphanumeric ratio=%.2f\n", natural / ordinal);
    return 0;
}
