// FrameRenderer: draws the scene as it stands — cameras, canvases, graphics and renderers
// — into a RenderTarget of the screen's size with the software rasteriser. It runs only
// when asked (a screenshot is due, a test renders); a frame nobody looks at costs nothing.
// Call it after the canvas update (the end-of-frame hook of ScreenCapture does).
//
// The draw list, in order:
//  1. the whole target cleared to opaque black (where no camera draws);
//  2. every enabled camera by depth: its pixel rectangle cleared to its background colour
//     (clear flags SolidColor or Skybox; Depth and Nothing keep what is there), then the
//     camera-mode canvases that name it, the world-space canvases that name it (or, naming
//     none, the main camera) and the renderers whose layer its culling mask holds, sorted
//     by sorting layer, sorting order, distance from the camera (farther first) and then
//     the order they were found in;
//  3. the overlay canvases (and camera-mode canvases without a camera), above everything,
//     by sorting layer, then sorting order.
// A canvas here is a root canvas or a nested canvas that overrides the sorting (drawn at
// its own order, in its root's mode and camera); other nested canvases draw inside their
// parent. A canvas draws its graphics depth-first in hierarchy order (an object's
// graphics in component order, then its children in sibling order), leaving out
// inactive objects, disabled and culled graphics, empty meshes and graphics whose colour
// (vertex alpha, material "_Color" alpha times the inherited alpha) is entirely
// transparent. The stencil is cleared at the start of each canvas.
//
// Graphics: the mesh (rectangle-local, mesh effects applied) goes through the object's
// local-to-world matrix, then for overlay canvases straight to screen pixels, for the
// others through the camera's view and projection (clipped to its near and far planes,
// perspective-correct) into the camera's pixel rectangle. Vertex colours are multiplied by
// the material's "_Color" and the inherited alpha; uv0 samples MainTexture(). A clip rect
// (root canvas coordinates) limits the graphic to the screen pixels whose centres lie in
// the rectangle's screen bounds.
//
// Stencil masks (the hook masks use): a graphic's StencilDepth() is the number of masks
// around it. A maskable graphic with depth k > 0 draws only where the stencil is k. A
// masking graphic (MaskableGraphic::IsMaskingGraphic) with depth k draws where the
// stencil is k and raises it to k + 1 where its pixels are not fully transparent; its
// colour is drawn unless its material's integer "_ColorMask" is 0. After its object's
// subtree the masking graphic is drawn again without colour, lowering the stencil back
// to k, so later siblings are not masked.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Color.h"
#include "engine/core/Matrix4x4.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/SoftwareRasterizer.h"
#include "engine/ui/VertexHelper.h"

namespace engine {

class Camera;
class Component;
class Texture2D;

struct DrawCommand {
    enum class Kind { Clear, ClearStencil, Mesh };
    Kind kind = Kind::Mesh;
    // Clear: the pixels to clear; Mesh: the scissor.
    PixelRect area;
    // Clear: the premultiplied colour.
    Color32 color{0, 0, 0, 255};
    const UIMesh* mesh = nullptr;
    Matrix4x4 localToWorld = Matrix4x4::Identity();
    // Null: the mesh is in screen pixels after localToWorld (overlay canvases).
    const Camera* camera = nullptr;
    std::shared_ptr<Texture2D> texture;
    Color tint = Color::White();
    bool stencilTest = false;
    std::uint8_t stencilRef = 0;
    StencilOp stencilOp = StencilOp::Keep;
    bool colorWrite = true;
    // The graphic or renderer drawn (null for clears).
    const Component* source = nullptr;
};

struct DrawList {
    std::vector<DrawCommand> commands;
    // Meshes made for the list (renderers'); graphics' own meshes are referenced.
    std::deque<UIMesh> meshes;
};

class FrameRenderer {
public:
    FrameRenderer() = delete;

    // The sorting layers back to front; a name not listed sorts as "Default", which is
    // first unless listed.
    static void SetSortingLayers(std::vector<std::string> names);
    static int SortingLayerIndex(const std::string& name);

    // The draw list of the scene as it stands, for a screen of Screen::Width() x Height().
    static DrawList Collect();
    // Draws the scene into `target`, resized to the screen.
    static void Render(RenderTarget& target);
    static RenderTarget Render();
    // Draws one list into `target` (as Render does).
    static void Draw(const DrawList& list, RenderTarget& target);
};

}  // namespace engine
