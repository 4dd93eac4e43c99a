// DrivenRectTransformTracker: the claims of one driver (a layout group, a content size
// fitter, a scroll view) over properties of rectangles whose values it sets, so that
// authoring tools and the UI dump can show which values are computed and by whom. It
// records only; a driven property can still be written, and the driver writes it again
// at its next layout pass.
//
// A driver holds one tracker, adds a claim for every rectangle it sets during a layout
// pass, and clears them all before the next pass and when it is disabled (and when the
// tracker goes). Claims of one tracker on one rectangle add up. DrivenProperties and
// Claims answer for a rectangle across all trackers. Engine::Reset forgets every claim.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class Object;
class RectTransform;

// Properties of a rectangle, as flags.
enum class DrivenTransformProperties : std::uint32_t {
    None = 0,
    AnchoredPositionX = 2,
    AnchoredPositionY = 4,
    AnchoredPositionZ = 8,
    Rotation = 16,
    ScaleX = 32,
    ScaleY = 64,
    ScaleZ = 128,
    AnchorMinX = 256,
    AnchorMinY = 512,
    AnchorMaxX = 1024,
    AnchorMaxY = 2048,
    SizeDeltaX = 4096,
    SizeDeltaY = 8192,
    PivotX = 16384,
    PivotY = 32768,
    AnchoredPosition = AnchoredPositionX | AnchoredPositionY,
    AnchoredPosition3D = AnchoredPosition | AnchoredPositionZ,
    Scale = ScaleX | ScaleY | ScaleZ,
    AnchorMin = AnchorMinX | AnchorMinY,
    AnchorMax = AnchorMaxX | AnchorMaxY,
    Anchors = AnchorMin | AnchorMax,
    SizeDelta = SizeDeltaX | SizeDeltaY,
    Pivot = PivotX | PivotY,
    All = 0xFFFFFFFFu,
};

constexpr DrivenTransformProperties operator|(DrivenTransformProperties a,
                                              DrivenTransformProperties b) {
    return static_cast<DrivenTransformProperties>(static_cast<std::uint32_t>(a) |
                                                  static_cast<std::uint32_t>(b));
}
constexpr DrivenTransformProperties operator&(DrivenTransformProperties a,
                                              DrivenTransformProperties b) {
    return static_cast<DrivenTransformProperties>(static_cast<std::uint32_t>(a) &
                                                  static_cast<std::uint32_t>(b));
}
// Whether `set` holds every flag of `flags`.
constexpr bool HasAll(DrivenTransformProperties set, DrivenTransformProperties flags) {
    return (set & flags) == flags;
}

class DrivenRectTransformTracker {
public:
    // One driver's claim on a rectangle.
    struct Claim {
        std::shared_ptr<const Object> driver;  // null once the driver is gone
        DrivenTransformProperties properties = DrivenTransformProperties::None;
    };

    DrivenRectTransformTracker() = default;
    ~DrivenRectTransformTracker();
    DrivenRectTransformTracker(const DrivenRectTransformTracker&) = delete;
    DrivenRectTransformTracker& operator=(const DrivenRectTransformTracker&) = delete;

    // Claims `properties` of `rect` for `driver` (None still names the driver). A null
    // rectangle is ignored.
    void Add(const Object* driver, RectTransform* rect, DrivenTransformProperties properties);
    // Releases every claim of this tracker.
    void Clear();

    // The properties of `rect` that some driver claims, together.
    static DrivenTransformProperties DrivenProperties(const RectTransform& rect);
    // Every driver's claim on `rect`, in the order the claims were made.
    static std::vector<Claim> Claims(const RectTransform& rect);

    // Whether this tracker's claim stamped `epoch` still holds (not cleared since).
    bool Holds(unsigned epoch) const { return epoch == m_epoch; }

private:
    // Instance ids of the rectangles with an entry of this tracker: claimed now, or
    // claimed before the last Clear (kept for one round, so that a driver claiming the
    // same rectangles at every pass allocates nothing).
    std::vector<int> m_rects;
    unsigned m_generation = 0;
    unsigned m_epoch = 1;
};

}  // namespace engine
