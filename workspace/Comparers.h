#pragma once
// The orders of a folder's entries for the engine's sorter: by name (natural order), type
// (extension), size or date, ascending or descending, folders always before files. An entry
// without properties counts as a folder.
//
// Each comparer answers Compare from keys it works out once per entry (Prepare does it for a
// whole list up front), so sorting 200 000 entries costs one snapshot and one key per entry
// rather than two per comparison. A listing that is put in several orders (the archive page's
// folder, each time the user picks another) keeps its keys in a ListingKeys, and Order sorts
// plain records made from them: the same merge sort with the same answers as Sorter::Sort with
// the comparer, without a look-up per comparison.
#include "engine/Sorter.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace workspace {

// The keys of one listing: its entries in the listing's order, each with the properties snapshot
// taken for it, and the keys each order reads, worked out on first use and kept.
class ListingKeys {
public:
    // `properties` holds one snapshot per entry (none for entries without properties).
    ListingKeys(vestrel::ItemList entries, std::vector<vestrel::ArchiveEntryPropertiesPtr> properties);

    size_t Size() const { return _entries.size(); }
    const vestrel::ItemList& Entries() const { return _entries; }
    const std::vector<vestrel::ArchiveEntryPropertiesPtr>& Properties() const { return _properties; }
    // Whether each entry has properties and is not a folder.
    const std::vector<bool>& IsFile() const { return _isFile; }
    // Each entry's place in the natural order of the names (equal names one place).
    const std::vector<uint64_t>& NameRanks();
    // Each entry's place in the order of the extensions of the paths (equal ones one place).
    const std::vector<uint64_t>& TypeRanks();
    // Each entry's modification time in milliseconds (the lowest value without one).
    const std::vector<qint64>& Times();

private:
    vestrel::ItemList _entries;
    std::vector<vestrel::ArchiveEntryPropertiesPtr> _properties;
    std::vector<bool> _isFile;
    std::optional<std::vector<uint64_t>> _nameRanks;
    std::optional<std::vector<uint64_t>> _typeRanks;
    std::optional<std::vector<qint64>> _times;
};

class BaseComparer : public vestrel::IComparer {
public:
    explicit BaseComparer(bool ascending) : _ascending(ascending) {}

    // Folders before files; within each, CompareOverride in the chosen direction.
    bool Compare(const vestrel::IArchiveItemPtr& x, const vestrel::IArchiveItemPtr& y) override;

    // Works out the keys of every entry of `items` at once (optional: Compare works them out for
    // entries it has not seen).
    void Prepare(const vestrel::ItemList& items);
    // The same with the properties snapshots the caller already holds, one per entry of `items`
    // (the entries are not asked again).
    void Prepare(const vestrel::ItemList& items, const std::vector<vestrel::ArchiveEntryPropertiesPtr>& properties);
    // The properties snapshot taken for `item` (none for an entry without properties, and for
    // entries the comparer has not seen).
    vestrel::ArchiveEntryPropertiesPtr PropertiesOf(const vestrel::IArchiveItemPtr& item) const;

    bool Ascending() const { return _ascending; }

    // The order of the listing as positions into it: where Sorter::Sort with this comparer puts
    // each entry of the listing's order.
    std::vector<uint32_t> Order(ListingKeys& keys) const;

protected:
    // What Order sorts for one entry: folders first, then `key` in the chosen direction, only
    // between entries that both have `hasKey`.
    struct Record {
        uint64_t key = 0;
        uint32_t position = 0;
        bool isFile = false;
        bool hasKey = true;
    };
    // Sets `key` and `hasKey` of every record, one per entry of `keys` in its order.
    virtual void FillRecords(ListingKeys& keys, std::vector<Record>& records) const = 0;

    struct Key {
        vestrel::ArchiveEntryPropertiesPtr properties;
        bool isFile = false;
        // The name or the type the order reads (name and type comparers).
        QString text;
        // The length or the time in milliseconds (size and date comparers).
        qint64 value = 0;
        // The text's place among all texts ranked together by Prepare; -1 when not ranked, and
        // then the texts are compared themselves.
        qint64 rank = -1;
    };
    // Whether x goes before y, given their keys.
    virtual bool CompareOverride(const Key& x, const Key& y) const = 0;
    // Fills `text` or `value` of the key of `item`.
    virtual void FillKey(const vestrel::IArchiveItem& item, Key& key) const = 0;
    // Gives every key a rank (name and type comparers); nothing by default.
    virtual void RankAll(const std::vector<Key*>&) {}

    const Key& KeyOf(const vestrel::IArchiveItemPtr& item);
    const Key& KeyOf(const vestrel::IArchiveItemPtr& item, const vestrel::ArchiveEntryPropertiesPtr* known);

    bool _ascending;
    std::unordered_map<const vestrel::IArchiveItem*, Key> _keys;
    // The entries keyed, held so no address is reused while the comparer lives.
    std::vector<vestrel::IArchiveItemPtr> _held;
};

// The orders of a text of each entry, ranked all at once by Prepare (equal texts share a rank)
// and compared themselves for entries seen later.
class TextComparer : public BaseComparer {
public:
    using BaseComparer::BaseComparer;

protected:
    bool CompareOverride(const Key& x, const Key& y) const override;
    void RankAll(const std::vector<Key*>& keys) override;
    // Below 0 when a goes before b, 0 when they are equal for the order.
    virtual int CompareTexts(const QString& a, const QString& b) const = 0;
    // The place of each of `texts` in the order, from 0 (equal ones one place).
    virtual std::vector<uint64_t> Ranks(const QStringList& texts) const;
};

// The natural order of names (ui_kit::Tools::AlphaNumericCompare).
class NameComparer : public TextComparer {
public:
    using TextComparer::TextComparer;

protected:
    void FillKey(const vestrel::IArchiveItem& item, Key& key) const override;
    int CompareTexts(const QString& a, const QString& b) const override;
    std::vector<uint64_t> Ranks(const QStringList& texts) const override;
    void FillRecords(ListingKeys& keys, std::vector<Record>& records) const override;
};

// The extension of the path with its point, compared by the current locale's collation.
class TypeComparer : public TextComparer {
public:
    using TextComparer::TextComparer;

    // The extensions' places in the order (what Ranks gives them), one per text.
    static std::vector<uint64_t> RankTypes(const QStringList& types);

protected:
    void FillKey(const vestrel::IArchiveItem& item, Key& key) const override;
    int CompareTexts(const QString& a, const QString& b) const override;
    void FillRecords(ListingKeys& keys, std::vector<Record>& records) const override;
};

// The length; entries without properties are equal to everything.
class SizeComparer : public BaseComparer {
public:
    using BaseComparer::BaseComparer;

protected:
    bool CompareOverride(const Key& x, const Key& y) const override;
    void FillKey(const vestrel::IArchiveItem& item, Key& key) const override;
    void FillRecords(ListingKeys& keys, std::vector<Record>& records) const override;
};

// The modification time as an instant (no time stored sorts first); entries without properties
// are equal to everything.
class DateComparer : public BaseComparer {
public:
    using BaseComparer::BaseComparer;

protected:
    bool CompareOverride(const Key& x, const Key& y) const override;
    void FillKey(const vestrel::IArchiveItem& item, Key& key) const override;
    void FillRecords(ListingKeys& keys, std::vector<Record>& records) const override;
};

// The comparer of a "SortingMode" value (0 name, 1 type, 2 size, 3 date); none for any other.
std::shared_ptr<BaseComparer> MakeComparer(int sortingMode, bool ascending);

} // namespace workspace
