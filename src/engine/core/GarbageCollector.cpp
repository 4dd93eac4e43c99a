#include "engine/core/GarbageCollector.h"

#include <utility>
#include <vector>

#include "engine/core/GuardedCall.h"

namespace engine {

namespace {
struct State {
    std::vector<std::pair<int, std::function<void()>>> collectors;
    int lastId = 0;
    std::int64_t collections = 0;
};
State& S() {
    static State state;
    return state;
}
}  // namespace

int GarbageCollector::AddCollector(std::function<void()> collector) {
    State& s = S();
    s.collectors.emplace_back(++s.lastId, std::move(collector));
    return s.lastId;
}

void GarbageCollector::RemoveCollector(int id) {
    auto& list = S().collectors;
    std::erase_if(list, [id](const auto& entry) { return entry.first == id; });
}

void GarbageCollector::Collect() {
    State& s = S();
    ++s.collections;
    const auto collectors = s.collectors;  // a collector may add or remove collectors
    for (const auto& [id, collector] : collectors) {
        GuardedCall("garbage collector", collector);
    }
}

std::int64_t GarbageCollector::CollectionCount() {
    return S().collections;
}

}  // namespace engine
