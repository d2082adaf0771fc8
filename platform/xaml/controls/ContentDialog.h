#pragma once
// ContentDialog: a dialog drawn inside the window over a dimming layer. One dialog shows at a
// time; a dialog asked to show while another is open waits until that one has closed.
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Control.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace platform::xaml::controls {

class Border;
class Grid;
class TextBlock;

enum class ContentDialogResult { None = 0, Primary = 1, Secondary = 2 };

class ContentDialogButtonClickEventArgs {
public:
    bool Cancel() const { return _cancel; }
    void Cancel(bool v) { _cancel = v; }

private:
    bool _cancel = false;
};

class ContentDialogClosingEventArgs {
public:
    explicit ContentDialogClosingEventArgs(ContentDialogResult r) : _result(r) {}
    ContentDialogResult Result() const { return _result; }
    bool Cancel() const { return _cancel; }
    void Cancel(bool v) { _cancel = v; }

private:
    ContentDialogResult _result;
    bool _cancel = false;
};

class ContentDialogClosedEventArgs {
public:
    explicit ContentDialogClosedEventArgs(ContentDialogResult r) : _result(r) {}
    ContentDialogResult Result() const { return _result; }

private:
    ContentDialogResult _result;
};

class ContentDialog : public ContentControl {
public:
    ContentDialog();
    ~ContentDialog() override;

    static const DependencyProperty* TitleProperty();
    static const DependencyProperty* PrimaryButtonTextProperty();
    static const DependencyProperty* SecondaryButtonTextProperty();
    static const DependencyProperty* PrimaryButtonCommandProperty();
    static const DependencyProperty* PrimaryButtonCommandParameterProperty();
    static const DependencyProperty* SecondaryButtonCommandProperty();
    static const DependencyProperty* SecondaryButtonCommandParameterProperty();
    static const DependencyProperty* IsPrimaryButtonEnabledProperty();
    static const DependencyProperty* IsSecondaryButtonEnabledProperty();
    static const DependencyProperty* FullSizeDesiredProperty();

    // A text or a boxed element.
    QVariant Title() const;
    void Title(const QVariant& value);
    // Builds the element that shows the title (what markup calls the title template); the
    // default shows the title as large text.
    using TitleTemplateFunction = std::function<UIElementPtr(const QVariant& title)>;
    void TitleTemplate(TitleTemplateFunction factory);
    QString PrimaryButtonText() const;
    void PrimaryButtonText(const QString& value);
    QString SecondaryButtonText() const;
    void SecondaryButtonText(const QString& value);
    input::ICommandPtr PrimaryButtonCommand() const;
    void PrimaryButtonCommand(const input::ICommandPtr& command);
    QVariant PrimaryButtonCommandParameter() const;
    void PrimaryButtonCommandParameter(const QVariant& value);
    input::ICommandPtr SecondaryButtonCommand() const;
    void SecondaryButtonCommand(const input::ICommandPtr& command);
    QVariant SecondaryButtonCommandParameter() const;
    void SecondaryButtonCommandParameter(const QVariant& value);
    bool IsPrimaryButtonEnabled() const;
    void IsPrimaryButtonEnabled(bool value);
    bool IsSecondaryButtonEnabled() const;
    void IsSecondaryButtonEnabled(bool value);
    // Takes the window's full height instead of the content's.
    bool FullSizeDesired() const;
    void FullSizeDesired(bool value);

    // Shows the dialog (after any dialog already open has closed) and answers how it closed:
    // Primary or Secondary for those buttons, None for Hide, Escape or a dismissal. A dialog that
    // is already showing raises PlatformError.
    QCoro::Task<ContentDialogResult> ShowAsync();
    // Closes the dialog with the result None; does nothing when it is not open.
    void Hide();
    bool IsShown() const { return _shown; }

    Event<const InspectablePtr&, ContentDialogButtonClickEventArgs&> PrimaryButtonClick;
    Event<const InspectablePtr&, ContentDialogButtonClickEventArgs&> SecondaryButtonClick;
    Event<const InspectablePtr&, const InspectablePtr&> Opened;
    Event<const InspectablePtr&, ContentDialogClosingEventArgs&> Closing;
    Event<const InspectablePtr&, const ContentDialogClosedEventArgs&> Closed;

    // The dialog's own parts, for the code that drives it (and for tests that click them).
    std::shared_ptr<Button> PrimaryButton() const { return _primary; }
    std::shared_ptr<Button> SecondaryButton() const { return _secondary; }
    // The dialog on screen now, or null.
    static std::shared_ptr<ContentDialog> Current();
    // Dialogs waiting for the one on screen to close.
    static size_t WaitingCount();

protected:
    void OnApplyTemplate() override;
    void OnKeyDown(input::KeyRoutedEventArgs& e) override;
    void OnContentChanged(const QVariant& oldContent, const QVariant& newContent) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    void OnActualThemeChanged() override;
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;

private:
    class Layer;
    void BuildParts();
    void UpdateButtons();
    void UpdateTitle();
    void UpdateLook();
    void OnButton(bool primary);
    void CloseWith(ContentDialogResult result);
    void Open();

    std::shared_ptr<Border> _background;
    std::shared_ptr<Grid> _layoutRoot;
    std::shared_ptr<Border> _titleHost;
    std::shared_ptr<Border> _contentHost;
    std::shared_ptr<Grid> _commandSpace;
    std::shared_ptr<Button> _primary;
    std::shared_ptr<Button> _secondary;
    std::shared_ptr<Layer> _layer;
    TitleTemplateFunction _titleTemplate;
    struct Pending;
    std::shared_ptr<Pending> _pending;
    bool _shown = false;
};

} // namespace platform::xaml::controls
