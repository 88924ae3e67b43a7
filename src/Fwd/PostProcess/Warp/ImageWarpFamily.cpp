/*
 * Common steps for nodes that displace an image or a volume. A node sets its own parameters first,
 * with the falloff, clock, mask and matrix helpers here, then calls Displace2D or Displace3D.
 * Those bind the source, draw into a leased target between PushWarpTarget and PopWarpTarget,
 * unbind, and swap the result into the chain. They return false and leave the caller's image or
 * volume in place when anything needed is missing or the draw fails.
 */
#include "Fwd/PostProcess/Warp/ImageWarpFamily.h"

#include <cmath>

#include "Core/Math/Vector.h"
#include "Core/System/NodeInput.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd::ImageWarp {

namespace {

// Pushes the target as the only one, without depth, with a viewport of
// its size; false, nothing pushed, when the stack refuses it.
bool PushWarpTarget(RenderServices& services, D3D11::RenderTarget* target, uint32_t width, uint32_t height)
{
    D3D11::RenderTarget* const targets[1] = {target};
    D3D11::RenderTargetStack& stack = services.TargetStack();
    if (!stack.Push(targets, 1, nullptr, false))
        return false;
    Platform::Gpu::Viewport viewport;
    viewport.width = float(width);
    viewport.height = float(height);
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    (void)stack.SetViewport(viewport);
    (void)stack.Apply();
    return true;
}

void PopWarpTarget(RenderServices& services)
{
    D3D11::RenderTargetStack& stack = services.TargetStack();
    // The targets below on the stack become current again only when applied; when the stack is
    // empty there is nothing to apply.
    if (stack.Pop() && stack.GetDepth() > 0)
        (void)stack.Apply();
}

} // namespace

bool IsRunnable(const BasePostProcessNode& node)
{
    return node.HasActiveFlag() && node.m_active.m_currentValue >= kActiveThreshold;
}

// Falls from 1 at distance 0 to 0 at the radius and stays there; a negative range inverts it. At
// distance 3, range 4 gives 0.25 and range -4 gives 0.75. A zero range gives 0 at every distance
// and avoids the division.
float LinearFalloff(float distance, float range)
{
    const float radius = std::fabs(range);
    const float f = radius > 0.0f ? std::fmax(0.0f, 1.0f - distance / radius) : 0.0f;
    return range < 0.0f ? 1.0f - f : f;
}

// Accumulating keeps the clock continuous when the rate changes; the direct form depends on the
// current time alone, so it jumps. If the rate goes from 1 to 2 at time 10, the accumulated clock
// runs on from 10 at double speed, while the direct one leaps to 20. The products are formed in
// double, which limits the rounding built up over many small steps.
void AdvanceClock(double& clock, int32_t accumulate, float rate, float time, float timeStep)
{
    if (accumulate != 0)
        clock += double(rate) * double(timeStep);
    else
        clock = double(rate) * double(time);
}

// Also binds when the mask gives no texture: null replaces whatever was bound before, and an
// amount of 0 tells the effect there is no mask. Pair it with UnbindMask after the draw.
bool BindMask(BaseShader& shader, const ImageNodeInput& mask, RenderContext& ctx)
{
    D3D11::Texture* const texture = mask.GetTexture(ctx, nullptr, nullptr);
    shader.SetTextureParam("MASKTEXTURE", &texture);
    shader.SetFloatParam("MASKTEXTUREAMOUNT", texture ? 1.0f : 0.0f);
    return texture != nullptr;
}

void UnbindMask(BaseShader& shader)
{
    D3D11::Texture* const none = nullptr;
    shader.SetTextureParam("MASKTEXTURE", &none);
}

// Only the first link counts. The matrix is returned by value, so later changes to the linked node
// do not reach the caller's copy.
Core::Matrix FalloffFrame(const Core::NodeInput& falloffNode, const Core::Matrix& own)
{
    const Core::BaseNode* const linked = falloffNode.GetNode(0);
    return linked ? linked->m_worldMatrix : own;
}

Core::Matrix Inverse(const Core::Matrix& m)
{
    Core::Matrix inverse;
    inverse.Invert(m, false);
    return inverse;
}

bool Displace2D(BaseShader& shader, RenderContext& ctx, BaseGeometry* quad, D3D11::RenderTarget*& target)
{
    D3D11::ShaderTechnique* const technique = shader.GetTechniqueByName(kTechnique2D);
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    if (!technique || !cache || !quad || !target || !target->m_texture)
        return false;
    // Borrowed from the target, which stays in the chain until the swap at the end.
    D3D11::Texture* const source = target->m_texture.Get();
    shader.SetTextureParam("SOURCETEXTURE", &source);
    const Platform::Gpu::Texture2DDesc& desc = target->m_desc;
    // Leased with one sample whatever the source has, and separate from the source because the
    // pass reads one while writing the other.
    D3D11::RenderTargetLease result = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    bool drawn = false;
    if (result && PushWarpTarget(*services, result.Get(), desc.width, desc.height))
    {
        shader.SetTechnique(technique);
        drawn = quad->Draw(ctx, &shader);
        // Pops whether or not the draw succeeded, since the push did; otherwise later passes would
        // draw into this target.
        PopWarpTarget(*services);
    }
    // The effect keeps no view of the image it read.
    D3D11::Texture* const none = nullptr;
    shader.SetTextureParam("SOURCETEXTURE", &none);
    if (!drawn)
        return false;
    // Reached only after a successful draw and with the source unbound, so the effect no longer
    // names the image being replaced.
    ReplaceChainImage(*cache, target, result);
    return true;
}

bool Displace3D(BaseShader& shader, RenderContext& ctx, BaseGeometry* quad, D3D11::VolumeTexture*& volume)
{
    D3D11::ShaderTechnique* const technique = shader.GetTechniqueByName(kTechnique3D);
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    if (!technique || !cache || !quad || !volume)
        return false;
    const Platform::Gpu::Texture3DDesc& desc = volume->m_desc;
    // An empty extent is refused here, before the reciprocals below divide by it.
    if (desc.width == 0 || desc.height == 0 || desc.depth == 0)
        return false;
    shader.SetVolumeTextureParam("SOURCE3DTEXTURE", volume);
    // One texel's step in texture coordinates: a width of 64 gives 0.015625.
    shader.SetParam("INV3DTEXTURESIZE",
                    Core::Vector3(1.0f / float(desc.width), 1.0f / float(desc.height), 1.0f / float(desc.depth)));
    D3D11::VolumeTextureLease result = LeaseSliceVolume(cache, desc.width, desc.height, desc.depth, desc.format);
    bool drawn = false;
    if (result && PushWarpTarget(*services, result->m_renderTarget.Get(), desc.width, desc.height))
    {
        shader.SetTechnique(technique);
        // One instance for each depth slice: a volume 32 deep draws the quad 32 times in a single
        // call, into a target that covers the whole volume.
        drawn = quad->DrawInstanced(ctx, &shader, nullptr, desc.depth);
        PopWarpTarget(*services);
    }
    shader.SetVolumeTextureParam("SOURCE3DTEXTURE", nullptr);
    if (!drawn)
        return false;
    ReplaceChainVolume(*cache, volume, result);
    return true;
}

// Saves time and time step as well, although only the matrix is changed here, so a caller may
// alter them inside the scope and have them restored. The context is held by reference and must
// outlive the scope.
ContextScope::ContextScope(RenderContext& ctx, const Core::Matrix& world)
    : m_ctx(ctx), m_savedWorld(ctx.m_worldMatrix), m_savedTime(ctx.m_time), m_savedTimeStep(ctx.m_timeStep)
{
    m_ctx.m_worldMatrix = world;
    m_ctx.UpdateWorldMatrices();
}

ContextScope::~ContextScope()
{
    m_ctx.m_worldMatrix = m_savedWorld;
    m_ctx.m_time = m_savedTime;
    m_ctx.m_timeStep = m_savedTimeStep;
    // Comes after the matrix is put back, so that the update works from the restored one.
    m_ctx.UpdateWorldMatrices();
}

} // namespace Halvenmark::Fwd::ImageWarp
