#pragma once

#include <cstddef>
#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Core {
class NodeInput;
}

namespace Halvenmark::Fwd {

// What the effects that read or rewrite a layer's G-buffer share: the
// object mask of their "Affected Objects", the pair of views a G-buffer
// target is read through and the one full-screen pass that replaces a layer
// target.

// "AFFECTINGOBJECTMASK": -1 (every object) when the input has no link;
// otherwise bit (object index mod 32) of every render element of the frame
// whose object index is neither -1 nor 256 or more and whose node, or the
// node it was generated for, is linked.
int32_t AffectedObjectMask(const Core::NodeInput& affected, const RenderManager& renderManager);

// Binds `semantic` to the texture's plain view and `semantic` + "MS" to its
// per-sample view (the plain one for a single-sample texture); null unbinds
// both. Effects read the plain one while their "OVERLAYSAMPLECOUNT" is 1.
void BindOverlaySampleTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture);

// The facts of a layer that choose what an overlay pass reads; the bits
// match GBufferOverlayCommon.h.
enum OverlayFlags : int32_t
{
    kOverlayMultisample = 1,
    kOverlayDepthPositions = 2,
    kOverlayMultipleViews = 4,
    kOverlayMasked = 8,
};

// The technique the pass runs: the effect's specialisation for `flags`
// ("<technique>_<flags>") when the layer has one sample and the effect has
// it, else the general technique, which tests the facts per pixel. A
// substitute effect without specialisations always runs the general one.
D3D11::ShaderTechnique* FindOverlayTechnique(BaseShader& shader, const char* technique, int32_t flags);

// Draws the technique (specialised for `flags`, see FindOverlayTechnique)
// once with `geometry` into a cache target of `inOut`'s size, format and
// sample count (no depth, full viewport); true with the new target, still
// locked, in `inOut`. False, `inOut` untouched, without the technique, a
// cache or a target.
bool DrawOverlayPass(BaseShader& shader, RenderContext& ctx, const char* technique, int32_t flags,
                     BaseGeometry* geometry, D3D11::RenderTarget*& inOut);

// Binds what GBufferOverlayCommon.h reads for the layer's G-buffer, with
// `target` (the image being rewritten) as "TARGETBUFFER": its sample count,
// depth, object codes (the baked-lighting target's alpha), size, view
// tiles and each view's inverse view-projection. Runs after the layer's
// BindBuffers, which leaves the layer's views in the context. Answers the
// layer's flags (all but kOverlayMasked, which the caller's mask decides).
int32_t BindOverlayLayer(BaseShader& shader, RenderContext& ctx, RenderLayer& layer, D3D11::RenderTarget& target);

// The layer slot takes over the lock on `target`; the target it held goes
// back to the cache.
void ReplaceLayerTarget(RenderContext& ctx, D3D11::RenderTargetLease& slot, D3D11::RenderTarget* target);

} // namespace Halvenmark::Fwd
