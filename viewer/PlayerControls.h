#pragma once
// The viewer's player controls and command bar, made to sit in the viewer control: the seek bar
// with the position and the length beside it, and the command bar whose commands the viewer
// command panel lays out in three groups (playlist and repeat-all on the left; rewind, play,
// pause, forward and the slide show in the centre; volume, rotation, printing and deleting on the
// right). Everything shown follows the view model of the control's DataContext (a
// ViewerControlViewModelBase); the buttons run its commands; the seek bar, the volume buttons and
// the volume flyout report to the viewer control's handlers (ViewerControlBase), so dragging the
// seek bar seeks once the drag ends and moving it otherwise seeks at once.
#include "platform/xaml/controls/CommandBar.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/Flyout.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "ui_kit/DynamicCommandBar.h"
#include "viewer/PlayerSeeker.h"
#include "viewer/ViewerCommandsPanel.h"
#include "viewer/ViewerControlViewModelBase.h"
#include "viewer/VolumePopup.h"

#include <memory>
#include <vector>

namespace viewer {

class ViewerControlBase;

class PlayerControls : public platform::xaml::controls::UserControl {
public:
    PlayerControls();
    ~PlayerControls() override;

    // The viewer control whose handlers take the seek bar's drags, the volume buttons' clicks and
    // the volume flyout's reports. Held weakly.
    void Connect(const std::shared_ptr<ViewerControlBase>& host);
    // Puts one of the host's own commands (full screen, tracks, subtitles) into the bar's `group`.
    void AddCommand(const platform::xaml::UIElementPtr& command, ViewerCommandsPanel::SubpanelType group);

    // "1:02:03" from an hour on, else "2:03".
    static QString FormatTime(platform::TimeSpan time);

    // The parts, by their names.
    std::shared_ptr<platform::xaml::controls::Grid> PlayerControlsBorder;
    std::shared_ptr<platform::xaml::controls::StackPanel> PlayerSeekerBorder;
    std::shared_ptr<platform::xaml::controls::TextBlock> PositionText;
    std::shared_ptr<PlayerSeeker> SliderControl;
    std::shared_ptr<platform::xaml::controls::TextBlock> DurationText;
    std::shared_ptr<ui_kit::DynamicCommandBar> CommandButtonsGrid;
    std::shared_ptr<ViewerCommandsPanel> CommandsPanel;
    std::shared_ptr<platform::xaml::controls::AppBarToggleButton> RepeatAllButton;
    std::shared_ptr<platform::xaml::controls::AppBarButton> PlaylistButton;
    std::shared_ptr<platform::xaml::controls::AppBarButton> RewindButton;
    std::shared_ptr<platform::xaml::controls::AppBarButton> PlayButton;
    std::shared_ptr<platform::xaml::controls::AppBarButton> PauseButton;
    std::shared_ptr<platform::xaml::controls::AppBarButton> ForwardButton;
    std::shared_ptr<platform::xaml::controls::AppBarButton> SlideShowButton;
    std::shared_ptr<platform::xaml::controls::AppBarButton> StopSlideShowButton;
    std::shared_ptr<platform::xaml::controls::AppBarButton> VolumeButton;
    std::shared_ptr<platform::xaml::controls::AppBarButton> MuteButton;
    std::shared_ptr<platform::xaml::controls::AppBarButton> RotateContrAppBarButton;
    std::shared_ptr<platform::xaml::controls::AppBarButton> RotateAppBarButton;
    std::shared_ptr<platform::xaml::controls::AppBarButton> ImagePrintButton;
    std::shared_ptr<platform::xaml::controls::AppBarButton> DeleteAppBarButton;
    std::shared_ptr<platform::xaml::controls::Flyout> VolumeFlyout;
    std::shared_ptr<VolumePopup> VolumePopupControl;

    // The view model shown (none while the DataContext holds none).
    std::shared_ptr<ViewerControlViewModelBase> ViewModel() const { return _model.lock(); }

private:
    void InitializeComponent();
    void Attach(const std::shared_ptr<ViewerControlViewModelBase>& model);
    void Detach();
    // Shows the view model's property `name` (every one when empty).
    void Show(const QString& name);
    // The seek bar moved: by the user (the view model's seeker follows) or by Show (nothing).
    void SeekerValueChanged(double seconds);

    std::weak_ptr<ViewerControlBase> _host;
    std::weak_ptr<ViewerControlViewModelBase> _model;
    platform::EventToken _modelToken;
    // Set while the parts are given the view model's values, so they are not read back.
    bool _showing = false;
};

} // namespace viewer
