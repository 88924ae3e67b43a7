#pragma once

#include <cstddef>
#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Core {
class NodeInput;
}

namespace Halvenmark::D3D11 {
class ShaderTechnique;
}

// What the glow, streak and radial blur effects share: the object mask of
// their "Affected Objects", the built-in effect every node of a class
// holds, and drawing one technique into one target.
namespace Halvenmark::Fwd::GlowPasses {

// Object indices the masks distinguish: 0..255, folded onto 32 bits.
constexpr int32_t kMaxObjectIndex = 256;
constexpr uint32_t kAllObjects = 0xFFFFFFFFu;

// All ones when nothing is linked; else bit (index mod 32) of every frame
// element whose node is linked, directly or as the node it was generated
// for. Elements without an object index are skipped.
uint32_t AffectingObjectMask(const Core::NodeInput& objects, const RenderManager* renderManager);

// The render-target cache of the context's services; null without.
D3D11::RenderTargetCache* CacheOf(const RenderContext& ctx);

// Draws every pass of the technique with the geometry into the target,
// the target's viewport set; false when nothing could be drawn.
bool DrawInto(BaseShader& shader, RenderContext& ctx, BaseGeometry* geometry, D3D11::ShaderTechnique* technique,
              D3D11::RenderTarget* target);

} // namespace Halvenmark::Fwd::GlowPasses
