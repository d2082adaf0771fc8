#include "platform/xaml/Theme.h"

#include <QFontDatabase>
#include <QWidget>

namespace platform::xaml::theme {

const Colors& ColorsFor(ApplicationTheme theme)
{
    static const Colors light{
        QColor(0xF3, 0xF3, 0xF3), QColor(0xFF, 0xFF, 0xFF), QColor(0x1A, 0x1A, 0x1A), QColor(0x5F, 0x5F, 0x5F),
        QColor(0xFB, 0xFB, 0xFB), QColor(0xF0, 0xF0, 0xF0), QColor(0xE4, 0xE4, 0xE4), QColor(0xC8, 0xC8, 0xC8),
        QColor(0xFF, 0xFF, 0xFF), QColor(0x00, 0x5F, 0xB8), QColor(0xFF, 0xFF, 0xFF), QColor(0xA0, 0xA0, 0xA0),
        QColor(0, 0, 0, 0x66)};
    static const Colors dark{
        QColor(0x20, 0x20, 0x20), QColor(0x2B, 0x2B, 0x2B), QColor(0xF2, 0xF2, 0xF2), QColor(0xC5, 0xC5, 0xC5),
        QColor(0x37, 0x37, 0x37), QColor(0x42, 0x42, 0x42), QColor(0x30, 0x30, 0x30), QColor(0x50, 0x50, 0x50),
        QColor(0x1E, 0x1E, 0x1E), QColor(0x60, 0xCD, 0xFF), QColor(0x00, 0x00, 0x00), QColor(0x78, 0x78, 0x78),
        QColor(0, 0, 0, 0x99)};
    return theme == ApplicationTheme::Dark ? dark : light;
}

QPalette PaletteFor(ApplicationTheme theme)
{
    const Colors& c = ColorsFor(theme);
    QPalette p;
    p.setColor(QPalette::Window, c.Background);
    p.setColor(QPalette::WindowText, c.Text);
    p.setColor(QPalette::Base, c.InputFill);
    p.setColor(QPalette::AlternateBase, c.ControlFill);
    p.setColor(QPalette::Text, c.Text);
    p.setColor(QPalette::Button, c.ControlFill);
    p.setColor(QPalette::ButtonText, c.Text);
    p.setColor(QPalette::Highlight, c.Accent);
    p.setColor(QPalette::HighlightedText, c.AccentText);
    p.setColor(QPalette::PlaceholderText, c.SecondaryText);
    p.setColor(QPalette::ToolTipBase, c.Surface);
    p.setColor(QPalette::ToolTipText, c.Text);
    p.setColor(QPalette::Link, c.Accent);
    p.setColor(QPalette::Mid, c.ControlBorder);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c.Disabled);
    return p;
}

QString StyleSheetFor(ApplicationTheme theme)
{
    const Colors& c = ColorsFor(theme);
    const auto n = [](const QColor& color) { return color.name(QColor::HexArgb); };
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
               " padding: 5px 12px; min-height: 20px; }"
               "QPushButton:hover { background-color: %4; }"
               "QPushButton:pressed { background-color: %5; }"
               "QPushButton:focus { border: 2px solid %6; padding: 4px 11px; }"
               "QPushButton:disabled { color: %7; background-color: %5; }"
               "QPushButton[accent=\"true\"] { background-color: %6; color: %8; border: 1px solid %6; }"
               "QPushButton[accent=\"true\"]:hover { background-color: %6; }"
               "QPushButton[accent=\"true\"]:disabled { background-color: %5; color: %7; border: 1px solid %3; }"
               "QLineEdit { background-color: %9; color: %2; border: 1px solid %3; border-bottom: 2px solid %10;"
               " border-radius: 4px; padding: 4px 8px; min-height: 20px; selection-background-color: %6;"
               " selection-color: %8; }"
               "QLineEdit:focus { border-bottom: 2px solid %6; }"
               "QLineEdit:disabled { color: %7; }"
               "QCheckBox { color: %2; spacing: 8px; }"
               "QCheckBox:disabled { color: %7; }"
               "QToolTip { background-color: %11; color: %2; border: 1px solid %3; padding: 4px; }")
        .arg(n(c.ControlFill), n(c.Text), n(c.ControlBorder), n(c.ControlFillHover), n(c.ControlFillPressed),
             n(c.Accent), n(c.Disabled), n(c.AccentText), n(c.InputFill))
        .arg(n(c.SecondaryText), n(c.Surface));
}

QFont DefaultFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void ApplyWidgetTheme(QWidget* widget, ApplicationTheme theme)
{
    if (!widget)
        return;
    widget->setPalette(PaletteFor(theme));
    widget->setStyleSheet(StyleSheetFor(theme));
    widget->update();
}

void ClearWidgetTheme(QWidget* widget)
{
    if (!widget)
        return;
    widget->setStyleSheet(QString());
    widget->setPalette(QPalette());
    widget->setAttribute(Qt::WA_SetPalette, false);
    widget->update();
}

} // namespace platform::xaml::theme
