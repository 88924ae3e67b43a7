/*
 * Warps a 2D or 3D field by drawing it through a sine displacement effect into a second leased
 * target, then swapping that target into the caller's lease. SubmitRenderJobs advances the phase
 * that SetShaderParameters binds, so it has to run before the frame's pass for the wave to move.
 * Affect2D and Affect3D follow the same order: pick the effect, put the node's world into the
 * context, bind the parameters, select the technique, draw, unbind the source, swap. When one of
 * these steps fails, the field keeps its unwarped content.
 */
#include "Fwd/Fields/FieldSineDeformerNode.h"

#include <algorithm>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kSineDeformerShader;
extern const size_t kSineDeformerShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

Core::Matrix SineInverse(const Core::Matrix& m)
{
    Core::Matrix inverse;
    inverse.Invert(m, false);
    return inverse;
}

// Puts the node's world matrix into the context for one pass and gives the
// context back its time and world matrix afterwards.
class SineDeformerPassSpace
{
public:
    // The initialiser list saves the world matrix and the time before the body overwrites the
    // matrix; a save made after the assignment would hand the node's matrix back to the context.
    SineDeformerPassSpace(RenderContext& ctx, const Core::Matrix& world)
        : m_ctx(ctx), m_savedWorld(ctx.m_worldMatrix), m_savedTime(ctx.m_time)
    {
        ctx.m_worldMatrix = world;
        ctx.UpdateWorldMatrices();
    }
    ~SineDeformerPassSpace()
    {
        m_ctx.m_time = m_savedTime;
        m_ctx.m_worldMatrix = m_savedWorld;
        m_ctx.UpdateWorldMatrices();
    }
    // A copy would restore the context a second time when it is destroyed.
    SineDeformerPassSpace(const SineDeformerPassSpace&) = delete;
    SineDeformerPassSpace& operator=(const SineDeformerPassSpace&) = delete;

private:
    RenderContext& m_ctx;
    Core::Matrix m_savedWorld;
    float m_savedTime;
};

} // namespace

FieldSineDeformerNode::FieldSineDeformerNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kSineDeformerShader,
                                                           EmbeddedEffectBlob::kSineDeformerShaderSize))
{
    m_falloffNodeInput.AddAllowedNodeType(Scenegraph::kTransformablePrime);
}

FieldSineDeformerNode::~FieldSineDeformerNode()
{
    // m_activeShader does not own its effect, so it is cleared when it points at the default one,
    // before the reset below can leave it dangling.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
}

void FieldSineDeformerNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*)
{
    const double rate = double(m_animationRate.m_currentValue);
    // Running mode integrates, so a new rate changes the wave's speed without a jump: at rate 2 a
    // step of 0.02 adds 0.04. The locked mode below overwrites the sum, so at time 10 a rate going
    // from 1 to 2 moves the phase from 10 to 20 at once. Switching back to running continues from
    // the last locked phase.
    m_animationTime += double(ctx.m_timeStep) * rate;
    // Locked to the timecode, a scrub to a time gives that time's phase.
    if (m_updateTimeMode == kLockedToTimecode)
        m_animationTime = double(ctx.m_time) * rate;
}

int32_t FieldSineDeformerNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_falloffNodeInput);
    return count + FieldAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t FieldSineDeformerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = FieldAffectorNode::GetEnvelopes(out, capacity);
    // These follow the base class's envelopes, with count carried on as the next index; an
    // insertion in the list shifts the entries behind it.
    for (Scenegraph::Envelope* envelope :
         {&m_displacementAmount, &m_noiseAmount, &m_falloffInnerRange, &m_falloffRange, &m_maxDisplacement,
          &m_animationRate, &m_sineScaleMajorAxis, &m_sineScaleMinorAxis})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::Matrix FieldSineDeformerNode::FalloffTransform(const RenderContext& ctx) const
{
    // The node's own frame remains in use when nothing is linked, the link is null or the linked
    // node is outside its window at m_sceneTime.
    Core::Matrix frame = m_worldMatrix;
    if (m_falloffNodeInput.GetNumNodes() > 0)
        if (Core::BaseNode* falloff = m_falloffNodeInput.GetNode(0);
            falloff && Scenegraph::IsInWindowAt(*falloff, ctx.m_sceneTime))
            frame = falloff->m_worldMatrix;
    // Where the node's world is its local matrix times m_parentTransform, the parent cancels in
    // the unlinked case and the inverse of the local matrix is left.
    return m_parentTransform * SineInverse(frame);
}

float FieldSineDeformerNode::FalloffRange() const
{
    const float inner = m_falloffInnerRange.m_currentValue;
    // With inner 0.5 and range 0.2 the result is 0.501; with range 2 it is 2. The defaults of 0
    // and 0 give 0.001.
    return std::max(m_falloffRange.m_currentValue, inner + kMinFalloffSpan);
}

void FieldSineDeformerNode::SetShaderParameters(RenderContext& ctx)
{
    // Both passes call Shader() first, which fills m_activeShader; a direct call made before that
    // may bind nothing.
    if (!m_activeShader)
        return;
    BaseShader& shader = *m_activeShader;
    const Core::Matrix inverseWorld = SineInverse(m_worldMatrix);
    SetInt(shader, "WORLDSPACEDEFORMER", 0);
    SetUint(shader, "DISPLACEMENTDIRECTIONMODE", uint32_t(m_displacementDirection));
    SetFloat(shader, "DISPLACEMENTAMOUNT", m_displacementAmount.m_currentValue);
    SetFloat(shader, "NOISEAMOUNT", m_noiseAmount.m_currentValue);
    SetFloat(shader, "MAXDISPLACEMENT", m_maxDisplacement.m_currentValue);
    SetFloat(shader, "ANIMATIONRATE", m_animationRate.m_currentValue);
    // The phase already includes the rate. It is summed in double and narrowed here, so small
    // frame steps are not lost against a large running sum.
    SetFloat(shader, "ANIMATIONTIME", float(m_animationTime));
    shader.SetMatrixParam("DISPLACEMENTDIRECTIONTRANSFORM", inverseWorld);
    SetFloat(shader, "SINESCALEMAJORAXIS", m_sineScaleMajorAxis.m_currentValue);
    SetFloat(shader, "SINESCALEMINORAXIS", m_sineScaleMinorAxis.m_currentValue);
    shader.SetMatrixParam("FALLOFFTRANSFORM", FalloffTransform(ctx));
    SetInt(shader, "FALLOFFENABLED", 1);
    SetFloat(shader, "FALLOFFINNERRANGE", m_falloffInnerRange.m_currentValue);
    const float range = FalloffRange();
    SetFloat(shader, "FALLOFFOUTERRANGE", range);
    SetFloat(shader, "FALLOFFRANGE", range);
    SetFloat(shader, "FALLOFFPOWER", 1.0f);
    SetInt(shader, "INVERTFALLOFF", 0);
    // The 3D falloff measures its distance unscaled; left unbound the
    // scale would hold 0 and every cell would get the same falloff.
    shader.SetParam("FALLOFFSHAPESCALE", Core::Vector3(1.0f, 1.0f, 1.0f));
    shader.SetMatrixParam("DEFORMERSPACETRANSFORM", m_worldMatrix);
    shader.SetMatrixParam("INVDEFORMERSPACETRANSFORM", inverseWorld);
    SetFloat(shader, "BLENDAMOUNT", 1.0f);
}

BaseShader* FieldSineDeformerNode::Shader()
{
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    // The passes draw with the quad, so a missing quad counts as no shader, although
    // m_activeShader stays set.
    return m_activeShader && m_quadGeometry ? m_activeShader : nullptr;
}

void FieldSineDeformerNode::Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease&,
                                     bool)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    BaseShader* shader = Shader();
    if (!shader || !field || !field->m_texture || !cache)
        return;
    // Lives until the method returns, so the exit after a failed SelectTechnique also restores the
    // context. It has to come before the WORLD bindings, which read the matrices it sets.
    const SineDeformerPassSpace space(ctx, m_worldMatrix);
    shader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
    shader->SetMatrixParam("WORLDINVERSE", ctx.m_inverseWorld);
    SetShaderParameters(ctx);
    if (!SelectTechnique(*shader, "ApplyDisplacement2D"))
        return;
    const auto& desc = field->m_desc;
    SetTexture(*shader, "SOURCETEXTURE", field->m_texture.Get());
    // The pass samples the field while it draws, and D3D11 does not let one subresource be shader
    // input and render target at once, hence a second target of the same size and format.
    D3D11::RenderTargetLease warped = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    const bool drawn = warped && DrawFieldQuad(ctx, m_quadGeometry.Get(), shader, warped, desc.width, desc.height);
    // Unbound whether or not the draw worked, and before the move below gives up the lease on the
    // source texture.
    SetTexture(*shader, "SOURCETEXTURE", nullptr);
    if (drawn)
        field = std::move(warped);
}

void FieldSineDeformerNode::Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field,
                                     D3D11::VolumeTextureLease&, bool)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    BaseShader* shader = Shader();
    if (!shader || !field || !cache)
        return;
    const SineDeformerPassSpace space(ctx, m_worldMatrix);
    shader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
    shader->SetMatrixParam("WORLDINVERSE", ctx.m_inverseWorld);
    SetShaderParameters(ctx);
    if (!SelectTechnique(*shader, "ApplyDisplacement3D"))
        return;
    const auto& desc = field->m_desc;
    SetReadableVolume(*shader, "SOURCE3DTEXTURE", field);
    // The size of one cell in texture coordinates: a 64 x 32 x 16 volume gives 1/64, 1/32 and
    // 1/16. A size of 0 counts as 1, which avoids a division by zero.
    shader->SetParam("INV3DTEXTURESIZE", Core::Vector3(1.0f / float(std::max(desc.width, 1u)),
                                                       1.0f / float(std::max(desc.height, 1u)),
                                                       1.0f / float(std::max(desc.depth, 1u))));
    D3D11::VolumeTextureLease warped = LeaseSliceVolume(cache, desc.width, desc.height, desc.depth, desc.format);
    const bool drawn = warped && DrawVolumeSlices(ctx, m_quadGeometry.Get(), shader, warped->m_renderTarget.Get(),
                                                  desc.width, desc.height, desc.depth);
    SetReadableVolume(*shader, "SOURCE3DTEXTURE", nullptr);
    // After a failed lease or draw the caller keeps its old volume, and the new lease, if there is
    // one, ends with the scope.
    if (drawn)
        field = std::move(warped);
}

} // namespace Halvenmark::Fwd
