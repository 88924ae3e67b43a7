#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Fwd {
class RenderContext;
} // namespace Halvenmark::Fwd

// What the two control-point warps share: the streamless geometries whose
// vertices the vertex stage computes from the vertex number, and the pass
// that draws the warped mesh and its overlay into a cleared target. The
// context scope and the active threshold are the warp family's.
namespace Halvenmark::Fwd::ControlPointWarp {

// Topologies of the streamless geometries.
constexpr uint32_t kTriangleList = 4;
constexpr uint32_t kLineList = 2;

// One streamless geometry and the counts it is drawn with.
struct CountedGeometry
{
    BaseGeometry* geometry = nullptr;
    uint32_t primitives = 0;
    uint32_t vertices = 0;
};

// The geometries a warp owns: made on its first render, when a device is
// sure to be there.
struct WarpGeometries
{
    Core::Ref<BaseGeometry> mesh;
    Core::Ref<BaseGeometry> lines;
    Core::Ref<BaseGeometry> points;

    void Ensure();
};

struct MeshPass
{
    CountedGeometry mesh;
    CountedGeometry lines;
    CountedGeometry points;
    // Draw "ShowLines" and "DrawPoints" after the mesh, where the effect
    // has them.
    bool overlay = false;
    // When not 0, "NUMSUBDIVS" is set to it once the output is pushed.
    uint32_t subdivisionsAfterPush = 0;
};

// Sets "SOURCETEXTURE" to the image, draws the mesh with
// "ApplyDisplacement2D" (and the overlay) into a cached target of the
// image's size and format, one sample, cleared to transparent black, and
// makes it the image. False, the image untouched, when the effect lacks
// "ApplyDisplacement2D" or nothing could be drawn.
bool DrawWarpedMesh(BaseShader& shader, RenderContext& ctx, const MeshPass& pass, D3D11::RenderTarget*& inOut);

} // namespace Halvenmark::Fwd::ControlPointWarp
