/*
 * Applies animated curl noise to particles, trails, 2D fields and 3D fields. The four entry points
 * share RunCurlNoisePass, which checks that the affector has an effect, enters its space, binds
 * the parameters and then calls the work that differs per target. Binding also animates the noise:
 * gradients for the current time are packed into a table in memory, copied to a texture and bound
 * with the other values. The clock must be set before the noise and the time step are read,
 * because both depend on it.
 */
#include "Fwd/Particles/Affectors/ParticleGPUCurlNoiseAffectorNode.h"

#include <algorithm>
#include <cstring>

#include "D3D11/RenderDevice.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/Image2DNode.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"
#include "Fwd/Particles/Affectors/ParticleGPUModulatorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/FlowNoiseTexture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Layers/RenderToTextureNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleCurlNoiseAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// One pass: the gate, the effect, the affector's space and clock and the
// parameters, then the pass's own work; the context is put back after.
template <typename Pass>
void RunCurlNoisePass(ParticleGPUCurlNoiseAffectorNode& node, RenderContext& ctx, Pass&& pass)
{
    // The gate comes first because binding recomputes and uploads the whole noise table, a cost
    // that an affector without effect should not cause.
    if (!node.IsEffective())
        return;
    BaseShader* shader = node.GetCurrentShader();
    if (!shader)
        return;
    // Created before BindCurlNoiseParams changes the clock and kept alive until the pass has
    // returned, so the work runs entirely in the affector's space and time.
    const ParticleAffectorLocalSpace space(ctx, node.m_localTransform);
    node.BindCurlNoiseParams(ctx, *shader);
    // The callers' lambdas capture by reference. That holds because the pass is called here at
    // once and is not stored.
    pass(*shader);
}

} // namespace

ParticleGPUCurlNoiseAffectorNode::ParticleGPUCurlNoiseAffectorNode()
    : AffectorEffect("ParticleGPUCurlNoiseAffectorNode/curlNoiseAffectorShader", kShaderName,
                     EmbeddedEffectText::kParticleCurlNoiseAffectorShaderSource)
{
    m_velocityTransformInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    m_maskNodeInput.AddAllowedNodeType(RenderToTextureNode::m_nodeTypeId);
    m_maskNodeInput.AddAllowedNodeType(ImagePlaneNode::m_nodeTypeId);
    m_maskNodeInput.AddAllowedNodeType(Image2DNode::m_nodeTypeId);
    m_curlNoiseAmountModulatorInput.AddAllowedNodeType(ParticleGPUModulatorNode::m_nodeTypeId);
    m_noiseSizeModulatorInput.AddAllowedNodeType(ParticleGPUModulatorNode::m_nodeTypeId);
    // Fills the table in memory for time zero, so it has defined contents before the first pass.
    // The texture is not made until a pass uploads.
    UpdateFlowNoiseTable(0.0f);
}

ParticleGPUCurlNoiseAffectorNode::~ParticleGPUCurlNoiseAffectorNode()
{
    m_flowNoiseTexture = nullptr;
}

void ParticleGPUCurlNoiseAffectorNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    DrawFalloffGizmo(ctx, 0.0f, m_radius.m_currentValue);
}

int32_t ParticleGPUCurlNoiseAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Scenegraph::NodeInput* input : {&m_velocityTransformInput, &m_maskNodeInput, &m_curlNoiseAmountModulatorInput,
                                         &m_noiseSizeModulatorInput})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    // The node's own inputs come first; the base appends behind them within the remaining
    // capacity.
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUCurlNoiseAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_fluidSimulationSpeed, &m_curlNoiseAmount, &m_noiseSize, &m_radius, &m_randomness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

bool ParticleGPUCurlNoiseAffectorNode::IsEffective() const
{
    // Written as "not below" so that a NaN amount runs nothing too.
    const bool anyLife = std::any_of(std::begin(m_lifeEffectCoeffs), std::end(m_lifeEffectCoeffs),
                                     [](float c) { return c >= kMinLifeEffect; });
    // Both conditions must hold: a strong amount with every life coefficient under the threshold
    // still runs nothing.
    return anyLife && m_curlNoiseAmount.m_currentValue >= kMinAmount;
}

float ParticleGPUCurlNoiseAffectorNode::GetNoiseScale() const
{
    // The shader's noise scale and the normalisation in GetBoundAmount both take their value from
    // here, so a change affects the two together.
    return m_noiseSize.m_currentValue * kNoiseScalePerSize;
}

float ParticleGPUCurlNoiseAffectorNode::GetBoundAmount() const
{
    const float amount = m_curlNoiseAmount.m_currentValue * kAmountScale;
    if (m_normaliseNoiseParameters == 0)
        return amount;
    // Normalising divides by the noise scale, so a scale of 4 leaves a quarter of the amount. The
    // floor keeps a size of zero from dividing by zero, and a negative scale from flipping the
    // sign.
    return amount / std::max(GetNoiseScale(), kMinNormalisingScale);
}

void ParticleGPUCurlNoiseAffectorNode::UpdateFlowNoiseTable(float noiseTime)
{
    // The gradients must be moved to the new time before the rows are packed from them. This step
    // touches memory only and needs no device.
    m_flowNoise.UpdateGradients(noiseTime);
    const Core::Vector3* gradients = m_flowNoise.GetGradients();
    // Each copy below moves one packed row of floats into one table row. The check stops the build
    // if the two sizes ever differ, which would otherwise overrun the row or leave part of it
    // stale.
    static_assert(sizeof(m_flowNoiseTable[0]) == sizeof(float) * FlowNoiseTexture::kRowFloats);
    for (int32_t k = 0; k < kTableRows; ++k)
    {
        float row[FlowNoiseTexture::kRowFloats];
        FlowNoiseTexture::FillRow(gradients, uint32_t(k), row);
        std::memcpy(m_flowNoiseTable[k], row, sizeof(row));
    }
}

void ParticleGPUCurlNoiseAffectorNode::UploadFlowNoiseTable()
{
    // The texture is made on first use and kept; later passes only rewrite its contents.
    if (!m_flowNoiseTexture)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture());
        // The member is assigned only after creation succeeds. After a failure it stays null, and
        // the next pass tries again.
        if (!texture->Create(kTableTexels, kTableRows, 1, Platform::Gpu::Format::R32G32B32A32_Float, true, nullptr,
                             0))
            return;
        m_flowNoiseTexture = texture;
    }
    D3D11::TextureMapping mapping;
    // A failed lock skips this update, so the texture keeps the noise from the last successful
    // upload.
    if (!m_flowNoiseTexture->Lock(0, mapping))
        return;
    constexpr size_t kRowBytes = sizeof(m_flowNoiseTable[0]);
    auto* row = static_cast<uint8_t*>(mapping.data);
    // Mapped rows may be padded, so the target advances by the pitch and not by the row size: with
    // 1,024-byte rows and a pitch of 1,280, row 2 starts at byte 2,560. Taking the maximum keeps
    // rows from overlapping if the reported pitch is smaller than a row.
    const size_t pitch = std::max<size_t>(mapping.rowPitch, kRowBytes);
    for (int32_t k = 0; k < kTableRows; ++k, row += pitch)
        std::memcpy(row, m_flowNoiseTable[k], kRowBytes);
    (void)m_flowNoiseTexture->Unlock(0);
}

void ParticleGPUCurlNoiseAffectorNode::UpdateFlowNoise(float noiseTime)
{
    // The table is rebuilt before the upload; in the other order the texture would lag one update
    // behind.
    UpdateFlowNoiseTable(noiseTime);
    UploadFlowNoiseTable();
}

void ParticleGPUCurlNoiseAffectorNode::BindCurlNoiseParams(RenderContext& ctx, BaseShader& shader)
{
    // This has to stay first: the noise time and the TIMEDELTA value below are read from the
    // context after the affector's simulation speed has been applied.
    SetAffectorClock(ctx, *this, m_fluidSimulationSpeed.m_currentValue);

    UpdateFlowNoise(ctx.m_time * kNoiseTimeScale);

    const float scale = GetNoiseScale();
    SetFloat(shader, "AFFECTORRADIUS", m_radius.m_currentValue);
    BindLifeEffectCoeffs(shader, m_lifeEffectCoeffs);
    SetFloat(shader, "NOISESCALE", scale);
    // The bound value is the scaled and, if chosen, normalised amount, whereas IsEffective tests
    // the raw envelope value.
    SetFloat(shader, "CURLNOISEAMOUNT", GetBoundAmount());
    // The pointer is null if the texture could not be created; the pass still goes on with the
    // other parameters.
    SetTexture(shader, "FLOWNOISETEXTURE", m_flowNoiseTexture.Get());
    SetFloat(shader, "POSTIIONRANDOMESS", m_randomness.m_currentValue);
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);
    Core::Matrix velocityTransform;
    // The cast gives null for an empty input as well as for a node of another kind, and the
    // default-constructed matrix is then used.
    if (auto* linked = dynamic_cast<Scenegraph::BaseNode*>(m_velocityTransformInput.GetNode(0)))
        velocityTransform = linked->m_worldMatrix;
    // Set on every pass, linked or not, so that a matrix from an earlier link does not linger in
    // the effect.
    shader.SetMatrixBySemantic("AFFECTORVELOCITYTRANSFORM", velocityTransform);
    (void)BindModulator(&m_curlNoiseAmountModulatorInput, ctx, shader, "CURLNOISEAMOUNTMODULATOR",
                        "CURLNOISEAMOUNTMODULATORTEXTURE", "CURLNOISEAMOUNTMODULATORENABLED");
    (void)BindModulator(&m_noiseSizeModulatorInput, ctx, shader, "NOISESCALEMODULATOR", "NOISESCALEMODULATORTEXTURE",
                        "NOISESCALEMODULATORENABLED");
}

void ParticleGPUCurlNoiseAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    // The step passed to the dispatch is read inside the lambda, after the affector's clock has
    // been set. Read outside, it would be the context's step from before that.
    RunCurlNoisePass(*this, ctx, [&](BaseShader& shader) {
        // The mask is bound for particles only; the trail and field passes below do not set it.
        BindMaskTexture(shader, &m_maskNodeInput);
        if (SelectTechnique(shader, kParticleTechnique))
            DispatchOverParticlesAtStep(*this, buffers, ctx, shader, ctx.m_timeStep);
    });
}

void ParticleGPUCurlNoiseAffectorNode::GenerateTrailVelocities(RenderContext& ctx,
                                                               D3D11::StructuredBuffer* trailPositions,
                                                               D3D11::StructuredBuffer* trailBuffer)
{
    RunCurlNoisePass(*this, ctx, [&](BaseShader& shader) {
        // Unlike the particle pass, the technique is not selected here; its name goes to the
        // helper along with the buffers.
        DispatchTrailPass(ctx, shader, kTrailTechnique, trailPositions, trailBuffer);
    });
}

// Field passes are drawn with the base class's shared field geometry instead of one thread per
// particle, and the helper's result is deliberately ignored.
void ParticleGPUCurlNoiseAffectorNode::GenerateField2DVelocities(RenderContext& ctx, D3D11::RenderTarget* target)
{
    RunCurlNoisePass(*this, ctx, [&](BaseShader& shader) {
        (void)DrawField2DPass(ctx, shader, kField2DTechnique, GetFieldGeometry(), target);
    });
}

// The 3D counterpart uses the same geometry and parameters, with its own technique and a volume as
// the target.
void ParticleGPUCurlNoiseAffectorNode::GenerateField3DVelocities(RenderContext& ctx, D3D11::VolumeTexture* volume)
{
    RunCurlNoisePass(*this, ctx, [&](BaseShader& shader) {
        (void)DrawField3DPass(ctx, shader, kField3DTechnique, GetFieldGeometry(), volume);
    });
}

} // namespace Halvenmark::Fwd
