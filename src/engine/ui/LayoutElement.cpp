#include "engine/ui/LayoutElement.h"

#include "engine/ui/RectTransform.h"

namespace engine {

void LayoutElement::OnDisable() {
    // No longer active, but the group around it must drop its values.
    if (RectTransform* rect = GetRectTransform(); rect != nullptr && rect->IsAlive()) {
        LayoutRebuilder::MarkLayoutForRebuild(*rect);
    }
}

void LayoutElement::SetDirty() {
    if (!IsActive()) {
        return;
    }
    if (RectTransform* rect = GetRectTransform()) {
        LayoutRebuilder::MarkLayoutForRebuild(*rect);
    }
}

}  // namespace engine
