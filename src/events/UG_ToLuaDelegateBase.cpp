#include "events/UG_ToLuaDelegateBase.h"

#include <atomic>
#include <utility>

UG_ToLuaDelegateBase::UG_ToLuaDelegateBase(const VoidDelegate& callback) {
    if (callback) {
        m_voidEvent = std::make_shared<const List>(List{callback});
    }
}

std::shared_ptr<const UG_ToLuaDelegateBase::List> UG_ToLuaDelegateBase::Load() const {
    return std::atomic_load(&m_voidEvent);
}

void UG_ToLuaDelegateBase::Add(const VoidDelegate& callback) {
    if (!callback) {
        return;
    }
    std::shared_ptr<const List> expected = Load();
    std::shared_ptr<const List> desired;
    do {
        auto longer = std::make_shared<List>();
        if (expected) {
            longer->reserve(expected->size() + 1);
            *longer = *expected;
        }
        longer->push_back(callback);
        desired = std::move(longer);
    } while (!std::atomic_compare_exchange_strong(&m_voidEvent, &expected, desired));
}

void UG_ToLuaDelegateBase::Remove(const VoidDelegate& callback) {
    std::shared_ptr<const List> expected = Load();
    std::shared_ptr<const List> desired;
    do {
        if (!expected) {
            return;
        }
        std::size_t found = expected->size();
        for (std::size_t i = expected->size(); i-- > 0;) {
            if ((*expected)[i] == callback) {
                found = i;
                break;
            }
        }
        if (found == expected->size()) {
            return;
        }
        if (expected->size() == 1) {
            desired = nullptr;
        } else {
            auto shorter = std::make_shared<List>(*expected);
            shorter->erase(shorter->begin() + static_cast<std::ptrdiff_t>(found));
            desired = std::move(shorter);
        }
    } while (!std::atomic_compare_exchange_strong(&m_voidEvent, &expected, desired));
}

void UG_ToLuaDelegateBase::RemoveAll() {
    std::atomic_store(&m_voidEvent, std::shared_ptr<const List>());
}

void UG_ToLuaDelegateBase::Invoke(const std::string& msg) const {
    const std::shared_ptr<const List> list = Load();
    if (!list) {
        return;
    }
    for (const VoidDelegate& callback : *list) {
        callback(msg);
    }
}

std::size_t UG_ToLuaDelegateBase::Count() const {
    const std::shared_ptr<const List> list = Load();
    return list ? list->size() : 0;
}
