/*
 * Stamps the colour and velocity grids of another field onto the grids being emitted into, with a
 * constant colour and an optional ramp as shader inputs. Emit2D and Emit3D share BeginEmission,
 * which checks that emission is possible and sets up the context's world matrix and the shader;
 * each then runs a colour pass and a velocity pass that are switched and skipped separately. A
 * field source can feed both passes, a flow field only the velocity pass. The passes draw straight
 * into the caller's targets and leave the leases as they are.
 */
#include "Fwd/Fields/FieldFieldEmitterNode.h"

#include <algorithm>
#include <cmath>

#include "Core/Math/Vector.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldPrimitiveEmitterNode.h"
#include "Fwd/Fields/FieldSlots.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Fields/FlowFieldNode.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldFieldEmitterShader;
extern const size_t kFieldFieldEmitterShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {
constexpr int32_t kFieldEmitterBlendTable = 0;
constexpr int32_t kFieldEmitterLastBlend = 11;

// A source grid that is also the grid being written must be read from a
// copy: a texture cannot be sampled while it is drawn into.
D3D11::RenderTargetLease CopyOfFieldTarget(RenderContext& ctx, const D3D11::RenderTarget& target)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!cache || !context || !target.m_texture)
        return {};
    // Same size and format as the source, because CopyResource needs matching resources.
    D3D11::RenderTargetLease copy =
        cache->LeaseRenderTarget(target.m_desc.width, target.m_desc.height, target.m_desc.format, 1);
    if (copy && copy->m_texture)
        context->CopyResource(copy->m_texture->m_texture.Get(), target.m_texture->m_texture.Get());
    return copy;
}

// Volume counterpart of CopyOfFieldTarget; an empty lease comes back when there is no context or
// no volume could be leased, and the caller then skips its pass.
D3D11::VolumeTextureLease CopyOfFieldVolume(RenderContext& ctx, const D3D11::VolumeTexture& volume)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    const auto& desc = volume.m_desc;
    D3D11::VolumeTextureLease copy =
        context ? LeaseSliceVolume(RenderCache(ctx), desc.width, desc.height, desc.depth, desc.format)
                : D3D11::VolumeTextureLease();
    if (copy)
        context->CopyResource(copy->m_texture.Get(), volume.m_texture.Get());
    return copy;
}
} // namespace

// Binds the ramp of the first live ramp node and turns the ramp off when there is none. With
// inputs A (not live), B and C (both live), B is used. The search ends at B even if its texture is
// null, in which case the ramp is off and C is not tried.
void BindFirstLiveColourRamp(BaseShader& shader, Scenegraph::NodeInput& ramps, const RenderContext& ctx)
{
    D3D11::Texture* ramp = nullptr;
    for (int32_t i = 0; i < ramps.GetNumNodes(); ++i)
    {
        auto* node = AsKind<ColourRampNode>(ramps.GetNode(i));
        if (!node || !IsFieldNodeLive(*node, ctx))
            continue;
        node->UpdateRampTextures();
        ramp = node->m_rampTexture.Get();
        break;
    }
    SetInt(shader, "USECOLOURRAMP", ramp ? 1 : 0);
    SetTexture(shader, "COLOURRAMPTEXTURE", ramp);
}

FieldFieldEmitterNode::FieldFieldEmitterNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kFieldFieldEmitterShader,
                                                           EmbeddedEffectBlob::kFieldFieldEmitterShaderSize))
{
    // These two kinds match the two branches in Emit2D and Emit3D; a further kind would also need
    // its own branch there to give anything.
    m_fieldInput.AddAllowedNodeType(FieldNode::m_nodeTypeId);
    m_fieldInput.AddAllowedNodeType(FlowFieldNode::m_nodeTypeId);
    m_colourRampInput.AddAllowedNodeType(ColourRampNode::m_nodeTypeId);
}

FieldFieldEmitterNode::~FieldFieldEmitterNode()
{
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
}

// The node's own inputs come first, then the base class fills the rest of the array, hence the
// shifted pointer and the reduced capacity.
int32_t FieldFieldEmitterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_fieldInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_colourRampInput);
    return count + FieldEmitterNode::GetInputs(out + count, capacity - count);
}

int32_t FieldFieldEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = FieldEmitterNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_blendAmount);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_velocityScale);
    return count;
}

// Sets what both passes have in common; the source textures are bound by the passes themselves,
// just before each draw.
void FieldFieldEmitterNode::SetShaderParameters(RenderContext& ctx)
{
    BaseShader* shader = m_activeShader;
    if (!shader)
        return;
    SetFloat(*shader, "BLENDAMOUNT", m_blendAmount.m_currentValue);
    SetFloat(*shader, "VELOCITYSCALE", m_velocityScale.m_currentValue);
    shader->SetParam("FIELDCOLOUR",
                     Core::Vector4(m_fieldColour[0], m_fieldColour[1], m_fieldColour[2], m_fieldColour[3]));
    BindFirstLiveColourRamp(*shader, m_colourRampInput, ctx);
    // The mode is clamped to 0..11, so -2 selects 0 and 15 selects 11.
    if (ctx.m_renderManager)
        shader->SetParamByName("CurrentBlendState",
                               ctx.m_renderManager->GetBlendState(
                                   kFieldEmitterBlendTable, std::clamp(m_blendMode, 0, kFieldEmitterLastBlend)));
}

// Only the first input counts: if it is not live the emitter stays idle, even when a later input
// is live.
Scenegraph::BaseNode* FieldFieldEmitterNode::LiveSource(const RenderContext& ctx) const
{
    if (m_fieldInput.GetNumNodes() == 0)
        return nullptr;
    auto* source = dynamic_cast<Scenegraph::BaseNode*>(m_fieldInput.GetNode(0));
    return source && IsFieldNodeLive(*source, ctx) ? source : nullptr;
}

// Returns the shader ready for drawing, or null when this call should emit nothing. Both
// techniques must exist even if only one pass will run. On the null path nothing changes, except
// that the default shader may have become the active one.
BaseShader* FieldFieldEmitterNode::BeginEmission(RenderContext& ctx, const char* colourTechnique,
                                                 const char* velocityTechnique)
{
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    BaseShader* shader = m_activeShader;
    if (EmittedOnce() || !LiveSource(ctx) || !shader || !m_quadGeometry ||
        !shader->GetTechniqueByName(colourTechnique) || !shader->GetTechniqueByName(velocityTechnique))
        return nullptr;
    // Writes the node's world into the context, so it has to come before the two matrix parameters
    // that read it back.
    SetFieldPrimitiveWorld(ctx, m_worldMatrix);
    shader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
    shader->SetMatrixParam("WORLDINVERSE", ctx.m_inverseWorld);
    SetShaderParameters(ctx);
    return shader;
}

void FieldFieldEmitterNode::Emit2D(RenderContext& ctx, D3D11::RenderTargetLease& colour,
                                   D3D11::RenderTargetLease& velocity)
{
    BaseShader* shader = BeginEmission(ctx, "EmitColour2D", "EmitVelocity2D");
    if (!shader)
        return;
    Scenegraph::BaseNode* source = LiveSource(ctx);
    D3D11::RenderTarget* sourceVelocity = nullptr;
    if (auto* root = AsKind<FieldNode>(source))
    {
        D3D11::Texture* sourceColour = root->GetOutputTexture();
        // The magnitude is tested, so a negative blend amount still draws and 0 skips the pass.
        if (sourceColour && colour && m_outputColours && std::fabs(m_blendAmount.m_currentValue) > 0.0f)
        {
            SetTexture(*shader, "FIELDCOLOUR2DTEXTURE", sourceColour);
            if (SelectTechnique(*shader, "EmitColour2D") &&
                PushAffectorTarget(colour.Get(), colour->m_desc.width, colour->m_desc.height))
            {
                (void)m_quadGeometry->Draw(ctx, shader);
                PopAffectorTarget();
            }
            SetTexture(*shader, "FIELDCOLOUR2DTEXTURE", nullptr);
        }
        sourceVelocity = root->m_velocityTarget2D.Get();
    }
    else if (auto* flow = AsKind<FlowFieldNode>(source))
        sourceVelocity = flow->m_velocityTarget2D.Get();
    // Velocity has its own switch and scale, so it can be emitted when the colour pass was
    // skipped, and the other way round.
    if (sourceVelocity && sourceVelocity->m_texture && velocity && m_outputVelocities &&
        std::fabs(m_velocityScale.m_currentValue) > 0.0f)
    {
        D3D11::RenderTargetLease copy;
        if (sourceVelocity == velocity.Get())
            copy = CopyOfFieldTarget(ctx, *sourceVelocity);
        D3D11::Texture* read = copy ? copy->m_texture.Get() : sourceVelocity->m_texture.Get();
        // When the source is the grid being written and no copy could be made, the pass is skipped
        // rather than reading its own target.
        if (sourceVelocity != velocity.Get() || copy)
        {
            SetTexture(*shader, "FIELDVELOCITY2DTEXTURE", read);
            if (SelectTechnique(*shader, "EmitVelocity2D") &&
                PushAffectorTarget(velocity.Get(), velocity->m_desc.width, velocity->m_desc.height))
            {
                (void)m_quadGeometry->Draw(ctx, shader);
                PopAffectorTarget();
            }
            SetTexture(*shader, "FIELDVELOCITY2DTEXTURE", nullptr);
        }
    }
    SetTexture(*shader, "COLOURRAMPTEXTURE", nullptr);
    // Counts the call once, not per pass, and is what makes EmittedOnce true for an emit-once
    // emitter until the root sets the count back to 0.
    ++m_emitCount;
}

void FieldFieldEmitterNode::Emit3D(RenderContext& ctx, D3D11::VolumeTextureLease& colour,
                                   D3D11::VolumeTextureLease& velocity)
{
    BaseShader* shader = BeginEmission(ctx, "EmitColour3D", "EmitVelocity3D");
    if (!shader)
        return;
    if (colour)
    {
        const auto& desc = colour->m_desc;
        // Cell size of the colour grid; the velocity pass sets it again for its own grid. A colour
        // volume of 64 cells a side gives 1/64 = 0.015625, a velocity volume of 32 gives 1/32 =
        // 0.03125.
        shader->SetParam("INVGRIDSIZE",
                         Core::Vector3(1.0f / float(desc.width), 1.0f / float(desc.height), 1.0f / float(desc.depth)));
    }
    Scenegraph::BaseNode* source = LiveSource(ctx);
    D3D11::VolumeTexture* sourceVelocity = nullptr;
    if (auto* root = AsKind<FieldNode>(source))
    {
        D3D11::VolumeTexture* sourceColour = root->m_outputVolume.Get();
        if (sourceColour && colour && colour->m_renderTarget && m_outputColours &&
            std::fabs(m_blendAmount.m_currentValue) > 0.0f)
        {
            SetReadableVolume(*shader, "FIELDCOLOUR3DTEXTURE", sourceColour);
            if (SelectTechnique(*shader, "EmitColour3D"))
                (void)DrawVolumeSlices(ctx, m_quadGeometry.Get(), shader, colour->m_renderTarget.Get(),
                                       colour->m_desc.width, colour->m_desc.height, colour->m_desc.depth);
            SetReadableVolume(*shader, "FIELDCOLOUR3DTEXTURE", nullptr);
        }
        sourceVelocity = root->m_velocityVolume.Get();
    }
    else if (auto* flow = AsKind<FlowFieldNode>(source))
        sourceVelocity = flow->m_velocityVolume.Get();
    if (sourceVelocity && velocity && velocity->m_renderTarget && m_outputVelocities &&
        std::fabs(m_velocityScale.m_currentValue) > 0.0f)
    {
        D3D11::VolumeTextureLease copy;
        if (sourceVelocity == velocity.Get())
            copy = CopyOfFieldVolume(ctx, *sourceVelocity);
        if (sourceVelocity != velocity.Get() || copy)
        {
            const auto& desc = velocity->m_desc;
            // Needed even after the colour pass: the parameter may still hold that grid's size, or
            // one from an earlier emission if there was no colour volume.
            shader->SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(desc.width), 1.0f / float(desc.height),
                                                          1.0f / float(desc.depth)));
            SetReadableVolume(*shader, "FIELDVELOCITY3DTEXTURE", copy ? copy.Get() : sourceVelocity);
            if (SelectTechnique(*shader, "EmitVelocity3D"))
                (void)DrawVolumeSlices(ctx, m_quadGeometry.Get(), shader, velocity->m_renderTarget.Get(), desc.width,
                                       desc.height, desc.depth);
            SetReadableVolume(*shader, "FIELDVELOCITY3DTEXTURE", nullptr);
        }
    }
    // The ramp was bound in BeginEmission for both passes, so it is unbound only once both are
    // done.
    SetTexture(*shader, "COLOURRAMPTEXTURE", nullptr);
    ++m_emitCount;
}

} // namespace Halvenmark::Fwd
