#include "workspace/Comparers.h"

#include "ui_kit/FileTools.h"
#include "ui_kit/Tools.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <numeric>

namespace workspace {

bool BaseComparer::Compare(const vestrel::IArchiveItemPtr& x, const vestrel::IArchiveItemPtr& y)
{
    const Key& kx = KeyOf(x);
    const Key& ky = KeyOf(y);
    if (!kx.isFile && ky.isFile)
        return true;
    if (kx.isFile && !ky.isFile)
        return false;
    return _ascending ? CompareOverride(kx, ky) : CompareOverride(ky, kx);
}

const BaseComparer::Key& BaseComparer::KeyOf(const vestrel::IArchiveItemPtr& item)
{
    return KeyOf(item, nullptr);
}

const BaseComparer::Key& BaseComparer::KeyOf(const vestrel::IArchiveItemPtr& item, const vestrel::ArchiveEntryPropertiesPtr* known)
{
    static const Key none{};
    if (!item)
        return none;
    auto [it, inserted] = _keys.try_emplace(item.get());
    if (inserted) {
        _held.push_back(item);
        Key& key = it->second;
        key.properties = known ? *known : item->Properties();
        key.isFile = key.properties && !key.properties->IsFolder();
        FillKey(*item, key);
    }
    return it->second;
}

void BaseComparer::Prepare(const vestrel::ItemList& items)
{
    Prepare(items, {});
}

void BaseComparer::Prepare(const vestrel::ItemList& items, const std::vector<vestrel::ArchiveEntryPropertiesPtr>& properties)
{
    _keys.reserve(_keys.size() + items.size());
    _held.reserve(_held.size() + items.size());
    for (size_t i = 0; i < items.size(); ++i)
        KeyOf(items[i], i < properties.size() ? &properties[i] : nullptr);
    std::vector<Key*> keys;
    keys.reserve(_keys.size());
    for (auto& [entry, key] : _keys)
        keys.push_back(&key);
    RankAll(keys);
}

vestrel::ArchiveEntryPropertiesPtr BaseComparer::PropertiesOf(const vestrel::IArchiveItemPtr& item) const
{
    auto it = _keys.find(item.get());
    return it == _keys.end() ? nullptr : it->second.properties;
}

// --- by name and type ------------------------------------------------------------------------

bool TextComparer::CompareOverride(const Key& x, const Key& y) const
{
    if (x.rank >= 0 && y.rank >= 0)
        return x.rank < y.rank;
    return CompareTexts(x.text, y.text) < 0;
}

std::vector<qsizetype> TextComparer::Order(const QStringList& texts) const
{
    std::vector<qsizetype> order(size_t(texts.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return CompareTexts(texts.at(a), texts.at(b)) < 0; });
    return order;
}

void TextComparer::RankAll(const std::vector<Key*>& keys)
{
    // Each distinct text is ranked once (types are few; names mostly distinct).
    QStringList texts;
    QHash<QString, qint64> rankOf;
    for (const Key* key : keys) {
        if (!rankOf.contains(key->text)) {
            rankOf.insert(key->text, -1);
            texts.push_back(key->text);
        }
    }
    // The orders are strict weak orders, so texts they hold equal lie next to each other in the
    // sorted list and share one rank.
    qint64 rank = -1;
    const QString* previous = nullptr;
    for (qsizetype index : Order(texts)) {
        const QString& text = texts.at(index);
        if (!previous || CompareTexts(*previous, text) != 0)
            ++rank;
        rankOf[text] = rank;
        previous = &text;
    }
    for (Key* key : keys)
        key->rank = rankOf.value(key->text, -1);
}

void NameComparer::FillKey(const vestrel::IArchiveItem& item, Key& key) const
{
    key.text = item.Name();
}

int NameComparer::CompareTexts(const QString& a, const QString& b) const
{
    return ui_kit::Tools::AlphaNumericCompare(a, b);
}

std::vector<qsizetype> NameComparer::Order(const QStringList& texts) const
{
    // One collation key per name instead of a collation per comparison.
    return ui_kit::Tools::AlphaNumericOrder(texts);
}

void TypeComparer::FillKey(const vestrel::IArchiveItem& item, Key& key) const
{
    key.text = ui_kit::FileTools::Extension(item.Path());
}

int TypeComparer::CompareTexts(const QString& a, const QString& b) const
{
    return QString::localeAwareCompare(a, b);
}

// --- by size and date ------------------------------------------------------------------------

void SizeComparer::FillKey(const vestrel::IArchiveItem&, Key& key) const
{
    key.value = key.properties ? qint64(std::min<uint64_t>(key.properties->Length(), uint64_t(INT64_MAX))) : 0;
}

bool SizeComparer::CompareOverride(const Key& x, const Key& y) const
{
    return x.properties && y.properties && x.properties->Length() < y.properties->Length();
}

void DateComparer::FillKey(const vestrel::IArchiveItem&, Key& key) const
{
    const QDateTime& date = key.properties ? key.properties->DateModified() : QDateTime();
    key.value = date.isValid() ? date.toMSecsSinceEpoch() : INT64_MIN;
}

bool DateComparer::CompareOverride(const Key& x, const Key& y) const
{
    return x.properties && y.properties && x.value < y.value;
}

std::shared_ptr<BaseComparer> MakeComparer(int sortingMode, bool ascending)
{
    switch (sortingMode) {
    case 0:
        return std::make_shared<NameComparer>(ascending);
    case 1:
        return std::make_shared<TypeComparer>(ascending);
    case 2:
        return std::make_shared<SizeComparer>(ascending);
    case 3:
        return std::make_shared<DateComparer>(ascending);
    default:
        return nullptr;
    }
}

} // namespace workspace
