/*
 * Translates key codes between Qt's numbering and VirtualKey in both directions, and Qt's modifier
 * flags into VirtualKeyModifiers. Digits, letters and function keys run consecutively in both
 * numberings, so they are converted by their offset from the first key of the range. Other keys go
 * through one table that both directions scan from the top, the first match winning. The two
 * directions are therefore not exact inverses: Key_Backtab becomes Tab, which goes back as
 * Key_Tab.
 */
#include "platform/xaml/VirtualKey.h"

#include <Qt>
#include <utility>

namespace platform::system {

namespace {

struct KeyPair {
    int qt;
    VirtualKey vk;
};

// Row order matters where several Qt keys share a virtual key, because the reverse lookup returns
// the earliest row. Enter goes back as Key_Return and LeftWindows as Key_Meta; moving those rows
// changes the results.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VirtualKey::Back}, {Qt::Key_Tab, VirtualKey::Tab}, {Qt::Key_Backtab, VirtualKey::Tab},
    {Qt::Key_Clear, VirtualKey::Clear}, {Qt::Key_Return, VirtualKey::Enter}, {Qt::Key_Enter, VirtualKey::Enter},
    {Qt::Key_Shift, VirtualKey::Shift}, {Qt::Key_Control, VirtualKey::Control}, {Qt::Key_Alt, VirtualKey::Menu},
    {Qt::Key_Pause, VirtualKey::Pause}, {Qt::Key_CapsLock, VirtualKey::CapitalLock},
    {Qt::Key_Escape, VirtualKey::Escape}, {Qt::Key_Space, VirtualKey::Space}, {Qt::Key_PageUp, VirtualKey::PageUp},
    {Qt::Key_PageDown, VirtualKey::PageDown}, {Qt::Key_End, VirtualKey::End}, {Qt::Key_Home, VirtualKey::Home},
    {Qt::Key_Left, VirtualKey::Left}, {Qt::Key_Up, VirtualKey::Up}, {Qt::Key_Right, VirtualKey::Right},
    {Qt::Key_Down, VirtualKey::Down}, {Qt::Key_Select, VirtualKey::Select}, {Qt::Key_Print, VirtualKey::Snapshot},
    {Qt::Key_Execute, VirtualKey::Execute}, {Qt::Key_Insert, VirtualKey::Insert},
    {Qt::Key_Delete, VirtualKey::Delete}, {Qt::Key_Help, VirtualKey::Help}, {Qt::Key_Meta, VirtualKey::LeftWindows},
    {Qt::Key_Super_L, VirtualKey::LeftWindows}, {Qt::Key_Super_R, VirtualKey::RightWindows},
    {Qt::Key_Menu, VirtualKey::Application}, {Qt::Key_Sleep, VirtualKey::Sleep},
    {Qt::Key_Asterisk, VirtualKey::Multiply}, {Qt::Key_Plus, VirtualKey::Add}, {Qt::Key_Minus, VirtualKey::Subtract},
    {Qt::Key_Slash, VirtualKey::Divide}, {Qt::Key_NumLock, VirtualKey::NumberKeyLock},
    {Qt::Key_ScrollLock, VirtualKey::Scroll}, {Qt::Key_Back, VirtualKey::GoBack},
    {Qt::Key_Forward, VirtualKey::GoForward}, {Qt::Key_Refresh, VirtualKey::Refresh}, {Qt::Key_Stop, VirtualKey::Stop},
    {Qt::Key_Search, VirtualKey::Search}, {Qt::Key_Favorites, VirtualKey::Favorites},
    {Qt::Key_HomePage, VirtualKey::GoHome},
};

} // namespace

// Flags combine by OR, so Control with Shift gives 1 | 4 = 5. Qt flags other than these four, such
// as the keypad one, are dropped.
VirtualKeyModifiers VirtualKeyModifiersFromQt(int qtModifiers)
{
    const Qt::KeyboardModifiers m(qtModifiers);
    uint32_t mods = 0;
    if (m.testFlag(Qt::ControlModifier))
        mods |= uint32_t(VirtualKeyModifiers::Control);
    if (m.testFlag(Qt::AltModifier))
        mods |= uint32_t(VirtualKeyModifiers::Menu);
    if (m.testFlag(Qt::ShiftModifier))
        mods |= uint32_t(VirtualKeyModifiers::Shift);
    if (m.testFlag(Qt::MetaModifier))
        mods |= uint32_t(VirtualKeyModifiers::Windows);
    return VirtualKeyModifiers(mods);
}

VirtualKey VirtualKeyFromQtKey(int qtKey)
{
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return VirtualKey(int(VirtualKey::Number0) + (qtKey - Qt::Key_0));
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return VirtualKey(int(VirtualKey::A) + (qtKey - Qt::Key_A));
    // Key_F5 lies 4 above Key_F1, so it gives 112 + 4 = 116, which is F5.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return VirtualKey(int(VirtualKey::F1) + (qtKey - Qt::Key_F1));
    for (const auto& k : kKeys)
        if (k.qt == qtKey)
            return k.vk;
    return VirtualKey::None;
}

int QtKeyFromVirtualKey(VirtualKey key)
{
    const int v = int(key);
    if (v >= int(VirtualKey::Number0) && v <= int(VirtualKey::Number9))
        return Qt::Key_0 + (v - int(VirtualKey::Number0));
    if (v >= int(VirtualKey::A) && v <= int(VirtualKey::Z))
        return Qt::Key_A + (v - int(VirtualKey::A));
    if (v >= int(VirtualKey::F1) && v <= int(VirtualKey::F24))
        return Qt::Key_F1 + (v - int(VirtualKey::F1));
    // The table has only the side-neutral Shift, Control and Menu, so without these cases the left
    // and right variants would end up as 0. The side is lost: LeftShift becomes Key_Shift, which
    // translates back to Shift.
    switch (key) {
    case VirtualKey::LeftShift: case VirtualKey::RightShift: return Qt::Key_Shift;
    case VirtualKey::LeftControl: case VirtualKey::RightControl: return Qt::Key_Control;
    case VirtualKey::LeftMenu: case VirtualKey::RightMenu: return Qt::Key_Alt;
    default: break;
    }
    for (const auto& k : kKeys)
        if (k.vk == key)
            return k.qt;
    return 0;
}

} // namespace platform::system
