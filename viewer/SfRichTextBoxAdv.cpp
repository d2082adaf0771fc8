/*
 * Wraps a Qt text edit as a control that loads, saves and pages documents. Loading reads the file
 * on the thread pool into a plain content value and then builds the editor's document from it;
 * saving goes the other way, taking the content out of the editor before the pool writes it. Of a
 * loaded file, _loaded keeps what a later plain text save needs, while _filling mutes
 * ContentChanged when code rather than the user changes the text. Page counts and pictures come
 * from a separate copy of the document.
 */
#include "viewer/SfRichTextBoxAdv.h"

#include "platform/threading/ThreadPool.h"
#include "platform/xaml/Guarded.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/controls/Button.h"
#include "ui_kit/RelayCommand.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>
#include <cmath>

namespace viewer {

using namespace platform;
using namespace platform::xaml;
using documents::DocumentFormat;

SfRichTextBoxAdv::SfRichTextBoxAdv() : Control(new QTextEdit)
{
    QTextEdit* edit = Edit();
    // The style sheet in UpdatePeerLook selects the editor by this name; the two must match.
    edit->setObjectName(QStringLiteral("RichTextEditor"));
    edit->setFocusPolicy(Qt::StrongFocus);
    edit->setReadOnly(true);
    edit->setFrameShape(QFrame::NoFrame);
    QObject::connect(edit->document(), &QTextDocument::contentsChanged, edit, [this] {
        if (!_filling)
            Guarded("ContentChanged", [this] { ContentChanged.Raise(); });
    });
    // Cut and paste change the text, so they are available only while the editor is writable; copy
    // has no such condition.
    _cut = std::make_shared<ui_kit::RelayCommand>([this] { Edit()->cut(); }, [this] { return !IsReadOnly(); });
    _copy = std::make_shared<ui_kit::RelayCommand>([this] { Edit()->copy(); });
    _paste = std::make_shared<ui_kit::RelayCommand>([this] { Edit()->paste(); }, [this] { return !IsReadOnly(); });
    UpdatePeerLook();
}

// A suspended load holds its own share of the _alive flag and can thus learn that the control is
// gone without touching it.
SfRichTextBoxAdv::~SfRichTextBoxAdv()
{
    *_alive = false;
    DetachPeerSignals();
}

QTextEdit* SfRichTextBoxAdv::Edit() const { return static_cast<QTextEdit*>(Peer()); }
QTextDocument* SfRichTextBoxAdv::Document() const { return Edit()->document(); }

bool SfRichTextBoxAdv::IsReadOnly() const { return Edit()->isReadOnly(); }
void SfRichTextBoxAdv::IsReadOnly(bool value)
{
    // Order matters: setReadOnly replaces the interaction flags, so keyboard selection is added
    // afterwards. Neither flag makes the text editable, so the getter still reports read-only.
    Edit()->setReadOnly(value);
    // Read-only text can still be selected and copied with the keys.
    if (value)
        Edit()->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The commands' conditions read IsReadOnly, so whatever is bound to them must be told to ask
    // again. The casts rely on the constructor having made both as RelayCommand.
    static_cast<ui_kit::RelayCommand&>(*_cut).RaiseCanExecuteChanged();
    static_cast<ui_kit::RelayCommand&>(*_paste).RaiseCanExecuteChanged();
}

QCoro::Task<void> SfRichTextBoxAdv::LoadAsync(const storage::StorageFilePtr& file, const threading::CancellationToken& cancellation)
{
    if (!file)
        throw ArgumentNullException(QStringLiteral("file"));
    // Own copies before anything is awaited: the caller's objects may be gone by the time the
    // load resumes.
    const threading::CancellationToken token = cancellation;
    auto alive = _alive;
    const QString path = file->Path();
    token.ThrowIfCancellationRequested();
    // The task is made before it is awaited: a temporary inside the awaiting expression would be
    // destroyed twice by this compiler.
    auto reading = threading::ThreadPool::RunAsync([path, token] { return documents::ReadDocumentFile(path, token); });
    auto content = co_await std::move(reading);
    if (!*alive)
        throw OperationCanceledException();
    // The last point at which a cancel can stop the load. Nothing is awaited from here on, so the
    // editor is not left half filled by one.
    token.ThrowIfCancellationRequested();
    _filling = true;
    QTextEdit* edit = Edit();
    edit->setAcceptRichText(content.format != DocumentFormat::PlainText);
    documents::BuildTextDocument(content, *edit->document());
    edit->document()->setModified(false);
    edit->moveCursor(QTextCursor::Start);
    _filling = false;
    // The text now lives in the editor; only the format, encoding and line ending are worth
    // keeping.
    content.plainText.clear();
    content.blocks.clear();
    _loaded = std::move(content);
}

QCoro::Task<void> SfRichTextBoxAdv::SaveAsync(storage::StorageFilePtr file)
{
    if (!file)
        throw ArgumentNullException(QStringLiteral("file"));
    const QString path = file->Path();
    // The target's extension decides, not the loaded format; an unknown extension or Doc is
    // refused before anything is written.
    const auto format = documents::FormatForPath(path);
    if (!format || *format == DocumentFormat::Doc)
        throw documents::DocumentFormatError(QStringLiteral("This kind of document cannot be saved."));
    documents::DocumentContent content;
    content.format = *format;
    if (*format == DocumentFormat::PlainText) {
        content.plainText = Document()->toPlainText();
        // A text file saved as text keeps its encoding and line ending; a loaded RTF saved as text
        // gets the defaults of DocumentContent.
        if (_loaded.format == DocumentFormat::PlainText) {
            content.encoding = _loaded.encoding;
            content.lineEnding = _loaded.lineEnding;
        }
    } else {
        // Taken out here because the document belongs to the editor's thread; the pool task works
        // on its own values only.
        content.blocks = documents::BlocksOf(*Document());
    }
    auto writing = threading::ThreadPool::RunAsync([path, content = std::move(content)] { documents::WriteDocumentFile(path, content); });
    co_await std::move(writing);
    if (QTextEdit* edit = Peer() ? Edit() : nullptr)
        edit->document()->setModified(false);
}

std::unique_ptr<QTextDocument> SfRichTextBoxAdv::Paginated() const
{
    std::unique_ptr<QTextDocument> copy(Document()->clone());
    copy->setDefaultFont(Document()->defaultFont());
    copy->setDocumentMargin(kPageMargin);
    copy->setPageSize(kPageSize);
    return copy;
}

// Clones and lays out the whole document on each call, so keep the result rather than asking in a
// loop.
int SfRichTextBoxAdv::PageCount() const { return std::max(1, Paginated()->pageCount()); }

QImage SfRichTextBoxAdv::RenderPage(int index, double scale) const
{
    auto copy = Paginated();
    if (index < 0 || index >= std::max(1, copy->pageCount()))
        return {};
    // Rounded up so that a fractional edge is not cut off: scale 1 gives 794 by 1123 pixels, scale
    // 2 gives 1588 by 2245.
    QImage image(QSize(int(std::ceil(kPageSize.width() * scale)), int(std::ceil(kPageSize.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    // Paper is white and text black whatever the screen's theme.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    // Pages lie below one another in the layout: page 2 starts at 2245, and the translation moves
    // that to the image's top. The clip is set after it, so it is in document coordinates and
    // keeps neighbouring pages out.
    const QRectF page(0, index * kPageSize.height(), kPageSize.width(), kPageSize.height());
    painter.translate(0, -page.top());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = page;
    context.palette.setColor(QPalette::Text, Qt::black);
    painter.setClipRect(page);
    copy->documentLayout()->draw(&painter, context);
    return image;
}

QCoro::Task<media::ImageSourcePtr> SfRichTextBoxAdv::GetPageAsImageAsync(int index)
{
    // Drawn at once on the calling thread, with no suspension; the null image for an index out of
    // range becomes an exception.
    QImage image = RenderPage(index, kPageImageScale);
    if (image.isNull())
        throw ArgumentOutOfRangeException(QStringLiteral("index"));
    co_return std::make_shared<StillImageSource>(std::move(image));
}

void SfRichTextBoxAdv::Dispose()
{
    // Clearing also changes the contents, which must not be reported as the user's edit.
    _filling = true;
    Document()->clear();
    _filling = false;
}

// An unbounded direction, as inside a scrolling parent, falls back to 480 wide or 320 high, since
// a desired size must be finite.
Size SfRichTextBoxAdv::MeasureOverride(Size available)
{
    // The editor takes the room it is given and scrolls inside it.
    return {std::isfinite(available.Width) ? available.Width : 480, std::isfinite(available.Height) ? available.Height : 320};
}

void SfRichTextBoxAdv::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    // Caret, scroll and editing keys belong to the editor, not to the page around it.
    if (controls::IsTextEditingKey(e.Key())) {
        // Handled keeps the surrounding page from acting on the key, while DeliverToPeer still
        // lets the Qt editor have it.
        e.Handled(true);
        e.DeliverToPeer(true);
    }
}

void SfRichTextBoxAdv::UpdatePeerLook()
{
    QWidget* w = Peer();
    if (!w)
        return;
    w->setFont(EffectiveFont());
    const auto& colors = theme::ColorsFor(ActualTheme() == ElementTheme::Dark ? ApplicationTheme::Dark : ApplicationTheme::Light);
    const auto n = [](const QColor& c) { return c.name(QColor::HexArgb); };
    const QString sheet = QStringLiteral("QTextEdit#RichTextEditor { background-color: %1; color: %2; border: none; padding: 6px 8px;"
                                         " selection-background-color: %3; selection-color: %4; }")
                              .arg(n(colors.Background), n(colors.Text), n(colors.Accent), n(colors.AccentText));
    // Setting a style sheet makes Qt restyle the widget, so an unchanged one is skipped.
    if (w->styleSheet() != sheet)
        w->setStyleSheet(sheet);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Text, colors.Text);
    palette.setColor(QPalette::Base, colors.Background);
    w->setPalette(palette);
}

} // namespace viewer
