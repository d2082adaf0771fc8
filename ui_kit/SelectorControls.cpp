/*
 * Fills a combo box from entries that a derived class builds and turns the user's picks into
 * change events. Each Loaded rebuilds the entries, hands them to the box and selects the one
 * matching the stored value; a pick travels back through SelectionChanged and SelectedValue to
 * RaiseChanged, which each derived class ties to its own event. The _selectionInited flag keeps
 * the two directions apart: it is down while code moves the selection, and a change arriving then
 * is dropped.
 */
#include "ui_kit/SelectorControls.h"

#include "platform/resources/ApplicationLanguages.h"
#include "platform/resources/ResourceLoader.h"

#include <algorithm>

namespace ui_kit {

using platform::xaml::DependencyProperty;
using platform::xaml::controls::ComboBox;
using platform::xaml::media::SolidColorBrush;

// The value answers to the name given at construction, so the valuePath handed to the control must
// be the same text: "LanguageTag" for languages, "SearchTag" for engines. An unknown name gives an
// invalid variant.
QVariant SelectorValue::GetPropertyValue(const QString& name) const
{
    if (name == QLatin1String("DisplayName"))
        return _displayName;
    if (name == _valueName)
        return _value;
    return {};
}

TextSelectorControl::TextSelectorControl(const QString& rootName, const QString& comboName, const QString& valuePath)
{
    Name(rootName);
    _comboBox = std::make_shared<ComboBox>();
    _comboBox->Name(comboName);
    _comboBox->DisplayMemberPath(QStringLiteral("DisplayName"));
    _comboBox->SelectedValuePath(valuePath);
    _comboBox->HorizontalAlignment(platform::xaml::HorizontalAlignment::Stretch);
    Content(_comboBox);
    _comboBox->SelectionChanged([this](const platform::InspectablePtr& sender, const platform::xaml::controls::SelectionChangedEventArgs&) {
        OnSelectionChanged(sender);
    });
    Loaded([this](const platform::InspectablePtr&, const platform::xaml::RoutedEventArgs&) { OnLoaded(); });
}

const DependencyProperty* TextSelectorControl::SelectedBackgroundProperty()
{
    static const auto* p = DependencyProperty::Register<std::shared_ptr<SolidColorBrush>>(
        QStringLiteral("SelectedBackground"), QStringLiteral("TextSelectorControl"), nullptr,
        [](platform::xaml::DependencyObject& d, const std::shared_ptr<SolidColorBrush>&, const std::shared_ptr<SolidColorBrush>& now) {
            auto* control = dynamic_cast<TextSelectorControl*>(&d);
            if (!control || !control->_comboBox)
                return;
            // The box's list paints its selected entry with this resource of the box.
            const auto resources = control->_comboBox->Resources();
            if (now)
                resources->Insert(QStringLiteral("ComboBoxItemBackgroundSelected"), platform::Box(now));
            else
                resources->Remove(QStringLiteral("ComboBoxItemBackgroundSelected"));
            control->_comboBox->InvalidateRender();
        });
    return p;
}

std::shared_ptr<SolidColorBrush> TextSelectorControl::SelectedBackground() const
{
    return platform::Unbox<SolidColorBrush>(GetValue(SelectedBackgroundProperty()));
}

void TextSelectorControl::SelectedBackground(const std::shared_ptr<SolidColorBrush>& brush)
{
    SetValue(SelectedBackgroundProperty(), platform::Box(brush));
}

void TextSelectorControl::InitSelection(const QString& value)
{
    // Kept even when the list is not built yet: InitSelectionImpl then returns at once, and
    // OnLoaded applies the stored value later.
    _selectedValue = value;
    InitSelectionImpl(value);
}

void TextSelectorControl::InitSelectionImpl(const QString& value)
{
    if (_values.empty())
        return;
    _selectionInited = false;
    int index = -1;
    for (size_t i = 0; i < _values.size(); ++i) {
        // The first entry with the value wins; a separator is passed over even when its value
        // matches.
        if (_values[i]->Value() == value && _values[i]->DisplayName() != ComboBoxSeparator) {
            index = int(i);
            break;
        }
    }
    _comboBox->SelectedIndex(index);
    // An unknown search template leaves the index at -1 and FallbackIndex answers 1, so "Bing" is
    // chosen; for languages it answers -1 and the box stays without a selection.
    if (_comboBox->SelectedIndex() < 0 && FallbackIndex() >= 0)
        _comboBox->SelectedIndex(FallbackIndex());
    _selectionInited = true;
}

void TextSelectorControl::OnLoaded()
{
    // Filling the box moves its selection; that is no choice of the user's.
    _selectionInited = false;
    _values = BuildValues();
    QVariantList items;
    for (const auto& v : _values)
        items.append(platform::Box(v));
    _comboBox->ItemsSource(items);
    // Runs last because it selects among the items just set and raises the flag again. With no
    // entries it returns early and the flag stays down, so nothing is reported until a later load
    // brings entries.
    InitSelectionImpl(_selectedValue);
}

void TextSelectorControl::OnSelectionChanged(const platform::InspectablePtr& sender)
{
    if (!_selectionInited || std::dynamic_pointer_cast<ComboBox>(sender) != _comboBox)
        return;
    const QVariant value = _comboBox->SelectedValue();
    if (!value.isValid() || value.isNull())
        return;
    RaiseChanged(value.toString());
}

LanguageSelectionControl::LanguageSelectionControl()
    : TextSelectorControl(QStringLiteral("LanguageSelectionControlName"), QStringLiteral("LanguageComboBox"),
                          QStringLiteral("LanguageTag"))
{
}

std::shared_ptr<platform::resources::ResourceLoader> LanguageSelectionControl::Loader()
{
    static const auto loader = platform::resources::ResourceLoader::GetForViewIndependentUse(QStringLiteral("Zuvek.UI.Helper/Resources"));
    return loader;
}

std::vector<std::shared_ptr<SelectorValue>> LanguageSelectionControl::BuildValues()
{
    using platform::globalization::ApplicationLanguages;
    using platform::globalization::Language;
    std::vector<std::shared_ptr<SelectorValue>> values;
    // Added outside the sorted list, so it stays at the top whatever its text. Its empty value
    // equals the initial _selectedValue, which makes it the entry selected at load when
    // InitSelection was never called.
    values.push_back(std::make_shared<ComboBoxValue>(Loader()->GetString(QStringLiteral("SystemDefaultLanguage")), QString()));
    std::vector<Language> languages;
    for (const QString& tag : ApplicationLanguages::ManifestLanguages())
        languages.emplace_back(tag);
    // Orders by the names shown, using the user's locale rather than character codes; equal names
    // keep their manifest order.
    std::stable_sort(languages.begin(), languages.end(),
                     [](const Language& a, const Language& b) { return QString::localeAwareCompare(a.DisplayName(), b.DisplayName()) < 0; });
    for (const Language& language : languages)
        values.push_back(std::make_shared<ComboBoxValue>(language.DisplayName(), language.LanguageTag()));
    return values;
}

SearchSelectorControl::SearchSelectorControl()
    : TextSelectorControl(QStringLiteral("SearchSelectorControlName"), QStringLiteral("SearchComboBox"),
                          QStringLiteral("SearchTag"))
{
}

// The order matters: FallbackIndex answers position 1, which is "Bing" only while exactly one
// entry stands before it. Whole templates are compared, so after an edit here a choice saved with
// the old text selects "Bing" instead.
std::vector<std::shared_ptr<SelectorValue>> SearchSelectorControl::BuildValues()
{
    return {
        std::make_shared<SearchComboBoxValue>(QStringLiteral("AOL"), QStringLiteral("http://search.aol.com/aol/search?q=torrent {0}")),
        std::make_shared<SearchComboBoxValue>(QStringLiteral("Bing"), QStringLiteral("https://www.bing.com/search?q=torrent {0}")),
        std::make_shared<SearchComboBoxValue>(QStringLiteral("Google"), QStringLiteral("https://www.google.com/search?q=torrent {0}")),
        std::make_shared<SearchComboBoxValue>(QStringLiteral("Yahoo!"), QStringLiteral("https://search.yahoo.com/search?p=torrent {0}")),
        std::make_shared<SearchComboBoxValue>(QStringLiteral("Yandex"), QStringLiteral("https://yandex.com/yandsearch?text=torrent {0}")),
    };
}

} // namespace ui_kit
