/*
 * Edits and queries a set of item indexes held as runs with both ends included. Select, Deselect,
 * OnInserted and OnRemoved rebuild the run list in ascending order, with at least one unselected
 * index between neighbouring runs. The queries depend on that order, and the defaulted comparison
 * depends on there being just one run list for a given set.
 */
#include "platform/xaml/controls/SelectionModel.h"

#include <algorithm>

namespace platform::xaml::controls {

int64_t SelectionModel::Count() const
{
    int64_t n = 0;
    for (const Run& r : _runs)
        n += int64_t(r.Last) - r.First + 1;
    return n;
}

bool SelectionModel::Contains(int index) const
{
    // The search finds the first run starting after `index`, so only the run before it can hold
    // the index. With {2,4} and {7,9}, index 5 leads back to {2,4}, whose Last is too low.
    auto it = std::upper_bound(_runs.begin(), _runs.end(), index, [](int i, const Run& r) { return i < r.First; });
    return it != _runs.begin() && std::prev(it)->Last >= index;
}

int SelectionModel::Nth(int64_t n) const
{
    if (n < 0)
        return -1;
    for (const Run& r : _runs) {
        const int64_t len = int64_t(r.Last) - r.First + 1;
        if (n < len)
            return r.First + int(n);
        n -= len;
    }
    return -1;
}

int64_t SelectionModel::RankOf(int index) const
{
    int64_t rank = 0;
    for (const Run& r : _runs) {
        if (r.First >= index)
            break;
        // A run reaching past `index` counts only up to index - 1: with {2,4} and {7,9}, the rank
        // of 8 is 3 + 1 = 4.
        rank += int64_t(std::min(r.Last, index - 1)) - r.First + 1;
    }
    return rank;
}

void SelectionModel::Select(int first, int last)
{
    if (last < first)
        return;
    std::vector<Run> out;
    out.reserve(_runs.size() + 1);
    Run merged{first, last};
    bool placed = false;
    for (const Run& r : _runs) {
        // The + 1 makes touching runs merge as well as overlapping ones: selecting 5 to 6 among
        // {2,4} and {7,9} gives {2,9}.
        if (r.Last + 1 < merged.First) {
            out.push_back(r);
        } else if (merged.Last + 1 < r.First) {
            if (!placed) {
                out.push_back(merged);
                placed = true;
            }
            out.push_back(r);
        } else {
            merged.First = std::min(merged.First, r.First);
            merged.Last = std::max(merged.Last, r.Last);
        }
    }
    if (!placed)
        out.push_back(merged);
    _runs = std::move(out);
}

void SelectionModel::Deselect(int first, int last)
{
    if (last < first)
        return;
    std::vector<Run> out;
    out.reserve(_runs.size() + 1);
    for (const Run& r : _runs) {
        if (r.Last < first || r.First > last) {
            out.push_back(r);
            continue;
        }
        // Both ends can survive: taking 4 to 6 out of {2,9} leaves {2,3} and {7,9}.
        if (r.First < first)
            out.push_back({r.First, first - 1});
        if (r.Last > last)
            out.push_back({last + 1, r.Last});
    }
    _runs = std::move(out);
}

void SelectionModel::OnInserted(int index)
{
    std::vector<Run> out;
    out.reserve(_runs.size() + 1);
    for (const Run& r : _runs) {
        if (r.Last < index)
            out.push_back(r);
        else if (r.First >= index)
            out.push_back({r.First + 1, r.Last + 1});
        else {
            // An insertion inside a run splits it around the new, unselected index: {2,5} with an
            // insertion at 4 becomes {2,3} and {5,6}.
            out.push_back({r.First, index - 1});
            out.push_back({index + 1, r.Last + 1});
        }
    }
    _runs = std::move(out);
}

void SelectionModel::OnRemoved(int index)
{
    // Deselecting first leaves each run wholly below or wholly above the index, so the loop can
    // shift whole runs.
    Deselect(index, index);
    for (Run& r : _runs)
        if (r.First > index) {
            --r.First;
            --r.Last;
        }
    // Runs on both sides of the removed index may now touch.
    std::vector<Run> out;
    for (const Run& r : _runs) {
        if (!out.empty() && out.back().Last + 1 >= r.First)
            out.back().Last = std::max(out.back().Last, r.Last);
        else
            out.push_back(r);
    }
    _runs = std::move(out);
}

std::vector<SelectionModel::Run> SelectionModel::Minus(const SelectionModel& a, const SelectionModel& b)
{
    SelectionModel rest = a;
    for (const Run& r : b._runs)
        rest.Deselect(r.First, r.Last);
    return rest._runs;
}

} // namespace platform::xaml::controls
