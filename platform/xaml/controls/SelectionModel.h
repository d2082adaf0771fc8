#pragma once
// The selected item indexes of a list, kept as sorted, disjoint, non-adjacent ranges, so that
// selecting all of a large list or a rectangle of a grid costs a few ranges, not one entry per item.
#include <cstdint>
#include <vector>

namespace platform::xaml::controls {

// A run of item indexes: FirstIndex and Length items from it (LastIndex included).
class ItemIndexRange {
public:
    ItemIndexRange(int32_t firstIndex, uint32_t length) : _first(firstIndex), _length(length) {}
    int32_t FirstIndex() const { return _first; }
    uint32_t Length() const { return _length; }
    int32_t LastIndex() const { return _first + int32_t(_length) - 1; }
    friend bool operator==(const ItemIndexRange&, const ItemIndexRange&) = default;

private:
    int32_t _first;
    uint32_t _length;
};

class SelectionModel {
public:
    struct Run {
        int First;
        int Last; // included
        friend bool operator==(const Run&, const Run&) = default;
    };

    const std::vector<Run>& Runs() const { return _runs; }
    bool Empty() const { return _runs.empty(); }
    // The number of selected indexes.
    int64_t Count() const;
    bool Contains(int index) const;
    // The lowest selected index, or -1.
    int First() const { return _runs.empty() ? -1 : _runs.front().First; }
    // The n-th selected index in ascending order, or -1.
    int Nth(int64_t n) const;
    // How many selected indexes are below `index`.
    int64_t RankOf(int index) const;

    void Select(int first, int last);
    void Deselect(int first, int last);
    void Clear() { _runs.clear(); }
    // An item was inserted at `index`: indexes from it move up, the new one is not selected.
    void OnInserted(int index);
    // The item at `index` was removed: indexes above it move down.
    void OnRemoved(int index);

    // The indexes in `a` that are not in `b`.
    static std::vector<Run> Minus(const SelectionModel& a, const SelectionModel& b);
    friend bool operator==(const SelectionModel&, const SelectionModel&) = default;

private:
    std::vector<Run> _runs;
};

} // namespace platform::xaml::controls
