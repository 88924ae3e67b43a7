/*
 * Draws noise-driven velocities around an affector into a field's velocity grid and leaves the
 * field itself unchanged. Both passes get their effect from FillShader and then call
 * SetShaderParameters, which also places the affector in the context's world matrix, so it has to
 * run before the draw. The 2D pass draws a quad over the grid, the 3D pass the slices of the
 * volume. In turbulent mode the 3D pass first has a compute technique write a volume of
 * directions, which the slice pass then reads.
 */
#include "Fwd/Fields/FieldTurbulenceAffectorNode.h"

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldVelocityAffectorNode.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldTurbulenceShader;
extern const size_t kFieldTurbulenceShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

FieldTurbulenceAffectorNode::FieldTurbulenceAffectorNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kFieldTurbulenceShader,
                                                           EmbeddedEffectBlob::kFieldTurbulenceShaderSize))
{
    m_velocityNodeInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
}

FieldTurbulenceAffectorNode::~FieldTurbulenceAffectorNode()
{
    // Compared while m_defaultShader still holds its reference; after the reset a borrowed pointer
    // to the default effect would dangle.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
}

int32_t FieldTurbulenceAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_velocityNodeInput);
    // The base class writes behind the velocity input and is told how much room is left.
    return count + FieldAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t FieldTurbulenceAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = FieldAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_velocityAmount, &m_radius, &m_innerRadius, &m_randomness, &m_noiseScale, &m_noiseThreshold})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void FieldTurbulenceAffectorNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    // The gizmo gets the envelope values as they are, whereas the passes bind radii that went
    // through BoundFieldAffectorRadii.
    DrawFieldVelocityGizmo(ctx, *this, m_innerRadius.m_currentValue, m_radius.m_currentValue);
    DrawFieldAffectorCentreMarker(ctx, *this);
}

// Gives the affector's frame relative to the node's parent. Unlinked, that is the local matrix.
// Linked, the other node's world matrix is taken out of the parent's space: with translations
// alone, a linked node at x = 5 under a parent at x = 2 gives x = 3.
Core::Matrix FieldTurbulenceAffectorNode::AffectorMatrix() const
{
    auto* linked = dynamic_cast<Scenegraph::BaseNode*>(m_velocityNodeInput.GetNode(0));
    if (!linked)
        return m_localTransform;
    Core::Matrix inverseParent;
    inverseParent.Invert(m_parentTransform, false);
    return linked->m_worldMatrix * inverseParent;
}

void FieldTurbulenceAffectorNode::SetShaderParameters(RenderContext& ctx)
{
    // Set ahead of the shader test, so the context carries the affector's matrix even when no
    // parameter is bound. It is still there when the pass returns.
    ctx.m_worldMatrix = AffectorMatrix();
    ctx.UpdateWorldMatrices();
    BaseShader* shader = m_activeShader;
    if (!shader)
        return;
    const FieldAffectorRadii radii = BoundFieldAffectorRadii(m_innerRadius.m_currentValue, m_radius.m_currentValue);
    SetFloat(*shader, "AFFECTORRADIUS", radii.m_outer);
    SetFloat(*shader, "AFFECTORINNERRADIUS", radii.m_inner);
    SetFloat(*shader, "VELOCITYSCALE", m_velocityAmount.m_currentValue);
    SetFloat(*shader, "RANDOMNESS", m_randomness.m_currentValue);
    SetUint(*shader, "VELOCITYMODE", uint32_t(m_velocityMode));
    SetFloat(*shader, "TIMEDELTA", ctx.m_timeStep);
    SetFloat(*shader, "NOISESCALE", m_noiseScale.m_currentValue);
    SetFloat(*shader, "NOISETHRESHOLD", m_noiseThreshold.m_currentValue);
}

BaseShader* FieldTurbulenceAffectorNode::FillShader()
{
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    // An effect already placed in m_activeShader wins over the default. Without the quad neither
    // pass can draw, so the result is null.
    return m_quadGeometry ? m_activeShader : nullptr;
}

void FieldTurbulenceAffectorNode::Affect2D(RenderContext& ctx, D3D11::RenderTargetLease&,
                                           D3D11::RenderTargetLease& velocity, bool)
{
    BaseShader* shader = FillShader();
    if (!shader)
        return;
    SetShaderParameters(ctx);
    if (!SelectTechnique(*shader, "GenerateField2DVelocities") || !velocity)
        return;
    // The quad covers the velocity grid, whose size is read from its own description and not from
    // the field's.
    const auto& desc = velocity->m_desc;
    (void)DrawFieldQuad(ctx, m_quadGeometry.Get(), shader, velocity, desc.width, desc.height);
}

void FieldTurbulenceAffectorNode::Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field,
                                           D3D11::VolumeTextureLease& velocity, bool)
{
    BaseShader* shader = FillShader();
    if (!shader || !velocity)
        return;
    const ComputeProfileLabel label(kProfileLabel, this);
    SetShaderParameters(ctx);
    const auto& desc = velocity->m_desc;
    const float w = float(desc.width), h = float(desc.height), d = float(desc.depth);
    // A replacement effect may read the field; the built-in one does not.
    SetReadableVolume(*shader, "LEVELSET3DTEXTURE", field);
    // The aspect scales height and depth by the width, so noise keeps its proportions in a grid
    // that is no cube: 128 x 64 x 32 cells give 1, 0.5 and 0.25.
    shader->SetParam("INVGRIDSIZE", Core::Vector3(1.0f / w, 1.0f / h, 1.0f / d));
    shader->SetParam("NOISEASPECT", Core::Vector3(1.0f, h / w, d / w));

    const char* technique = "GenerateField3DVelocities";
    D3D11::VolumeTextureLease directions;
    if (m_velocityMode == kTurbulent)
    {
        technique = "GenerateField3DVelocitiesTurbulent";
        // Without a cache the lease stays empty: the dispatch below is skipped, and the slice pass
        // still runs with an empty directions binding.
        if (D3D11::RenderTargetCache* cache = RenderCache(ctx))
            directions = cache->LeaseVolumeTexture(kDirectionSize, kDirectionSize, kDirectionSize,
                                                   Platform::Gpu::Format::R16G16_Float,
                                                   Platform::Gpu::Format::R16G16_Float, 1, true);
        SetWritableVolume(*shader, "RWTURBULENCEDIRECTIONTEXTURE", directions);
        if (directions && SelectTechnique(*shader, "GenerateTurbulenceDirections"))
        {
            // Integer division drops a remainder, so kDirectionSize has to be a whole multiple of
            // kDirectionGroupSize for the groups to cover the volume.
            constexpr uint32_t groups = kDirectionSize / kDirectionGroupSize;
            shader->Dispatch(ctx, groups, groups, groups);
        }
        // The write binding is cleared before the same volume is bound for reading, because D3D11
        // does not allow a resource to be bound for unordered access and as shader input at once.
        SetWritableVolume(*shader, "RWTURBULENCEDIRECTIONTEXTURE", nullptr);
        SetReadableVolume(*shader, "TURBULENCEDIRECTIONTEXTURE", directions);
    }
    // Selected only now because the dispatch above switched the same effect to its own technique.
    if (SelectTechnique(*shader, technique))
        (void)DrawVolumeSlices(ctx, m_quadGeometry.Get(), shader, velocity->m_renderTarget.Get(), desc.width,
                               desc.height, desc.depth);
    // Cleared in both modes, and before the directions lease ends with the scope, so the effect
    // does not keep a volume that has gone back to the cache.
    SetReadableVolume(*shader, "TURBULENCEDIRECTIONTEXTURE", nullptr);
    SetReadableVolume(*shader, "LEVELSET3DTEXTURE", nullptr);
    // The directions are made anew at every call; the volume goes back now.
}

} // namespace Halvenmark::Fwd
