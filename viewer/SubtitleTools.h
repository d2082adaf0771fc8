#pragma once
// Finding subtitle files that belong to a video: SRT files ("movie.srt", "movie.en.srt") and
// VobSub pairs, an index (".idx") with its picture file (".sub") beside it, one entry per track
// the index names ("id: en, index: 0", renamed by a following "alt: " line).
//
// Index files come from anywhere: they are read up to kMaxIndexBytes, decoded as UTF-8 with
// replacement, and give at most kMaxIndexTracks entries. An index that cannot be read, or a
// language code no name is known for, is reported to `onError` and leaves the rest of the list
// as it is (the code then serves as the title).
#include "platform/storage/StorageFile.h"
#include "platform/storage/StorageFolder.h"
#include "viewer/Items.h"

#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>

namespace viewer {

class SubtitleTools {
public:
    using ErrorSink = std::function<void(std::exception_ptr)>;

    static constexpr qint64 kMaxIndexBytes = 1 << 20;
    static constexpr int kMaxIndexTracks = 64;

    // The subtitles among `files`, walked in the order of their names. `videoFileName` is the
    // video's name without extension; empty accepts every subtitle file.
    static QCoro::Task<ExternalSubtitleList> GetExternalSubtitles(QList<platform::storage::StorageFilePtr> files,
                                                                  QString videoFileName, ErrorSink onError = {});
    // The subtitles of the video named `videoFileName` (without extension) among the files of
    // `folder`; none for a missing folder.
    static QCoro::Task<ExternalSubtitleList> GetExternalSubtitles(QString videoFileName,
                                                                  platform::storage::StorageFolderPtr folder,
                                                                  ErrorSink onError = {});
    // The same, synchronous.
    static ExternalSubtitleList FindExternalSubtitles(const QList<platform::storage::StorageFilePtr>& files,
                                                      const QString& videoFileName, const ErrorSink& onError = {});

    // The name of the language with the tag `code` in the application's language ("en" and
    // "eng" give "English"); the code itself when no name is known, which `known` tells.
    static QString LanguageDisplayName(const QString& code, bool* known = nullptr);
    // The menu text of a track of a medium: the name of its language with the track's own title
    // in brackets ("English (Commentary)"); the language or the title alone when the other is
    // empty; empty when the track names neither. A tag without a known name shows as it stands.
    static QString TrackDisplayName(const QString& language, const QString& title);
};

} // namespace viewer
