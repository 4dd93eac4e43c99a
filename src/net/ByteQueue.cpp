#include "net/ByteQueue.h"

#include <algorithm>
#include <cstring>

namespace net {

void ByteQueue::Append(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    std::memcpy(Reserve(size), data, size);
    Commit(size);
}

std::uint8_t* ByteQueue::Reserve(std::size_t size) {
    if (m_capacity - m_end >= size) {
        return m_storage.get() + m_end;
    }
    const std::size_t held = Size();
    if (m_begin >= held && m_capacity - held >= size) {
        // The consumed front outweighs what is held: slide the rest down.
        std::memmove(m_storage.get(), m_storage.get() + m_begin, held);
        m_moved += held;
    } else {
        const std::size_t capacity = std::max({held + size, m_capacity * 2, std::size_t(4096)});
        std::unique_ptr<std::uint8_t[]> storage(new std::uint8_t[capacity]);
        if (held != 0) {
            std::memcpy(storage.get(), m_storage.get() + m_begin, held);
        }
        m_moved += held;
        m_storage = std::move(storage);
        m_capacity = capacity;
    }
    m_begin = 0;
    m_end = held;
    return m_storage.get() + m_end;
}

void ByteQueue::Consume(std::size_t size) {
    m_begin += std::min(size, Size());
    if (m_begin == m_end) {
        m_begin = 0;
        m_end = 0;
        if (m_capacity > SHRINK_ABOVE) {
            m_storage.reset();
            m_capacity = 0;
        }
    }
}

void ByteQueue::Clear() {
    m_storage.reset();
    m_capacity = 0;
    m_begin = 0;
    m_end = 0;
}

}  // namespace net
