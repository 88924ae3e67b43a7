/*
 * Splats the particles as points into a density volume, blurs it in up to three draws and then
 * runs a compute pass that reads it. ShadeParticles sets the parameters and buffers,
 * BuildDensityVolume makes the volume with TakeVolume and DrawInto, and DispatchShading does the
 * colouring. The draws must come first, since the compute pass reads their result, and the
 * volume's lease is held until that pass has been issued and the volume unbound.
 */
#include "Fwd/Particles/Shading/ParticleGPUDensityShadingNode.h"

#include <utility>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleDensityShadingShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// One quad of two triangles per slice of the volume.
constexpr uint32_t kVerticesPerSlice = 6;
constexpr uint32_t kPrimitivesPerSlice = 2;

} // namespace

ParticleGPUDensityShadingNode::ParticleGPUDensityShadingNode()
{
    m_boundsNode.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    m_pointGeometry = CreateStreamlessGeometry(GeometryTopology::kPointList);
    m_sliceGeometry = CreateStreamlessGeometry(GeometryTopology::kTriangleList);
    // At the default resolution of 128 this gives 6 * 128 = 768 vertices and 2 * 128 = 256
    // triangles. BuildDensityVolume sets both counts again before it draws.
    m_sliceGeometry->m_vertexCount = kVerticesPerSlice * m_gridResolution;
    m_sliceGeometry->m_primitiveCount = kPrimitivesPerSlice * m_gridResolution;
    RenderServices* services = RenderServices::Current();
    if (!services)
        return;
    m_defaultShader = services->SharedEffect("ParticleGPUDensityShadingNode/densityShader", kShaderName,
                                              EmbeddedEffectText::kParticleDensityShadingShaderSource);
}

ParticleGPUDensityShadingNode::~ParticleGPUDensityShadingNode()
{
    // m_activeShader is a plain pointer that may borrow the built-in effect. It is cleared before
    // the reference goes so that it cannot dangle, while an effect set from elsewhere is left
    // alone.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    m_defaultShader.Reset();
}

int32_t ParticleGPUDensityShadingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundsNode);
    // The base class fills what remains of the array: after one entry in a capacity of 8 it gets
    // out + 1 and room for 7.
    return count + ParticleGPUShadingNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUDensityShadingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // This calls the transform node's version directly, so an override in ParticleGPUShadingNode
    // would not run here.
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_densityScale);
    return count;
}

Core::Matrix ParticleGPUDensityShadingNode::GetGridTransform() const
{
    // An empty input and a linked object that is not a scene node both give null from the cast,
    // and the node's own matrix is used.
    const auto* bounds = dynamic_cast<const Scenegraph::BaseNode*>(m_boundsNode.GetNode(0));
    return bounds ? bounds->m_worldMatrix : m_worldMatrix;
}

D3D11::VolumeTextureLease ParticleGPUDensityShadingNode::TakeVolume()
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return {};
    D3D11::VolumeTextureLease volume =
        cache->LeaseVolumeTexture(m_gridResolution, m_gridResolution, m_gridResolution,
                                  Platform::Gpu::Format::R16_Float, Platform::Gpu::Format::R16_Float, 1, false);
    // Both drawing steps need a render target on the volume, so one without it counts as no
    // volume, and its lease ends on return.
    if (volume && !volume->m_renderTarget)
        return {};
    return volume;
}

bool ParticleGPUDensityShadingNode::DrawInto(D3D11::VolumeTexture& volume, RenderContext& ctx, BaseShader& shader,
                                             BaseGeometry& geometry, const char* technique)
{
    D3D11::RenderTargetStack& stack = ctx.Services()->TargetStack();
    D3D11::RenderTarget* const targets[1] = {volume.m_renderTarget.Get()};
    // Returning here skips the Pop below, which belongs to a successful Push.
    if (!stack.Push(targets, 1, nullptr, false))
        return false;
    Platform::Gpu::Viewport viewport;
    // The viewport has to cover a whole slice, 128 by 128 by default, whatever size the caller's
    // own target has.
    viewport.width = static_cast<float>(volume.m_desc.width);
    viewport.height = static_cast<float>(volume.m_desc.height);
    viewport.maxDepth = 1.0f;
    stack.SetViewport(viewport);
    // A missing technique skips its draw; the volume is still handed on.
    if (SelectTechnique(shader, technique))
        (void)geometry.Draw(ctx, &shader);
    (void)stack.Pop();
    return true;
}

D3D11::VolumeTextureLease ParticleGPUDensityShadingNode::BuildDensityVolume(RenderContext& ctx, BaseShader& shader,
                                                                            const Core::Matrix& particleToGrid)
{
    if (!ctx.Services())
        return {};
    // From here on there is no early return, so the restore at the end also runs when no volume
    // could be had.
    const Core::Matrix saved = ctx.m_worldMatrix;
    ctx.m_worldMatrix = GetGridTransform();
    ctx.UpdateWorldMatrices();
    m_sliceGeometry->m_vertexCount = kVerticesPerSlice * m_gridResolution;
    m_sliceGeometry->m_primitiveCount = kPrimitivesPerSlice * m_gridResolution;
    shader.SetMatrixBySemantic("PARTICLETOGRIDTRANSFORM", particleToGrid);

    D3D11::VolumeTextureLease volume = TakeVolume();
    if (volume)
    {
        // Points touch just the voxels they land on, and a volume from the cache may hold earlier
        // contents, so the splat has to start from zero.
        volume->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        (void)DrawInto(*volume, ctx, shader, *m_pointGeometry, "RenderParticlesToGrid");
        for (const char* technique : kBlurTechniques)
        {
            // A volume cannot be read and rendered to at the same time, so each blur writes into a
            // second one. The move at the end of the loop gives up the source, which keeps the
            // number of leases held here to two at most.
            D3D11::VolumeTextureLease blurred = TakeVolume();
            // Running out of volumes is not fatal: the result so far is kept. If the second lease
            // fails, the density is blurred along x alone.
            if (!blurred)
                break;
            if (D3D11::ShaderParam* source = shader.GetParamBySemantic("DENSITYTEXTURE"))
                source->Set(volume.Get());
            (void)DrawInto(*blurred, ctx, shader, *m_sliceGeometry, technique);
            // The source is unbound before its lease ends, because the cache may hand the same
            // volume out as the target of the next blur.
            if (D3D11::ShaderParam* source = shader.GetParamBySemantic("DENSITYTEXTURE"))
                source->Set(static_cast<D3D11::VolumeTexture*>(nullptr));
            volume = std::move(blurred);
        }
    }
    // The context lets go of the effect's input layout, which goes with
    // the effect.
    BaseGeometry::UnbindAll();
    ctx.m_worldMatrix = saved;
    ctx.UpdateWorldMatrices();
    return volume;
}

void ParticleGPUDensityShadingNode::ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass)
{
    BaseShader* shader = BeginPassOneShading(buffers, pass, m_defaultShader.Get());
    if (!shader)
        return;
    SetFloat(*shader, "DENSITYSCALE", m_densityScale.m_currentValue);
    const float size = static_cast<float>(m_gridResolution);
    // The grid size goes to the effect in three forms: 128 as floats, its reciprocal 0.0078125,
    // and whole numbers.
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("GRIDSIZE"))
        param->Set(Core::Vector3(size, size, size));
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("INVGRIDSIZE"))
        param->Set(Core::Vector3(1.0f / size, 1.0f / size, 1.0f / size));
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("GRIDDIMENSIONS"))
        param->Set(m_gridResolution, m_gridResolution, m_gridResolution);
    BindParticleBuffers(buffers, ctx, *shader);
    // There is one point per buffer slot, whether or not the slot holds a live particle.
    m_pointGeometry->m_vertexCount = buffers.m_capacity;
    m_pointGeometry->m_primitiveCount = buffers.m_capacity;

    // Particles live in the system's space, which the context holds while
    // the shading runs; the grid spans -1..1 in its own.
    Core::Matrix gridInverse;
    gridInverse.Invert(GetGridTransform(), false);
    // The product applies the system's matrix first, then the inverse of the grid's. With the
    // system at x = 10 and a grid centred there with scale 5, a particle at local x = 5 is at 15
    // in the world and at (15 - 10) / 5 = 1 in the grid, on its edge. It must be computed before
    // BuildDensityVolume, which puts the grid's matrix into the context for a while.
    const Core::Matrix particleToGrid = ctx.m_worldMatrix * gridInverse;
    D3D11::VolumeTextureLease volume = BuildDensityVolume(ctx, *shader, particleToGrid);
    // A null volume is bound as it is, and the dispatch still runs.
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("DENSITYTEXTURE"))
        param->Set(volume.Get());
    (void)DispatchShading(buffers, ctx, *shader);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("DENSITYTEXTURE"))
        param->Set(static_cast<D3D11::VolumeTexture*>(nullptr));
    UnbindStandardViews(*shader);
}

} // namespace Halvenmark::Fwd
