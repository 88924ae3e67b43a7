/*
 * Holds the steps that velocity affectors share: choosing the effect, moving matrices and time
 * into the affector's frame, and running the trail and field passes. The passes take an effect
 * whose other parameters are already bound and add only the grid size or the buffers they own.
 * What a pass binds or pushes for its output it also undoes, so passes can follow one another on
 * the same effect.
 */
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"

#include <algorithm>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {

namespace {

void SetInverseGridSize(BaseShader& shader, float x, float y, float z)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("INVGRIDSIZE"))
        param->Set(Core::Vector3(x, y, z));
}

} // namespace

// Without render services the shared effect stays null, and GetCurrentShader then returns null
// unless an effect was assigned, so callers have to test it.
AffectorEffect::AffectorEffect(const char* key, const char* name, const char* text)
{
    if (RenderServices* services = RenderServices::Current())
        m_defaultShader = services->SharedEffect(key, name, text);
}

AffectorEffect::~AffectorEffect() = default;

Core::Matrix InSystemSpace(const Core::Matrix& world, const Scenegraph::BaseNode* system)
{
    if (!system)
        return world;
    Core::Matrix inverseSystem;
    inverseSystem.Invert(system->m_worldMatrix, false);
    // Vectors are rows here, so the product applies the node's matrix first and then leaves the
    // system's space.
    return world * inverseSystem;
}

void SetAffectorClock(RenderContext& ctx, const Core::BaseNode& node, float speed)
{
    ctx.m_timeStep *= speed;
    ctx.m_time = (ctx.m_time - Scenegraph::StartTimeSeconds(node)) * speed;
}

void DispatchOverParticlesAtStep(ParticleGPUAffectorNode& affector, ParticleBufferSet& buffers, RenderContext& ctx,
                                 BaseShader& shader, float timeStep)
{
    // The step travels through the buffer set because the dispatch binds TIMEDELTA from there. It
    // is put back at once so that the next affector sees the system's own step.
    const float ownStep = buffers.m_timeStep;
    buffers.m_timeStep = timeStep;
    affector.DispatchOverParticles(buffers, ctx, shader);
    buffers.m_timeStep = ownStep;
}

void DispatchTrailPass(RenderContext& ctx, BaseShader& shader, const char* technique,
                       D3D11::StructuredBuffer* trailPositions, D3D11::StructuredBuffer* trailBuffer)
{
    if (!trailPositions || !trailBuffer)
        return;
    const uint32_t count = trailBuffer->m_elementCount;
    SetUint(shader, "MAXNUMPARTICLES", count);
    SetWritable(shader, "RWTRAILBUFFER", trailBuffer);
    SetWritable(shader, "RWTRAILPOSITIONBUFFER", trailPositions);
    const ParticleGPUAffectorNode::DispatchGrid grid = ParticleGPUAffectorNode::GetDispatchGrid(count);
    if (grid.m_groups > 0 && SelectTechnique(shader, technique))
    {
        SetUint(shader, "DISPATCHGROUPCOUNT", grid.m_groups);
        shader.Dispatch(ctx, grid.m_groups, grid.m_rows, 1);
    }
    // Runs even when no dispatch did, so the trail buffers do not stay bound for writing and can
    // be read by a later pass.
    SetWritable(shader, "RWTRAILBUFFER", nullptr);
    SetWritable(shader, "RWTRAILPOSITIONBUFFER", nullptr);
}

bool DrawField2DPass(RenderContext& ctx, BaseShader& shader, const char* technique, BaseGeometry* triangle,
                     D3D11::RenderTarget* target)
{
    // Looked up before anything is pushed, so a missing technique returns with the target stack
    // unchanged.
    D3D11::ShaderTechnique* selected = shader.GetTechniqueByName(technique);
    if (!selected || !triangle || !target)
        return false;
    const uint32_t width = target->m_desc.width;
    const uint32_t height = target->m_desc.height;
    // A zero extent is treated as 1 to keep the division finite. The third value is 1 because a 2D
    // field has no slices.
    SetInverseGridSize(shader, 1.0f / float(std::max(width, 1u)), 1.0f / float(std::max(height, 1u)), 1.0f);
    if (!PushAffectorTarget(target, width, height))
        return false;
    shader.SetTechnique(selected);
    (void)triangle->Draw(ctx, &shader);
    PopAffectorTarget();
    // Means that the draw was issued; the result of the draw itself is dropped.
    return true;
}

bool DrawField3DPass(RenderContext& ctx, BaseShader& shader, const char* technique, BaseGeometry* triangle,
                     D3D11::VolumeTexture* volume)
{
    D3D11::ShaderTechnique* selected = shader.GetTechniqueByName(technique);
    if (!selected || !triangle || !volume)
        return false;
    const uint32_t width = volume->m_desc.width;
    const uint32_t height = volume->m_desc.height;
    const uint32_t depth = volume->m_desc.depth;
    if (width == 0 || height == 0 || depth == 0)
        return false;
    // The effect turns these into cell centres from -1 to 1: with a depth of 4, slice 0 lies at
    // 0.5 * 0.25 * 2 - 1 = -0.75 and slice 3 at 0.75.
    SetInverseGridSize(shader, 1.0f / float(width), 1.0f / float(height), 1.0f / float(depth));
    // One push covers the whole volume, since the geometry stage routes each instance to its own
    // slice; that is why the draw uses as many instances as there are slices.
    if (!PushAffectorTarget(volume->m_renderTarget.Get(), width, height))
        return false;
    shader.SetTechnique(selected);
    (void)triangle->DrawInstanced(ctx, &shader, nullptr, depth);
    PopAffectorTarget();
    return true;
}

} // namespace Halvenmark::Fwd
