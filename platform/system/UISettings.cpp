/*
 * Finds out whether the desktop prefers dark and picks the background and foreground colours from
 * that. A forced preference wins, then the settings portal's answer, then the lightness of the
 * window palette. Nothing but the forced value is stored, so a change on the desktop shows at the
 * next call.
 */
#include "platform/system/UISettings.h"

#include "platform/xaml/Theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMutex>
#include <QPalette>

namespace platform::ui::viewmanagement {

namespace {
QMutex g_mutex;
std::optional<bool> g_forced;

// The portal's answer: 1 prefers dark, 2 prefers light, 0 (or no portal) no preference.
std::optional<bool> PortalPreference()
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                               QStringLiteral("/org/freedesktop/portal/desktop"),
                                               QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // Waits at most 300 milliseconds on the calling thread; a portal slower than that counts as
    // none.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // The value comes as a variant, in older portals wrapped in a second one.
    QVariant v = reply.arguments().first();
    // Removes at most two wrappers and stops as soon as the value is no longer a QDBusVariant, so
    // both portal forms end as a plain number.
    for (int i = 0; i < 2 && v.canConvert<QDBusVariant>(); ++i)
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    // No preference must stay distinct from light: an empty result lets the palette decide, while
    // false would end the search.
    if (!ok || scheme == 0 || scheme > 2)
        return std::nullopt;
    return scheme == 1;
}
} // namespace

bool UISettings::DesktopPrefersDark()
{
    {
        // The lock covers just the read of g_forced and is released before the portal call can
        // block.
        QMutexLocker lock(&g_mutex);
        if (g_forced)
            return *g_forced;
    }
    if (auto portal = PortalPreference())
        return *portal;
    // The palette needs a GUI application; with a plain QCoreApplication, or none, the answer is
    // light. Lightness runs from 0 to 255, so a window colour of #202020 has 32 and counts as
    // dark.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    return false;
}

void UISettings::SetPreferenceForTesting(std::optional<bool> dark)
{
    QMutexLocker lock(&g_mutex);
    g_forced = dark;
}

ui::Color UISettings::GetColorValue(UIColorType type) const
{
    const bool dark = DesktopPrefersDark();
    switch (type) {
    case UIColorType::Background:
        return dark ? ui::Colors::Black() : ui::Colors::White();
    case UIColorType::Foreground:
        return dark ? ui::Colors::White() : ui::Colors::Black();
    case UIColorType::Accent:
        return ui::Color::FromQColor(xaml::theme::DesktopAccentColor());
    }
    // Reached when the value is none of the enumerators, for example after a cast from an integer.
    return ui::Colors::Black();
}

} // namespace platform::ui::viewmanagement
