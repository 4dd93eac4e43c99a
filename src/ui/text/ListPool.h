// EmojiText::ListPool: class-wide pools of lists for the emoji text widget.
//
// A label takes the lists of inline elements it shows (images, buttons, emoji) with
// Get() and gives them back with Release(list) when it is rebuilt or destroyed. There is
// one pool per element type; a released list is emptied, so Get() always hands out an
// empty list.
//
// Ownership as in ObjectPool: lists are std::vector<T> held by std::shared_ptr, shared
// between the user and the pool's stack. Emptying a list drops the elements it held (for
// pointer elements, the pointers, not what they point to).
//
// Frame thread only: the pool has no lock.
#pragma once

#include "ui/text/ObjectPool.h"

#include <memory>
#include <utility>
#include <vector>

namespace EmojiText {

template <typename T>
class ListPool {
public:
    ListPool() = delete;

    // An empty list: the most recently released one, or a new one.
    static std::shared_ptr<std::vector<T>> Get() { return Pool().Get(); }

    // Empties the list and keeps it for the next Get. Releasing the list that is already
    // on top is logged as an error and still goes on.
    static void Release(std::shared_ptr<std::vector<T>> toRelease) {
        Pool().Release(std::move(toRelease));
    }

private:
    static ObjectPool<std::vector<T>>& Pool() {
        static ObjectPool<std::vector<T>> s_ListPool(nullptr,
                                                     [](std::vector<T>& list) { list.clear(); });
        return s_ListPool;
    }
};

}  // namespace EmojiText
