/*
 * Reads a package's formats for a target, from either a DataPackage of this process or a QMimeData
 * of another application. With `_package` set, reads go to the package and may run its providers.
 * Otherwise ReadFormats sorts the MIME types once into files, links, text, HTML and raw types, and
 * the getters reach it through Contains before they return a value. What was read is kept in
 * mutable members, so const calls can fill them and later reads of it do not need the QMimeData.
 */
#include "platform/datatransfer/DataPackageView.h"

#include "platform/datatransfer/FileListFormats.h"
#include "platform/datatransfer/StandardDataFormats.h"
#include "platform/foundation/Error.h"
#include "platform/storage/StorageFile.h"
#include "platform/storage/StorageFolder.h"

#include <QFileInfo>
#include <QMimeData>

namespace platform::applicationmodel::datatransfer {

namespace {
// The clipboard's "no such format" error.
constexpr HResult DvFormatNotFound = static_cast<HResult>(0x80040064);

// Turns paths into storage items in the given order, looking at the disk on each call. A folder
// becomes a StorageFolder and a regular file a StorageFile; something that is neither, such as a
// pipe or socket, is left out.
StorageItemList ItemsOfPaths(const QStringList& paths)
{
    StorageItemList items;
    for (const QString& path : paths) {
        // A relative path would be resolved against this process's working directory, which has
        // nothing to do with the source, so it is skipped like a missing one.
        const QFileInfo info(path);
        if (!info.isAbsolute() || !info.exists())
            continue;
        const QString clean = info.absoluteFilePath();
        if (info.isDir())
            items.append(storage::StorageFolder::FromKnownPath(clean));
        else if (info.isFile())
            items.append(storage::StorageFile::FromKnownPath(clean));
    }
    return items;
}
} // namespace

// The operation is copied here once; a later change of it on the package does not reach this view.
DataPackageView::DataPackageView(DataPackagePtr package) : _package(std::move(package))
{
    if (_package)
        _operation = _package->RequestedOperation();
}

DataPackageView::DataPackageView(const QMimeData* data) : _mime(data) {}

// Being noreturn, it lets callers go straight on to use the value after the check. Inside the
// coroutines the exception reaches whoever awaits the task.
[[noreturn]] void DataPackageView::ThrowNoFormat(const QString& formatId)
{
    throw PlatformError(DvFormatNotFound, QStringLiteral("The data holds no \"%1\".").arg(formatId));
}

// ---- foreign data ----

void DataPackageView::ReadFormats() const
{
    // A view over a package never fills the foreign members; its formats come from the package on
    // each call.
    if (_formatsRead || _package)
        return;
    _formatsRead = true;
    if (!_mime)
        return;
    // Must come before ReadFiles and ReadText, since both look up MIME types in `_mimeFormats`
    // rather than in the QMimeData.
    _mimeFormats = _mime->formats();
    if (_mimeFormats.contains(filelist::PropertiesMime))
        _properties = DataPackagePropertySet::FromJson(_mime->data(filelist::PropertiesMime));
    // Has to run before ReadText: when the text is really a file list, ReadFiles sets `_text` to a
    // null string, and the check below then does not offer it as Text.
    ReadFiles();
    if (!_paths.isEmpty())
        _formats.append(StandardDataFormats::StorageItems());
    if (!_links.isEmpty())
        _formats.append(StandardDataFormats::WebLink());
    if (_mimeFormats.contains(filelist::TextMime) && !ReadText().isNull())
        _formats.append(StandardDataFormats::Text());
    if (_mimeFormats.contains(filelist::HtmlMime))
        _formats.append(StandardDataFormats::Html());
    // The remaining MIME types follow under their own names, after the understood formats. The
    // properties type stays hidden because it describes the data and is already parsed into
    // `_properties`.
    for (const QString& mime : _mimeFormats)
        if (mime != filelist::PropertiesMime && !_formats.contains(mime))
            _formats.append(mime);
}

// Finds the file list in the first form that yields URLs: the GNOME form, then the URI list, then
// the text form. The GNOME form goes first because it also says whether the files were cut, which
// a plain URI list cannot.
void DataPackageView::ReadFiles() const
{
    if (_filesRead || !_mime)
        return;
    _filesRead = true;
    QList<QUrl> urls;
    bool move = false;
    if (_mimeFormats.contains(filelist::GnomeCopiedFilesMime)) {
        if (auto copied = filelist::DecodeCopiedFiles(_mime->data(filelist::GnomeCopiedFilesMime))) {
            urls = copied->urls;
            move = copied->move;
        }
    }
    if (urls.isEmpty() && _mimeFormats.contains(filelist::UriListMime))
        urls = filelist::DecodeUriList(_mime->data(filelist::UriListMime));
    if (urls.isEmpty() && _mimeFormats.contains(filelist::TextMime)) {
        // Older file managers put the copied-files form into the text.
        const QByteArray text = _mime->data(filelist::TextMime);
        if (text.startsWith("x-special/nautilus-clipboard"))
            if (auto copied = filelist::DecodeCopiedFiles(text)) {
                urls = copied->urls;
                move = copied->move;
                _text = QString(); // that text is the file list, not text
            }
    }
    // The KDE mark is separate from the list, so it applies whichever form gave the URLs: a URI
    // list plus a mark starting with '1' is a Move.
    if (_mimeFormats.contains(filelist::KdeCutSelectionMime) && _mime->data(filelist::KdeCutSelectionMime).startsWith('1'))
        move = true;
    _paths = filelist::LocalPathsOf(urls);
    // Links are collected only when there is no local path. One local file and one web address
    // give one path and no link; two web addresses give no path and two links.
    if (_paths.isEmpty()) {
        for (const QUrl& url : urls)
            if (!url.isLocalFile())
                _links.append(url);
    }
    _operation = move ? DataPackageOperation::Move : DataPackageOperation::Copy;
}

QString DataPackageView::ReadText() const
{
    // An engaged `_text` is final even when it holds a null string, which is how ReadFiles marks a
    // text that was a file list.
    if (_text)
        return *_text;
    if (!_mime || !_mimeFormats.contains(filelist::TextMime))
        return {};
    _text = _mime->text();
    return *_text;
}

// Returns the bytes of one MIME type and caches them, so a second read works even after the
// QMimeData is gone. A type not offered, or one first asked for after that, gives an invalid
// QVariant.
QVariant DataPackageView::ReadRaw(const QString& mime) const
{
    if (auto it = _raw.find(mime); it != _raw.end())
        return it.value();
    if (!_mime || !_mimeFormats.contains(mime))
        return {};
    const QByteArray bytes = _mime->data(mime);
    _raw.insert(mime, bytes);
    return bytes;
}

// ReadFormats must come first, as it fills the `_mimeFormats` that the text and HTML reads check.
// Raw bytes of other types are not copied here; ReadRaw fetches them when asked, while the
// QMimeData lives.
void DataPackageView::Materialize()
{
    if (_package)
        return;
    ReadFormats();
    ReadText();
    if (_mimeFormats.contains(filelist::HtmlMime) && !_html && _mime)
        _html = _mime->html();
}

// ---- reading ----

QStringList DataPackageView::AvailableFormats() const
{
    if (_package)
        return _package->AvailableFormats();
    ReadFormats();
    return _formats;
}

bool DataPackageView::Contains(const QString& formatId) const { return AvailableFormats().contains(formatId); }

DataPackageOperation DataPackageView::RequestedOperation() const
{
    ReadFormats();
    return _operation;
}

const DataPackagePropertySet& DataPackageView::Properties() const
{
    if (_package)
        return _package->Properties();
    ReadFormats();
    return _properties;
}

// `formatId` is taken by value so that it lives in the coroutine's frame across the wait. Storage
// items count as no such format here, since the callers want text or a link.
QCoro::Task<QVariant> DataPackageView::PackageValueAsync(QString formatId)
{
    auto value = co_await _package->ResolveAsync(formatId);
    if (!value || !std::holds_alternative<QVariant>(*value))
        ThrowNoFormat(formatId);
    co_return std::get<QVariant>(*value);
}

QCoro::Task<QString> DataPackageView::GetTextAsync()
{
    if (_package) {
        const QVariant value = co_await PackageValueAsync(StandardDataFormats::Text());
        co_return value.toString();
    }
    if (!Contains(StandardDataFormats::Text()))
        ThrowNoFormat(StandardDataFormats::Text());
    co_return ReadText();
}

QCoro::Task<QString> DataPackageView::GetHtmlFormatAsync()
{
    if (_package) {
        const QVariant value = co_await PackageValueAsync(StandardDataFormats::Html());
        co_return value.toString();
    }
    if (!Contains(StandardDataFormats::Html()))
        ThrowNoFormat(StandardDataFormats::Html());
    // HTML is not read by ReadFormats, only listed, so it is fetched at the first request unless
    // Materialize already did.
    if (!_html && _mime)
        _html = _mime->html();
    co_return _html.value_or(QString());
}

QCoro::Task<QUrl> DataPackageView::GetWebLinkAsync()
{
    if (_package) {
        const QVariant value = co_await PackageValueAsync(StandardDataFormats::WebLink());
        co_return value.toUrl();
    }
    if (!Contains(StandardDataFormats::WebLink()))
        ThrowNoFormat(StandardDataFormats::WebLink());
    // Only the first link is returned, even when the source offered several.
    co_return _links.value(0);
}

QCoro::Task<StorageItemList> DataPackageView::GetStorageItemsAsync()
{
    if (_package) {
        const QString format = StandardDataFormats::StorageItems();
        // ResolveAsync gives none both for an absent format and for a provider without an answer.
        // Checking presence first tells the two apart: absent is the no-such-format error, no
        // answer is a cancellation.
        if (!_package->Contains(format))
            ThrowNoFormat(format);
        auto value = co_await _package->ResolveAsync(format);
        if (!value)
            throw OperationCanceledException(QStringLiteral("The files were not provided."));
        if (!std::holds_alternative<StorageItemList>(*value))
            ThrowNoFormat(format);
        co_return std::get<StorageItemList>(*value);
    }
    if (!Contains(StandardDataFormats::StorageItems()))
        ThrowNoFormat(StandardDataFormats::StorageItems());
    // Paths are checked against the disk again at each call, so files deleted since the list was
    // read drop out and the result can be empty.
    co_return ItemsOfPaths(_paths);
}

QCoro::Task<QVariant> DataPackageView::GetDataAsync(QString formatId)
{
    if (_package) {
        auto value = co_await _package->ResolveAsync(formatId);
        if (!value)
            ThrowNoFormat(formatId);
        // The items are wrapped in a QVariant, so a reader has to take them out as a
        // StorageItemList.
        if (auto* items = std::get_if<StorageItemList>(&*value))
            co_return QVariant::fromValue(*items);
        co_return std::get<QVariant>(*value);
    }
    if (!Contains(formatId))
        ThrowNoFormat(formatId);
    // The understood formats are matched before the raw read because ReadRaw knows only the MIME
    // names the source listed.
    if (formatId == StandardDataFormats::Text())
        co_return ReadText();
    if (formatId == StandardDataFormats::StorageItems())
        co_return QVariant::fromValue(ItemsOfPaths(_paths));
    if (formatId == StandardDataFormats::WebLink())
        co_return _links.value(0);
    if (formatId == StandardDataFormats::Html()) {
        if (!_html && _mime)
            _html = _mime->html();
        co_return _html.value_or(QString());
    }
    co_return ReadRaw(formatId);
}

void DataPackageView::ReportOperationCompleted(DataPackageOperation operation)
{
    // Foreign data has no package to notify, so the call does nothing there.
    if (_package)
        _package->OperationCompleted.Raise(_package, OperationCompletedEventArgs(operation));
}

} // namespace platform::applicationmodel::datatransfer
