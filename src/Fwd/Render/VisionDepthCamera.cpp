// Depth-camera image operations of VisionProcessingUtils: hole filling,
// depth-clipped colour, displayable depth and the surface mask, one
// full-screen pass each into the caller's target.
#include "Fwd/Render/VisionProcessingUtils.h"

#include <cstdint>

#include "Base/LogMessage.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {

namespace {

// The raw depth scale both generations are compared on.
constexpr float kKinectRawScale = 32767.0f;
// First generation: the planes span 32000 raw units from 3200 (the
// sensor's nearest measurement); second generation: 8000 millimetres.
constexpr float kFirstGenerationSpan = 32000.0f;
constexpr float kFirstGenerationNear = 3200.0f;
constexpr float kSecondGenerationSpan = 8000.0f;

} // namespace

// Maps a plane fraction onto the scale of raw depth over 32767. For the first generation a plane
// of 0 gives 3200 / 32767, about 0.098, and 1 gives 35200 / 32767, about 1.074. For the second, 0
// gives 0 and 1 gives 8000 / 32767, about 0.244. The result is not clamped, so a plane outside 0
// to 1 carries on along the same line.
float VisionProcessingUtils::KinectClipLimit(float plane, bool secondGeneration)
{
    if (secondGeneration)
        return plane * kSecondGenerationSpan / kKinectRawScale;
    return (plane * kFirstGenerationSpan + kFirstGenerationNear) / kKinectRawScale;
}

void VisionProcessingUtils::FillHolesKinect(D3D11::RenderTarget* target, D3D11::Texture* depth, RenderContext& ctx)
{
    // GetShader comes first because SetTexture and DrawInto need a selected effect. On a null
    // argument the target keeps what it held.
    if (!GetShader() || !target || !depth)
        return;
    SetTexture("DEPTHIMAGETEXTURE", depth);
    DrawInto(target, "FillHolesKinect", ctx);
    // DrawInto lets go of the input and edge slots but not this one. Left bound, the depth image
    // could not be drawn into by a later pass, since Direct3D 11 does not let one texture be read
    // and written at once.
    SetTexture("DEPTHIMAGETEXTURE", nullptr);
}

// Draws the source centred and unscaled in a target at least as large. Colour may be null, in
// which case the depth image sets the size; motion vectors may be null too. Depth is required.
void VisionProcessingUtils::CopyKinect(D3D11::RenderTarget* target, D3D11::Texture* colour, D3D11::Texture* depth,
                                       float nearPlane, float farPlane, bool secondGeneration, float clipHardness,
                                       float depthScale, const Core::Vector2& colourSampleOffset,
                                       D3D11::Texture* motionVectors, RenderContext& ctx)
{
    if (!GetShader() || !target || !depth)
        return;
    const D3D11::Texture* source = colour ? colour : depth;
    const uint32_t width = source->m_desc.width;
    const uint32_t height = source->m_desc.height;
    // Equal sizes pass and give offsets of zero.
    if (target->m_desc.width < width || target->m_desc.height < height)
    {
        // The centring offsets are unsigned: a smaller target would wrap
        // them round to near 2^32 and draw the source off the target.
        HM_WARNING() << "CopyKinect: the target " << target->m_desc.width << " x " << target->m_desc.height
                     << " is smaller than the source " << width << " x " << height;
        return;
    }
    // Bound even when null, so that no colour image from an earlier call stays in the slot;
    // KINECTHASCOLOUR then tells the shader whether there is one to read.
    SetTexture("INPUTTEXTURE", colour);
    SetTexture("DEPTHIMAGETEXTURE", depth);
    SetTexture("MOTIONVECTORTEXTURE", motionVectors);
    m_selectedEffect->SetParam("KINECTHASCOLOUR", int32_t(colour ? 1 : 0));
    // The near plane travels as THRESHOLD and the far plane as EDGETHRESHOLD, both through
    // KinectClipLimit, so they must be given for the same sensor generation as the depth image.
    m_selectedEffect->SetParam("THRESHOLD", KinectClipLimit(nearPlane, secondGeneration));
    m_selectedEffect->SetParam("EDGETHRESHOLD", KinectClipLimit(farPlane, secondGeneration));
    m_selectedEffect->SetParam("RESULTSCALE", clipHardness * kKinectClipSoftness);
    m_selectedEffect->SetParam("KINECTDEPTHSCALE", depthScale);
    // Half of the spare width goes on the left: a 640 wide source in a 1280 wide target starts at
    // 320. An odd remainder rounds down, so 5 spare pixels put 2 before the source and 3 after it.
    m_selectedEffect->SetParam("SOURCEOFFSETX", (target->m_desc.width - width) >> 1);
    m_selectedEffect->SetParam("SOURCEOFFSETY", (target->m_desc.height - height) >> 1);
    m_selectedEffect->SetParam("COLOURSAMPLEOFFSET", colourSampleOffset);
    const char* technique = "CopyKinect";
    // Motion vectors choose the remapping technique for the second generation only; with the first
    // they are bound but do not change the choice.
    if (secondGeneration)
        technique = motionVectors ? "CopyRemapKinect2" : "CopyKinect2";
    DrawInto(target, technique, ctx);
    SetTexture("DEPTHIMAGETEXTURE", nullptr);
    SetTexture("MOTIONVECTORTEXTURE", nullptr);
}

// Unlike CopyKinect this compares no sizes and sets no offsets, so matching the target to the
// depth image is up to the caller.
void VisionProcessingUtils::CopyKinectDepth(D3D11::RenderTarget* target, D3D11::Texture* depth,
                                            bool secondGeneration, float depthScale, RenderContext& ctx)
{
    if (!GetShader() || !target || !depth)
        return;
    SetTexture("DEPTHIMAGETEXTURE", depth);
    m_selectedEffect->SetParam("KINECTDEPTHSCALE", depthScale);
    DrawInto(target, secondGeneration ? "CopyKinectDepth2" : "CopyKinectDepth", ctx);
    SetTexture("DEPTHIMAGETEXTURE", nullptr);
}

// The colour image may be null, but the depth must be the floating-point one, bound to its own
// slot rather than the raw depth slot used above.
void VisionProcessingUtils::KinectSurfaceMask(D3D11::RenderTarget* target, D3D11::Texture* colour,
                                              D3D11::Texture* depthFloat, const Core::Matrix& bounds,
                                              const Core::Vector3& surfaceDirection, float resultScale,
                                              RenderContext& ctx)
{
    if (!GetShader() || !target || !depthFloat)
        return;
    // The shader is given the inverse of the bounds matrix, so bounds must be invertible: a scale
    // of zero on an axis has no inverse.
    Core::Matrix inverse;
    Core::MatrixInverse(inverse, nullptr, bounds);
    SetTexture("INPUTTEXTURE", colour);
    SetTexture("DEPTHFLOATTEXTURE", depthFloat);
    m_selectedEffect->SetParam("SURFACEDIR", surfaceDirection);
    m_selectedEffect->SetParam("VIDEOTRANSFORM", inverse);
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    // The size of one texel in texture coordinates, taken from the depth image and not from the
    // target: 640 x 480 gives 0.0015625 and about 0.00208.
    m_selectedEffect->SetParam("INVTEXTURESIZE", Core::Vector2(1.0f / float(depthFloat->m_desc.width),
                                                               1.0f / float(depthFloat->m_desc.height)));
    DrawInto(target, "KinectSurfaceMask", ctx);
    SetTexture("DEPTHFLOATTEXTURE", nullptr);
}

} // namespace Halvenmark::Fwd
