// GraphicRaycaster: finds the graphics of its canvas under a screen point, topmost first.
// The pointer event system asks every enabled raycaster; a canvas without one receives no
// pointer events.
//
// A graphic counts when it is active, a raycast target, not culled, drawn by this canvas
// (its nearest canvas is this one) and its Raycast accepts the point. The results are in
// reverse draw order: children after parents and later siblings after earlier ones are
// drawn on top, so they come first. Frame thread only.
#pragma once

#include <vector>

#include "engine/core/Vector.h"
#include "engine/ui/UIBehaviour.h"

namespace engine {

class Camera;
class Canvas;
class Graphic;

class GraphicRaycaster : public UIBehaviour {
public:
    // Whether graphics seen from behind (facing away from the camera) are left out.
    bool IgnoreReversedGraphics() const { return m_ignoreReversed; }
    void SetIgnoreReversedGraphics(bool ignore) { m_ignoreReversed = ignore; }

    // The canvas on this object, or null.
    Canvas* GetCanvas() const;
    // The camera whose view the canvas is drawn in (null for overlay canvases).
    Camera* EventCamera() const;
    // The graphics under `screenPoint`, topmost first (replaces `results`).
    void Raycast(Vector2 screenPoint, std::vector<Graphic*>& results) const;

    // Enabled raycasters.
    static std::vector<GraphicRaycaster*> AllRaycasters();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    bool m_ignoreReversed = true;
};

}  // namespace engine
