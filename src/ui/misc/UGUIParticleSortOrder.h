// UGUIParticleSortOrder: puts particle effects, or a nested UI tree, at a chosen drawing
// order among the UI's canvases.
//
// Particle mode (`UiOrParticle` false): at initialisation the component captures every
// renderer under its object, inactive ones included; SetSortingOrder gives each of them
// that sorting order (renderers added later are not reached). UI mode (true): the object's
// canvas (added when missing) overrides the sorting it would inherit and takes the order;
// with `clickEvent` the object also gets a UI raycaster (added when missing), so its
// elements stay clickable as a canvas of their own. The component initialises itself when
// it is created, and at the first SetSortingOrder if it was created inactive.
//
// Frame thread only.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/Behaviour.h"

namespace engine {
class Canvas;
class GraphicRaycaster;
class Renderer;
}  // namespace engine

class UGUIParticleSortOrder : public engine::Behaviour {
public:
    int sortingOrder = 0;
    bool UiOrParticle = false;
    bool clickEvent = true;
    std::shared_ptr<engine::Canvas> canvas;
    std::shared_ptr<engine::GraphicRaycaster> graphicRaycaster;
    std::vector<std::shared_ptr<engine::Renderer>> renders;
    bool isinit = false;

    void Init(bool uiOrParticle);
    void SetSortingOrder(int order);
    int GetSortingOrder() const { return sortingOrder; }

    // For object templates.
    void SetUiOrParticle(bool ui) { UiOrParticle = ui; }
    void SetClickEvent(bool click) { clickEvent = click; }

protected:
    void Awake() override;
};
