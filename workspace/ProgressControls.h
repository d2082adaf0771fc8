#pragma once
// The progress pieces of the workspace pages.
//
// OperationProgressControl: the modal pop-up that covers the whole window while a long operation
// runs. The page creates one with its view model as data context and opens and closes it by the
// view model's IsLongOperationActive; the control never closes itself, not even from its cancel
// button. It shows the view model's LongOperationProgressText (status line),
// LongOperationTextProgress (percentage), LongOperationProgress with IsLongOperationDeterminate
// (the bar) and a Cancel button bound to CancelOperationCommand, which takes the focus when the
// pop-up opens. While open it follows the window's size and takes every key, so no shortcut of
// the page behind acts during an operation; Escape runs CancelOperationCommand (the pop-up holds
// the focus, so it is the only place an Escape-cancel can be heard).
//
// SimpleProgressBar: a flat bar filling CompressionValue percent of its own width; the width is
// computed when the control is made and when its size changes, at no other time (a value never
// set draws nothing).
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/Popup.h"
#include "platform/xaml/controls/RangeControls.h"
#include "platform/xaml/controls/ScrollViewer.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/media/Brush.h"

namespace workspace {

class OperationProgressControl : public platform::xaml::controls::UserControl {
public:
    OperationProgressControl();
    ~OperationProgressControl() override;

    bool IsOpen() const;
    void IsOpen(bool value);
    std::shared_ptr<platform::xaml::controls::primitives::Popup> PopupPart() const { return _popup; }

    std::shared_ptr<platform::xaml::controls::Grid> LayoutRoot;
    std::shared_ptr<platform::xaml::controls::Border> BackgroundElement;
    std::shared_ptr<platform::xaml::controls::Grid> DialogSpace;
    std::shared_ptr<platform::xaml::controls::ScrollViewer> ContentScrollViewer;
    std::shared_ptr<platform::xaml::controls::TextBlock> LongOperationWarning;
    std::shared_ptr<platform::xaml::controls::Grid> LongOperationProgress;
    std::shared_ptr<platform::xaml::controls::ProgressBar> ProgressIndicator;
    std::shared_ptr<platform::xaml::controls::Grid> CommandSpace;
    std::shared_ptr<platform::xaml::controls::Button> cancelButton;
    std::shared_ptr<platform::xaml::controls::TextBlock> LongOperationType;
    std::shared_ptr<platform::xaml::controls::TextBlock> LongOperationTextProgress;

protected:
    void OnKeyDown(platform::xaml::input::KeyRoutedEventArgs& e) override;

private:
    void InitializeComponent();
    void OnLoaded();
    void OnUnloaded();
    void Current_SizeChanged();

    std::shared_ptr<platform::xaml::controls::primitives::Popup> _popup;
    bool _contentLoaded = false;
    platform::EventToken _sizeToken{};
    std::weak_ptr<platform::xaml::Window> _sizeWindow;
    bool _modal = false;
};

class SimpleProgressBar : public platform::xaml::controls::UserControl {
public:
    SimpleProgressBar();

    static const platform::xaml::DependencyProperty* CompressionValueProperty();
    static const platform::xaml::DependencyProperty* ProgressColorProperty();
    double CompressionValue() const;
    void CompressionValue(double value);
    std::shared_ptr<platform::xaml::media::SolidColorBrush> ProgressColor() const;
    void ProgressColor(const std::shared_ptr<platform::xaml::media::SolidColorBrush>& brush);

    std::shared_ptr<platform::xaml::controls::Grid> SimpleProgressBarName;
    std::shared_ptr<platform::xaml::shapes::Rectangle> ProgressRectangle;

private:
    void SizeBar();
};

} // namespace workspace
