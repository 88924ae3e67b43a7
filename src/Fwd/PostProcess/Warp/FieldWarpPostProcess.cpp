/*
 * Render asks FindFieldSource for one field texture, draws m_quad with the layer image and that
 * texture bound into a leased target, and on success puts the result into the chain in place of
 * the image. The field found also decides the technique, since velocities and colours are read by
 * different passes. The image is swapped only after a successful draw, so any earlier exit leaves
 * it as it came. SubmitRenderJobs tests the node's flag alone; the value of "Active" is tested in
 * Render.
 */
#include "Fwd/PostProcess/Warp/FieldWarpPostProcess.h"

#include <new>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FlowFieldNode.h"
#include "Fwd/PostProcess/Glow/GlowPasses.h"
#include "Fwd/PostProcess/Stylisation/ScopedViewportRecord.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldWarpShader;
extern const size_t kFieldWarpShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace FieldWarpDetail {

constexpr const char* kShaderKey = "FieldWarpPostProcess/builtInShader";
// "Active" is an animated number, not a switch: at 0.05 the image passes through unchanged, and
// from 0.1 upwards the warp runs at the strength the other parameters give.
constexpr float kActiveThreshold = 0.1f;

// The setter takes the address of a texture pointer, so clearing means passing the address of a
// null one. The effect outlives the draw and would otherwise go on naming an image that has left
// the chain.
void UnbindTextures(BaseShader& shader)
{
    D3D11::Texture* const none = nullptr;
    shader.SetTextureParam("INPUTBUFFER", &none);
    shader.SetTextureParam("FIELDTEXTURE", &none);
}

// Turns an empty lease into null, so callers test one pointer. The result is borrowed: the lease
// still owns the target.
D3D11::Texture* TextureOf(const D3D11::RenderTargetLease& target)
{
    return target ? target->m_texture.Get() : nullptr;
}

} // namespace FieldWarpDetail

FieldWarpPostProcess::FieldWarpPostProcess()
{
    // These are the two types FindFieldSource has a branch for; a further type allowed here would
    // be passed over there until it gets one too.
    m_sourceFieldInput.AddAllowedNodeType(FieldNode::m_nodeTypeId);
    m_sourceFieldInput.AddAllowedNodeType(FlowFieldNode::m_nodeTypeId);
}

FieldWarpPostProcess::~FieldWarpPostProcess()
{
    // The context may still hold the input layout of the effect's pass,
    // which this node may be the last to hold.
    BaseGeometry::UnbindAll();
    // m_shader is a plain pointer that may alias the built-in effect, so it is cleared before the
    // reference goes. A different effect set there is left alone.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* FieldWarpPostProcess::GetBuiltInShader()
{
    // Fetched on first use and then held; if the fetch gives null, the next call tries again.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(FieldWarpDetail::kShaderKey,
                                                               EmbeddedEffectBlob::kFieldWarpShader,
                                                               EmbeddedEffectBlob::kFieldWarpShaderSize);
    return m_builtInShader.Get();
}

int32_t FieldWarpPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_amount, &m_innerRadius, &m_outerRadius})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t FieldWarpPostProcess::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_sourceFieldInput);
    // The base call writes behind the node's own input and returns only its own number, hence the
    // sum: with one input written and a capacity of 8, it gets out + 1 and room for 7.
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

Core::BaseNode* FieldWarpPostProcess::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(FieldWarpPostProcess));
    // Built in place in memory from the clone allocator; null when that gives none. The clone
    // starts with default values, as nothing is copied here.
    return memory ? new (memory) FieldWarpPostProcess() : nullptr;
}

// Link order is the priority: the search stops at the first node that yields a source, and fields
// are never combined.
FieldWarpPostProcess::FieldSource FieldWarpPostProcess::FindFieldSource(const RenderContext& ctx) const
{
    using FieldWarpDetail::TextureOf;
    for (int32_t i = 0; i < m_sourceFieldInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_sourceFieldInput.GetNode(i);
        // An empty, disabled or out-of-window link is skipped without ending the search, so a
        // later field can take over as time moves on.
        if (!node || !node->m_enabled || !Scenegraph::IsInWindowAt(*node, ctx.m_time))
            continue;
        if (auto* field = AsKind<FieldNode>(node))
        {
            // Velocity goes before colour when asked for. A field root without a velocity target
            // falls through to its colour, and the flag returned then selects the plain technique.
            if (m_useVelocities != 0 && field->m_velocityTarget2D)
                return {TextureOf(field->m_velocityTarget2D), true};
            if (D3D11::Texture* colour = TextureOf(field->m_colourTarget2D))
                return {colour, false};
        }
        else if (auto* flow = AsKind<FlowFieldNode>(node))
        {
            // A flow field is read by its velocity whatever m_useVelocities says.
            if (D3D11::Texture* velocity = flow->GetVelocityTexture2D())
                return {velocity, true};
        }
    }
    return {};
}

void FieldWarpPostProcess::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    if (HasActiveFlag())
        BasePostProcessNode::SubmitRenderJobs(ctx, rm);
}

void FieldWarpPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void FieldWarpPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    using namespace FieldWarpDetail;
    if (!HasActiveFlag() || m_active.m_currentValue < kActiveThreshold)
        return;
    // Filled only when null, so an effect already set on the node keeps precedence over the
    // built-in one.
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    if (!shader)
        return;
    const FieldSource field = FindFieldSource(ctx);
    if (!field.texture || !inOut || !inOut->m_texture)
        return;

    SetBlendParameters(shader);
    shader->SetFloatParam("AMOUNT", m_amount.m_currentValue);
    shader->SetFloatParam("INNERRADIUS", m_innerRadius.m_currentValue);
    shader->SetFloatParam("OUTERRADIUS", m_outerRadius.m_currentValue);
    D3D11::Texture* const input = inOut->m_texture.Get();
    shader->SetTextureParam("INPUTBUFFER", &input);
    D3D11::Texture* const fieldTexture = field.texture;
    shader->SetTextureParam("FIELDTEXTURE", &fieldTexture);

    D3D11::ShaderTechnique* const technique =
        shader->GetTechniqueByName(field.velocity ? kVelocityTechnique : kPlainTechnique);
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    if (technique && cache && m_quad)
    {
        const Platform::Gpu::Texture2DDesc& desc = inOut->m_desc;
        // The pass samples the current image, so it must write to another target, matched here in
        // size, format and sample count.
        D3D11::RenderTargetLease result =
            cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
        if (result)
        {
            const ScopedViewportRecord viewport(services->Device(), desc.width, desc.height);
            // The swap depends on the draw: if it fails, inOut still points at the unwarped image.
            if (GlowPasses::DrawInto(*shader, ctx, m_quad.Get(), technique, result.Get()))
                ReplaceChainImage(*cache, inOut, result);
        }
    }
    // Outside the block above because the textures were bound before the technique, cache and
    // lease were tested; they must be cleared on those failures too.
    UnbindTextures(*shader);
}

} // namespace Halvenmark::Fwd
