#pragma once
// Light and dark looks of the element tree's peers: a Qt palette and a style sheet per theme,
// and the font the tree uses (DejaVu Sans where installed).
#include "platform/xaml/Types.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

namespace platform::xaml::theme {

struct Colors {
    QColor Background;       // page
    QColor Surface;          // dialogs, popups
    QColor Text;
    QColor SecondaryText;
    QColor ControlFill;      // buttons
    QColor ControlFillHover;
    QColor ControlFillPressed;
    QColor ControlBorder;
    QColor InputFill;        // text boxes
    QColor Accent;
    QColor AccentText;
    QColor Disabled;
    QColor Dimming;          // the layer behind a dialog
};

const Colors& ColorsFor(ApplicationTheme theme);
QPalette PaletteFor(ApplicationTheme theme);
QString StyleSheetFor(ApplicationTheme theme);
QFont DefaultFont();

// Gives `widget` (and, through Qt's inheritance, its children) the look of `theme`.
void ApplyWidgetTheme(QWidget* widget, ApplicationTheme theme);
// Lets `widget` take its look from its parent again.
void ClearWidgetTheme(QWidget* widget);

} // namespace platform::xaml::theme
