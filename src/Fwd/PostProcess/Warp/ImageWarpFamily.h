#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::Core {
class NodeInput;
}

namespace Halvenmark::Scenegraph {
struct TransformState;
}

namespace Halvenmark::Fwd {

class ImageNodeInput;

// What the image warps share. A warp moves pixels: every output pixel
// samples the input at a displaced coordinate. Each warp is a post effect
// of its own class; these are the passes and rules they have in common, so
// that the 2D pass, the volume pass, the mask, the falloff and the clock
// behave alike across the family.
namespace ImageWarp {

// The techniques every warp effect is looked up by; a replacement effect
// (a "Shader" resource) that lacks one leaves the image as it was.
constexpr const char* kTechnique2D = "ApplyDisplacement2D";
constexpr const char* kTechnique3D = "ApplyDisplacement3D";
// A warp whose "Active" is below this does not run.
constexpr float kActiveThreshold = 0.1f;
// The values of "Update Time Mode" (and of m_accumulateTime).
constexpr int32_t kLockedToTimecode = 0;
constexpr int32_t kRunningLoopable = 1;
// The "Falloff Node" input: one node, any transformable node.
constexpr int32_t kFalloffNodeLimit = 1;
constexpr int32_t kMaskImageLimit = 1000;

// Enabled and "Active" at least kActiveThreshold.
bool IsRunnable(const BasePostProcessNode& node);

// The linear falloff the passes apply at a distance: 1 − d / |range|,
// not below 0, turned into its complement by a negative range. A range of
// 0 gives 0 everywhere (no displacement) without dividing.
float LinearFalloff(float distance, float range);

// One step of a time-driven warp's clock: accumulating, it grows by rate
// times the frame's time step (so it runs on while the timeline stands);
// locked to the timecode, it is rate times the context's time.
void AdvanceClock(double& clock, int32_t accumulate, float rate, float time, float timeStep);

// "MASKTEXTURE" and "MASKTEXTUREAMOUNT" from the mask input at the
// context's time: amount 1 with a texture, else 0, so that the mask factor
// 1 + amount·(mask.r − 1) is 1 without a mask. True when a mask was bound.
bool BindMask(BaseShader& shader, const ImageNodeInput& mask, RenderContext& ctx);
// "MASKTEXTURE" back to none, so that the effect holds no view of the mask
// after the pass.
void UnbindMask(BaseShader& shader);

// The frame the falloff is measured in: the world matrix of the node
// linked to the falloff input, or `own` (the warp's world matrix) when
// nothing is linked.
Core::Matrix FalloffFrame(const Core::NodeInput& falloffNode, const Core::Matrix& own);
Core::Matrix Inverse(const Core::Matrix& m);

// Steps 6 to 8 of the 2D pass: with the effect's "ApplyDisplacement2D",
// "SOURCETEXTURE" = the target's texture, one draw of `quad` into a cache
// target of the input's size and format, which replaces the input in the
// slot (the input goes back to the cache). False, the slot untouched,
// without the technique, a cache or a target.
bool Displace2D(BaseShader& shader, RenderContext& ctx, BaseGeometry* quad, D3D11::RenderTarget*& target);

// The volume pass's draw: with the effect's "ApplyDisplacement3D",
// "SOURCE3DTEXTURE" = the volume and "INV3DTEXTURESIZE" its inverse size,
// `quad` drawn once per slice into a cache volume of the same size and
// format, which replaces the volume in the slot. False, the slot
// untouched, when nothing was drawn.
bool Displace3D(BaseShader& shader, RenderContext& ctx, BaseGeometry* quad, D3D11::VolumeTexture*& volume);

// The context as a warp's pass sees it: the warp's world matrix (with the
// derived matrices, so that the effect's "WORLD" and "WORLDINVERSE" are
// the warp's) for the life of the scope; the world matrix, time and time
// step the context had come back at its end, whatever the pass did.
class ContextScope
{
public:
    ContextScope(RenderContext& ctx, const Core::Matrix& world);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    RenderContext& m_ctx;
    Core::Matrix m_savedWorld;
    float m_savedTime;
    float m_savedTimeStep;
};

} // namespace ImageWarp
} // namespace Halvenmark::Fwd
