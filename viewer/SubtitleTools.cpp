/*
 * Builds a list of external subtitles from a set of storage files. FindExternalSubtitles does the
 * work: it makes one entry from a matching .srt file, and hands an .idx file with its .sub to
 * AddIndexTracks, which adds an entry per track named in the index. The two coroutines only obtain
 * the files and call it. Problems with an index go to the error sink and the walk carries on, so
 * entries from other files are kept.
 */
#include "viewer/SubtitleTools.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Format.h"

#include <QFile>
#include <QLocale>
#include <QStringDecoder>
#include <algorithm>
#include <optional>
#include <string>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace viewer {

using platform::storage::StorageFilePtr;

namespace {

void Report(const SubtitleTools::ErrorSink& onError, const QString& message)
{
    // The sink is optional, and calling an empty std::function would throw. The error is passed on
    // as a pointer without being thrown, so the caller continues after the report.
    if (onError)
        onError(std::make_exception_ptr(platform::PlatformError(platform::hresult::E_InvalidArg, message)));
}

// The index's lines, or nothing (reported) when it cannot be read or is too large.
std::optional<QStringList> ReadIndexLines(const StorageFilePtr& file, const SubtitleTools::ErrorSink& onError)
{
    QFile f(file->Path());
    if (!f.open(QIODevice::ReadOnly)) {
        Report(onError, QStringLiteral("The subtitle index %1 cannot be read: %2").arg(file->Name(), f.errorString()));
        return std::nullopt;
    }
    if (f.size() > SubtitleTools::kMaxIndexBytes) {
        Report(onError, QStringLiteral("The subtitle index %1 is too large (%2 bytes).").arg(file->Name()).arg(f.size()));
        return std::nullopt;
    }
    // Asks for one byte past the limit, because the size seen above may be out of date or unknown:
    // a result of 1048577 bytes proves the file too large without reading the rest.
    const QByteArray bytes = f.read(SubtitleTools::kMaxIndexBytes + 1);
    if (bytes.size() > SubtitleTools::kMaxIndexBytes) {
        Report(onError, QStringLiteral("The subtitle index %1 is too large.").arg(file->Name()));
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // A byte order mark left in front would keep the first line from matching "id: ".
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Pairs go first; replacing lone carriage returns before them would turn each pair into two
    // line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

void AddIndexTracks(const StorageFilePtr& index, const StorageFilePtr& pictures, ExternalSubtitleList& out,
                    const SubtitleTools::ErrorSink& onError)
{
    const auto lines = ReadIndexLines(index, onError);
    if (!lines)
        return;
    int tracks = 0;
    for (const QString& raw : *lines) {
        const QString line = raw.trimmed();
        // Traced for "id: en, index: 0": the code is the two characters at 4, "index: " is found
        // at 8, and the text from 15 on, "0", becomes the ID. Without an "index: " part the code
        // stays as the ID.
        if (line.startsWith(QLatin1String("id: ")) && line.size() >= 6) {
            // Counted per index and tested before adding, so 64 tracks pass and the 65th ends the
            // reading with a single report.
            if (tracks == SubtitleTools::kMaxIndexTracks) {
                Report(onError, QStringLiteral("The subtitle index %1 names more than %2 tracks; the rest are left out.")
                                    .arg(index->Name())
                                    .arg(SubtitleTools::kMaxIndexTracks));
                return;
            }
            ++tracks;
            const QString code = line.mid(4, 2);
            bool known = false;
            const QString title = SubtitleTools::LanguageDisplayName(code, &known);
            if (!known)
                Report(onError, QStringLiteral("The subtitle index %1 names the unknown language \"%2\".").arg(index->Name(), code));
            QString id = code;
            const int at = line.indexOf(QLatin1String("index: "), 4 + 2);
            if (at >= 0)
                id = line.mid(at + 7).trimmed();
            out.emplace_back(ExternalSubtitle::TypeEnum::VobSub, id, title, std::vector<StorageFilePtr>{index, pictures});
        } else if (line.startsWith(QLatin1String("alt: "))) {
            // back() needs a non-empty list. The entry is rebuilt with the new title while its
            // type, ID and files are carried over.
            if (!out.empty()) {
                auto& last = out.back();
                last = ExternalSubtitle(last.Type(), last.Id(), line.mid(5), last.Files());
            }
        }
    }
}

} // namespace

QString SubtitleTools::LanguageDisplayName(const QString& code, bool* known)
{
    // Cleared first so that each early return below reports an unknown name.
    if (known)
        *known = false;
    const QByteArray tag = code.trimmed().toLatin1();
    // Only ASCII letters, digits, hyphens and underscores get as far as ICU. This also shuts out
    // embedded null characters, at which the C string passed below would end.
    const bool wellFormed = !tag.isEmpty() && std::all_of(tag.begin(), tag.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    if (!wellFormed)
        return code;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale language = icu::Locale::forLanguageTag(tag.constData(), status);
    // A tag can parse and still hold no language, as "und" does.
    if (U_FAILURE(status) || language.isBogus() || !*language.getLanguage())
        return code;
    const icu::Locale display(QLocale().name().toLatin1().constData());
    icu::UnicodeString name;
    language.getDisplayLanguage(display, name);
    std::string utf8;
    name.toUTF8String(utf8);
    const QString result = QString::fromStdString(utf8);
    // ICU answers with the code itself when it has no name for a language, so that echo counts as
    // unknown.
    if (result.isEmpty() || result.compare(QString::fromLatin1(language.getLanguage()), Qt::CaseInsensitive) == 0)
        return code;
    if (known)
        *known = true;
    return result;
}

QString SubtitleTools::TrackDisplayName(const QString& language, const QString& title)
{
    const QString name = language.trimmed().isEmpty() ? QString() : LanguageDisplayName(language.trimmed());
    const QString own = title.trimmed();
    if (name.isEmpty())
        return own;
    return own.isEmpty() ? name : platform::Format(QStringLiteral("{0} ({1})"), name, own);
}

ExternalSubtitleList SubtitleTools::FindExternalSubtitles(const QList<StorageFilePtr>& files, const QString& videoFileName,
                                                          const ErrorSink& onError)
{
    ExternalSubtitleList out;
    QList<StorageFilePtr> sorted;
    // The comparison below dereferences its arguments, so null entries have to go before the sort.
    for (const auto& f : files)
        if (f)
            sorted.push_back(f);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const StorageFilePtr& a, const StorageFilePtr& b) { return a->Name().localeAwareCompare(b->Name()) < 0; });
    for (const auto& file : sorted) {
        const QString name = file->DisplayName();
        const QString type = file->FileType().toLower();
        if (type == QLatin1String(".srt")) {
            QString label = name;
            if (!videoFileName.isEmpty()) {
                // The dot keeps "movie2.srt" from matching the video "movie". For "movie.en.srt"
                // with the display name "movie.en" the label is what follows the six characters of
                // "movie.", so "en"; for "movie.srt" it is empty.
                const QString prefix = videoFileName + QLatin1Char('.');
                if (!file->Name().startsWith(prefix, Qt::CaseInsensitive))
                    continue;
                label = name.size() == videoFileName.size() ? QString() : name.mid(prefix.size());
            }
            out.emplace_back(ExternalSubtitle::TypeEnum::Srt, label, label, std::vector<StorageFilePtr>{file});
        } else if (type == QLatin1String(".idx")) {
            if (!videoFileName.isEmpty() && name.compare(videoFileName, Qt::CaseInsensitive) != 0)
                continue;
            // Searches the unfiltered list, hence the null check. An index without its picture
            // file is passed over without a report.
            const auto pictures = std::find_if(files.begin(), files.end(), [&](const StorageFilePtr& f) {
                return f && f->FileType().toLower() == QLatin1String(".sub") &&
                       f->DisplayName().compare(name, Qt::CaseInsensitive) == 0;
            });
            if (pictures == files.end())
                continue;
            AddIndexTracks(file, *pictures, out, onError);
        }
    }
    return out;
}

QCoro::Task<ExternalSubtitleList> SubtitleTools::GetExternalSubtitles(QList<StorageFilePtr> files, QString videoFileName,
                                                                      ErrorSink onError)
{
    co_return FindExternalSubtitles(files, videoFileName, onError);
}

// The parameters are taken by value because they are used after the co_await, when the caller's
// arguments may be gone.
QCoro::Task<ExternalSubtitleList> SubtitleTools::GetExternalSubtitles(QString videoFileName,
                                                                      platform::storage::StorageFolderPtr folder,
                                                                      ErrorSink onError)
{
    if (!folder)
        co_return ExternalSubtitleList();
    auto listing = folder->GetFilesAsync();
    const auto files = co_await std::move(listing);
    co_return FindExternalSubtitles(files, videoFileName, onError);
}

} // namespace viewer
