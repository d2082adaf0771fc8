#pragma once
// Two drop-down selectors of one build that report the user's choice as a text:
// LanguageSelectionControl (the system's language and every language the application ships; the
// choice is a language tag, "" for the system's) and SearchSelectorControl (five web search
// engines; the choice is the engine's search address, "{0}" standing for the query).
//
// InitSelection may come before the control is loaded; the list is built at every Loaded and
// the stored choice applied then. Applying a choice never reports it; only what the user picks
// afterwards raises the change event.
#include "platform/foundation/Event.h"
#include "platform/xaml/controls/ComboBox.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/data/INotifyPropertyChanged.h"
#include "platform/xaml/media/Brush.h"

#include <QString>
#include <memory>
#include <vector>

namespace platform::resources {
class ResourceLoader;
}

namespace ui_kit {

// One entry: the text shown and the value it stands for (read by the box through the paths
// "DisplayName" and the value's own name).
class SelectorValue : public platform::xaml::data::ICustomPropertyProvider {
public:
    SelectorValue(QString displayName, QString value, QString valueName)
        : _displayName(std::move(displayName)), _value(std::move(value)), _valueName(std::move(valueName))
    {
    }
    const QString& DisplayName() const { return _displayName; }
    const QString& Value() const { return _value; }
    QVariant GetPropertyValue(const QString& name) const override;
    bool SetPropertyValue(const QString&, const QVariant&) override { return false; }

private:
    QString _displayName;
    QString _value;
    QString _valueName;
};

// An entry of the language list: its value is LanguageTag.
class ComboBoxValue : public SelectorValue {
public:
    ComboBoxValue(QString displayName, QString languageTag)
        : SelectorValue(std::move(displayName), std::move(languageTag), QStringLiteral("LanguageTag"))
    {
    }
    const QString& LanguageTag() const { return Value(); }
};

// An entry of the search engine list: its value is SearchTag.
class SearchComboBoxValue : public SelectorValue {
public:
    SearchComboBoxValue(QString displayName, QString searchTag)
        : SelectorValue(std::move(displayName), std::move(searchTag), QStringLiteral("SearchTag"))
    {
    }
    const QString& SearchTag() const { return Value(); }
};

// The shared build: a user control holding one combo box over the entries.
class TextSelectorControl : public platform::xaml::controls::UserControl {
public:
    // Display name that marks a separator entry, which selection never picks.
    static inline const QString ComboBoxSeparator = QStringLiteral("——————");

    static const platform::xaml::DependencyProperty* SelectedBackgroundProperty();
    // The fill of the selected entry in the open list (the theme's when null).
    std::shared_ptr<platform::xaml::media::SolidColorBrush> SelectedBackground() const;
    void SelectedBackground(const std::shared_ptr<platform::xaml::media::SolidColorBrush>& brush);

    // Asks for the entry with this value; applied now when the list exists, else at load.
    void InitSelection(const QString& value);
    // The entries as they stand (empty until loaded).
    const std::vector<std::shared_ptr<SelectorValue>>& Values() const { return _values; }
    std::shared_ptr<platform::xaml::controls::ComboBox> ComboBoxPart() const { return _comboBox; }

protected:
    TextSelectorControl(const QString& rootName, const QString& comboName, const QString& valuePath);
    // The entries of a new load.
    virtual std::vector<std::shared_ptr<SelectorValue>> BuildValues() = 0;
    // The index to select when no entry has the asked-for value (-1: none).
    virtual int FallbackIndex() const { return -1; }
    virtual void RaiseChanged(const QString& value) = 0;
    void InitSelectionImpl(const QString& value);

private:
    void OnLoaded();
    void OnSelectionChanged(const platform::InspectablePtr& sender);

    std::shared_ptr<platform::xaml::controls::ComboBox> _comboBox;
    std::vector<std::shared_ptr<SelectorValue>> _values;
    bool _selectionInited = false;
    QString _selectedValue;
};

class LanguageSelectionControl : public TextSelectorControl {
public:
    LanguageSelectionControl();
    // Raised with the language tag the user picked ("" for the system's language).
    platform::Event<const QString&> LanguageChangedHandler;
    // The toolkit's strings ("Zuvek.UI.Helper/Resources"), one loader for the class.
    static std::shared_ptr<platform::resources::ResourceLoader> Loader();

protected:
    std::vector<std::shared_ptr<SelectorValue>> BuildValues() override;
    void RaiseChanged(const QString& value) override { LanguageChangedHandler.Raise(value); }
};

class SearchSelectorControl : public TextSelectorControl {
public:
    SearchSelectorControl();
    // Raised with the search address template the user picked.
    platform::Event<const QString&> SearchChangedHandler;

protected:
    std::vector<std::shared_ptr<SelectorValue>> BuildValues() override;
    // An unknown template selects "Bing".
    int FallbackIndex() const override { return 1; }
    void RaiseChanged(const QString& value) override { SearchChangedHandler.Raise(value); }
};

} // namespace ui_kit
