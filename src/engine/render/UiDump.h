// UiDump: the UI trees of the scene as JSON, for tests and tools that check a screen
// without looking at its pixels (`brannic lua --ui-dump PATH`).
//
//   {"screen": [width, height], "frame": n,
//    "roots": [{"name": "Canvas", "activeSelf": true, "activeInHierarchy": true,
//               "rect": [x, y, width, height],
//               "components": [{"type": "Canvas", "enabled": true}, ...],
//               "text": "...",
//               "children": [...]}]}
//
// The roots are the root objects of the active scene and of the don't-destroy-on-load
// scene that hold a UI rectangle or a canvas (in that order, each in its scene's order);
// every object below them is listed, inactive ones too. "rect" is the bounding box of the
// object's rectangle on the screen in pixels (x, y from the lower-left corner), through
// its canvas's camera for camera and world-space canvases; objects without a rectangle,
// or under no canvas, have none. "text" appears when a UI component on the object answers
// UIBehaviour::DescribeForDump (the first that does). "enabled" appears for behaviours.
//
// Frame thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace engine {

class UiDump {
public:
    UiDump() = delete;

    static nlohmann::json ToJson();
    // Writes ToJson() (indented) to `path`; IOError when it cannot be written.
    static void Write(const std::string& path);
};

}  // namespace engine
