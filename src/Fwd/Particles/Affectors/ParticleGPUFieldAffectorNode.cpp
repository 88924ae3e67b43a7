/*
 * Looks for the first linked node that can supply a velocity grid, binds that grid with the kernel
 * parameters, and runs the particle, trail or field pass that fits it. The three passes share one
 * path: get the shader, set the context's space, call BindSource, and choose what to run from the
 * kind it returns. The source is searched for anew in every pass, so no texture pointer of a
 * linked node is kept between passes.
 */
#include "Fwd/Particles/Affectors/ParticleGPUFieldAffectorNode.h"

#include "D3D11/ShaderParam.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FlowFieldNode.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/Video/VideoOpticalFlowNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleFieldAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

template <typename Value>
void SetBySemantic(BaseShader& shader, const char* semantic, const Value& value)
{
    // An effect that doesn't declare the semantic gives no parameter, and the value is then
    // dropped silently.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

// A field root's or flow field's grids: its 2D texture when it has one,
// else its volume.
template <typename Grid>
void TakeGridOf(Core::BaseNode& node, ParticleGPUFieldAffectorNode::Source& source)
{
    if (auto* grid = dynamic_cast<Grid*>(&node))
    {
        source.m_texture2D = grid->GetVelocityTexture2D();
        // At most one of the two pointers is set, which lets FindSource tell the kind from the 2D
        // texture alone.
        source.m_volume = source.m_texture2D ? nullptr : grid->GetVelocityVolume();
    }
}

// The velocity grid a linked node offers; false when it offers none.
bool TakeVelocityGrid(Core::BaseNode& node, ParticleGPUFieldAffectorNode::Source& source)
{
    if (node.IsAKindOf(FieldNode::m_nodeTypeId))
        TakeGridOf<FieldNode>(node, source);
    else if (node.IsAKindOf(FlowFieldNode::m_nodeTypeId))
        TakeGridOf<FlowFieldNode>(node, source);
    else if (node.IsAKindOf(VideoOpticalFlowNode::m_nodeTypeId))
    {
        // Optical flow has no volume form, so this branch can yield a 2D source or nothing.
        if (auto* video = dynamic_cast<VideoOpticalFlowNode*>(&node))
            source.m_texture2D = video->m_flowTexture;
    }
    return source.m_texture2D || source.m_volume;
}

} // namespace

ParticleGPUFieldAffectorNode::ParticleGPUFieldAffectorNode()
    : AffectorEffect("ParticleGPUFieldAffectorNode/fieldAffectorShader", kShaderName,
                     EmbeddedEffectText::kParticleFieldAffectorShaderSource)
{
    // These three types mirror the branches of TakeVelocityGrid. A type added here alone could be
    // linked but would be passed over as having no grid.
    m_fieldNodeInput.AddAllowedNodeType(FieldNode::m_nodeTypeId);
    m_fieldNodeInput.AddAllowedNodeType(FlowFieldNode::m_nodeTypeId);
    m_fieldNodeInput.AddAllowedNodeType(VideoOpticalFlowNode::m_nodeTypeId);
    m_maskNodeInput.AddAllowedNodeType(RenderToTextureNode::m_nodeTypeId);
    m_maskNodeInput.AddAllowedNodeType(ImagePlaneNode::m_nodeTypeId);
}

ParticleGPUFieldAffectorNode::~ParticleGPUFieldAffectorNode() = default;

int32_t ParticleGPUFieldAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_fieldNodeInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_maskNodeInput);
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUFieldAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_velocityAmount);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_randomness);
    return count;
}

ParticleGPUFieldAffectorNode::Source ParticleGPUFieldAffectorNode::FindSource(const RenderContext& ctx) const
{
    // Link order decides, and sources are not summed: with a disabled first link, a second without
    // a grid and a third with a volume, the third is returned as k3D and later links are not
    // looked at.
    for (int32_t i = 0; i < m_fieldNodeInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_fieldNodeInput.GetNode(i);
        if (!node || !node->m_enabled || !Scenegraph::IsInWindowAt(*node, ctx.m_sceneTime))
            continue;
        // Made afresh for each link, so a rejected node leaves nothing behind in the next
        // candidate.
        Source source;
        if (!TakeVelocityGrid(*node, source))
            continue;
        source.m_kind = source.m_texture2D ? SourceKind::k2D : SourceKind::k3D;
        // A node without a scene transform is still accepted; its source keeps the default matrix.
        if (auto* placed = dynamic_cast<Scenegraph::BaseNode*>(node))
            source.m_transform = placed->m_worldMatrix;
        if (node->IsAKindOf(VideoOpticalFlowNode::m_nodeTypeId))
        {
            // Converts displacement per video frame to the context's step: a step of 1/60 against
            // an interval of 1/30 gives 0.5. An interval of zero or less keeps the factor at 1 and
            // avoids the division.
            const float interval = static_cast<VideoOpticalFlowNode*>(node)->m_frameInterval;
            if (interval > 0.0f)
                source.m_factor = ctx.m_timeStep / interval;
        }
        return source;
    }
    return Source{};
}

ParticleGPUFieldAffectorNode::SourceKind ParticleGPUFieldAffectorNode::BindSource(RenderContext& ctx,
                                                                                  BaseShader& shader)
{
    // Leaving here keeps whatever an earlier pass bound to the shader, so callers must not
    // dispatch when they get kNone.
    const Source source = FindSource(ctx);
    if (source.m_kind == SourceKind::kNone)
        return SourceKind::kNone;
    SetFloat(shader, "VELOCITYSCALE", m_velocityAmount.m_currentValue * source.m_factor);
    SetFloat(shader, "RANDOMNESS", m_randomness.m_currentValue);
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);
    BindLifeEffectCoeffs(shader, m_lifeEffectCoeffs);
    // Both grid slots are written each time although one of them is null: that clears the grid of
    // the other kind left by an earlier source.
    SetTexture(shader, "FIELDVELOCITY2DTEXTURE", source.m_texture2D);
    SetBySemantic(shader, "FIELDVELOCITY3DTEXTURE", source.m_volume);
    SetUint(shader, "EDGEBEHAVIOUR", m_edgeBehaviour);
    SetUint(shader, "APPLYMODE", m_applyMode);
    SetBySemantic(shader, "FIELDWORLDTRANSFORM", source.m_transform);
    Core::Matrix inverse;
    // The kernel gets the transform both ways: positions have to go into the grid's space to be
    // sampled, and velocities have to come back out of it.
    inverse.Invert(source.m_transform, false);
    SetBySemantic(shader, "FIELDINVERSEWORLDTRANSFORM", inverse);
    BindMaskTexture(shader, &m_maskNodeInput);
    return source.m_kind;
}

void ParticleGPUFieldAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    BaseShader* shader = GetCurrentShader();
    if (!shader)
        return;
    // The particles stay in the context's frame; the field's comes with
    // the source transform.
    const ParticleAffectorLocalSpace saved(ctx, ctx.m_worldMatrix);
    const SourceKind kind = BindSource(ctx, *shader);
    if (kind == SourceKind::kNone)
        return;
    // Each technique samples just one of the two grid slots, so the choice must follow the kind
    // that was bound.
    if (SelectTechnique(*shader, kind == SourceKind::k2D ? kParticle2DTechnique : kParticle3DTechnique))
        DispatchOverParticles(buffers, ctx, *shader);
}

void ParticleGPUFieldAffectorNode::GenerateTrailVelocities(RenderContext& ctx, D3D11::StructuredBuffer* trailPositions,
                                                           D3D11::StructuredBuffer* trailBuffer)
{
    BaseShader* shader = GetCurrentShader();
    if (!shader)
        return;
    const ParticleAffectorLocalSpace saved(ctx, ctx.m_worldMatrix);
    // A 3D source gets its parameters bound too, but no trail pass follows, as there is no trail
    // technique for volumes.
    if (BindSource(ctx, *shader) == SourceKind::k2D)
        DispatchTrailPass(ctx, *shader, kTrailTechnique, trailPositions, trailBuffer);
}

void ParticleGPUFieldAffectorNode::GenerateField2DVelocities(RenderContext& ctx, D3D11::RenderTarget* target)
{
    BaseShader* shader = GetCurrentShader();
    if (!shader)
        return;
    // The local matrix is brought up to date from the first parent before it becomes the context's
    // space; the particle and trail passes keep the context's own matrix and don't need this.
    CalculateLocalTransform(GetParent(0));
    const ParticleAffectorLocalSpace space(ctx, m_localTransform);
    // As with trails, only a 2D source is drawn. The draw's result is dropped because no later
    // step here depends on it.
    if (BindSource(ctx, *shader) == SourceKind::k2D)
        (void)DrawField2DPass(ctx, *shader, kField2DTechnique, GetFieldGeometry(), target);
}

} // namespace Halvenmark::Fwd
