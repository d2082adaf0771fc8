#pragma once
// Flyouts: FlyoutBase (placement at an element or a point, kept inside the window, light
// dismiss by a click outside or Escape, the attached flyout of an element), Flyout (any
// content) and MenuFlyout (items, toggle items, separators and sub-menus, with keyboard
// navigation). A flyout shows its presenter in a Popup of the window's popup layer; while it is
// open the presenter is a modal layer of the window, so keys go to it.
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/ElementVector.h"
#include "platform/xaml/controls/Icons.h"
#include "platform/xaml/controls/Look.h"
#include "platform/xaml/input/ICommand.h"

#include <chrono>

#include <optional>

namespace platform::xaml {
class Window;
}

namespace platform::xaml::controls::primitives {

class Popup;

enum class FlyoutPlacementMode { Top = 0, Bottom = 1, Left = 2, Right = 3, Full = 4 };

class FlyoutBase : public DependencyObject {
public:
    ~FlyoutBase() override;

    static const DependencyProperty* PlacementProperty();
    static const DependencyProperty* AttachedFlyoutProperty();

    FlyoutPlacementMode Placement() const;
    void Placement(FlyoutPlacementMode value);

    // Shows the flyout beside `target` on the side Placement names (the opposite side when it
    // does not fit there, then shifted into the window). Showing an open flyout moves it.
    void ShowAt(const FrameworkElementPtr& target);
    void Hide();
    bool IsOpen() const { return _popup != nullptr; }
    // The element the flyout was last shown at.
    FrameworkElementPtr Target() const { return _target.lock(); }
    // Where the presenter was placed, in window coordinates (empty while closed).
    Rect PresenterBounds() const { return _placed; }
    // The side actually used by the last ShowAt (Placement, or its opposite after a flip).
    FlyoutPlacementMode ActualPlacement() const { return _actualPlacement; }
    // The element shown while open (null while closed).
    std::shared_ptr<Control> Presenter() const { return _presenter; }

    Event<const InspectablePtr&, const InspectablePtr&> Opening;
    Event<const InspectablePtr&, const InspectablePtr&> Opened;
    Event<const InspectablePtr&, const InspectablePtr&> Closed;

    static std::shared_ptr<FlyoutBase> GetAttachedFlyout(const FrameworkElementPtr& element);
    static void SetAttachedFlyout(const FrameworkElementPtr& element, const std::shared_ptr<FlyoutBase>& flyout);
    // Shows the attached flyout of `element` at it; nothing when it has none.
    static void ShowAttachedFlyout(const FrameworkElementPtr& element);

    // Where a presenter of `content` goes for `target` inside `bounds` (window coordinates):
    // on the preferred side with `gap` between, flipped to the opposite side when it only fits
    // there, then shifted (and at most sized) into `bounds` less `margin`. `used` is the side taken.
    static Rect PlaceBeside(Size content, Rect target, Rect bounds, FlyoutPlacementMode preferred,
                            FlyoutPlacementMode* used = nullptr, double gap = 4, double margin = 4);
    // Where a presenter of `content` goes with its top-left corner at `point`: to the left of
    // and above the point where it does not fit to the right or below but fits there, then
    // shifted into `bounds`.
    static Rect PlaceAtPoint(Size content, Point point, Rect bounds, double margin = 4);

protected:
    FlyoutBase();
    // Makes the element shown while the flyout is open (once per showing).
    virtual std::shared_ptr<Control> CreatePresenter() = 0;
    // Runs after the presenter left the window (a menu closes its sub-menus and takes its items
    // back here, so that they can be shown again).
    virtual void OnClosed(const std::shared_ptr<Control>&) {}
    // Shows at `target`, at `point` (relative to target) when given.
    void ShowAtCore(const FrameworkElementPtr& target, std::optional<Point> point);

private:
    void Close();
    std::weak_ptr<FrameworkElement> _target;
    std::weak_ptr<Window> _window;
    std::shared_ptr<Popup> _popup;
    std::shared_ptr<Control> _presenter;
    std::weak_ptr<UIElement> _returnFocus;
    Rect _placed{};
    FlyoutPlacementMode _actualPlacement = FlyoutPlacementMode::Top;
    bool _closing = false;
};

using FlyoutBasePtr = std::shared_ptr<FlyoutBase>;

} // namespace platform::xaml::controls::primitives

namespace platform::xaml::controls {

using primitives::FlyoutPlacementMode;

// The surface a Flyout shows its content on.
class FlyoutPresenter : public ContentControl {
public:
    FlyoutPresenter();
    void Render(QPainter& painter) override;

protected:
    void OnKeyDown(input::KeyRoutedEventArgs& e) override;
    friend class Flyout;
    std::weak_ptr<primitives::FlyoutBase> _owner;
};

class Flyout : public primitives::FlyoutBase {
public:
    Flyout();
    ~Flyout() override;
    static const DependencyProperty* ContentProperty();
    UIElementPtr Content() const;
    void Content(const UIElementPtr& content);

protected:
    std::shared_ptr<Control> CreatePresenter() override;
    void OnClosed(const std::shared_ptr<Control>& presenter) override;
};

// How long the pointer rests on a row before its sub-menu opens or another one closes.
inline constexpr std::chrono::milliseconds kSubMenuHoverDelay{400};

class MenuFlyoutPresenter;

// What a menu holds: items, toggle items, separators, sub-items. Painted by the menu's presenter
// in rows; an item belongs to one menu.
class MenuFlyoutItemBase : public Control {
public:
    static const DependencyProperty* IsHighlightedProperty();
    // Highlighted by the pointer or the keyboard.
    bool IsHighlighted() const;
    // Separators and disabled items are skipped by the keyboard and cannot be invoked.
    virtual bool IsInteractive() const { return IsEnabled(); }

protected:
    MenuFlyoutItemBase();
    void OnTapped(input::TappedRoutedEventArgs& e) override;
    void OnPointerPressed(input::PointerRoutedEventArgs& e) override;
    MenuFlyoutPresenter* Menu() const;
    friend class MenuFlyoutPresenter;
    // Runs when the user picks the item (click, Enter, Space).
    virtual void Invoke() {}
    // Whether the row leaves a column for icons and check marks (set by the presenter).
    bool _iconColumn = false;
};

using MenuFlyoutItemBasePtr = std::shared_ptr<MenuFlyoutItemBase>;

class MenuFlyoutItem : public MenuFlyoutItemBase {
public:
    MenuFlyoutItem();
    ~MenuFlyoutItem() override;
    static const DependencyProperty* TextProperty();
    static const DependencyProperty* CommandProperty();
    static const DependencyProperty* CommandParameterProperty();
    QString Text() const;
    void Text(const QString& value);
    std::shared_ptr<IconElement> Icon() const { return _icon; }
    void Icon(std::shared_ptr<IconElement> icon);
    input::ICommandPtr Command() const;
    void Command(const input::ICommandPtr& command);
    QVariant CommandParameter() const;
    void CommandParameter(const QVariant& value);
    bool IsInteractive() const override;

    Event<const InspectablePtr&, const RoutedEventArgs&> Click;
    // Picks the item as the user would: the menu closes, then Click, then the command.
    void PerformClick();

    void Render(QPainter& painter) override;

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    void Invoke() override { PerformClick(); }
    // Runs before Click (a toggle item flips its state here).
    virtual void OnClick() {}
    // Draws the check mark column (toggle items).
    virtual void RenderMark(QPainter&, const QRectF&) {}

private:
    std::shared_ptr<IconElement> _icon;
    CommandWatch _command{[this] { look::InvalidateRender(*this); }};
};

class ToggleMenuFlyoutItem : public MenuFlyoutItem {
public:
    ToggleMenuFlyoutItem();
    static const DependencyProperty* IsCheckedProperty();
    bool IsChecked() const;
    void IsChecked(bool value);

protected:
    void OnClick() override;
    void RenderMark(QPainter& painter, const QRectF& column) override;
};

class MenuFlyoutSeparator : public MenuFlyoutItemBase {
public:
    MenuFlyoutSeparator();
    bool IsInteractive() const override { return false; }
    void Render(QPainter& painter) override;

protected:
    Size MeasureOverride(Size available) override;
};

class MenuFlyoutSubItem : public MenuFlyoutItemBase {
public:
    MenuFlyoutSubItem();
    static const DependencyProperty* TextProperty();
    QString Text() const;
    void Text(const QString& value);
    std::shared_ptr<IconElement> Icon() const { return _icon; }
    void Icon(std::shared_ptr<IconElement> icon);
    ElementVector<MenuFlyoutItemBase>& Items() { return _items; }
    bool IsInteractive() const override { return IsEnabled() && !_items.Empty(); }

    void Render(QPainter& painter) override;

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;
    void Invoke() override;

private:
    std::shared_ptr<IconElement> _icon;
    ElementVector<MenuFlyoutItemBase> _items;
};

class MenuFlyout : public primitives::FlyoutBase {
public:
    MenuFlyout();
    ~MenuFlyout() override;
    ElementVector<MenuFlyoutItemBase>& Items() { return _items; }
    using FlyoutBase::ShowAt;
    // Shows the menu with its top-left corner at `point` (in `target`'s coordinates), moved to
    // the other side of the point where it does not fit.
    void ShowAt(const FrameworkElementPtr& target, Point point);
    // The presenter of the open menu (null while closed).
    std::shared_ptr<MenuFlyoutPresenter> MenuPresenter() const;

protected:
    std::shared_ptr<Control> CreatePresenter() override;
    void OnClosed(const std::shared_ptr<Control>& presenter) override;

private:
    ElementVector<MenuFlyoutItemBase> _items;
};

// The painted list of a menu or sub-menu: one row per item, keyboard navigation.
class MenuFlyoutPresenter : public Control {
public:
    MenuFlyoutPresenter(std::vector<MenuFlyoutItemBasePtr> items, MenuFlyout* root, MenuFlyoutPresenter* parent);
    ~MenuFlyoutPresenter() override;

    const std::vector<MenuFlyoutItemBasePtr>& Items() const { return _items; }
    // The highlighted row, or -1.
    int HighlightedIndex() const { return _highlighted; }
    void Highlight(int index);
    // The open sub-menu's presenter (null when none is open).
    std::shared_ptr<MenuFlyoutPresenter> SubMenu() const { return _subPresenter; }
    // Opens the sub-menu of the sub-item at `index`; `highlightFirst` when opened by the keyboard.
    void OpenSubMenu(int index, bool highlightFirst);
    void CloseSubMenu();
    // Closes the whole menu this presenter belongs to.
    void CloseMenu();
    MenuFlyoutPresenter* ParentMenu() const { return _parent; }
    // Gives the items back (they leave this presenter's rows); the presenter shows nothing after.
    void ReleaseItems();

    void Render(QPainter& painter) override;

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;
    void OnKeyDown(input::KeyRoutedEventArgs& e) override;

private:
    friend class MenuFlyoutItemBase;
    friend class MenuFlyoutSubItem;
    void OnItemEntered(MenuFlyoutItemBase* item);
    // The pointer resting on a row for the hover delay opens its sub-menu (or, with another
    // sub-menu open, closes that one), so a pointer crossing rows on its way into an open
    // sub-menu does not close it.
    void HoverRow(int index);
    void CancelHover();
    void Step(int direction, int from);
    std::vector<MenuFlyoutItemBasePtr> _items;
    std::vector<EventToken> _enterTokens;
    MenuFlyout* _root;
    MenuFlyoutPresenter* _parent;
    int _highlighted = -1;
    int _subIndex = -1;
    uint64_t _hoverTimer = 0;
    std::shared_ptr<primitives::Popup> _subPopup;
    std::weak_ptr<Window> _window;
    std::shared_ptr<MenuFlyoutPresenter> _subPresenter;
};

} // namespace platform::xaml::controls
