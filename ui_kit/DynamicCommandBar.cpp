#include "ui_kit/DynamicCommandBar.h"

#include "platform/xaml/controls/Button.h"

#include <cmath>

namespace ui_kit {

using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {

const DP<double, DynamicCommandBar> kContentMinWidth{"ContentMinWidth", "DynamicCommandBar", 0.0, {},
                                                      PropertyOptions::AffectsMeasure};

bool IsSeparator(const UIElementPtr& e) { return dynamic_cast<AppBarSeparator*>(e.get()) != nullptr; }

double UnboundedWidth(const UIElementPtr& e)
{
    e->Measure({Infinity, Infinity});
    return e->DesiredSize().Width;
}

} // namespace

DynamicCommandBar::DynamicCommandBar()
{
    // This bar does the moving itself, one command at a time; the platform's own moving is off.
    IsDynamicOverflowEnabled(false);
}

const DependencyProperty* DynamicCommandBar::ContentMinWidthProperty() { return kContentMinWidth; }
double DynamicCommandBar::ContentMinWidth() const { return kContentMinWidth.Get(*this); }
void DynamicCommandBar::ContentMinWidth(double value) { kContentMinWidth.Set(*this, value); }

void DynamicCommandBar::OnApplyTemplate()
{
    CommandBar::OnApplyTemplate();
    _moreButton = std::dynamic_pointer_cast<Button>(GetTemplateChild(QStringLiteral("MoreButton")));
}

// The bar's own key handling (Escape closing it) is off: keys go on to the page.
void DynamicCommandBar::OnKeyDown(input::KeyRoutedEventArgs&) {}
void DynamicCommandBar::OnKeyUp(input::KeyRoutedEventArgs&) {}

Size DynamicCommandBar::MeasureOverride(Size available)
{
    const Size result = CommandBar::MeasureOverride(available);
    if (Adjust(available.Width))
        // The row changed: measure again so the bar arranges the commands it holds now.
        CommandBar::MeasureOverride(available);
    return result;
}

void DynamicCommandBar::Enqueue(const UIElementPtr& separator, double width)
{
    _separatorQueue.push_back({separator, width});
    _separatorQueueWidth += width;
}

bool DynamicCommandBar::Adjust(double w)
{
    auto& primary = PrimaryCommands();
    auto& secondary = SecondaryCommands();
    bool changed = false;

    double required = ContentMinWidth();
    if (_moreButton && _moreButton->Visibility() == Visibility::Visible)
        required += _moreButton->DesiredSize().Width;
    for (const auto& e : primary)
        required += e->DesiredSize().Width;

    // Shrink: commands leave from the end of the row.
    for (int i = int(primary.Size()) - 1; i >= 0 && required > w;) {
        const UIElementPtr e = primary.GetAt(size_t(i));
        if (!e) {
            --i;
            continue;
        }
        const double ew = e->DesiredSize().Width;
        required -= ew;
        if (_overflow.empty() && !secondary.Empty() && !IsSeparator(e)) {
            // Parts the moved commands from the bar's own secondary commands.
            auto separator = std::make_shared<AppBarSeparator>();
            Enqueue(separator, UnboundedWidth(separator));
        }
        primary.RemoveAt(size_t(i));
        while (!_separatorQueue.empty()) {
            Moved s = _separatorQueue.front();
            _separatorQueue.pop_front();
            _separatorQueueWidth -= s.Width;
            _overflow.push_back(s);
            secondary.InsertAt(0, s.Element);
        }
        _overflow.push_back({e, ew});
        secondary.InsertAt(0, e);
        changed = true;
        if (!primary.Empty() && IsSeparator(primary.GetAt(primary.Size() - 1))) {
            const UIElementPtr s = primary.GetAt(primary.Size() - 1);
            const double sw = s->DesiredSize().Width;
            primary.RemoveAt(primary.Size() - 1);
            Enqueue(s, sw);
            required -= sw;
        }
        i = int(primary.Size()) - 1;
    }

    // Grow: the most recently moved command comes back first while it fits.
    while (!_overflow.empty() && required + _separatorQueueWidth + _overflow.back().Width <= w) {
        Moved e = _overflow.back();
        _overflow.pop_back();
        secondary.RemoveAt(0);
        changed = true;
        if (_overflow.size() == 1 && secondary.Size() > 1) {
            // The separator before the bar's own secondary commands leaves with the last command.
            _overflow.pop_back();
            secondary.RemoveAt(0);
        }
        if (IsSeparator(e.Element)) {
            Enqueue(e.Element, e.Width);
        } else {
            while (!_separatorQueue.empty()) {
                Moved s = _separatorQueue.front();
                _separatorQueue.pop_front();
                primary.Append(s.Element);
                _separatorQueueWidth -= s.Width;
                required += s.Width;
            }
            if (auto* control = dynamic_cast<Control*>(e.Element.get()))
                control->IsEnabled(true);
            primary.Append(e.Element);
            required += e.Width;
        }
        if (!_overflow.empty() && IsSeparator(_overflow.back().Element)) {
            secondary.RemoveAt(0);
            const UIElementPtr s = _overflow.back().Element;
            _overflow.pop_back();
            Enqueue(s, UnboundedWidth(s));
        }
    }
    return changed;
}

} // namespace ui_kit
