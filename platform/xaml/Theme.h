#pragma once
// The light and dark looks of the element tree: the palette of each theme (with the desktop's
// accent colour), the theme resources under the keys the application and the controls read
// (the "SystemControl...Brush" family and the controls' own keys), the palette and style sheet
// of widget peers, and the font the tree uses (DejaVu Sans where installed).
#include "platform/xaml/Style.h"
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
    QColor AccentHover;
    QColor AccentPressed;
    QColor FocusStroke;
    QColor ListHover;
    QColor ListSelected;
};

// The desktop's accent colour (the platform theme's highlight), or the tree's own blue when the
// desktop gives none.
QColor DesktopAccentColor();
// Looks up the desktop's accent again (after the desktop changed its palette).
void RefreshDesktopAccent();

const Colors& ColorsFor(ApplicationTheme theme);
QPalette PaletteFor(ApplicationTheme theme);
QString StyleSheetFor(ApplicationTheme theme);
QFont DefaultFont();

// The theme resources: theme dictionaries "Light", "Dark" and "Default" (dark) of brushes,
// colours and sizes. Lookups end here after the element's and the application's resources.
ResourceDictionaryPtr SystemResources();

// Gives `widget` (and, through Qt's inheritance, its children) the look of `theme`.
void ApplyWidgetTheme(QWidget* widget, ApplicationTheme theme);
// Lets `widget` take its look from its parent again.
void ClearWidgetTheme(QWidget* widget);

} // namespace platform::xaml::theme
