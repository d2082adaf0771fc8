#include "viewer/PlayerControls.h"

#include "ui_kit/CommandButtons.h"
#include "viewer/ViewerControlBase.h"

#include "platform/xaml/Look.h"

#include <QPainter>

#include <chrono>
#include <cmath>

namespace viewer {

using namespace platform::xaml;
namespace xaml = platform::xaml;
using namespace platform::xaml::controls;
using platform::TimeSpan;
using Group = ViewerCommandsPanel::SubpanelType;

namespace {

template <typename T = AppBarButton>
std::shared_ptr<T> Command(const char* name, const char* label, Symbol symbol)
{
    return ui_kit::LabelledCommand<T>(QString::fromLatin1(name), QString::fromLatin1(label), symbol);
}

double Seconds(TimeSpan t)
{
    return std::chrono::duration<double>(t).count();
}

TimeSpan FromSeconds(double s)
{
    return std::chrono::duration_cast<TimeSpan>(std::chrono::duration<double>(std::isfinite(s) ? s : 0.0));
}

// The band the controls stand on: the command bar's own colour, for the theme of the moment.
class ChromeGrid : public Grid {
public:
    void Render(QPainter& painter) override
    {
        const QColor fill = Look(*this).Color(QStringLiteral("SystemControlBackgroundChromeMediumBrush"), QColor(230, 230, 230));
        painter.fillRect(QRectF(0, 0, ActualWidth(), ActualHeight()), fill);
    }
};

void SetShown(const UIElementPtr& element, bool visible)
{
    element->Visibility(visible ? Visibility::Visible : Visibility::Collapsed);
}

} // namespace

QString PlayerControls::FormatTime(TimeSpan time)
{
    long long total = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(time).count());
    const long long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
    auto two = [](long long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (hours > 0)
        return QString::number(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
    return QString::number(minutes) + QLatin1Char(':') + two(seconds);
}

PlayerControls::PlayerControls()
{
    InitializeComponent();
    DataContextChanged([this](const platform::InspectablePtr&, const DataContextChangedEventArgs& e) {
        Attach(platform::Unbox<ViewerControlViewModelBase>(e.NewValue()));
    });
}

PlayerControls::~PlayerControls()
{
    Detach();
}

void PlayerControls::InitializeComponent()
{
    PlayerControlsBorder = std::make_shared<ChromeGrid>();
    PlayerControlsBorder->Name(QStringLiteral("PlayerControlsBorder"));
    PlayerControlsBorder->AddRow(GridLength::Auto());
    PlayerControlsBorder->AddRow(GridLength::Auto());
    PlayerControlsBorder->VerticalAlignment(xaml::VerticalAlignment::Bottom);

    // The seek bar between the position and the length.
    PlayerSeekerBorder = std::make_shared<StackPanel>();
    PlayerSeekerBorder->Name(QStringLiteral("PlayerSeekerBorder"));
    auto seekRow = std::make_shared<Grid>();
    seekRow->AddColumn(GridLength::Auto());
    seekRow->AddColumn(GridLength::Star());
    seekRow->AddColumn(GridLength::Auto());
    seekRow->Margin(Thickness(12, 4, 12, 0));
    PositionText = std::make_shared<TextBlock>(FormatTime(TimeSpan::zero()));
    PositionText->Name(QStringLiteral("PositionText"));
    DurationText = std::make_shared<TextBlock>(FormatTime(TimeSpan::zero()));
    DurationText->Name(QStringLiteral("DurationText"));
    for (const auto& text : {PositionText, DurationText}) {
        text->VerticalAlignment(xaml::VerticalAlignment::Center);
        text->FontSize(12);
        text->MinWidth(44);
    }
    PositionText->TextAlignment(TextAlignment::Left);
    DurationText->TextAlignment(TextAlignment::Right);
    SliderControl = std::make_shared<PlayerSeeker>();
    SliderControl->Name(QStringLiteral("SliderControl"));
    SliderControl->Margin(Thickness(8, 0, 8, 0));
    SliderControl->StepFrequency(0);
    Grid::SetColumn(SliderControl, 1);
    Grid::SetColumn(DurationText, 2);
    seekRow->Children().Append(PositionText);
    seekRow->Children().Append(SliderControl);
    seekRow->Children().Append(DurationText);
    PlayerSeekerBorder->Children().Append(seekRow);
    PlayerControlsBorder->Children().Append(PlayerSeekerBorder);

    // The command bar and its three groups.
    CommandButtonsGrid = std::make_shared<ui_kit::DynamicCommandBar>();
    CommandButtonsGrid->Name(QStringLiteral("CommandButtonsGrid"));
    Grid::SetRow(CommandButtonsGrid, 1);
    CommandsPanel = std::make_shared<ViewerCommandsPanel>();
    // Clear of the bar's own "more" button at the right end.
    CommandsPanel->Margin(Thickness(0, 0, 48, 0));
    CommandButtonsGrid->Content(platform::Box(CommandsPanel));
    // The commands stand in the panel, not in the bar's rows, so the bar cannot tell them itself
    // whether it shows labels: they show them while it is open.
    auto labels = [this](const platform::InspectablePtr&, const platform::InspectablePtr&) {
        const bool open = CommandButtonsGrid->IsOpen();
        for (const auto& element : CommandsPanel->Children().ToVector())
            if (auto command = std::dynamic_pointer_cast<ICommandBarElement>(element))
                command->SetLabelShownByBar(open);
    };
    CommandButtonsGrid->Opening(labels);
    CommandButtonsGrid->Closing(labels);
    PlayerControlsBorder->Children().Append(CommandButtonsGrid);

    RepeatAllButton = Command<AppBarToggleButton>("RepeatAllButton", "Repeat all", Symbol::RepeatAll);
    PlaylistButton = Command("PlaylistButton", "Playlist", Symbol::List);
    RewindButton = Command("RewindButton", "Back 10 s", Symbol::Previous);
    PlayButton = Command("PlayButton", "Play", Symbol::Play);
    PauseButton = Command("PauseButton", "Pause", Symbol::Pause);
    ForwardButton = Command("ForwardButton", "Forward 10 s", Symbol::Next);
    SlideShowButton = Command("SlideShowButton", "Slide show", Symbol::Play);
    StopSlideShowButton = Command("StopSlideShowButton", "Stop slide show", Symbol::Stop);
    VolumeButton = Command("VolumeButton", "Volume", Symbol::Volume);
    MuteButton = Command("MuteButton", "Muted", Symbol::Mute);
    RotateContrAppBarButton = Command("RotateContrAppBarButton", "Rotate left", Symbol::Undo);
    RotateAppBarButton = Command("RotateAppBarButton", "Rotate right", Symbol::Rotate);
    ImagePrintButton = Command("ImagePrintButton", "Print", Symbol::Print);
    DeleteAppBarButton = Command("DeleteAppBarButton", "Delete", Symbol::Delete);
    for (const auto& b : {std::static_pointer_cast<UIElement>(RepeatAllButton), std::static_pointer_cast<UIElement>(PlaylistButton)})
        AddCommand(b, Group::Left);
    for (const auto& b : {RewindButton, PlayButton, PauseButton, ForwardButton, SlideShowButton, StopSlideShowButton})
        AddCommand(b, Group::Center);
    for (const auto& b : {VolumeButton, MuteButton, RotateContrAppBarButton, RotateAppBarButton, ImagePrintButton, DeleteAppBarButton})
        AddCommand(b, Group::Right);

    // The volume flyout, opened by either volume button.
    VolumePopupControl = std::make_shared<VolumePopup>();
    VolumePopupControl->Height(48);
    VolumePopupControl->Width(260);
    VolumeFlyout = std::make_shared<Flyout>();
    VolumeFlyout->Content(VolumePopupControl);
    VolumeButton->Flyout(VolumeFlyout);
    MuteButton->Flyout(VolumeFlyout);

    Content(PlayerControlsBorder);

    // What the user does goes to the view model, or to the viewer control's handlers.
    auto run = [this](auto action) {
        return [this, action](const platform::InspectablePtr&, const RoutedEventArgs&) {
            if (auto model = ViewModel())
                action(*model);
        };
    };
    RewindButton->Click(run([](ViewerControlViewModelBase& m) { m.Rewind(); }));
    ForwardButton->Click(run([](ViewerControlViewModelBase& m) { m.Forward(); }));
    PlayButton->Click(run([](ViewerControlViewModelBase& m) { m.Play(); }));
    PauseButton->Click(run([](ViewerControlViewModelBase& m) { m.Pause(); }));
    SlideShowButton->Click(run([](ViewerControlViewModelBase& m) { m.SlideShow(); }));
    StopSlideShowButton->Click(run([](ViewerControlViewModelBase& m) { m.StopSlideShow(); }));
    RotateAppBarButton->Click(run([](ViewerControlViewModelBase& m) { m.RotateImage(true); }));
    RotateContrAppBarButton->Click(run([](ViewerControlViewModelBase& m) { m.RotateImage(false); }));
    ImagePrintButton->Click(run([](ViewerControlViewModelBase& m) { m.PrintImage(); }));
    PlaylistButton->Click(run([](ViewerControlViewModelBase& m) { m.IsPlaylistVisible(!m.IsPlaylistVisible()); }));
    DeleteAppBarButton->Click(run([](ViewerControlViewModelBase& m) {
        if (const auto& command = m.DeleteCommand(); command && command->CanExecute({}))
            command->Execute({});
    }));
    RepeatAllButton->Click(run([this](ViewerControlViewModelBase& m) {
        m.IsRepeatAllChecked(RepeatAllButton->IsChecked().toBool());
    }));
    for (const auto& b : {VolumeButton, MuteButton})
        b->Click([this](const platform::InspectablePtr&, const RoutedEventArgs&) {
            if (auto host = _host.lock())
                host->VolumeButton_OnClick();
        });

    SliderControl->DragStarted([this] {
        if (auto host = _host.lock())
            host->SliderControl_OnDragStarted();
    });
    SliderControl->DragEnded([this] {
        if (auto host = _host.lock())
            host->SliderControl_OnDragEnded();
    });
    SliderControl->ValueChanged([this](const platform::InspectablePtr&, const primitives::RangeBaseValueChangedEventArgs& e) {
        SeekerValueChanged(e.NewValue());
    });
    VolumePopupControl->RegisterPropertyChangedCallback(VolumePopup::VolumeProperty(), [this](DependencyObject&, const DependencyProperty*) {
        if (_showing)
            return;
        if (auto model = ViewModel())
            model->Volume(VolumePopupControl->Volume());
    });
    VolumePopupControl->VolumeChanged([this](const primitives::RangeBaseValueChangedEventArgs&) {
        if (auto host = _host.lock())
            host->VolumeSlider_OnValueChanged();
    });
    VolumePopupControl->Mute([this] {
        if (auto host = _host.lock())
            host->MuteBtn_Tapped();
    });
    Show(QString());
}

void PlayerControls::Connect(const std::shared_ptr<ViewerControlBase>& host)
{
    _host = host;
}

void PlayerControls::AddCommand(const UIElementPtr& command, Group group)
{
    ViewerCommandsPanel::SetSubpanel(command, group);
    if (auto element = std::dynamic_pointer_cast<ICommandBarElement>(command))
        element->SetLabelShownByBar(CommandButtonsGrid->IsOpen());
    CommandsPanel->Children().Append(command);
}

void PlayerControls::Attach(const std::shared_ptr<ViewerControlViewModelBase>& model)
{
    if (model == _model.lock())
        return;
    Detach();
    _model = model;
    if (model) {
        _modelToken = model->PropertyChanged([this](ui_kit::INotifyPropertyChanged*, const ui_kit::PropertyChangedEventArgs& e) {
            Show(e.PropertyName());
        });
    }
    Show(QString());
}

void PlayerControls::Detach()
{
    if (auto model = _model.lock(); model && _modelToken.value)
        model->PropertyChanged(_modelToken);
    _modelToken = {};
    _model.reset();
}

void PlayerControls::Show(const QString& name)
{
    const auto model = ViewModel();
    auto is = [&name](const char* property) { return name.isEmpty() || name == QLatin1String(property); };
    _showing = true;
    if (!model) {
        for (const auto& element : CommandsPanel->Children().ToVector())
            SetShown(element, false);
        _showing = false;
        return;
    }
    const bool player = model->IsPlayerViewer();
    if (is("NaturalDuration")) {
        SliderControl->Maximum(Seconds(model->NaturalDuration()));
        DurationText->Text(FormatTime(model->NaturalDuration()));
    }
    if (is("SeekerPosition") || is("NaturalDuration")) {
        SliderControl->Value(Seconds(model->SeekerPosition()));
        PositionText->Text(FormatTime(model->SeekerPosition()));
    }
    if (is("Volume"))
        VolumePopupControl->Volume(model->Volume());
    if (is("IsMuted"))
        VolumePopupControl->IsMuted(model->IsMuted());
    // The kind flags, the transport and the panel's flags all change what is shown.
    SetShown(PlayerSeekerBorder, player);
    SetShown(RewindButton, player);
    SetShown(ForwardButton, player);
    SetShown(PlayButton, model->IsPlayVisible());
    SetShown(PauseButton, model->IsPauseVisible());
    SetShown(VolumeButton, model->IsVolumeVisible());
    SetShown(MuteButton, model->IsMutedVisible());
    SetShown(RepeatAllButton, player);
    SetShown(PlaylistButton, player);
    SetShown(SlideShowButton, model->CanSlideShow());
    SetShown(StopSlideShowButton, model->IsSlideShow());
    SetShown(RotateAppBarButton, model->CanRotate());
    SetShown(RotateContrAppBarButton, model->CanRotate());
    SetShown(ImagePrintButton, model->IsImages() && !model->IsSlideShow());
    SetShown(DeleteAppBarButton, model->CanDelete() && model->DeleteCommand() != nullptr);
    if (is("IsRepeatAllChecked") || name.isEmpty())
        RepeatAllButton->IsChecked(model->IsRepeatAllChecked());
    _showing = false;
}

void PlayerControls::SeekerValueChanged(double seconds)
{
    if (_showing)
        return;
    const auto model = ViewModel();
    if (!model)
        return;
    const TimeSpan position = FromSeconds(seconds);
    PositionText->Text(FormatTime(position));
    model->SeekerPosition(position);
}

} // namespace viewer
