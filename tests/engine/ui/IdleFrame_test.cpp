// An engine frame in which nothing changed rebuilds nothing and allocates nothing, with a
// canvas of graphics in nested layout groups. A program of its own: it replaces the
// global operator new with a counting one.
#include <gtest/gtest.h>

// GCC sees through the replaced operator delete below once inlined and takes its free()
// for a mismatch with new; here new and delete are malloc and free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "LayoutTestSupport.h"
#include "engine/ui/CanvasUpdateRegistry.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/VerticalLayoutGroup.h"

namespace {
std::atomic<std::size_t> g_allocations{0};
}  // namespace

namespace engine::test {
namespace {

class Quad : public MaskableGraphic {};

class IdleFrameTest : public LayoutTest {};

TEST_F(IdleFrameTest, AFrameWithoutChangesRebuildsAndAllocatesNothing) {
    RectTransform* column = Panel("column", {800, 600});
    column->GetGameObject()->AddComponent<VerticalLayoutGroup>();
    for (int r = 0; r < 5; ++r) {
        RectTransform* row = MakeRect("row" + std::to_string(r), column);
        row->GetGameObject()->AddComponent<HorizontalLayoutGroup>();
        for (int i = 0; i < 5; ++i) {
            RectTransform* cell = Item(row, "cell" + std::to_string(i), {-1, 40, -1}, {});
            cell->GetGameObject()->AddComponent<Quad>();
        }
    }
    Engine::Step(1.0f / 30.0f);
    Engine::Step(1.0f / 30.0f);
    const auto layouts = CanvasUpdateRegistry::LayoutRebuildCount();
    const auto graphics = CanvasUpdateRegistry::GraphicRebuildCount();
    const std::size_t before = g_allocations.load();
    Engine::Step(1.0f / 30.0f);
    const std::size_t allocations = g_allocations.load() - before;
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(CanvasUpdateRegistry::LayoutRebuildCount(), layouts);
    EXPECT_EQ(CanvasUpdateRegistry::GraphicRebuildCount(), graphics);
}

}  // namespace
}  // namespace engine::test

// Counting replacements of the global allocation functions.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

// The sanitizers bring forms of their own; these keep every form on malloc and free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

void operator delete[](void* p) noexcept {
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
