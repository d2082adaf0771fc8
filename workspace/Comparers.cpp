#include "workspace/Comparers.h"

#include "ui_kit/FileTools.h"
#include "ui_kit/Tools.h"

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
    static const Key none{};
    if (!item)
        return none;
    auto [it, inserted] = _keys.try_emplace(item.get());
    if (inserted) {
        _held.push_back(item);
        Key& key = it->second;
        key.properties = item->Properties();
        key.isFile = key.properties && !key.properties->IsFolder();
        FillKey(*item, key);
    }
    return it->second;
}

void BaseComparer::Prepare(const vestrel::ItemList& items)
{
    _keys.reserve(_keys.size() + items.size());
    _held.reserve(_held.size() + items.size());
    for (const auto& item : items)
        KeyOf(item);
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

// --- by name ---------------------------------------------------------------------------------

void NameComparer::FillKey(const vestrel::IArchiveItem& item, Key& key) const
{
    key.text = item.Name();
}

bool NameComparer::CompareOverride(const Key& x, const Key& y) const
{
    if (x.rank >= 0 && y.rank >= 0)
        return x.rank < y.rank;
    return ui_kit::Tools::AlphaNumericCompare(x.text, y.text) < 0;
}

void NameComparer::RankAll(const std::vector<Key*>& keys)
{
    QStringList names;
    names.reserve(qsizetype(keys.size()));
    for (const Key* key : keys)
        names.push_back(key->text);
    // The natural order is a strict weak order, so names it holds equal lie next to each other
    // in the sorted list and share one rank.
    const std::vector<qsizetype> order = ui_kit::Tools::AlphaNumericOrder(names);
    qint64 rank = -1;
    const QString* previous = nullptr;
    for (qsizetype index : order) {
        const QString& name = names.at(index);
        if (!previous || ui_kit::Tools::AlphaNumericCompare(*previous, name) != 0)
            ++rank;
        keys[size_t(index)]->rank = rank;
        previous = &name;
    }
}

// --- by type ---------------------------------------------------------------------------------

void TypeComparer::FillKey(const vestrel::IArchiveItem& item, Key& key) const
{
    key.text = ui_kit::FileTools::Extension(item.Path());
}

bool TypeComparer::CompareOverride(const Key& x, const Key& y) const
{
    if (x.rank >= 0 && y.rank >= 0)
        return x.rank < y.rank;
    return QString::localeAwareCompare(x.text, y.text) < 0;
}

void TypeComparer::RankAll(const std::vector<Key*>& keys)
{
    // Few distinct types: they are sorted once and each key takes its type's place.
    QStringList types;
    for (const Key* key : keys)
        types.push_back(key->text);
    types.removeDuplicates();
    std::stable_sort(types.begin(), types.end(),
                     [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    QHash<QString, qint64> rankOf;
    qint64 rank = -1;
    for (qsizetype i = 0; i < types.size(); ++i) {
        if (i == 0 || QString::localeAwareCompare(types.at(i - 1), types.at(i)) != 0)
            ++rank;
        rankOf.insert(types.at(i), rank);
    }
    for (Key* key : keys)
        key->rank = rankOf.value(key->text, -1);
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
