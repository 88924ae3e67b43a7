/*
 * Turns a particle buffer set into one point-list draw per view, using the technique that the
 * shape number selects. Submission settles which effect is used, the post-lighting step sorts the
 * particle indices when sorting is on, and the main pass binds buffers, envelope values and blend
 * mode before drawing. The depth sorter's index buffer and draw arguments carry the order from the
 * sort to the draw, so the sort has to come first in the frame. When there is no sorted result,
 * the draw falls back to slot order over the full capacity.
 */
#include "Fwd/Particles/Renderers/ParticleGPUShape2DRenderNode.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "Core/Math/Vector.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/WorldMatrixScope.h"
#include "Fwd/Particles/Renderers/ParticleRenderViews.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
// A const array at namespace scope has internal linkage by default; extern makes this name refer
// to the definition in another translation unit.
extern const char kParticleShape2DRenderShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// Blend mode 7 draws premultiplied colour.
constexpr int32_t kPremultipliedBlendMode = 7;

// Indexed directly by the shape number, so the order must match the Shape enum: entry 6 is the
// ring because kRings is 6. A new shape needs its name here and a larger kShapeCount, or the slot
// stays null.
const char* const kShapeTechniques[ParticleGPUShape2DRenderNode::kShapeCount] = {
    "RenderBox",     "RenderCircle",  "RenderRoundedBox", "RenderTriangle",
    "RenderChevron", "RenderHoleBox", "RenderRing",       "RenderHoleTriangle",
};

Core::Matrix Identity()
{
    Core::Matrix m;
    m.SetIdentity();
    return m;
}

} // namespace

ParticleGPUShape2DRenderNode::ParticleGPUShape2DRenderNode()
{
    // Each job is handed a raw pointer to this node, and the destructor calls DetachJobs before it
    // releases anything else.
    m_preRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUShape2DPreRender(this));
    m_postLightingRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUShape2DPostLightingRender(this));
    m_postRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUShape2DPostRender(this));
    m_requiresPreRender = true;
    // Without render services the built-in effect stays null; GetShader can then return null, and
    // Render draws nothing.
    if (RenderServices* services = RenderServices::Current())
        m_builtInShader = services->SharedEffect("ParticleGPUShape2DRenderNode/shape2DRenderEffect", kShaderName,
                                                  EmbeddedEffectText::kParticleShape2DRenderShaderSource);
    m_particlePoints = Core::MakeRefAdopted(new BaseGeometry);
    m_particlePoints->m_topology = GeometryTopology::kPointList;
}

ParticleGPUShape2DRenderNode::~ParticleGPUShape2DRenderNode()
{
    DetachJobs();
    // Submission may have stored the built-in effect here as a plain pointer, so it is cleared
    // before the owning reference goes.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    // The context keeps the last draw's input layout, which the effect owns.
    BaseGeometry::UnbindAll();
    m_builtInShader.Reset();
    m_particlePoints = nullptr;
}

int32_t ParticleGPUShape2DRenderNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base class fills the first entries and the count continues from there, so the order of
    // the list below fixes each envelope's index.
    int32_t count = ParticleGPURenderNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_particleSize, &m_particleXScale, &m_particleYScale, &m_particleAlpha, &m_visible, &m_scaleOverTime,
          &m_rotation, &m_rotationRandomness, &m_sizeRandomness, &m_softness, &m_innerRadius, &m_depthBias})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ParticleGPUShape2DRenderNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // Reported where this renderer's own submission checks it.
    if (!HasActiveFlag() || !HasPreRenderJob(kReportFile, kReportLine))
        return;
    // An effect that is already set is kept; the built-in one only fills an empty slot.
    if (!m_shader)
        m_shader = m_builtInShader.Get();
    ParticleGPURenderNode::SubmitRenderJobs(ctx, rm);
}

BaseShader* ParticleGPUShape2DRenderNode::GetShader()
{
    return m_shader ? m_shader : m_builtInShader.Get();
}

const char* ParticleGPUShape2DRenderNode::ShapeTechnique(int32_t shape)
{
    // Checked before the table is indexed: 6 gives "RenderRing", while -1 and 8 take the fallback
    // name.
    if (shape < 0 || shape >= kShapeCount)
        return "EvaluateBox";
    return kShapeTechniques[shape];
}

void ParticleGPUShape2DRenderNode::PostLightingRender(RenderContext& ctx, RenderManager*)
{
    // This step can be skipped, so Render tests for a sorted index buffer itself instead of
    // relying on the flag alone.
    if (m_sortParticles && m_particleState && m_particleState->IsCreated())
        m_depthSorter.Sort(ctx, *m_particleState, kSortFar, kSortNear);
}

void ParticleGPUShape2DRenderNode::BindParameters(RenderContext& ctx, BaseShader& shader, ParticleBufferSet& state)
{
    BindSpriteBuffers(shader, state, m_depthSorter.GetSortedIndexBuffer());
    SetReadable(shader, "PARTICLENORMALBUFFER", state.m_normal);
    SetReadable(shader, "DISPLACEMENTBUFFER", state.m_displacement);

    SetFloat(shader, "PARTICLEALPHA", m_particleAlpha.m_currentValue);
    // The envelope is multiplied by the buffer set's own scale: a size of 2 with a scale of 0.5
    // uploads 1.
    SetFloat(shader, "PARTICLESIZE", m_particleSize.m_currentValue * state.m_sizeScale);
    if (D3D11::ShaderParam* scale = shader.GetParamBySemantic("PARTICLESCALE"))
        scale->Set(Core::Vector2(m_particleXScale.m_currentValue, m_particleYScale.m_currentValue));
    SetFloat(shader, "SIZERANDOMISATION", m_sizeRandomness.m_currentValue);
    SetFloat(shader, "ROTATIONRANDOMNESS", m_rotationRandomness.m_currentValue);
    SetFloat(shader, "LUMINANCERANDOMNESS", m_luminanceRandomness.m_currentValue);

    // The context's focus values: plane depth, focus range, in-focus range
    // and blur pixel size.
    const float focusRange = ctx.m_focusParameters[1];
    SetFloat(shader, "BLURFOCUSPLANEDEPTH", ctx.m_focusParameters[0]);
    // A focus range of 4 uploads 0.25; a range of zero uploads 0 instead of dividing by zero.
    SetFloat(shader, "BLURINVFOCUSRANGE", focusRange != 0.0f ? 1.0f / focusRange : 0.0f);
    SetFloat(shader, "BLURFOCUSRANGE", focusRange);
    SetFloat(shader, "BLURINFOCUSRANGE", ctx.m_focusParameters[2]);
    SetFloat(shader, "DOFBLURPIXELSIZE", ctx.m_depthOfFieldBlurSize);

    SetInt(shader, "ROTATIONFOLLOWSDIRECTION", m_rotationFollowsDirection ? 1 : 0);
    SetInt(shader, "SCALEALPHAMODE", m_scaleAlphaMode);
    SetFloat(shader, "POINTROTATION", m_rotation.m_currentValue);
    SetFloat(shader, "SCALEWITHFADEAMOUNT", m_scaleOverTime.m_currentValue);
    SetFloat(shader, "SOFTNESS", m_softness.m_currentValue);
    SetFloat(shader, "INNERRADIUS", m_innerRadius.m_currentValue);
    SetInt(shader, "SCALEWITHTIMEMODE", m_scaleOverTimeMode);
    SetInt(shader, "PREMULTIPLYALPHAENABLED", m_blendMode == kPremultipliedBlendMode ? 1 : 0);
    SetFloat(shader, "TIMEDELTA", DrawTimeDelta(ctx.m_timeStep));
    SetFloat(shader, "ADDITIVEBLENDCOEFF", AdditiveBlendCoefficient(m_blendMode));
    shader.SetMatrixBySemantic("BILLBOARDTRANSFORM", Identity());
}

void ParticleGPUShape2DRenderNode::Render(RenderContext& ctx, int32_t passId)
{
    if (passId != kMainPass || !m_particleState || !m_particleState->m_positionLife)
        return;
    BaseShader* shader = GetShader();
    if (!shader || m_visible.m_currentValue < kMinVisible)
        return;
    ParticleBufferSet& state = *m_particleState;
    // Named so that it lives until the function returns and spans the binding and every view's
    // draw; an unnamed temporary would be destroyed at once.
    const WorldMatrixScope world(ctx, state.m_worldMatrix);
    // In a point list one vertex is one primitive, so both counts are equal. They cover every
    // slot, not just live particles: a capacity of 1000 gives 1000 points.
    m_particlePoints->m_vertexCount = state.m_capacity;
    m_particlePoints->m_primitiveCount = state.m_capacity;
    if (SelectTechnique(*shader, ShapeTechnique(m_shape)))
    {
        BindParameters(ctx, *shader, state);
        if (ctx.m_renderManager)
            BindBlendMode(*shader, *ctx.m_renderManager, m_blendMode);
        // Null when sorting is off or no sorted index buffer exists, which selects the plain draw
        // below.
        D3D11::DrawIndirectArgumentBuffer* sorted =
            m_sortParticles && m_depthSorter.GetSortedIndexBuffer() ? m_depthSorter.GetDrawArguments() : nullptr;
        D3D11::ShaderParam* sortEnabled = shader->GetParamByName("SORTENABLED");
        if (!sortEnabled)
            sortEnabled = shader->GetParamBySemantic("SORTENABLED");
        // Follows the chosen draw path, not m_sortParticles, so the effect and the draw call agree
        // even when sorting is on but has produced no buffer.
        if (sortEnabled)
            sortEnabled->Set(sorted ? 1 : 0);
        ComputeProfileLabel label("RenderPoints");
        // Parameters are bound once above and shared by the views; a draw's result is discarded,
        // so a failed one does not stop the rest.
        ForEachParticleView(ctx, [&](int32_t) {
            if (sorted)
                (void)m_particlePoints->DrawIndirect(ctx, shader, nullptr, sorted);
            else
                (void)m_particlePoints->Draw(ctx, shader);
        });
    }
}

} // namespace Halvenmark::Fwd
