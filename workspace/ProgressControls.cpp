/*
 * Builds two controls in code: a dialog with a dimmed layer that covers the window, and a bar
 * drawn as a rectangle. The dialog's constructor makes its elements with one-way bindings and a
 * closed pop-up; opening puts the control into that pop-up, and loading then picks the brushes,
 * subscribes to the window's size changes and adds a modal layer. Unloading takes the subscription
 * and the layer back, using the window, token and flag kept at loading. The bar turns a percentage
 * into a rectangle width whenever its sizing method runs.
 */
#include "workspace/ProgressControls.h"

#include "platform/resources/ResourceLoader.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/ItemsLook.h"
#include "platform/xaml/data/Binding.h"
#include "ui_kit/Converters.h"

namespace workspace {

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::Box;
using platform::InspectablePtr;
using platform::Unbox;

namespace {

// No source is set, so the path is resolved against the data context of the bound element. One-way
// means nothing is written back to the view model.
std::shared_ptr<data::Binding> Bind(const QString& path)
{
    auto b = std::make_shared<data::Binding>();
    b->Path(path);
    b->Mode(data::BindingMode::OneWay);
    return b;
}

QString Text(const QString& key, const QString& fallback)
{
    const QString text = platform::resources::ResourceLoader::GetForCurrentView()->GetString(key);
    return text.isEmpty() ? fallback : text;
}

media::BrushPtr ThemeBrush(const FrameworkElement& element, const QString& key, const QColor& fallback)
{
    const QColor c = look::Resource(element, key, fallback);
    // Color takes alpha first while QColor's constructor takes it last: the dark fallback
    // QColor(0, 0, 0, 0x99) becomes Color{153, 0, 0, 0}. In another order the alpha would end up
    // in a colour channel.
    return std::make_shared<media::SolidColorBrush>(
        platform::ui::Color{uint8_t(c.alpha()), uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())});
}

} // namespace

// ---- OperationProgressControl ----

OperationProgressControl::OperationProgressControl()
{
    InitializeComponent();
    _popup = std::make_shared<primitives::Popup>();
    _popup->IsLightDismissEnabled(false);
    _popup->IsOpen(false);
    // Window-dependent set-up waits for Loaded, which follows once the open pop-up holds the
    // control. It could not run in this constructor: OnLoaded uses SharedFromThis, which needs a
    // shared pointer that already owns the control.
    Loaded([this](const InspectablePtr&, const RoutedEventArgs&) { OnLoaded(); });
    Unloaded([this](const InspectablePtr&, const RoutedEventArgs&) { OnUnloaded(); });
}

OperationProgressControl::~OperationProgressControl() { OnUnloaded(); }

void OperationProgressControl::InitializeComponent()
{
    if (_contentLoaded)
        return;
    _contentLoaded = true;

    // A dimmed layer over the window with the dialog area in its middle.
    LayoutRoot = std::make_shared<Grid>();
    LayoutRoot->Name(QStringLiteral("LayoutRoot"));

    DialogSpace = std::make_shared<Grid>();
    DialogSpace->Name(QStringLiteral("DialogSpace"));
    DialogSpace->MaxWidth(520);
    DialogSpace->MinWidth(320);
    DialogSpace->Margin(Thickness(24));
    DialogSpace->HorizontalAlignment(HorizontalAlignment::Stretch);
    DialogSpace->VerticalAlignment(VerticalAlignment::Center);
    // The star row gives way in a short window: the content in it scrolls, while the auto row
    // below keeps the Cancel button at its full height.
    DialogSpace->AddRow(GridLength::Star());
    DialogSpace->AddRow(GridLength::Auto());

    BackgroundElement = std::make_shared<Border>();
    BackgroundElement->Name(QStringLiteral("BackgroundElement"));
    BackgroundElement->CornerRadius(8);
    BackgroundElement->BorderThickness(Thickness(1));
    Grid::SetRowSpan(BackgroundElement, 2);
    DialogSpace->Children().Append(BackgroundElement);

    ContentScrollViewer = std::make_shared<ScrollViewer>();
    ContentScrollViewer->Name(QStringLiteral("ContentScrollViewer"));
    ContentScrollViewer->VerticalScrollBarVisibility(ScrollBarVisibility::Auto);
    ContentScrollViewer->HorizontalScrollBarVisibility(ScrollBarVisibility::Disabled);
    auto content = std::make_shared<StackPanel>();
    content->Margin(Thickness(24, 20, 24, 8));
    content->Spacing(12);

    LongOperationType = std::make_shared<TextBlock>();
    LongOperationType->Name(QStringLiteral("LongOperationType"));
    LongOperationType->FontSize(20);
    LongOperationType->TextWrapping(TextWrapping::Wrap);
    LongOperationType->SetBinding(TextBlock::TextProperty(), Bind(QStringLiteral("LongOperationProgressText")));
    content->Children().Append(LongOperationType);

    LongOperationProgress = std::make_shared<Grid>();
    LongOperationProgress->Name(QStringLiteral("LongOperationProgress"));
    LongOperationProgress->AddColumn(GridLength::Star());
    LongOperationProgress->AddColumn(GridLength::Auto());
    ProgressIndicator = std::make_shared<ProgressBar>();
    ProgressIndicator->Maximum(100);
    ProgressIndicator->VerticalAlignment(VerticalAlignment::Center);
    ProgressIndicator->SetBinding(primitives::RangeBase::ValueProperty(), Bind(QStringLiteral("LongOperationProgress")));
    // The view model tells whether progress is known, while the bar asks whether it is unknown, so
    // the converter swaps the values: IsLongOperationDeterminate true gives IsIndeterminate false,
    // and false gives true.
    auto indeterminate = Bind(QStringLiteral("IsLongOperationDeterminate"));
    auto inverse = std::make_shared<ui_kit::BoolConverter>();
    inverse->TrueValue(false);
    inverse->FalseValue(true);
    indeterminate->Converter(inverse);
    ProgressIndicator->SetBinding(ProgressBar::IsIndeterminateProperty(), indeterminate);
    LongOperationProgress->Children().Append(ProgressIndicator);
    LongOperationTextProgress = std::make_shared<TextBlock>();
    LongOperationTextProgress->Name(QStringLiteral("LongOperationTextProgress"));
    LongOperationTextProgress->Margin(Thickness(12, 0, 0, 0));
    LongOperationTextProgress->MinWidth(44);
    LongOperationTextProgress->TextAlignment(TextAlignment::Right);
    LongOperationTextProgress->VerticalAlignment(VerticalAlignment::Center);
    LongOperationTextProgress->SetBinding(TextBlock::TextProperty(), Bind(QStringLiteral("LongOperationTextProgress")));
    Grid::SetColumn(LongOperationTextProgress, 1);
    LongOperationProgress->Children().Append(LongOperationTextProgress);
    content->Children().Append(LongOperationProgress);

    LongOperationWarning = std::make_shared<TextBlock>();
    LongOperationWarning->Name(QStringLiteral("LongOperationWarning"));
    LongOperationWarning->TextWrapping(TextWrapping::Wrap);
    LongOperationWarning->Opacity(0.75);
    LongOperationWarning->Text(Text(QStringLiteral("LongOperationWarning"),
                                    QStringLiteral("Keep the application open until the operation ends.")));
    content->Children().Append(LongOperationWarning);

    ContentScrollViewer->Content(content);
    DialogSpace->Children().Append(ContentScrollViewer);

    CommandSpace = std::make_shared<Grid>();
    CommandSpace->Name(QStringLiteral("CommandSpace"));
    CommandSpace->Margin(Thickness(24, 8, 24, 20));
    Grid::SetRow(CommandSpace, 1);
    cancelButton = std::make_shared<Button>();
    cancelButton->Name(QStringLiteral("cancelButton"));
    cancelButton->Content(Text(QStringLiteral("MsgBtnCancel"), QStringLiteral("Cancel")));
    cancelButton->MinWidth(120);
    cancelButton->HorizontalAlignment(HorizontalAlignment::Right);
    cancelButton->SetBinding(Button::CommandProperty(), Bind(QStringLiteral("CancelOperationCommand")));
    CommandSpace->Children().Append(cancelButton);
    DialogSpace->Children().Append(CommandSpace);

    LayoutRoot->Children().Append(DialogSpace);
    Content(LayoutRoot);
}

bool OperationProgressControl::IsOpen() const { return _popup->IsOpen(); }

// Opening needs the control to be owned by a shared pointer, since SharedFromThis passes a share
// of it to the pop-up. The child is set before the pop-up opens and dropped after it closes;
// opening twice keeps the same child.
void OperationProgressControl::IsOpen(bool value)
{
    // The pop-up holds the control only while open, so the two never keep each other alive.
    if (value && !_popup->Child())
        _popup->Child(std::static_pointer_cast<UIElement>(SharedFromThis()));
    _popup->IsOpen(value);
    if (!value)
        _popup->Child(nullptr);
}

// May run more than once, so its steps bear repetition: brushes and size are simply set again,
// while _sizeToken and _modal keep a second Loaded from subscribing or pushing the layer twice.
void OperationProgressControl::OnLoaded()
{
    auto window = Window::Current();
    // The colours of the theme the pop-up is shown in.
    LayoutRoot->Background(ThemeBrush(*this, QStringLiteral("SystemControlPageBackgroundMediumAltMediumBrush"),
                                      ActualTheme() == ElementTheme::Dark ? QColor(0, 0, 0, 0x99) : QColor(255, 255, 255, 0x99)));
    BackgroundElement->Background(ThemeBrush(*this, QStringLiteral("ContentDialogBackground"), look::ThemeColors(*this).Surface));
    BackgroundElement->BorderBrush(ThemeBrush(*this, QStringLiteral("SystemControlForegroundBaseLowBrush"),
                                              look::ThemeColors(*this).ControlFillPressed));
    if (!_sizeToken.value) {
        // The handler is kept by the window, which can outlive this control. It therefore holds a
        // weak pointer and does nothing once the control has gone; a strong one would let the
        // window keep the control alive.
        std::weak_ptr<DependencyObject> weak = weak_from_this();
        _sizeToken = window->SizeChanged([this, weak](const InspectablePtr&, const WindowSizeChangedEventArgs&) {
            if (weak.lock())
                Current_SizeChanged();
        });
        // Remembered so that OnUnloaded unsubscribes from this very window, whatever
        // Window::Current() returns by then.
        _sizeWindow = window;
    }
    Current_SizeChanged();
    // Keys and focus stay in the pop-up while it is up.
    if (!_modal) {
        window->PushModalLayer(std::static_pointer_cast<UIElement>(SharedFromThis()));
        _modal = true;
    }
    cancelButton->Focus(FocusState::Programmatic);
}

// Undoes OnLoaded. Token, flag and window pointer are cleared on the way, so a repeated call finds
// nothing left to undo; if the window has already gone, only these fields are reset.
void OperationProgressControl::OnUnloaded()
{
    auto window = _sizeWindow.lock();
    if (window && _sizeToken.value)
        window->SizeChanged(_sizeToken);
    _sizeToken = {};
    if (_modal) {
        _modal = false;
        if (window)
            window->PopModalLayer(std::static_pointer_cast<UIElement>(SharedFromThis()));
    }
    _sizeWindow.reset();
}

// A pop-up does not stretch its child to the window, so the control takes the window's width and
// height itself. Without this the dimmed layer would not cover the page.
void OperationProgressControl::Current_SizeChanged()
{
    const auto bounds = Window::Current()->Bounds();
    Width(bounds.Width);
    Height(bounds.Height);
}

void OperationProgressControl::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    // Nothing reaches the page behind; Escape cancels the running operation.
    if (e.Key() == platform::system::VirtualKey::Escape && !e.Handled()) {
        // The command comes from the button, so a click and Escape share one binding. When it is
        // null or refuses to execute, Escape has no effect but is still swallowed below.
        if (auto command = cancelButton->Command(); command && command->CanExecute({}))
            command->Execute({});
    }
    e.Handled(true);
}

// ---- SimpleProgressBar ----

namespace {

const DP<double, SimpleProgressBar> kCompressionValue{"CompressionValue", "SimpleProgressBar", 0.0};
// The function-local static registers the property once, at the first call. The callback recolours
// the rectangle at each change of the value, and its null test covers a bar whose rectangle is not
// made yet.
const DependencyProperty* ProgressColorDp()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("ProgressColor"), QMetaType::fromType<QVariant>(), QStringLiteral("SimpleProgressBar"),
        PropertyMetadata(QVariant(), [](DependencyObject& d, const DependencyPropertyChangedEventArgs& e) {
            auto& bar = static_cast<SimpleProgressBar&>(d);
            if (bar.ProgressRectangle)
                bar.ProgressRectangle->Fill(Unbox<media::SolidColorBrush>(e.NewValue));
        }));
    return p;
}

} // namespace

SimpleProgressBar::SimpleProgressBar()
{
    SimpleProgressBarName = std::make_shared<Grid>();
    SimpleProgressBarName->Name(QStringLiteral("SimpleProgressBarName"));
    ProgressRectangle = std::make_shared<shapes::Rectangle>();
    ProgressRectangle->Name(QStringLiteral("ProgressRectangle"));
    ProgressRectangle->HorizontalAlignment(HorizontalAlignment::Left);
    ProgressRectangle->VerticalAlignment(VerticalAlignment::Stretch);
    SimpleProgressBarName->Children().Append(ProgressRectangle);
    Content(SimpleProgressBarName);
    SizeChanged([this](const InspectablePtr&, const SizeChangedEventArgs&) { SizeBar(); });
    // Before layout the actual width is 0, so this gives the rectangle an explicit width of 0; the
    // SizeChanged handler brings the real one later.
    SizeBar();
}

const DependencyProperty* SimpleProgressBar::CompressionValueProperty() { return kCompressionValue; }
const DependencyProperty* SimpleProgressBar::ProgressColorProperty() { return ProgressColorDp(); }
double SimpleProgressBar::CompressionValue() const { return kCompressionValue.Get(*this); }
void SimpleProgressBar::CompressionValue(double value) { kCompressionValue.Set(*this, value); }
std::shared_ptr<media::SolidColorBrush> SimpleProgressBar::ProgressColor() const
{
    return Unbox<media::SolidColorBrush>(GetValue(ProgressColorProperty()));
}
void SimpleProgressBar::ProgressColor(const std::shared_ptr<media::SolidColorBrush>& brush)
{
    // A null brush is stored as the same empty QVariant as the property's default, so passing null
    // removes a colour set before.
    SetValue(ProgressColorProperty(), brush ? Box(brush) : QVariant());
}

void SimpleProgressBar::SizeBar()
{
    const double value = CompressionValue();
    // A bar 200 wide gets a rectangle of 50 at value 25, of 200 at 150 and of 0 at -10. NaN and
    // both infinities count as 0; the test is needed because std::clamp would pass NaN through to
    // the width.
    const double w = ActualWidth() * (std::isfinite(value) ? std::clamp(value, 0.0, 100.0) : 0.0) / 100.0;
    ProgressRectangle->Width(w);
}

} // namespace workspace
