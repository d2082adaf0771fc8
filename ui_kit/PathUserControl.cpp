/*
 * Turns the item list into a row of buttons and trims that row to the control's width. A property
 * change, a load or a size change ends in Update, which empties the panel, lets the ButtonsManager
 * generate, measure and trim new buttons, and appends what is left. Widths are measured without a
 * limit first, so the trimming steps work on natural sizes. The manager reads its inputs back from
 * the control and keeps the sizes that MeasureOverride reports. Nothing is built until Loaded has
 * set _loaded.
 */
#include "ui_kit/PathUserControl.h"

#include "platform/xaml/controls/Image.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/media/Imaging.h"

#include <algorithm>
#include <limits>

namespace ui_kit::controls {

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::InspectablePtr;

namespace {

constexpr double Unbounded = std::numeric_limits<double>::max();

// Every property change rebuilds the row of the control it belongs to.
template <typename T>
const DependencyProperty* RegisterRebuilding(const char* name)
{
    return DependencyProperty::Register<T>(QString::fromLatin1(name), QStringLiteral("PathUserControl"), T{},
                                           [](DependencyObject& d, const T&, const T&) {
                                               // An object of another type is ignored. Rebuild
                                               // returns at once while the control is not loaded,
                                               // so properties may be set in any order before that.
                                               if (auto* c = dynamic_cast<PathUserControl*>(&d))
                                                   c->Rebuild();
                                           });
}

} // namespace

// ---- Properties ----

const DependencyProperty* PathUserControl::ItemSourceProperty()
{
    // The function-local static registers the property once, on first use, and hands out the same
    // pointer afterwards. The other three properties do the same.
    static const auto* p = RegisterRebuilding<QVariantList>("ItemSource");
    return p;
}

const DependencyProperty* PathUserControl::ItemTemplateProperty()
{
    static const auto* p = RegisterRebuilding<DataTemplatePtr>("ItemTemplate");
    return p;
}

const DependencyProperty* PathUserControl::ButtonStyleProperty()
{
    static const auto* p = RegisterRebuilding<std::shared_ptr<platform::xaml::Style>>("ButtonStyle");
    return p;
}

const DependencyProperty* PathUserControl::TextBoxStyleProperty()
{
    static const auto* p = RegisterRebuilding<std::shared_ptr<platform::xaml::Style>>("TextBoxStyle");
    return p;
}

std::vector<PathUserControl::PathItemPtr> PathUserControl::ItemSource() const
{
    std::vector<PathItemPtr> items;
    // An entry that does not unbox to a PathItem is skipped, so the result can be shorter than the
    // stored list.
    for (const QVariant& v : GetValue(ItemSourceProperty()).toList())
        if (auto item = platform::Unbox<PathItem>(v))
            items.push_back(std::move(item));
    return items;
}

// Stores a new list as the property value. PathItem's own setters only assign fields, so a later
// change to an item shows up only when the row is next rebuilt.
void PathUserControl::ItemSource(const std::vector<PathItemPtr>& items)
{
    QVariantList list;
    for (const auto& item : items)
        list.push_back(platform::Box(item));
    SetValue(ItemSourceProperty(), list);
}

DataTemplatePtr PathUserControl::ItemTemplate() const { return platform::Unbox<DataTemplate>(GetValue(ItemTemplateProperty())); }
void PathUserControl::ItemTemplate(const DataTemplatePtr& value) { SetValue(ItemTemplateProperty(), platform::Box(value)); }
std::shared_ptr<platform::xaml::Style> PathUserControl::ButtonStyle() const { return platform::Unbox<platform::xaml::Style>(GetValue(ButtonStyleProperty())); }
void PathUserControl::ButtonStyle(const std::shared_ptr<platform::xaml::Style>& value) { SetValue(ButtonStyleProperty(), platform::Box(value)); }
std::shared_ptr<platform::xaml::Style> PathUserControl::TextBoxStyle() const { return platform::Unbox<platform::xaml::Style>(GetValue(TextBoxStyleProperty())); }
void PathUserControl::TextBoxStyle(const std::shared_ptr<platform::xaml::Style>& value) { SetValue(TextBoxStyleProperty(), platform::Box(value)); }

// ---- The control ----

PathUserControl::PathUserControl() : _buttonsManager(this)
{
    _mainStackPanel = std::make_shared<StackPanel>();
    _mainStackPanel->Name(QStringLiteral("MainStackPanel"));
    _mainStackPanel->Orientation(Orientation::Horizontal);
    Content(_mainStackPanel);
    // This already runs the change callback, but _loaded is still false and no row is built.
    ItemTemplate(DefaultPathItemTemplate());
    Loaded([this](const InspectablePtr&, const RoutedEventArgs&) {
        // The flag has to be set before Update, which returns early without it.
        _loaded = true;
        Update();
    });
    // Only the flag is cleared. The old buttons stay in the panel until the next load replaces
    // them.
    Unloaded([this](const InspectablePtr&, const RoutedEventArgs&) { _loaded = false; });
    SizeChanged([this](const InspectablePtr&, const SizeChangedEventArgs&) { Update(); });
    // The segment buttons take the control's foreground, as long as it has one of its own.
    _foregroundToken = RegisterPropertyChangedCallback(ForegroundProperty(), [this](DependencyObject&, const DependencyProperty*) {
        // Recolours the current buttons in place, without a rebuild. When the foreground becomes
        // null they keep the brush they have; buttons built later take theirs in
        // CreateAndMeasurePathComponentButton.
        if (auto brush = Foreground())
            for (const auto& b : _buttonsManager.Buttons())
                b->Foreground(brush);
    });
}

PathUserControl::~PathUserControl()
{
    // The callback captures this, so it must not stay registered once the control is gone.
    UnregisterPropertyChangedCallback(ForegroundProperty(), _foregroundToken);
}

DataTemplatePtr PathUserControl::DefaultPathItemTemplate()
{
    // One template object serves every control; the lambda runs for each LoadContent and builds a
    // separate row.
    static const auto t = std::make_shared<DataTemplate>([]() -> UIElementPtr {
        auto row = std::make_shared<StackPanel>();
        row->Orientation(Orientation::Horizontal);
        auto picture = std::make_shared<Image>();
        picture->Width(16);
        picture->Height(16);
        picture->Margin({0, 0, 6, 0});
        picture->Visibility(Visibility::Collapsed);
        auto name = std::make_shared<TextBlock>();
        name->TextTrimming(TextTrimming::CharacterEllipsis);
        name->VerticalAlignment(VerticalAlignment::Center);
        row->Children().Append(picture);
        row->Children().Append(name);
        // The raw pointers hold because the row owns both the two children and this handler.
        // Taking a child out of the row would leave its pointer dangling here.
        row->DataContextChanged([picture = picture.get(), name = name.get()](const InspectablePtr&, const DataContextChangedEventArgs& e) {
            // A context of another type, or none, gives a null item, and the row then shows an
            // empty name and no picture.
            auto context = platform::Unbox<PathItemTemplateContext>(e.NewValue());
            auto item = context ? context->PathItem() : nullptr;
            name->Text(item ? item->Name() : QString());
            // An image value that is not an ImageSource unboxes to null, so the picture is
            // collapsed and takes no room beside the name.
            auto source = item ? platform::Unbox<media::ImageSource>(item->Image()) : nullptr;
            picture->Source(source);
            picture->Visibility(source ? Visibility::Visible : Visibility::Collapsed);
        });
        return row;
    });
    return t;
}

std::shared_ptr<Button> PathUserControl::LoadPathItemButton()
{
    // The segment button: its Click goes to Button_Click.
    auto button = std::make_shared<Button>();
    button->Click([this](const InspectablePtr& sender, const RoutedEventArgs&) { Button_Click(sender); });
    return button;
}

void PathUserControl::Update()
{
    if (!_loaded)
        return;
    _mainStackPanel->Children().Clear();
    _buttonsManager.Update();
    for (const auto& b : _buttonsManager.Buttons())
        _mainStackPanel->Children().Append(b);
}

// Reports the untrimmed width of the segments, capped by what is offered: a row of 500 in 300 asks
// for 300, a row of 120 in 300 asks for 120. Because dropped segments still count, a narrowed
// control keeps asking for the room to show them again. Both desired sizes are 0 until the first
// Update.
Size PathUserControl::MeasureOverride(Size available)
{
    UserControl::MeasureOverride(available);
    return {std::min(available.Width, _buttonsManager.DesiredWidth()), std::min(available.Height, _buttonsManager.DesiredHeight())};
}

void PathUserControl::Button_Click(const InspectablePtr& sender)
{
    auto button = std::dynamic_pointer_cast<Button>(sender);
    if (!button)
        return;
    // For the "..." button this is the Tag that ThrowButton copied from the last segment dropped.
    ItemClick.Raise(button->Tag());
}

// ---- ButtonsManager ----

void PathUserControl::ButtonsManager::Update()
{
    // Generating comes first, since the fitting step reads the _buttons and _desiredWidth it
    // leaves behind.
    GenerateButtons();
    AdjustToFitAvailableSize();
}

// Builds a button for a segment or for "...", so both get the same style and template. Tag aside,
// everything set here can change the size and therefore comes before Measure. With no template, or
// one whose content is not a FrameworkElement, the button stays without content.
PathUserControl::ButtonsManager::ButtonPtr PathUserControl::ButtonsManager::CreateAndMeasurePathComponentButton(const PathItemPtr& item)
{
    auto button = Control->LoadPathItemButton();
    button->Tag(item->Tag);
    if (auto brush = Control->Foreground())
        button->Foreground(brush);
    if (auto style = Control->ButtonStyle())
        button->Style(style);
    if (auto t = Control->ItemTemplate()) {
        if (auto content = std::dynamic_pointer_cast<FrameworkElement>(t->LoadContent())) {
            content->DataContext(platform::Box(std::make_shared<PathItemTemplateContext>(item, Control->TextBoxStyle())));
            button->Content(platform::Box(content));
        }
    }
    // Measuring without limits makes DesiredSize the natural size, which the width sums below
    // depend on.
    button->Measure({Unbounded, Unbounded});
    _desiredHeight = std::max(_desiredHeight, button->DesiredSize().Height);
    return button;
}

void PathUserControl::ButtonsManager::GenerateButtons()
{
    // A "..." button left from the previous pass would otherwise be inserted again by
    // AddEllipsisButtonIfNecessary, even into a row that fits.
    _ellipsisButton.reset();
    _desiredHeight = 0;
    _allButtons.clear();
    _buttons.clear();
    _desiredWidth = 0;
    for (const auto& item : Control->ItemSource()) {
        auto b = CreateAndMeasurePathComponentButton(item);
        _desiredWidth += b->DesiredSize().Width;
        _allButtons.push_back(std::move(b));
    }
    // Trimming erases from this copy only. _desiredWidth is not reduced along with it; the running
    // total is _currentRequiredWidth.
    _buttons = _allButtons;
}

void PathUserControl::ButtonsManager::AdjustToFitAvailableSize()
{
    if (_buttons.empty())
        return;
    _currentRequiredWidth = _desiredWidth;
    _currentAvailableWidth = Control->ActualWidth();
    // An exact fit counts as fitting, so 300 in 300 is left alone.
    if (_currentAvailableWidth < _currentRequiredWidth)
        ReduceRequiredSize();
    AddEllipsisButtonIfNecessary();
}

// Example: five segments of 80 need 400, the control has 300 and "..." takes 30, leaving 270.
// Dropping the second segment gives 320, dropping the third gives 240, which fits; the row becomes
// root, "...", fourth, fifth. One or two segments never get a "..." and are only narrowed.
void PathUserControl::ButtonsManager::ReduceRequiredSize()
{
    if (_buttons.size() == 1) {
        ReduceButtonSize(_buttons[0], _currentAvailableWidth);
        return;
    }
    if (_buttons.size() > 2) {
        CreateElipsisButton();
        ThrowExcessButtons();
        if (FitsAvailableSize())
            return;
    }
    SplitAvailableSize(_buttons.front(), _buttons.back());
}

void PathUserControl::ButtonsManager::CreateElipsisButton()
{
    // The Tag is empty for now. This runs only when the row is too wide and has more than two
    // buttons, so ThrowButton is called at least once and fills it in.
    _ellipsisButton = CreateAndMeasurePathComponentButton(std::make_shared<PathItem>(QStringLiteral("..."), QVariant()));
    // The width of "..." is taken from the available side and not added to the required one, so
    // later sums must not count it again.
    _currentAvailableWidth = std::max(0.0, _currentAvailableWidth - _ellipsisButton->DesiredSize().Width);
}

void PathUserControl::ButtonsManager::ThrowExcessButtons()
{
    // Stops at two buttons, the root and the last segment, even if they are still too wide;
    // SplitAvailableSize then narrows them.
    while (!FitsAvailableSize() && _buttons.size() > 2)
        ThrowButton();
}

void PathUserControl::ButtonsManager::ThrowButton()
{
    // The first segment after the root goes; "..." leads to the deepest one dropped so far.
    auto dropped = _buttons[1];
    _ellipsisButton->Tag(dropped->Tag());
    _buttons.erase(_buttons.begin() + 1);
    _currentRequiredWidth -= dropped->DesiredSize().Width;
}

// Called only when the two buttons together are too wide, so at most one is narrower than half.
// That one keeps its width and the other gets the rest: with 200 available, widths 60 and 250
// become 60 and 140. Widths 150 and 250 become 100 each.
void PathUserControl::ButtonsManager::SplitAvailableSize(const ButtonPtr& first, const ButtonPtr& second)
{
    const double half = _currentAvailableWidth * 0.5;
    const double firstWidth = first->DesiredSize().Width;
    const double secondWidth = second->DesiredSize().Width;
    if (half > firstWidth) {
        ReduceButtonSize(second, std::max(0.0, _currentAvailableWidth - firstWidth));
    } else if (half > secondWidth) {
        ReduceButtonSize(first, std::max(0.0, _currentAvailableWidth - secondWidth));
    } else {
        ReduceButtonSize(first, half);
        ReduceButtonSize(second, half);
    }
}

void PathUserControl::ButtonsManager::ReduceButtonSize(const ButtonPtr& button, double width)
{
    // The old DesiredSize has to be subtracted before Measure replaces it. In the case of 60 and
    // 250 in 200 this gives 310 - 250 + 140 = 200.
    _currentRequiredWidth = _currentRequiredWidth - button->DesiredSize().Width + width;
    button->Width(width);
    button->Measure({width, Unbounded});
    // Narrower content may need more height, so the row height can still grow here.
    _desiredHeight = std::max(_desiredHeight, button->DesiredSize().Height);
}

void PathUserControl::ButtonsManager::AddEllipsisButtonIfNecessary()
{
    // Inserted last, because the steps before count the buttons and use index 1 as the next
    // segment to drop. At least two buttons remain whenever "..." exists, so the position is
    // valid.
    if (_ellipsisButton)
        _buttons.insert(_buttons.begin() + 1, _ellipsisButton);
}

} // namespace ui_kit::controls
