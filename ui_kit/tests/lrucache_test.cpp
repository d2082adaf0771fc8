/*
 * Pins down the eviction rules of LRUCache, a bounded map that drops its least recently used key
 * when a new key arrives while it is full. A hit in TryToGet and an Add of a cached key both count
 * as use, while a failed lookup does not. The single-threaded tests fill a small cache, touch some
 * keys and see which one has gone, so the order of calls matters in them. The last test shares one
 * cache between threads.
 */
#include "ui_kit/LRUCache.h"

#include <QString>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using ui_kit::LRUCache;

namespace {
// Not a pure query: a hit makes the key the most recent one. Calls placed before an Add would
// therefore change which key that Add evicts.
template <typename C>
bool Has(C& cache, const QString& key)
{
    int value = -1;
    return cache.TryToGet(key, value);
}
} // namespace

TEST(LRUCache, LookupRefreshesBeforeEviction)
{
    LRUCache<QString, int> cache(2);
    cache.Add(QStringLiteral("A"), 1);
    cache.Add(QStringLiteral("B"), 2);
    int value = 0;
    // This hit makes B the least recent, so adding C drops B. Without the refresh A would be the
    // oldest and would go instead.
    ASSERT_TRUE(cache.TryToGet(QStringLiteral("A"), value));
    EXPECT_EQ(value, 1);
    cache.Add(QStringLiteral("C"), 3);
    EXPECT_FALSE(Has(cache, QStringLiteral("B")));
    EXPECT_TRUE(Has(cache, QStringLiteral("A")));
    EXPECT_TRUE(Has(cache, QStringLiteral("C")));
    EXPECT_EQ(cache.Count(), 2);
}

TEST(LRUCache, AddingACachedKeyKeepsTheOldValueAndRefreshes)
{
    LRUCache<QString, int> cache(2);
    cache.Add(QStringLiteral("A"), 1);
    cache.Add(QStringLiteral("B"), 2);
    cache.Add(QStringLiteral("A"), 100); // refreshes A, value stays 1
    cache.Add(QStringLiteral("C"), 3);   // evicts B
    int value = 0;
    ASSERT_TRUE(cache.TryToGet(QStringLiteral("A"), value));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(Has(cache, QStringLiteral("B")));
}

TEST(LRUCache, FullCacheEvictsExactlyTheLeastRecent)
{
    LRUCache<int, int> cache(3);
    for (int i = 0; i < 3; ++i)
        cache.Add(i, i * 10);
    int v = 0;
    ASSERT_TRUE(cache.TryToGet(0, v)); // order now 0, 2, 1 (1 least recent)
    cache.Add(3, 30);
    EXPECT_EQ(cache.Count(), 3);
    EXPECT_FALSE(cache.TryToGet(1, v));
    EXPECT_EQ(v, 0); // missing key gives the zero value
    EXPECT_TRUE(cache.TryToGet(0, v));
    EXPECT_TRUE(cache.TryToGet(2, v));
    EXPECT_TRUE(cache.TryToGet(3, v));
}

TEST(LRUCache, MissingLookupChangesNoOrder)
{
    LRUCache<int, int> cache(2);
    cache.Add(1, 1);
    cache.Add(2, 2);
    int v = 7;
    EXPECT_FALSE(cache.TryToGet(9, v));
    // The variable held 7 before the call, so the 0 shows that a miss overwrites the output rather
    // than leaving it alone.
    EXPECT_EQ(v, 0);
    cache.Add(3, 3); // 1 is still the least recent
    EXPECT_FALSE(cache.TryToGet(1, v));
    EXPECT_TRUE(cache.TryToGet(2, v));
}

TEST(LRUCache, RemoveAndClear)
{
    LRUCache<int, int> cache(2);
    cache.Clear(); // empty: nothing happens
    cache.Add(1, 1);
    cache.Add(2, 2);
    cache.Remove(42); // missing: nothing changes
    EXPECT_EQ(cache.Count(), 2);
    cache.Remove(1);
    EXPECT_EQ(cache.Count(), 1);
    cache.Add(3, 3); // a free slot: nothing evicted
    int v = 0;
    EXPECT_TRUE(cache.TryToGet(2, v));
    EXPECT_TRUE(cache.TryToGet(3, v));
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0);
    EXPECT_FALSE(cache.TryToGet(2, v));
}

TEST(LRUCache, CapacityBelowOneIsRefused)
{
    // The extra parentheses around the constructor call keep the macro from splitting its argument
    // at the comma between the template parameters.
    for (int capacity : {0, -1, INT32_MIN})
        EXPECT_THROW((LRUCache<int, int>(capacity)), platform::ArgumentOutOfRangeException) << capacity;
    // One is the smallest capacity accepted; each new key then pushes out the one before it.
    LRUCache<int, int> one(1);
    one.Add(1, 1);
    one.Add(2, 2);
    int v = 0;
    EXPECT_FALSE(one.TryToGet(1, v));
    EXPECT_TRUE(one.TryToGet(2, v));
    // A huge capacity does not allocate room for entries up front.
    LRUCache<int, int> huge(INT32_MAX);
    huge.Add(1, 1);
    EXPECT_EQ(huge.Count(), 1);
}

TEST(LRUCache, ConcurrentUseKeepsTheBound)
{
    LRUCache<int, int> cache(16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 20000; ++i) {
                // As 7 and 64 share no factor, each thread walks through all 64 keys, four times
                // the capacity, which forces constant eviction. Thread 1 starts with keys 1, 8,
                // 15, and the threads keep meeting on the same keys.
                const int key = (i * 7 + t) % 64;
                int v = 0;
                // Another thread may add or remove the key between this lookup and the Add. That
                // does no harm here, because every thread stores key * 3 for a key, so the value
                // is the same whoever comes first.
                if (cache.TryToGet(key, v))
                    EXPECT_EQ(v, key * 3);
                else
                    cache.Add(key, key * 3);
                if (i % 97 == 0)
                    cache.Remove(key);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // Only the upper bound is fixed. Removals interleave differently on each run, so the exact
    // count depends on timing.
    EXPECT_LE(cache.Count(), 16);
}
