/*
 * Gives access to a menu item's properties by name, reading from fields or getters and writing
 * through the setters. Names must match exactly, including case. Symbol, SymbolAsChar and Command
 * can be read here but not set.
 */
#include "ui_kit/HamburgerMenuItem.h"

namespace ui_kit {

QVariant HamburgerMenuItem::GetPropertyValue(const QString& name) const
{
    if (name == QLatin1String("Label"))
        return _label;
    if (name == QLatin1String("SubLabel"))
        return _subLabel;
    if (name == QLatin1String("RightLabel"))
        return _rightLabel;
    if (name == QLatin1String("Symbol"))
        return QVariant::fromValue(_symbol);
    if (name == QLatin1String("SymbolAsChar"))
        return QString(SymbolAsChar());
    if (name == QLatin1String("IsSelected"))
        return _isSelected;
    if (name == QLatin1String("Command"))
        return platform::Box(_command);
    if (name == QLatin1String("Margin"))
        return QVariant::fromValue(_margin);
    if (name == QLatin1String("CompactIconFontSize"))
        return _compactIconFontSize;
    // An unknown name yields an invalid QVariant rather than an error.
    return {};
}

bool HamburgerMenuItem::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (name == QLatin1String("Label"))
        Label(value.toString());
    else if (name == QLatin1String("SubLabel"))
        SubLabel(value.toString());
    else if (name == QLatin1String("RightLabel"))
        RightLabel(value.toString());
    else if (name == QLatin1String("IsSelected"))
        IsSelected(value.toBool());
    else if (name == QLatin1String("Margin") && value.canConvert<Thickness>())
        Margin(value.value<Thickness>());
    else if (name == QLatin1String("CompactIconFontSize"))
        CompactIconFontSize(value.toDouble());
    else
        return false;
    return true;
}

} // namespace ui_kit
