#pragma once
// MessageDialog: a message with a title and up to three commands, shown as a dialog inside the
// window (through ContentDialog, so it waits for any dialog already open).
#include "platform/xaml/Inspectable.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace platform::xaml::controls {
class ContentDialog;
}

namespace platform::ui::popups {

class IUICommand;
using UICommandInvokedHandler = std::function<void(const std::shared_ptr<IUICommand>& command)>;

class IUICommand : public virtual IInspectable {
public:
    virtual QString Label() const = 0;
    virtual void Label(const QString& label) = 0;
    virtual UICommandInvokedHandler Invoked() const = 0;
    virtual void Invoked(UICommandInvokedHandler handler) = 0;
    virtual QVariant Id() const = 0;
    virtual void Id(const QVariant& id) = 0;
};

using IUICommandPtr = std::shared_ptr<IUICommand>;

class UICommand : public IUICommand {
public:
    UICommand() = default;
    explicit UICommand(QString label, UICommandInvokedHandler invoked = {}, QVariant id = {})
        : _label(std::move(label)), _invoked(std::move(invoked)), _id(std::move(id))
    {
    }
    QString Label() const override { return _label; }
    void Label(const QString& label) override { _label = label; }
    UICommandInvokedHandler Invoked() const override { return _invoked; }
    void Invoked(UICommandInvokedHandler handler) override { _invoked = std::move(handler); }
    QVariant Id() const override { return _id; }
    void Id(const QVariant& id) override { _id = id; }

private:
    QString _label;
    UICommandInvokedHandler _invoked;
    QVariant _id;
};

class MessageDialog : public virtual IInspectable, public std::enable_shared_from_this<MessageDialog> {
public:
    static constexpr size_t MaxCommands = 3;
    // The label of the one button shown when no command was given, in the user's language
    // (the text "MessageDialogClose" of the map "Platform/Resources"; "Close" without it).
    static QString CloseLabel();

    explicit MessageDialog(QString content, QString title = {});

    const QString& Content() const { return _content; }
    void Content(QString content) { _content = std::move(content); }
    const QString& Title() const { return _title; }
    void Title(QString title) { _title = std::move(title); }
    std::vector<IUICommandPtr>& Commands() { return _commands; }
    // Index of the command that Enter chooses (its button is focused and accented).
    uint32_t DefaultCommandIndex() const { return _defaultIndex; }
    void DefaultCommandIndex(uint32_t index) { _defaultIndex = index; }
    // Index of the command that Escape chooses; out of range, Escape leaves the dialog open
    // unless only the Close button is shown.
    uint32_t CancelCommandIndex() const { return _cancelIndex; }
    void CancelCommandIndex(uint32_t index) { _cancelIndex = index; }

    // Shows the message and answers the command chosen (after running its Invoked handler).
    // More than MaxCommands commands raise ArgumentException.
    QCoro::Task<IUICommandPtr> ShowAsync();

    // The dialog on screen while ShowAsync runs (for code and tests that drive it).
    std::shared_ptr<xaml::controls::ContentDialog> Dialog() const { return _dialog; }

private:
    QString _content;
    QString _title;
    std::vector<IUICommandPtr> _commands;
    uint32_t _defaultIndex = 0;
    uint32_t _cancelIndex = 0xFFFFFFFFu;
    std::shared_ptr<xaml::controls::ContentDialog> _dialog;
};

} // namespace platform::ui::popups
