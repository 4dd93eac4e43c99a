// Helpers for the layout tests: panels under a canvas, items with layout values, and a
// child's box as a layout group places it (from the group's top-left corner, y down).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/RectTransform.h"

namespace engine::test {

// A box from the parent's top-left corner: x to the right, y downwards.
struct Box {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;

    bool operator==(const Box& o) const {
        auto near = [](float a, float b) { return std::fabs(a - b) < 1e-3f; };
        return near(left, o.left) && near(top, o.top) && near(width, o.width) &&
               near(height, o.height);
    }
};

inline void PrintTo(const Box& b, std::ostream* os) {
    *os << "{left " << b.left << ", top " << b.top << ", " << b.width << " x " << b.height << "}";
}

// Min, preferred and flexible size along one axis (-1: not set).
struct Sizes {
    float min = -1;
    float preferred = -1;
    float flexible = -1;
};

class LayoutTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        canvas = MakeCanvas();
    }

    // A rectangle of `size` centred in `parent` (the canvas when null).
    RectTransform* Panel(const std::string& name, Vector2 size, RectTransform* parent = nullptr) {
        RectTransform* rect =
            MakeRect(name, parent != nullptr ? parent : canvas->GetRectTransform());
        rect->SetSizeDelta(size);
        return rect;
    }

    // A child of `parent` whose layout values are set by a LayoutElement.
    static RectTransform* Item(RectTransform* parent, const std::string& name, Sizes width,
                               Sizes height) {
        RectTransform* rect = MakeRect(name, parent);
        auto element = rect->GetGameObject()->AddComponent<LayoutElement>();
        element->SetMinWidth(width.min);
        element->SetPreferredWidth(width.preferred);
        element->SetFlexibleWidth(width.flexible);
        element->SetMinHeight(height.min);
        element->SetPreferredHeight(height.preferred);
        element->SetFlexibleHeight(height.flexible);
        return rect;
    }

    static LayoutElement* ElementOf(RectTransform* rect) {
        return rect->GetGameObject()->GetComponent<LayoutElement>().get();
    }

    // Where `child` sits in its parent's rectangle (its scale counted).
    static Box InParent(const RectTransform& child) {
        const auto* parent = dynamic_cast<const RectTransform*>(child.GetParent());
        const Rect p = parent != nullptr ? parent->GetRect() : Rect();
        const Rect r = child.GetRect();
        const Vector3 position = child.LocalPosition();
        const Vector3 scale = child.LocalScale();
        const float left = position.x + r.XMin() * scale.x;
        const float top = position.y + r.YMax() * scale.y;
        return {left - p.XMin(), p.YMax() - top, r.width * scale.x, r.height * scale.y};
    }

    static void Layout() { Canvas::ForceUpdateCanvases(); }

    // Every rectangle below `root` (and `root`) by name path, with its box.
    static std::map<std::string, Box> Snapshot(const RectTransform& root) {
        std::map<std::string, Box> out;
        Collect(root, root.Name(), out);
        return out;
    }

    Canvas* canvas = nullptr;

private:
    static void Collect(const RectTransform& rect, const std::string& path,
                        std::map<std::string, Box>& out) {
        out[path] = InParent(rect);
        for (const Transform* child : rect.Children()) {
            if (const auto* r = dynamic_cast<const RectTransform*>(child)) {
                Collect(*r, path + "/" + r->Name(), out);
            }
        }
    }
};

}  // namespace engine::test
