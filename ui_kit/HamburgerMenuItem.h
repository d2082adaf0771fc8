/*
 * Keeps each value in a private field behind a getter and a setter that share one name. Most
 * setters hand the field, the new value and the property's name to the inherited SetProperty; the
 * symbol and the command are plain assignments. GetPropertyValue and SetPropertyValue are the
 * second way in, by name string and QVariant instead of by typed method.
 */
#pragma once
// One entry of the hamburger menu: texts, a symbol, the selected flag and the command it runs.
// Item templates bind to its properties by name.
#include "platform/xaml/Types.h"
#include "platform/xaml/controls/Icons.h"
#include "platform/xaml/data/INotifyPropertyChanged.h"
#include "platform/xaml/input/ICommand.h"
#include "ui_kit/BindableBase.h"

#include <QChar>
#include <QString>

namespace ui_kit {

class HamburgerMenuItem : public BindableBase, public platform::xaml::data::ICustomPropertyProvider {
public:
    using Thickness = platform::xaml::Thickness;

    QString Label() const { return _label; }
    // The string has to stay equal to the property's name, since name-based bindings look it up;
    // renaming the property means changing both.
    void Label(const QString& value) { SetProperty(_label, value, QStringLiteral("Label")); }
    QString SubLabel() const { return _subLabel; }
    void SubLabel(const QString& value) { SetProperty(_subLabel, value, QStringLiteral("SubLabel")); }
    QString RightLabel() const { return _rightLabel; }
    void RightLabel(const QString& value) { SetProperty(_rightLabel, value, QStringLiteral("RightLabel")); }
    // Not notified: set before the item is shown.
    platform::xaml::controls::Symbol Symbol() const { return _symbol; }
    void Symbol(platform::xaml::controls::Symbol value) { _symbol = value; }
    // The symbol's glyph code (its low 16 bits) as a character.
    QChar SymbolAsChar() const { return QChar(char16_t(uint32_t(_symbol) & 0xFFFF)); }
    bool IsSelected() const { return _isSelected; }
    void IsSelected(bool value) { SetProperty(_isSelected, value, QStringLiteral("IsSelected")); }
    platform::xaml::input::ICommandPtr Command() const { return _command; }
    // Assigned without a notification, so whoever read the earlier command is not told of the new
    // one. Set it before the item is shown, like the symbol.
    void Command(const platform::xaml::input::ICommandPtr& value) { _command = value; }
    Thickness Margin() const { return _margin; }
    void Margin(Thickness value) { SetProperty(_margin, value, QStringLiteral("Margin")); }
    double CompactIconFontSize() const { return _compactIconFontSize; }
    void CompactIconFontSize(double value) { SetProperty(_compactIconFontSize, value, QStringLiteral("CompactIconFontSize")); }

    QVariant GetPropertyValue(const QString& name) const override;
    bool SetPropertyValue(const QString& name, const QVariant& value) override;

private:
    QString _label;
    QString _subLabel;
    QString _rightLabel;
    // Until a symbol is set the code is 0, and SymbolAsChar returns the null character.
    platform::xaml::controls::Symbol _symbol = static_cast<platform::xaml::controls::Symbol>(0);
    bool _isSelected = false;
    platform::xaml::input::ICommandPtr _command;
    // The left side starts at -2, which pulls the entry two units past its left edge; the other
    // sides are 0.
    Thickness _margin{-2, 0, 0, 0};
    double _compactIconFontSize = 16.0;
};

using HamburgerMenuItemPtr = std::shared_ptr<HamburgerMenuItem>;

} // namespace ui_kit
