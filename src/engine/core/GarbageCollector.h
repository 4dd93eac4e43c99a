// GarbageCollector: forces a collection of the memory that garbage-collected runtimes
// inside the process manage. The engine itself frees its memory as it goes; the runtimes
// that collect (each open Lua state) register a collector, and `Collect` runs them all,
// the way a quitting application or a memory clean-up asks the managed heap to shrink.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <functional>

namespace engine {

class GarbageCollector {
public:
    GarbageCollector() = delete;

    // Adds a full collection of one runtime; answers an id for RemoveCollector.
    static int AddCollector(std::function<void()> collector);
    static void RemoveCollector(int id);

    // Runs every collector in the order added; a collector's error is logged and the
    // others still run.
    static void Collect();
    // How many times Collect has run.
    static std::int64_t CollectionCount();
};

}  // namespace engine
