// EmptyGraphic: a UI graphic whose mesh is always empty. It draws nothing but takes part
// in pointer hit tests like any graphic (its rectangle, the raycast padding and filters),
// so an invisible area can catch touches (hyperlink hit areas, blockers) without a
// transparent image being drawn.
//
// Frame thread only.
#pragma once

#include "engine/ui/Graphic.h"

namespace engine {

class EmptyGraphic : public MaskableGraphic {
protected:
    void OnPopulateMesh(VertexHelper& vh) override { vh.Clear(); }
};

}  // namespace engine
