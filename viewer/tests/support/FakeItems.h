/*
 * FakeEntry supplies the part that every item has, and the other fakes add the interface of their
 * kind to it. Their public fields are both script and record: a test sets the errors, denials and
 * contents beforehand and reads the counters afterwards. Scripted holds the denial logic shared by
 * the media streams and the picture's write stream. The tasks finish without suspending, except a
 * picture's read stream while its gate is unfinished.
 */
#pragma once
// Entries as the viewer sees them, played by the tests: every content call can be scripted to
// fail (a locked file answers access denied a given number of times) and is counted.
#include "platform/foundation/Error.h"
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "viewer/Items.h"

#include <QByteArray>
#include <QCoroFuture>
#include <QFuture>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace viewertests {

class FakeEntry : public viewer::IItem {
public:
    // The path falls back to the name, so FakeEntry("a.wav") has the path "a.wav". It must read
    // this->name, since the parameter has been moved from by then; that works because the name
    // field is declared, and so initialised, before the path.
    explicit FakeEntry(QString name, QString path = {}) : name(std::move(name)), path(path.isEmpty() ? this->name : path) {}

    QCoro::Task<void> OpenWithAsync() override
    {
        ++openWithCalls;
        co_return;
    }
    platform::storage::IStorageItemPtr GetFile() override { return nullptr; }
    QCoro::Task<QString> GetTextContentAsync() override { co_return QString(); }
    QString GetPath() override { return path; }
    QString GetItemDate() override { return QStringLiteral("2026-12-26"); }
    void RefreshLabels() override { ++refreshes; }
    QCoro::Task<void> UpdateThumbnailAsync() override
    {
        ++thumbnailUpdates;
        co_return;
    }
    QString Name() override { return name; }
    QString DisplayType() override { return displayType; }
    void DisplayType(const QString& value) override { displayType = value; }
    bool RetrievingContent() override { return retrieving; }
    void RetrievingContent(bool value) override
    {
        retrieving = value;
        // Each call is recorded even when the value stays the same: setting true, true, false
        // leaves three entries here but only the last value in the flag.
        retrievingChanges.push_back(value);
    }
    QString Size() override { return QStringLiteral("1 KB"); }

    QString name;
    QString path;
    QString displayType;
    bool retrieving = false;
    std::vector<bool> retrievingChanges;
    int openWithCalls = 0, refreshes = 0, thumbnailUpdates = 0;
};

// Throws access denied `deniedLeft` times, then gives what `make` makes.
template <typename T>
QCoro::Task<T> Scripted(int& deniedLeft, int& calls, std::function<T()> make)
{
    // Counting comes first, so refused attempts count too. With two denials left, the first and
    // second calls throw, the third succeeds, and the counters end at three calls and zero
    // denials. Both are references into the fake, which must outlive the call.
    ++calls;
    if (deniedLeft > 0) {
        --deniedLeft;
        throw platform::PlatformError(platform::hresult::E_AccessDenied, QStringLiteral("The file is in use."));
    }
    co_return make();
}

class FakeMedia : public FakeEntry, public viewer::IStreamItem {
public:
    using FakeEntry::FakeEntry;
    QString AdditionalInfo() override { return {}; }
    void AdditionalInfo(const QString&) override {}
    QCoro::Task<platform::storage::IRandomAccessStreamPtr> GetStreamAsync() override
    {
        // This method is not a coroutine, so the error leaves the call itself, before any task
        // exists. It is not counted, uses up no denial and lasts until a test sets the field back
        // to zero. A denial from Scripted, by contrast, is kept in the task and appears when that
        // is awaited.
        if (streamError)
            throw platform::PlatformError(streamError, QStringLiteral("The medium cannot be read."));
        return Scripted<platform::storage::IRandomAccessStreamPtr>(deniedLeft, streamCalls, [this] {
            return platform::storage::InMemoryRandomAccessStream::CreateReadOnly(content);
        });
    }
    QCoro::Task<QString> GetSourceAsync() override { co_return QString(source); }
    QString GetContentType() override { return contentType; }
    QString GetBytesDownloaded() override { return QStringLiteral("0"); }
    QString Duration() override { return {}; }
    void Duration(const QString&) override {}

    QByteArray content = QByteArray("media bytes");
    QString contentType = QStringLiteral("audio/wav");
    QString source;
    int deniedLeft = 0;
    int streamCalls = 0;
    platform::HResult streamError = 0;
};

class FakeVideo : public FakeMedia, public viewer::IVideoItem {
public:
    using FakeMedia::FakeMedia;
    QCoro::Task<std::shared_ptr<viewer::ExternalSubtitleList>> GetExternalSubtitlesAsync() override { co_return std::shared_ptr<viewer::ExternalSubtitleList>(subtitles); }
    QString Resolution() override { return {}; }
    void Resolution(const QString&) override {}
    std::shared_ptr<viewer::ExternalSubtitleList> subtitles;
};

class FakeSong : public FakeMedia, public viewer::IAudioItem {
public:
    using FakeMedia::FakeMedia;
    QCoro::Task<platform::xaml::media::ImageSourcePtr> GetThumbnailAsync() override
    {
        // The flag fails the thumbnail alone; the cover is still delivered.
        if (failPictures)
            throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("no picture"));
        co_return platform::xaml::media::ImageSourcePtr(thumbnail);
    }
    QCoro::Task<platform::xaml::media::ImageSourcePtr> GetCoverAsync() override { co_return platform::xaml::media::ImageSourcePtr(cover); }
    QString Title() override { return {}; }
    void Title(const QString&) override {}
    QString Album() override { return {}; }
    void Album(const QString&) override {}
    QString Artist() override { return {}; }
    void Artist(const QString&) override {}

    platform::xaml::media::ImageSourcePtr thumbnail, cover;
    bool failPictures = false;
};

class FakePicture : public FakeEntry, public viewer::IImageItem {
public:
    FakePicture(QString name, QByteArray bytes) : FakeEntry(std::move(name)), bytes(std::move(bytes)) {}
    QCoro::Task<platform::xaml::media::ImageSourcePtr> GetContentAsync() override { co_return platform::xaml::media::ImageSourcePtr(); }
    QCoro::Task<platform::storage::IRandomAccessStreamPtr> GetStreamAsync() override
    {
        // Counted before the gate, so a test can see that the opening was requested while it is
        // still held.
        ++streamCalls;
        // A test holds the opening here until it finishes the gate's promise.
        if (streamGate) {
            // The copy lives in the coroutine, so a test may replace or reset the gate while this
            // opening waits. The bytes are read only after the gate finishes, so a change made in
            // the meantime shows in the stream.
            auto gate = *streamGate;
            co_await gate;
        }
        co_return platform::storage::InMemoryRandomAccessStream::CreateReadOnly(bytes);
    }
    QCoro::Task<platform::storage::IRandomAccessStreamPtr> GetWriteStreamAsync() override
    {
        // A picture that cannot be written answers with a null stream, and the attempt neither
        // counts nor uses up a denial.
        if (!writable)
            co_return platform::storage::IRandomAccessStreamPtr();
        auto scripted = Scripted<platform::storage::IRandomAccessStreamPtr>(writeDeniedLeft, writeCalls, [this] {
            // The stream starts with 11 bytes, so leftovers show: a 4-byte save from the start
            // that does not shorten the stream would leave the last 7. This runs only once the
            // denials are used up, so a refused attempt leaves the earlier clone in place.
            auto stream = platform::storage::InMemoryRandomAccessStream::Create(QByteArray("old content"));
            // A clone shares the bytes and stays readable after the viewer closes its stream.
            written = std::dynamic_pointer_cast<platform::storage::InMemoryRandomAccessStream>(stream->CloneStream());
            return platform::storage::IRandomAccessStreamPtr(stream);
        });
        auto stream = co_await std::move(scripted);
        co_return stream;
    }
    QString Resolution() override { return {}; }
    void Resolution(const QString&) override {}

    QByteArray bytes;
    bool writable = true;
    int writeDeniedLeft = 0;
    int writeCalls = 0;
    int streamCalls = 0;
    std::optional<QFuture<void>> streamGate;
    std::shared_ptr<platform::storage::InMemoryRandomAccessStream> written;
};

} // namespace viewertests
