// Word 97-2003 documents (".doc"). wvWare reads them, but it was not written for hostile input:
// a damaged file can make it crash, loop or eat memory. So it runs in calvane-doc-reader, a
// child process with caps on its memory, its processor time and its output; whatever goes wrong
// there, the document fails to load and the application carries on.
#include "viewer/DocumentFormats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <sys/resource.h>

namespace viewer::documents {

using platform::threading::CancellationToken;

namespace {

constexpr char kHeader[] = "CALVANE-DOC 1\n";
// What the reader may use before it is stopped.
constexpr rlim_t kReaderMemory = rlim_t(1) << 30;  // address space, bytes
constexpr rlim_t kReaderSeconds = 20;              // processor time
constexpr int kReaderWallMs = 30'000;              // time on the clock, waiting included
constexpr qsizetype kMaxReaderOutput = 80 * 1024 * 1024;

TextRun StyledRun(int style)
{
    TextRun run;
    run.bold = style & 1;
    run.italic = style & 2;
    run.underline = style & 4;
    return run;
}

} // namespace

QString DocReaderPath()
{
    const QString name = QStringLiteral("calvane-doc-reader");
    QStringList places;
    if (QCoreApplication::instance()) {
        const QDir here(QCoreApplication::applicationDirPath());
        places << here.filePath(name) << here.filePath(QStringLiteral("../libexec/calvane/") + name);
    }
#ifdef CALVANE_DOC_READER_BUILT
    places << QStringLiteral(CALVANE_DOC_READER_BUILT);
#endif
    for (const auto& place : places)
        if (QFileInfo(place).isExecutable())
            return QFileInfo(place).absoluteFilePath();
    return {};
}

DocumentContent ParseDocReaderOutput(const QByteArray& output)
{
    if (!output.startsWith(kHeader))
        throw DocumentFormatError(QStringLiteral("The document reader gave no document."));
    DocumentContent content;
    content.format = DocumentFormat::Doc;
    const QString text = QString::fromUtf8(output.constData() + sizeof kHeader - 1, output.size() - qsizetype(sizeof kHeader - 1));
    // The table being read: its finished rows, the row's finished cells, the cell's paragraphs.
    std::shared_ptr<TextTable> table;
    std::vector<std::vector<TextParagraph>> row;
    std::vector<TextParagraph> cell;
    const auto endCell = [&] {
        row.push_back(std::move(cell));
        cell.clear();
    };
    const auto endRow = [&] {
        if (!cell.empty())
            endCell();
        if (!row.empty()) {
            if (!table)
                table = std::make_shared<TextTable>();
            table->rows.push_back(std::move(row));
        }
        row.clear();
    };
    const auto endTable = [&] {
        endRow();
        if (table) {
            DocumentBlock block;
            block.table = std::move(table);
            content.blocks.push_back(std::move(block));
        }
        table.reset();
    };
    // Every line ends with '\n'; output cut short loses its unfinished line only.
    const qsizetype end = text.lastIndexOf(QLatin1Char('\n'));
    const QStringView whole = end < 0 ? QStringView() : QStringView(text).left(end);
    for (QStringView line : whole.split(QLatin1Char('\n'))) {
        if (end < 0)
            break;
        if (line == QLatin1String("\x1d")) {
            if (!cell.empty()) // a cell has a paragraph at least, an empty one for an empty cell
                endCell();
            continue;
        }
        if (line == QLatin1String("\x1e")) {
            endRow();
            continue;
        }
        const bool inCell = line.startsWith(QLatin1Char('\x1c'));
        if (inCell)
            line = line.mid(1);
        TextParagraph paragraph;
        TextRun run;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            if (c == QLatin1Char('\x1b')) {
                if (!run.text.isEmpty())
                    paragraph.runs.push_back(run);
                const int style = i + 1 < line.size() ? line[i + 1].unicode() - '0' : 0;
                run = StyledRun(style >= 0 && style <= 7 ? style : 0);
                ++i;
            } else if (c.unicode() >= 0x20 || c == QLatin1Char('\t')) {
                run.text += c;
            }
        }
        if (!run.text.isEmpty())
            paragraph.runs.push_back(run);
        if (inCell) {
            cell.push_back(std::move(paragraph));
            continue;
        }
        endTable();
        DocumentBlock block;
        block.paragraph = std::move(paragraph);
        content.blocks.push_back(std::move(block));
    }
    endTable();
    return content;
}

DocumentContent ReadDoc(const QString& path, const CancellationToken& token)
{
    token.ThrowIfCancellationRequested();
    const QFileInfo info(path);
    if (!info.isFile())
        throw DocumentFormatError(QStringLiteral("The document cannot be opened."));
    if (info.size() > kMaxDocumentBytes)
        throw DocumentFormatError(QStringLiteral("The document is too large to show."));
    const QString reader = DocReaderPath();
    if (reader.isEmpty())
        throw DocumentFormatError(QStringLiteral("Word documents cannot be shown: calvane-doc-reader is not installed."));

    QProcess process;
    process.setProgram(reader);
    // The path is one argument of its own: no shell sees it.
    process.setArguments({info.absoluteFilePath()});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setChildProcessModifier([] {
        const rlimit memory{kReaderMemory, kReaderMemory};
        setrlimit(RLIMIT_AS, &memory);
        const rlimit cpu{kReaderSeconds, kReaderSeconds};
        setrlimit(RLIMIT_CPU, &cpu);
        const rlimit core{0, 0};
        setrlimit(RLIMIT_CORE, &core);
    });
    process.start();
    if (!process.waitForStarted(10'000))
        throw DocumentFormatError(QStringLiteral("The document reader cannot be started: %1").arg(process.errorString()));

    QByteArray output, errors;
    // The end of what the reader says on its error stream: its reason comes last.
    const auto keepErrors = [&errors](const QByteArray& more) {
        errors += more;
        if (errors.size() > 8192)
            errors = errors.right(4096);
    };
    QElapsedTimer clock;
    clock.start();
    const auto stop = [&process] {
        process.kill();
        process.waitForFinished(5'000);
    };
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        output += process.readAllStandardOutput();
        keepErrors(process.readAllStandardError());
        if (token.IsCancellationRequested()) {
            stop();
            token.ThrowIfCancellationRequested();
        }
        if (output.size() > kMaxReaderOutput) {
            stop();
            throw DocumentFormatError(QStringLiteral("The document's text is too long to show."));
        }
        if (clock.elapsed() > kReaderWallMs) {
            stop();
            throw DocumentFormatError(QStringLiteral("The document takes too long to read."));
        }
    }
    output += process.readAllStandardOutput();
    keepErrors(process.readAllStandardError());
    if (output.size() > kMaxReaderOutput)
        throw DocumentFormatError(QStringLiteral("The document's text is too long to show."));
    if (process.exitStatus() != QProcess::NormalExit)
        throw DocumentFormatError(QStringLiteral("The document is damaged: reading it failed."));
    if (process.exitCode() != 0) {
        // The reader's last line says why; the library's own warnings come before it.
        const QList<QByteArray> lines = errors.trimmed().split('\n');
        const QString why = lines.isEmpty() ? QString() : QString::fromUtf8(lines.back()).trimmed();
        throw DocumentFormatError(why.isEmpty() ? QStringLiteral("The document cannot be read.")
                                                : QStringLiteral("The document cannot be read: %1.").arg(why));
    }
    return ParseDocReaderOutput(output);
}

} // namespace viewer::documents
