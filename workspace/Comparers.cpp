/*
 * Sorts the entries of an archive folder along two paths that have to give the same answers.
 * Compare looks up a Key per entry, made when the entry is first seen or ahead of time by Prepare,
 * and leaves the decision to CompareOverride. Order instead has FillRecords copy ranks, lengths or
 * times from a ListingKeys into plain records, sorts those and returns positions. A change to how
 * a subclass compares therefore needs the matching change in its FillRecords. ListingKeys fills
 * its caches on first use without a lock, so threads sharing one must take turns.
 */
#include "workspace/Comparers.h"

#include "ui_kit/FileTools.h"
#include "ui_kit/Tools.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <numeric>

namespace workspace {

namespace {

// Each name's place in the natural order, from one sort key per name rather than a collation per
// comparison (names are mostly distinct).
std::vector<uint64_t> RankNames(const QStringList& names)
{
    // The ranks are turned into unsigned numbers because Record::key is unsigned; this relies on
    // them not being negative.
    std::vector<uint64_t> ranks;
    ranks.reserve(size_t(names.size()));
    for (qsizetype rank : ui_kit::Tools::AlphaNumericRanks(names))
        ranks.push_back(uint64_t(rank));
    return ranks;
}

// The modification time in milliseconds; the lowest value when none is stored.
qint64 TimeKey(const vestrel::ArchiveEntryPropertiesPtr& properties)
{
    const QDateTime& date = properties ? properties->DateModified() : QDateTime();
    return date.isValid() ? date.toMSecsSinceEpoch() : INT64_MIN;
}

} // namespace

// --- the keys of a listing -------------------------------------------------------------------

ListingKeys::ListingKeys(vestrel::ItemList entries, std::vector<vestrel::ArchiveEntryPropertiesPtr> properties)
    : _entries(std::move(entries)), _properties(std::move(properties))
{
    // Pads a short list of snapshots with nulls, or cuts a long one, so an index into the entries
    // is valid for the snapshots as well.
    _properties.resize(_entries.size());
    _isFile.resize(_entries.size());
    for (size_t i = 0; i < _entries.size(); ++i)
        _isFile[i] = _properties[i] && !_properties[i]->IsFolder();
}

const std::vector<uint64_t>& ListingKeys::NameRanks()
{
    if (!_nameRanks) {
        QStringList names;
        names.reserve(qsizetype(_entries.size()));
        // A null entry still contributes an empty name. Skipping it would shift the ranks after it
        // onto the wrong entries.
        for (const auto& entry : _entries)
            names.push_back(entry ? entry->Name() : QString());
        _nameRanks = RankNames(names);
    }
    return *_nameRanks;
}

const std::vector<uint64_t>& ListingKeys::TypeRanks()
{
    if (!_typeRanks) {
        QStringList types;
        types.reserve(qsizetype(_entries.size()));
        for (const auto& entry : _entries)
            types.push_back(entry ? ui_kit::FileTools::Extension(entry->Path()) : QString());
        // Paths a.txt, b.png and c.txt give the types .txt, .png and .txt, and the ranks 1, 0 and
        // 1.
        _typeRanks = TypeComparer::RankTypes(types);
    }
    return *_typeRanks;
}

const std::vector<qint64>& ListingKeys::Times()
{
    if (!_times) {
        std::vector<qint64> times;
        times.reserve(_properties.size());
        for (const auto& properties : _properties)
            times.push_back(TimeKey(properties));
        _times = std::move(times);
    }
    return *_times;
}

std::vector<uint32_t> BaseComparer::Order(ListingKeys& keys) const
{
    const std::vector<bool>& isFile = keys.IsFile();
    std::vector<Record> records(keys.Size());
    for (size_t i = 0; i < records.size(); ++i) {
        // Positions are kept in 32 bits, which limits a listing to 2^32 entries.
        records[i].position = uint32_t(i);
        records[i].isFile = isFile[i];
    }
    FillRecords(keys, records);
    // What Compare answers for the entries the records stand for.
    const auto before = [ascending = _ascending](const Record& x, const Record& y) {
        // Decided before the direction is applied, so folders stay in front in a descending order
        // too.
        if (x.isFile != y.isFile)
            return !x.isFile;
        // Descending swaps the operands rather than negating the answer. Keys 7 and 3 then compare
        // as 3 < 7, which puts 7 first, while two equal keys still answer false both ways, as a
        // strict order must.
        const Record& a = ascending ? x : y;
        const Record& b = ascending ? y : x;
        // A record without a key goes neither before nor after another of its group, so the two
        // count as equal.
        return a.hasKey && b.hasKey && a.key < b.key;
    };
    vestrel::Sorter::MergeSort(records, before);
    std::vector<uint32_t> order;
    order.reserve(records.size());
    for (const Record& r : records)
        order.push_back(r.position);
    return order;
}

// --- comparing entries -----------------------------------------------------------------------

bool BaseComparer::Compare(const vestrel::IArchiveItemPtr& x, const vestrel::IArchiveItemPtr& y)
{
    // Both references stay valid although the second call may insert: an unordered_map that grows
    // moves its buckets, not its elements.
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
    // A null item gets the shared empty key and is not stored; it counts as a folder with no text
    // and no rank.
    if (!item)
        return none;
    auto [it, inserted] = _keys.try_emplace(item.get());
    if (inserted) {
        _held.push_back(item);
        Key& key = it->second;
        // A given snapshot that is null means the caller knows there is none, so the entry is not
        // asked. The properties have to be set before FillKey, since the size and date comparers
        // derive their value from them.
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
    // Entries beyond the end of the snapshots are asked for their own. An entry that already has a
    // key keeps it, and the snapshot passed for it is ignored.
    for (size_t i = 0; i < items.size(); ++i)
        KeyOf(items[i], i < properties.size() ? &properties[i] : nullptr);
    // Collects the keys of earlier calls too, because ranks from separate rankings cannot be
    // compared: 0 in one list may be a later text than 5 in another.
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
    // An entry first seen after Prepare has rank -1, so a pair with it falls back to comparing the
    // texts.
    if (x.rank >= 0 && y.rank >= 0)
        return x.rank < y.rank;
    return CompareTexts(x.text, y.text) < 0;
}

std::vector<uint64_t> TextComparer::Ranks(const QStringList& texts) const
{
    // Each distinct text is ranked once (types are few).
    QStringList distinct;
    // For .txt, .png, .txt the distinct texts are .txt and .png and textIndex is 0, 1, 0. Sorting
    // gives the order 1, 0, hence rankOf is 1, 0 and the result 1, 0, 1.
    QHash<QString, qsizetype> indexOf;
    std::vector<qsizetype> textIndex;
    textIndex.reserve(size_t(texts.size()));
    for (const QString& text : texts) {
        auto it = indexOf.constFind(text);
        if (it == indexOf.constEnd()) {
            it = indexOf.insert(text, distinct.size());
            distinct.push_back(text);
        }
        textIndex.push_back(*it);
    }
    std::vector<qsizetype> order(size_t(distinct.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return CompareTexts(distinct.at(a), distinct.at(b)) < 0; });
    // The orders are strict weak orders, so texts they hold equal lie next to each other in the
    // sorted list and share one rank.
    std::vector<uint64_t> rankOf(size_t(distinct.size()), 0);
    uint64_t rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        // The rank rises only where neighbours differ, so different strings the collation holds
        // equal share a place, just as CompareTexts would answer.
        if (i > 0 && CompareTexts(distinct.at(order[i - 1]), distinct.at(order[i])) != 0)
            ++rank;
        rankOf[size_t(order[i])] = rank;
    }
    std::vector<uint64_t> ranks;
    ranks.reserve(textIndex.size());
    for (qsizetype index : textIndex)
        ranks.push_back(rankOf[size_t(index)]);
    return ranks;
}

void TextComparer::RankAll(const std::vector<Key*>& keys)
{
    QStringList texts;
    texts.reserve(qsizetype(keys.size()));
    for (const Key* key : keys)
        texts.push_back(key->text);
    // Ranks is virtual, so names go through RankNames and types through the distinct texts. The
    // result follows the order of keys, which lets index i join the two.
    const std::vector<uint64_t> ranks = Ranks(texts);
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i]->rank = qint64(ranks[i]);
}

void NameComparer::FillKey(const vestrel::IArchiveItem& item, Key& key) const
{
    key.text = item.Name();
}

int NameComparer::CompareTexts(const QString& a, const QString& b) const
{
    return ui_kit::Tools::AlphaNumericCompare(a, b);
}

std::vector<uint64_t> NameComparer::Ranks(const QStringList& texts) const
{
    // The same ranking that ListingKeys::NameRanks uses, which keeps Prepare and Order in
    // agreement.
    return RankNames(texts);
}

void NameComparer::FillRecords(ListingKeys& keys, std::vector<Record>& records) const
{
    const std::vector<uint64_t>& ranks = keys.NameRanks();
    // hasKey keeps its default of true, so entries without properties are ordered by name as well.
    for (size_t i = 0; i < records.size(); ++i)
        records[i].key = ranks[i];
}

void TypeComparer::FillKey(const vestrel::IArchiveItem& item, Key& key) const
{
    key.text = ui_kit::FileTools::Extension(item.Path());
}

int TypeComparer::CompareTexts(const QString& a, const QString& b) const
{
    return QString::localeAwareCompare(a, b);
}

std::vector<uint64_t> TypeComparer::RankTypes(const QStringList& types)
{
    // The direction given to the temporary comparer has no effect, as neither Ranks nor
    // CompareTexts reads it.
    return TypeComparer(true).Ranks(types);
}

void TypeComparer::FillRecords(ListingKeys& keys, std::vector<Record>& records) const
{
    const std::vector<uint64_t>& ranks = keys.TypeRanks();
    for (size_t i = 0; i < records.size(); ++i)
        records[i].key = ranks[i];
}

// --- by size and date ------------------------------------------------------------------------

void SizeComparer::FillKey(const vestrel::IArchiveItem&, Key& key) const
{
    // The value is signed, so larger lengths are cut to INT64_MAX. CompareOverride reads the full
    // lengths from the snapshots instead.
    key.value = key.properties ? qint64(std::min<uint64_t>(key.properties->Length(), uint64_t(INT64_MAX))) : 0;
}

bool SizeComparer::CompareOverride(const Key& x, const Key& y) const
{
    return x.properties && y.properties && x.properties->Length() < y.properties->Length();
}

void SizeComparer::FillRecords(ListingKeys& keys, std::vector<Record>& records) const
{
    const auto& properties = keys.Properties();
    for (size_t i = 0; i < records.size(); ++i) {
        // Mirrors CompareOverride, which answers false both ways when a snapshot is missing. The 0
        // stored as key below is then not compared.
        records[i].hasKey = properties[i] != nullptr;
        records[i].key = properties[i] ? properties[i]->Length() : 0;
    }
}

void DateComparer::FillKey(const vestrel::IArchiveItem&, Key& key) const
{
    key.value = TimeKey(key.properties);
}

bool DateComparer::CompareOverride(const Key& x, const Key& y) const
{
    // Properties without a stored time still take part, with the lowest value; only missing
    // properties make two entries equal.
    return x.properties && y.properties && x.value < y.value;
}

void DateComparer::FillRecords(ListingKeys& keys, std::vector<Record>& records) const
{
    const auto& properties = keys.Properties();
    const std::vector<qint64>& times = keys.Times();
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].hasKey = properties[i] != nullptr;
        // The time with its sign bit flipped: the same order among unsigned keys.
        records[i].key = uint64_t(times[i]) ^ (uint64_t(1) << 63);
    }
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
        // Callers have to check for null before they use the comparer.
        return nullptr;
    }
}

} // namespace workspace
