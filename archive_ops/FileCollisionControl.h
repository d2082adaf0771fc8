#pragma once
// The question asked when an extracted file would be written over an existing one: rename,
// overwrite, skip or cancel, and whether the answer holds for the rest of the operation.
#include "archive_ops/ProblemSolution.h"

#include "platform/threading/TaskCompletionSource.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/TextBlock.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ui_kit {
class CustomContentDialog;
}

namespace archive_ops {

class FileCollisionControl : public platform::xaml::controls::UserControl {
public:
    struct FileCollisionSolution {
        ProblemSolution Solution = ProblemSolution::Cancel;
        // The "apply to all" box was ticked when the answer was given (false while it is hidden).
        bool ApplyToAll = false;
        friend bool operator==(const FileCollisionSolution&, const FileCollisionSolution&) = default;
    };

    FileCollisionControl();
    ~FileCollisionControl() override;

    // Shows the question in a dialog and answers once the user chose; UI thread only. `fileName`
    // is the existing file shown in the question; with `multipleFiles` the answer may apply to all
    // and Skip is offered; without `canOverwrite` Overwrite is not offered. Closing the dialog
    // without a choice answers Cancel.
    QCoro::Task<FileCollisionSolution> ShowAsync(QString fileName, bool multipleFiles, bool canOverwrite);

    // The named parts (for the dialog's keyboard handling and for tests).
    std::shared_ptr<platform::xaml::controls::TextBlock> Description() const { return _description; }
    std::shared_ptr<platform::xaml::controls::CheckBox> ApplyToAllFilesCheckBox() const { return _applyToAll; }
    std::shared_ptr<platform::xaml::controls::Button> AutoRenameButton() const { return _autoRename; }
    std::shared_ptr<platform::xaml::controls::Button> OverwriteButton() const { return _overwrite; }
    std::shared_ptr<platform::xaml::controls::Button> SkipButton() const { return _skip; }
    std::shared_ptr<platform::xaml::controls::Button> CancelButton() const { return _cancel; }
    // The dialog that shows the control while ShowAsync runs.
    std::shared_ptr<ui_kit::CustomContentDialog> Dialog() const { return _dialog; }

    // The dialog's title (what the layout calls its title template).
    static platform::xaml::UIElementPtr DialogTitleTemplate(const QVariant& title);

protected:
    void OnKeyDown(platform::xaml::input::KeyRoutedEventArgs& e) override;

private:
    void OnLoaded();
    void OnUnloaded();
    void DecisionButtonClick(ProblemSolution solution);
    void SetResult(ProblemSolution solution);

    std::optional<platform::threading::TaskCompletionSource<FileCollisionSolution>> _completionSource;
    std::optional<FileCollisionSolution> _result;
    bool _multipleFiles = false;
    bool _canOverwrite = false;
    QString _fileName;

    std::shared_ptr<platform::xaml::controls::TextBlock> _description;
    std::shared_ptr<platform::xaml::controls::CheckBox> _applyToAll;
    std::shared_ptr<platform::xaml::controls::Button> _autoRename;
    std::shared_ptr<platform::xaml::controls::Button> _overwrite;
    std::shared_ptr<platform::xaml::controls::Button> _skip;
    std::shared_ptr<platform::xaml::controls::Button> _cancel;
    std::shared_ptr<ui_kit::CustomContentDialog> _dialog;
};

} // namespace archive_ops
