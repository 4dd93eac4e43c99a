// SerialMap: TimerTool's live timers by serial number (`mapSnTimer`).
//
// An open-addressing hash table of (serial, timer) pairs: runs of consecutive serials are
// scattered by Fibonacci hashing and collisions probe linearly; a removal shifts the following
// entries back instead of leaving a tombstone, so lookups never slow down as timers come
// and go. Adding, finding and removing cost constant time on average and allocate only
// when the table grows (at half full). Serials are positive; 0 marks an empty entry.
// TimerTool is the only user. Frame thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Timer;

class SerialMap {
public:
    SerialMap();

    std::size_t Size() const { return m_size; }
    // The timer of `sn`, or null.
    Timer* Find(std::int32_t sn) const;
    // Adds `sn` (positive, not present yet).
    void Insert(std::int32_t sn, Timer* timer);
    // Removes `sn`; false when it was not present.
    bool Erase(std::int32_t sn);
    // Removes every entry; the table keeps its size.
    void Clear();
    // Asks the processor to fetch the entry where `sn` lives (a hint, no effect otherwise).
    void Prefetch(std::int32_t sn) const { __builtin_prefetch(&m_entries[Home(sn)]); }

    // Calls f(timer) for every entry; f must not change the map.
    template <typename F>
    void ForEach(F&& f) const {
        for (const Entry& e : m_entries) {
            if (e.sn != 0) {
                f(e.timer);
            }
        }
    }

private:
    struct Entry {
        std::int32_t sn = 0;
        Timer* timer = nullptr;
    };

    // Runs of GROUP consecutive serials share a scattered home and fill neighbouring
    // entries (timers added one after another touch one cache line); the runs themselves
    // are scattered by Fibonacci hashing.
    static constexpr std::uint32_t GROUP = 16;
    std::size_t Home(std::int32_t sn) const {
        auto key = static_cast<std::uint32_t>(sn);
        auto scattered = static_cast<std::size_t>(
            (static_cast<std::uint64_t>(key / GROUP) * 0x9E3779B97F4A7C15ull) >> m_shift);
        return (scattered + key % GROUP) & m_mask;
    }
    void Grow();

    std::vector<Entry> m_entries;
    std::size_t m_mask = 0;
    int m_shift = 0;
    std::size_t m_size = 0;
};
