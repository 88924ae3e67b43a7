/*
 * Casts shadows inside a particle cloud by running two compute stages for each context light entry
 * that is the linked spot light. ShadeParticles acts on pass 1 only: it binds what all lights
 * share, then hands each matching light to ShadowFrom. That method lends the light's view and
 * projection to the context while it sorts the particles and fills the sample buffers, then
 * restores the camera and dispatches the shading that reads them. The context, the shader's
 * parameters and the two sample leases are shared between these steps, so the order of binding and
 * unbinding matters.
 */
#include "Fwd/Particles/Shading/ParticleGPUVolumeShadowShadingNode.h"

#include <algorithm>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/Core/ParticleWholeGroupDispatch.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Objects/LightNode.h"
#include "Scenegraph/Graph/RandomHashRange.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleVolumeShadingShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// A pass's jitter draws start here x its index, so that every pass has a
// pair of its own and the same pair in every frame.
constexpr uint32_t kJitterDrawsPerPass = 16;

} // namespace

ParticleGPUVolumeShadowShadingNode::ParticleGPUVolumeShadowShadingNode()
{
    m_lightNode.AddAllowedNodeType(Scenegraph::kLightPrime);
    // Reads as identity until a first light has been shadowed.
    m_lastSampleTransform.SetIdentity();
    RenderServices* services = RenderServices::Current();
    // Without render services the default shader stays empty, and ShadeParticles returns early
    // unless ChooseShader finds another one.
    if (!services)
        return;
    m_defaultShader = services->SharedEffect("ParticleGPUVolumeShadowShadingNode/volumeShadowShader", kShaderName,
                                              EmbeddedEffectText::kParticleVolumeShadingShaderSource);
}

ParticleGPUVolumeShadowShadingNode::~ParticleGPUVolumeShadowShadingNode()
{
    ReleaseSamples();
    // m_activeShader is a plain pointer, so it is cleared before the reference behind it is
    // dropped; the base destructor, which runs later, then finds no stale shader.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    m_defaultShader.Reset();
    m_depthSort.Release();
}

int32_t ParticleGPUVolumeShadowShadingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_lightNode);
    // The base class continues after the light input, so the array and the room left both move on
    // by count.
    return count + ParticleGPUShadingNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUVolumeShadowShadingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Calls Scenegraph::Node directly, so an override in a class between the two is bypassed.
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_particleSize, &m_particleAlpha, &m_particleUseAmount})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ParticleGPUVolumeShadowShadingNode::ReleaseSamples()
{
    m_sampleCountBuffer.Reset();
    m_sampleBuffer.Reset();
}

Core::Matrix ParticleGPUVolumeShadowShadingNode::JitteredProjection(const Core::Matrix& projection,
                                                                    const RenderContext& ctx)
{
    if (!ctx.m_accumulate)
        return projection;
    // Pass 3 starts its draws at 48 and pass 4 at 64. The two draws are separate statements
    // because the order of evaluation inside one call's arguments is not fixed, and x and y could
    // then swap.
    uint32_t counter = static_cast<uint32_t>(ctx.m_accumulatedFrames) * kJitterDrawsPerPass;
    const float rx = Scenegraph::RandomRange(&counter, -kJitterReach, kJitterReach);
    const float ry = Scenegraph::RandomRange(&counter, -kJitterReach, kJitterReach);
    Core::Matrix shift;
    shift.SetTranslation(rx, ry, 0.0f);
    // Clip space is 2 wide over 256 cells, so one cell is 1/128 and the shift reaches at most one
    // cell each way. Multiplying on the right applies it after projection, scaled by w, so the
    // divide leaves the same shift at every depth.
    return projection * shift;
}

Core::Matrix ParticleGPUVolumeShadowShadingNode::SampleTransform(const Core::Matrix& view,
                                                                 const Core::Matrix& projection, float zBias)
{
    // With row vectors, clip x of -1 gives 0 and +1 gives 1. Y is not flipped, so clip y of +1
    // also lands on 1. The bias sits in the w row and survives the divide as a constant: a zBias
    // of 100 takes 0.0001 off the depth.
    const Core::Matrix toGrid(0.5f, 0.0f, 0.0f, 0.0f, //
                              0.0f, 0.5f, 0.0f, 0.0f, //
                              0.0f, 0.0f, 1.0f, 0.0f, //
                              0.5f, 0.5f, -zBias * kZBiasScale, 1.0f);
    return view * projection * toGrid;
}

void ParticleGPUVolumeShadowShadingNode::ShadowFrom(RenderContext& ctx, ParticleBufferSet& buffers,
                                                    BaseShader& shader, const Scenegraph::LightDescription& light,
                                                    uint32_t usedCount)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    const Core::Matrix projection = JitteredProjection(light.m_projection, ctx);
    // The previous light's pair goes back before a new one is leased, so the node holds at most
    // one pair at a time.
    ReleaseSamples();

    // The particles are seen from the light for the sort and the sample
    // pass; the camera comes back before the particles are shaded.
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    const Core::Matrix savedView = ctx.m_view;
    const Core::Matrix savedProjection = ctx.m_projection;
    ctx.m_view = light.m_view;
    ctx.m_projection = projection;
    // View and projection were assigned directly, so the matrices derived from them have to be
    // refreshed here, and again after the restore below.
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();

    const auto* lightNode = dynamic_cast<const Scenegraph::LightNode*>(light.m_lightNode);
    const float zBias = lightNode ? lightNode->m_zBias.m_currentValue : 0.0f;
    m_lastSampleTransform = SampleTransform(light.m_view, projection, zBias);
    shader.SetMatrixBySemantic("SHADOWSAMPLETRANSFORM", m_lastSampleTransform);
    // The same from the particles' own space, so that each particle takes
    // one product instead of two.
    shader.SetMatrixBySemantic("PARTICLESHADOWTRANSFORM", savedWorld * m_lastSampleTransform);
    if (D3D11::ShaderParam* size = shader.GetParamBySemantic("SAMPLEBUFFERSIZE"))
        size->Set(kSampleBufferSize, kSampleBufferSize);

    // Must run while the context still holds the light's view. The index buffer bound here also
    // serves the shading dispatch further down.
    SetReadable(shader, "SORTINDEXBUFFER", m_depthSort.Sort(ctx, buffers, kSortFar, kSortNear));
    if (cache)
    {
        m_sampleCountBuffer = cache->LeaseStructuredBuffer(kNumCells, ShaderStructures::kWordBytes, false, false);
        m_sampleBuffer = cache->LeaseStructuredBuffer(kNumSamples, ShaderStructures::kWordBytes, false, false);
    }
    if (m_sampleCountBuffer && m_sampleBuffer)
    {
        ComputeProfileLabel label("GenerateParticleShadowBuffer");
        // Only the counts are cleared. A leased sample buffer may still hold old contents, so a
        // slot means something only below its cell's count.
        m_sampleCountBuffer->ClearUAVUint(0);
        SetWritable(shader, "RWSAMPLEBUFFER", m_sampleBuffer);
        SetWritable(shader, "RWSAMPLECOUNTBUFFER", m_sampleCountBuffer);
        m_shadowGroups += DispatchWholeGroups(ctx, shader, kShadowTechnique, usedCount);
        // Direct3D 11 does not allow a resource to be bound for writing and reading at once, so
        // the write bindings go before the same buffers are bound as inputs.
        SetWritable(shader, "RWSAMPLEBUFFER", nullptr);
        SetWritable(shader, "RWSAMPLECOUNTBUFFER", nullptr);
    }

    // Done outside the branch above, so the camera returns even when a lease failed.
    ctx.m_view = savedView;
    ctx.m_projection = savedProjection;
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();

    // One buffer is no use without the other: both are given up, and this light is neither shaded
    // nor counted.
    if (!m_sampleCountBuffer || !m_sampleBuffer)
    {
        ReleaseSamples();
        return;
    }
    SetReadable(shader, "SHADOWSAMPLEBUFFER", m_sampleBuffer);
    SetReadable(shader, "SAMPLECOUNTBUFFER", m_sampleCountBuffer);
    {
        ComputeProfileLabel label("GenerateParticleShadowResults");
        if (DispatchShading(buffers, ctx, shader))
            ++m_shadingDispatches;
    }
    // Unbound so that the next light can bind its buffers for writing.
    SetReadable(shader, "SHADOWSAMPLEBUFFER", nullptr);
    SetReadable(shader, "SAMPLECOUNTBUFFER", nullptr);
    SetReadable(shader, "SORTINDEXBUFFER", nullptr);
    ++m_shadowedLights;
}

void ParticleGPUVolumeShadowShadingNode::ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass)
{
    if (pass != 1)
        return;
    // Reset ahead of the early returns, so a pass 1 that finds no light or shader reports zeros.
    m_shadowedLights = 0;
    m_shadowGroups = 0;
    m_shadingDispatches = 0;
    BaseShader* shader = ChooseShader(m_defaultShader.Get());
    const Core::BaseNode* linked = m_lightNode.GetNode(0);
    if (!linked || !shader)
        return;
    const float use = std::clamp(m_particleUseAmount.m_currentValue, 0.0f, 1.0f);

    BindStandardViews(buffers, *shader);
    SetReadable(*shader, "COLOURBUFFER", buffers.m_colour);
    SetFloat(*shader, "PARTICLESIZE", m_particleSize.m_currentValue);
    SetFloat(*shader, "PARTICLEALPHA", m_particleAlpha.m_currentValue);
    SetUint(*shader, "MAXSAMPLECOUNT", kMaxSampleCount);
    SetFloat(*shader, "PARTICLEUSEAMOUNT", use);
    BindParticleBuffers(buffers, ctx, *shader);
    // The clamp keeps this within the capacity, and the cast rounds down: 1001 particles at 0.5
    // give 500. It limits the shadow pass only; DispatchShading is not given it.
    const auto usedCount = static_cast<uint32_t>(static_cast<float>(buffers.m_capacity) * use);

    // Also frees the last pass's buffers when no light matches below.
    ReleaseSamples();
    for (const Scenegraph::LightDescription& light : ctx.m_lightList)
    {
        // The linked light has to be in the context's list to cast a shadow. The cast brings both
        // pointers to the same base type before they are compared.
        if (light.m_lightType != Scenegraph::LightNode::Spot || !light.m_lightNode ||
            static_cast<const Core::BaseNode*>(light.m_lightNode) != linked)
            continue;
        ShadowFrom(ctx, buffers, *shader, light, usedCount);
    }
    UnbindStandardViews(*shader);
}

} // namespace Halvenmark::Fwd
