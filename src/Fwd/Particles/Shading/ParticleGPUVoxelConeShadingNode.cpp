/*
 * Turns particles and trail points into a density volume, builds its coarser levels and shades by
 * the linked lights with the result. ShadeParticles and PrepareShading are the two entry points
 * and share one sequence: grid matrix, grid space on the context, grid parameters,
 * BuildConeVolume, BindLights, then the dispatches that read the volume. The first splats the
 * particle buffers and shades them along with the linked trails; the second splats trails only and
 * recolours just its caller. Both work through one shader and one point geometry, whose parameters
 * and counts are overwritten from draw to draw, so each step sets its own before it runs.
 */
#include "Fwd/Particles/Shading/ParticleGPUVoxelConeShadingNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Renderers/ParticleGPUTrailRenderNode.h"
#include "Fwd/Particles/Core/ParticleWholeGroupDispatch.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleVoxelConeShadingShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

constexpr Platform::Gpu::Format kVolumeFormat = Platform::Gpu::Format::R16G16B16A16_Float;
constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

// The trail points a shading node reads: the frame's copy when the trail
// made one, else its history.
D3D11::StructuredBuffer* TrailPoints(const ParticleGPUTrailRenderNode& trail)
{
    return trail.m_trailVerticesCopy ? trail.m_trailVerticesCopy : trail.m_trailVertices;
}

D3D11::StructuredBuffer* TrailPositions(const ParticleGPUTrailRenderNode& trail)
{
    return trail.m_trailPositionsCopy ? trail.m_trailPositionsCopy : trail.m_trailPositions;
}

// These values belong to one trail while the shader serves several, so both the splat and the
// recolour set them again for each trail.
void BindTrailClock(BaseShader& shader, const ParticleGPUTrailRenderNode& trail)
{
    SetFloat(shader, "TRAILDECAYDELTA", trail.m_trailDecay.m_currentValue);
    SetFloat(shader, "CURRENTTRAILFRAME", trail.m_trailTime);
}

// Red, green and blue times the brightness, and the brightness.
ShaderStructures::float4 LightColour(const Scenegraph::LightNode& light)
{
    // GetColour fills an array of four, of which the last value is not used. A colour of (0.5, 1,
    // 0) at brightness 2 becomes (1, 2, 0, 2).
    float rgb[4] = {};
    light.GetColour(rgb);
    const float b = light.m_brightness.m_currentValue;
    return {rgb[0] * b, rgb[1] * b, rgb[2] * b, b};
}

// The light's Z axis in the grid's space, of unit length.
ShaderStructures::float3 GridDirection(const Scenegraph::LightNode& light, const RenderContext& ctx)
{
    // Transformed as a normal, so the grid's position has no effect; a scaled grid changes the
    // length, hence the normalising. The context's inverse world is the grid's only while the
    // callers' ParticleAffectorLocalSpace is alive.
    Core::Vector3 direction;
    Core::Vector3TransformNormal(direction, light.m_worldMatrix.GetRow3(2), ctx.m_inverseWorld);
    direction.Normalise();
    return direction;
}

} // namespace

ParticleGPUVoxelConeShadingNode::ParticleGPUVoxelConeShadingNode()
{
    m_boundsInput.AddAllowedNodeType(Scenegraph::kTransformablePrime);
    m_lightsInput.AddAllowedNodeType(Scenegraph::kLightPrime);
    m_sourcesInput.AddAllowedNodeType(ParticleGPURenderNode::m_nodeTypeId);
    // Makes GetLightRecord return zeros until a first call has filled the record.
    std::memset(static_cast<void*>(&m_lightRecord), 0, sizeof(m_lightRecord));
    // One geometry serves all the splats: each draw sets the vertex and primitive counts first,
    // and as a point list the two are equal.
    m_pointGeometry = Core::MakeRefAdopted(new BaseGeometry());
    m_pointGeometry->m_topology = GeometryTopology::kPointList;
    RenderServices* services = RenderServices::Current();
    if (!services)
        return;
    m_defaultShader = services->SharedEffect("ParticleGPUVoxelConeShadingNode/voxelConeShader", kShaderName,
                                              EmbeddedEffectText::kParticleVoxelConeShadingShaderSource);
}

ParticleGPUVoxelConeShadingNode::~ParticleGPUVoxelConeShadingNode()
{
    // The plain pointer is compared and cleared while m_defaultShader still holds the shader, so
    // the base class is not left with a dangling one.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    m_defaultShader.Reset();
    m_pointGeometry = nullptr;
    m_lightBuffer = nullptr;
}

int32_t ParticleGPUVoxelConeShadingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Scenegraph::NodeInput* input : {&m_boundsInput, &m_lightsInput, &m_sourcesInput})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    // The base class gets the rest of the array and only the capacity that is left.
    return count + ParticleGPUShadingNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUVoxelConeShadingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_densityScale);
    return count;
}

Core::Matrix ParticleGPUVoxelConeShadingNode::GetGridTransform() const
{
    // An empty input and a node of another type both give null here, and both fall back to this
    // node's own matrix.
    const auto* bounds = dynamic_cast<const Scenegraph::BaseNode*>(m_boundsInput.GetNode(0));
    return bounds ? bounds->m_worldMatrix : m_worldMatrix;
}

void ParticleGPUVoxelConeShadingNode::ResetCounts()
{
    m_particleSplats = 0;
    m_trailSplats = 0;
    // BuildLevels may stop early or not run at all; the levels it leaves out then read 0 rather
    // than an older call's groups.
    std::fill(std::begin(m_levelGroups), std::end(m_levelGroups), 0u);
    m_trailColourGroups = 0;
    m_shadingDispatches = 0;
}

void ParticleGPUVoxelConeShadingNode::BindGridParameters(BaseShader& shader)
{
    SetFloat(shader, "DENSITYSCALE", m_densityScale.m_currentValue);
    // Converted to float first, since 1 / 128 in integers would be 0 and not 0.0078125. The shader
    // gets the size both as floats and, in GRIDDIMENSIONS, as integers.
    const float size = static_cast<float>(m_gridSize);
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("GRIDSIZE"))
        param->Set(Core::Vector3(size, size, size));
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("INVGRIDSIZE"))
        param->Set(Core::Vector3(1.0f / size, 1.0f / size, 1.0f / size));
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("GRIDDIMENSIONS"))
        param->Set(m_gridSize, m_gridSize, m_gridSize);
}

void ParticleGPUVoxelConeShadingNode::FillLightRecord(const RenderContext& ctx, LightRecord& record) const
{
    // Clears padding and unused light slots too, as the whole record is later copied byte for byte
    // to the constant buffer.
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    uint32_t points = 0;
    uint32_t spots = 0;
    for (int32_t i = 0; i < m_lightsInput.GetNumNodes(); ++i)
    {
        const auto* node = dynamic_cast<const Scenegraph::BaseNode*>(m_lightsInput.GetNode(i));
        // Activity is tested in the node's own time: at context time 12, a node that starts at 10
        // is asked about 2.
        if (!node || !node->HasActiveFlag() || !node->IsActiveAt(ctx.m_time - Scenegraph::StartTimeSeconds(*node)) ||
            !node->IsAKindOf(Scenegraph::kLightPrime))
            continue;
        const auto* light = dynamic_cast<const Scenegraph::LightNode*>(node);
        if (!light)
            continue;
        switch (light->m_lightType)
        {
        case Scenegraph::LightNode::Directional:
        {
            // One entry for all of them: the last one linked wins.
            ShaderStructures::ForwardDirectionalLight& entry = record.m_directionalLights[0];
            entry.m_colour = LightColour(*light);
            entry.m_direction = GridDirection(*light, ctx);
            break;
        }
        case Scenegraph::LightNode::Omni:
        {
            // Tested before the index is used, so a full array is never overrun. The break leaves
            // only the switch, so later lights of other kinds still get their entries.
            if (points >= ShaderStructures::kMaxForwardLightingPointLights)
                break;
            ShaderStructures::ForwardPointLight& entry = record.m_pointLights[points++];
            entry.m_colour = LightColour(*light);
            entry.m_position = light->m_worldMatrix.GetTranslation();
            entry.m_attenuationInner = light->m_innerAttenuation.m_currentValue;
            entry.m_attenuationOuter = light->m_attenuation.m_currentValue;
            break;
        }
        case Scenegraph::LightNode::Spot:
        {
            if (spots >= ShaderStructures::kMaxForwardLightingSpotLights)
                break;
            ShaderStructures::ForwardSpotLight& entry = record.m_spotLights[spots++];
            entry.m_colour = LightColour(*light);
            entry.m_position = light->m_worldMatrix.GetTranslation();
            entry.m_attenuationInner = light->m_innerAttenuation.m_currentValue;
            entry.m_direction = GridDirection(*light, ctx);
            entry.m_attenuationOuter = light->m_attenuation.m_currentValue;
            // The envelopes hold full cone angles in degrees, so half of each is taken: 90 degrees
            // gives cos 45, about 0.707, and 60 gives cos 30, about 0.866. As cosines, the
            // narrower inner cone has the larger value.
            entry.m_spotAngleInner = std::cos(light->m_innerConeAngle.m_currentValue * kDegreesToRadians * 0.5f);
            entry.m_spotAngleOuter = std::cos(light->m_coneAngle.m_currentValue * kDegreesToRadians * 0.5f);
            break;
        }
        // Other light types add nothing to the record.
        default:
            break;
        }
    }
    // The directional entry is written but not counted.
    record.m_numDirectionalLights = 0;
    record.m_numPointLights = points;
    record.m_numSpotLights = spots;
}

void ParticleGPUVoxelConeShadingNode::BindLights(const RenderContext& ctx, BaseShader& shader)
{
    FillLightRecord(ctx, m_lightRecord);
    // Created on first use and kept afterwards. The member is set only once Create has succeeded,
    // so a failed attempt binds nothing and is tried again on the next call.
    if (!m_lightBuffer)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::ConstantBuffer);
        if (!buffer->Create(sizeof(LightRecord)))
            return;
        m_lightBuffer = std::move(buffer);
    }
    // When the buffer cannot be locked the copy is skipped, and the binding below still takes
    // place with the buffer's earlier contents.
    if (void* mapped = m_lightBuffer->Lock())
    {
        std::memcpy(mapped, &m_lightRecord, sizeof(m_lightRecord));
        m_lightBuffer->Unlock();
    }
    if (D3D11::ShaderParam* param = shader.GetParamByName(kLightBufferName))
        param->Set(m_lightBuffer.Get());
}

void ParticleGPUVoxelConeShadingNode::SplatTrail(RenderContext& ctx, BaseShader& shader,
                                                 ParticleGPUTrailRenderNode& trail)
{
    D3D11::StructuredBuffer* points = TrailPoints(trail);
    D3D11::StructuredBuffer* positions = TrailPositions(trail);
    // The technique is selected last, so a trail without points or positions leaves the shader's
    // current technique alone.
    if (!points || !positions || !SelectTechnique(shader, "RenderTrailParticlesToGrid"))
        return;
    BindTrailClock(shader, trail);
    SetReadable(shader, "TRAILVERTEXBUFFER", points);
    SetReadable(shader, "TRAILVERTEXPOSITIONBUFFER", positions);
    SetUint(shader, "NUMTRAILVERTICES", points->m_elementCount);
    // One point is drawn for each element of the trail buffer.
    m_pointGeometry->m_vertexCount = points->m_elementCount;
    m_pointGeometry->m_primitiveCount = points->m_elementCount;
    if (m_pointGeometry->Draw(ctx, &shader))
        ++m_trailSplats;
    // The same points may be bound for writing in RecolourTrail, which Direct3D 11 does not allow
    // while they are still bound as an input.
    SetReadable(shader, "TRAILVERTEXBUFFER", nullptr);
    SetReadable(shader, "TRAILVERTEXPOSITIONBUFFER", nullptr);
}

void ParticleGPUVoxelConeShadingNode::BuildLevels(RenderContext& ctx, BaseShader& shader, D3D11::VolumeTexture& splat,
                                                  D3D11::VolumeTexture& cone)
{
    // Both techniques are looked up before the loop, so the chain is not begun when the shader
    // lacks one of them.
    if (!shader.GetTechniqueByName("GenerateLevel0") || !shader.GetTechniqueByName("GenerateLevel"))
        return;
    D3D11::ShaderParam* source = shader.GetParamBySemantic("VOXELCONETEXTURE");
    D3D11::ShaderParam* target = shader.GetParamBySemantic("RWVOXELCONETEXTURE");
    // Never more passes than the volume has write views, even if it came with fewer levels than
    // were asked for.
    const uint32_t levels = std::min<uint32_t>(kLevels, static_cast<uint32_t>(cone.m_levelUnorderedAccessViews.size()));
    for (uint32_t level = 0; level < levels; ++level)
    {
        // Each level is made from the one before it, so the chain ends at the first level whose
        // predecessor cannot be read.
        if (level > 0 && (level - 1 >= cone.m_levelShaderViews.size() || !cone.m_levelShaderViews[level - 1]))
            break;
        (void)SelectTechnique(shader, level == 0 ? "GenerateLevel0" : "GenerateLevel");
        if (source)
        {
            // Level 0 reads the splat volume and later levels read the cone volume's previous
            // level. The views cover single levels, which is what lets one texture be read and
            // written in the same dispatch.
            if (level == 0)
                source->Set(&splat);
            else
                source->Set(cone.m_levelShaderViews[level - 1].Get());
        }
        if (target)
            target->Set(cone.m_levelUnorderedAccessViews[level].Get());
        // The side halves with each level and a group covers 4 texels of it: for a grid of 128 the
        // passes use 32, 16, 8, 4 and 2 groups a side.
        const uint32_t groups = (m_gridSize >> level) / kLevelGroupSide;
        SetUint(shader, "VOXELCONELEVEL", level);
        shader.Dispatch(ctx, groups, groups, groups);
        m_levelGroups[level] = groups;
        // This level is the next pass's input, so its write view has to be off before then.
        if (target)
            target->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
    }
    // Leaves no view of the volume's levels bound when the caller sets the whole texture under the
    // same parameter.
    if (source)
        source->Set(static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
}

D3D11::VolumeTextureLease ParticleGPUVoxelConeShadingNode::BuildConeVolume(RenderContext& ctx, BaseShader& shader,
                                                                           ParticleBufferSet* buffers,
                                                                           ParticleGPUTrailRenderNode* caller)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || !ctx.Services())
        return {};
    const uint32_t n = m_gridSize;
    D3D11::VolumeTextureLease splat = cache->LeaseVolumeTexture(n, n, n, kVolumeFormat, kVolumeFormat, 1, false);
    // The splats are drawn with the rasteriser, so a volume without a render target is of no use
    // here.
    if (!splat || !splat->m_renderTarget)
        return {};
    // A leased volume may hold earlier contents, and the splats should start from zero density.
    splat->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    // If the target cannot be set, nothing is drawn or popped, and the levels are built from the
    // cleared volume.
    if (PushAffectorTarget(splat->m_renderTarget.Get(), splat->m_desc.width, splat->m_desc.height))
    {
        // PrepareShading passes no particle buffers, which leaves the density to the trails alone.
        if (buffers && SelectTechnique(shader, "RenderParticlesToGrid"))
        {
            // The draw covers the full capacity of the buffers, one point for each slot.
            m_pointGeometry->m_vertexCount = buffers->m_capacity;
            m_pointGeometry->m_primitiveCount = buffers->m_capacity;
            if (m_pointGeometry->Draw(ctx, &shader))
                ++m_particleSplats;
        }
        if (shader.GetTechniqueByName("RenderTrailParticlesToGrid"))
        {
            // The calling trail first; a trail also linked as a source adds
            // its points again.
            if (caller)
                SplatTrail(ctx, shader, *caller);
            for (int32_t i = 0; i < m_sourcesInput.GetNumNodes(); ++i)
            {
                // Sources that are not trail renderers are passed over.
                if (auto* trail = dynamic_cast<ParticleGPUTrailRenderNode*>(m_sourcesInput.GetNode(i)))
                    SplatTrail(ctx, shader, *trail);
            }
        }
        PopAffectorTarget();
    }
    // The context lets go of the effect's input layout, which goes with
    // the effect.
    BaseGeometry::UnbindAll();

    D3D11::VolumeTextureLease cone = cache->LeaseVolumeTexture(n, n, n, kVolumeFormat, kVolumeFormat, kLevels, true);
    // Without a cone volume an empty lease is returned; the callers then bind a null texture and
    // carry on with the lights and dispatches.
    if (cone)
        BuildLevels(ctx, shader, *splat, *cone);
    // Only the levels are read from here on, so the splat volume returns to the cache before the
    // caller starts shading.
    splat.Reset();
    return cone;
}

void ParticleGPUVoxelConeShadingNode::RecolourTrail(RenderContext& ctx, BaseShader& shader,
                                                    ParticleGPUTrailRenderNode& trail)
{
    // Only the frame's copy is recoloured: the history keeps the colours
    // the trail was given, so that a colour is never shaded twice.
    D3D11::StructuredBuffer* points = trail.m_trailVerticesCopy;
    D3D11::StructuredBuffer* positions = TrailPositions(trail);
    // A trail without a copy still adds its history to the density in SplatTrail, but its colours
    // stay as they are.
    if (!points || !positions)
        return;
    BindTrailClock(shader, trail);
    SetWritable(shader, "RWTRAILVERTEXBUFFER", points);
    SetReadable(shader, "TRAILVERTEXPOSITIONBUFFER", positions);
    SetUint(shader, "NUMTRAILVERTICES", points->m_elementCount);
    // Adds up over all the trails of one call; ResetCounts starts it again.
    m_trailColourGroups += DispatchWholeGroups(ctx, shader, kTrailTechnique, points->m_elementCount);
    // Frees the points from the write slot, so that a later draw can read them.
    SetWritable(shader, "RWTRAILVERTEXBUFFER", nullptr);
    SetReadable(shader, "TRAILVERTEXPOSITIONBUFFER", nullptr);
}

void ParticleGPUVoxelConeShadingNode::ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass)
{
    if (pass != 1)
        return;
    // Comes after the pass test, so calls for other passes leave the last counts readable.
    ResetCounts();
    BaseShader* shader = ChooseShader(m_defaultShader.Get());
    if (!shader)
        return;
    // Particles live in the system's space, which the context holds while
    // the shading runs; the grid spans -1..1 in its own.
    Core::Matrix gridInverse;
    gridInverse.Invert(GetGridTransform(), false);
    // Row vectors go from particle space to world and then into the grid. This has to be worked
    // out before the next statement, which puts the grid's space on the context in place of the
    // particles' own.
    shader->SetMatrixBySemantic("PARTICLETOGRIDTRANSFORM", ctx.m_worldMatrix * gridInverse);
    // A scoped object: the grid's space stays on the context until the method returns, which
    // covers the splats, GridDirection and the dispatches.
    ParticleAffectorLocalSpace grid(ctx, GetGridTransform());

    BindStandardViews(buffers, *shader);
    SetReadable(*shader, "SHADEDCOLOURBUFFER", buffers.m_shadedColour);
    BindGridParameters(*shader);
    BindParticleBuffers(buffers, ctx, *shader);

    // Held in a local so that the volume stays leased until the dispatches below have read it.
    D3D11::VolumeTextureLease cone = BuildConeVolume(ctx, *shader, &buffers, nullptr);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("VOXELCONETEXTURE"))
        param->Set(cone.Get());
    BindLights(ctx, *shader);
    // The level passes' write view shares a register with the shading
    // colours' on some back ends: bind the shading views again.
    BindStandardViews(buffers, *shader);
    if (DispatchShading(buffers, ctx, *shader))
        ++m_shadingDispatches;
    // The particles are done at this point; the trails below bind their own buffers.
    UnbindStandardViews(*shader);
    if (shader->GetTechniqueByName(kTrailTechnique))
    {
        // Every linked trail is recoloured from the same volume and light record, with no new
        // splat in between.
        for (int32_t i = 0; i < m_sourcesInput.GetNumNodes(); ++i)
        {
            if (auto* trail = dynamic_cast<ParticleGPUTrailRenderNode*>(m_sourcesInput.GetNode(i)))
                RecolourTrail(ctx, *shader, *trail);
        }
    }
    // The binding is cleared while the lease is still held; the volume goes back to the cache when
    // the method returns.
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("VOXELCONETEXTURE"))
        param->Set(static_cast<D3D11::VolumeTexture*>(nullptr));
    // Bound apart from the standard views, so it is cleared apart from them too.
    SetReadable(*shader, "SHADEDCOLOURBUFFER", nullptr);
}

// Has no pass test, so each call rebuilds the volume and the light record for its own caller.
void ParticleGPUVoxelConeShadingNode::PrepareShading(RenderContext& ctx, ParticleGPURenderNode* trailRenderer)
{
    ResetCounts();
    BaseShader* shader = ChooseShader(m_defaultShader.Get());
    if (!shader)
        return;
    // Null for a renderer of another kind or for none; the volume is then still built from the
    // linked sources, but nothing is recoloured.
    auto* caller = dynamic_cast<ParticleGPUTrailRenderNode*>(trailRenderer);
    Core::Matrix gridInverse;
    gridInverse.Invert(GetGridTransform(), false);
    // As in ShadeParticles, taken from the context's world matrix before the grid's space replaces
    // it.
    shader->SetMatrixBySemantic("PARTICLETOGRIDTRANSFORM", ctx.m_worldMatrix * gridInverse);
    ParticleAffectorLocalSpace grid(ctx, GetGridTransform());
    BindGridParameters(*shader);

    D3D11::VolumeTextureLease cone = BuildConeVolume(ctx, *shader, nullptr, caller);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("VOXELCONETEXTURE"))
        param->Set(cone.Get());
    BindLights(ctx, *shader);
    // Trails linked as sources are not recoloured here, unless the caller is one of them.
    if (caller && shader->GetTechniqueByName(kTrailTechnique))
        RecolourTrail(ctx, *shader, *caller);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("VOXELCONETEXTURE"))
        param->Set(static_cast<D3D11::VolumeTexture*>(nullptr));
}

} // namespace Halvenmark::Fwd
