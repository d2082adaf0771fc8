#pragma once
// What the painted controls of this folder share besides the colours of ItemsLook.h: the theme
// an element is shown in, the colour a brush holds (or a fallback), the font of a given size,
// the registration of their properties, and the command of a command source.
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/controls/ItemsLook.h"
#include "platform/xaml/input/ICommand.h"
#include "platform/xaml/media/Brush.h"

#include <QColor>
#include <QFont>
#include <QVariant>
#include <functional>

namespace platform::xaml::controls::look {

inline ApplicationTheme ThemeOf(const FrameworkElement& element)
{
    return element.ActualTheme() == ElementTheme::Dark ? ApplicationTheme::Dark : ApplicationTheme::Light;
}

// The colour of a brush, or `fallback` when there is none (or it paints nothing).
inline QColor ColorOr(const media::BrushPtr& brush, const QColor& fallback)
{
    if (!brush)
        return fallback;
    const QBrush b = brush->ToQBrush();
    return b.style() == Qt::NoBrush ? fallback : b.color();
}

inline QFont Font(double pixelSize, FontWeight weight = FontWeight::Normal)
{
    QFont f = theme::DefaultFont();
    f.setPixelSize(std::max(1, int(pixelSize + 0.5)));
    f.setWeight(QFont::Weight(int(weight)));
    return f;
}

inline const DependencyProperty* Register(const char* owner, const char* name, QMetaType type, QVariant def,
                                          unsigned options = PropertyOptions::None)
{
    return DependencyProperty::Register(QString::fromLatin1(name), type, QString::fromLatin1(owner),
                                        PropertyMetadata(std::move(def), {}, options));
}

} // namespace platform::xaml::controls::look

namespace platform::xaml::controls {

// The command of a command source (a button, a menu item): whether it can run now, kept up to
// date from its CanExecuteChanged while the source lives. A CanExecute that throws counts as
// "cannot run".
class CommandWatch {
public:
    explicit CommandWatch(std::function<void()> changed) : _changed(std::move(changed)) {}
    ~CommandWatch() { Unsubscribe(); }
    CommandWatch(const CommandWatch&) = delete;
    CommandWatch& operator=(const CommandWatch&) = delete;

    // Follows `command` (none when null) with `parameter`, and asks it at once.
    void Watch(const input::ICommandPtr& command, const QVariant& parameter, const std::weak_ptr<void>& owner)
    {
        if (command != _command) {
            Unsubscribe();
            _command = command;
            if (_command)
                _token = _command->CanExecuteChanged([this, owner](input::ICommand*, const QVariant&) {
                    if (!owner.expired())
                        Update();
                });
        }
        _parameter = parameter;
        Update();
    }
    bool CanExecute() const { return _canExecute; }
    // Runs the command when it can run now.
    void Execute() const
    {
        if (_command && _command->CanExecute(_parameter))
            _command->Execute(_parameter);
    }

private:
    void Update()
    {
        bool can = true;
        if (_command) {
            try {
                can = _command->CanExecute(_parameter);
            } catch (const std::exception& e) {
                qWarning("element tree: CanExecute failed: %s", e.what());
                can = false;
            }
        }
        if (can != _canExecute) {
            _canExecute = can;
            if (_changed)
                _changed();
        }
    }
    void Unsubscribe()
    {
        if (_command)
            _command->CanExecuteChanged(_token);
        _command = nullptr;
        _token = {};
    }
    std::function<void()> _changed;
    input::ICommandPtr _command;
    QVariant _parameter;
    EventToken _token;
    bool _canExecute = true;
};

} // namespace platform::xaml::controls
