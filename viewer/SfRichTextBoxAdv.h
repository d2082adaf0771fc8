#pragma once
// The document view's rich text editor: a Qt text edit as the control's widget peer, loading and
// saving plain text, RTF and DOCX files (viewer/DocumentFormats.h). A load reads and parses the
// file on the thread pool and fills the editor on the UI thread; it stops at a cancelled token.
// A save writes the file's own format aside and renames it into place. For printing the control
// lays a copy of the document out on pages of kPageSize and renders each page as a picture.
// UI thread only.
#include "platform/foundation/Event.h"
#include "platform/storage/StorageFile.h"
#include "platform/threading/CancellationToken.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/input/ICommand.h"
#include "platform/xaml/media/Imaging.h"
#include "viewer/DocumentFormats.h"
#include "viewer/StillImageSource.h"

#include <QImage>
#include <QSizeF>
#include <memory>
#include <qcoro/qcorotask.h>

class QTextDocument;
class QTextEdit;

namespace viewer {

class SfRichTextBoxAdv : public platform::xaml::controls::Control {
public:
    SfRichTextBoxAdv();
    ~SfRichTextBoxAdv() override;

    // A page as the editor lays the document out for printing: A4 at 96 units per inch, with
    // kPageMargin on every side.
    static constexpr QSizeF kPageSize{793.7, 1122.5};
    static constexpr double kPageMargin = 72;

    // Loads the file into the editor (format by its extension). Fails with DocumentFormatError
    // when the file cannot be read; stops with OperationCanceledException when `token` is
    // cancelled, leaving the editor as it was.
    // (Both arguments are copied before the first suspension.)
    QCoro::Task<void> LoadAsync(const platform::storage::StorageFilePtr& file, const platform::threading::CancellationToken& token);
    // Writes the content into `file` in the format its extension names.
    QCoro::Task<void> SaveAsync(platform::storage::StorageFilePtr file);

    bool IsReadOnly() const;
    void IsReadOnly(bool value);

    // Raised when the user changes the content (not by a load).
    platform::Event<> ContentChanged;

    std::shared_ptr<platform::xaml::input::ICommand> CutCommand() const { return _cut; }
    std::shared_ptr<platform::xaml::input::ICommand> CopyCommand() const { return _copy; }
    std::shared_ptr<platform::xaml::input::ICommand> PasteCommand() const { return _paste; }

    // Pages of the document laid out at kPageSize.
    int PageCount() const;
    // The page's picture at `scale` device pixels per unit; a null image beyond the last page.
    QImage RenderPage(int index, double scale = 1.0) const;
    // The page as an image source for an Image element, at kPageImageScale pixels per unit.
    QCoro::Task<platform::xaml::media::ImageSourcePtr> GetPageAsImageAsync(int index);
    static constexpr double kPageImageScale = 2.0;

    // Lets go of the document (the control stays usable empty).
    void Dispose();

    // The editor's document (for tests and the printing of the page it shows).
    QTextDocument* Document() const;
    // The format of the last loaded file.
    documents::DocumentFormat LoadedFormat() const { return _loaded.format; }

protected:
    platform::xaml::Size MeasureOverride(platform::xaml::Size available) override;
    void OnKeyDown(platform::xaml::input::KeyRoutedEventArgs& e) override;
    void UpdatePeerLook() override;

private:
    QTextEdit* Edit() const;
    // A copy of the document laid out on pages.
    std::unique_ptr<QTextDocument> Paginated() const;

    documents::DocumentContent _loaded; // format, encoding and line ending of the loaded file
    bool _filling = false;
    std::shared_ptr<platform::xaml::input::ICommand> _cut, _copy, _paste;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

using SfRichTextBoxAdvPtr = std::shared_ptr<SfRichTextBoxAdv>;

} // namespace viewer
