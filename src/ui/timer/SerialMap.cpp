#include "ui/timer/SerialMap.h"

#include <utility>

namespace {

constexpr int INITIAL_BITS = 6;  // 64 entries

}  // namespace

SerialMap::SerialMap()
    : m_entries(std::size_t{1} << INITIAL_BITS),
      m_mask((std::size_t{1} << INITIAL_BITS) - 1),
      m_shift(64 - INITIAL_BITS) {}

Timer* SerialMap::Find(std::int32_t sn) const {
    if (sn <= 0) {
        return nullptr;
    }
    for (std::size_t i = Home(sn);; i = (i + 1) & m_mask) {
        const Entry& e = m_entries[i];
        if (e.sn == sn) {
            return e.timer;
        }
        if (e.sn == 0) {
            return nullptr;
        }
    }
}

void SerialMap::Insert(std::int32_t sn, Timer* timer) {
    if (2 * (m_size + 1) > m_entries.size()) {
        Grow();
    }
    std::size_t i = Home(sn);
    while (m_entries[i].sn != 0) {
        i = (i + 1) & m_mask;
    }
    m_entries[i] = {sn, timer};
    ++m_size;
}

bool SerialMap::Erase(std::int32_t sn) {
    if (sn <= 0) {
        return false;
    }
    std::size_t i = Home(sn);
    while (m_entries[i].sn != sn) {
        if (m_entries[i].sn == 0) {
            return false;
        }
        i = (i + 1) & m_mask;
    }
    // Shift back every following entry of the run that may move into the hole: one whose
    // home is not cyclically within (hole, its position].
    std::size_t hole = i;
    for (std::size_t j = (i + 1) & m_mask; m_entries[j].sn != 0; j = (j + 1) & m_mask) {
        std::size_t home = Home(m_entries[j].sn);
        bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!stays) {
            m_entries[hole] = m_entries[j];
            hole = j;
        }
    }
    m_entries[hole] = Entry();
    --m_size;
    return true;
}

void SerialMap::Clear() {
    for (Entry& e : m_entries) {
        e = Entry();
    }
    m_size = 0;
}

void SerialMap::Grow() {
    std::vector<Entry> old(m_entries.size() * 2);
    std::swap(old, m_entries);
    m_mask = m_entries.size() - 1;
    --m_shift;
    m_size = 0;
    for (const Entry& e : old) {
        if (e.sn != 0) {
            Insert(e.sn, e.timer);
        }
    }
}
