/*
 * Emits photons from the linked lights, traces them through the linked octree and turns their hits
 * into a buffer of lines, all in compute passes. SubmitRenderJobs queues a job ahead of the
 * G-buffer pass; the job calls back into ExecuteRenderJob, and TracePhotons then emits, traces and
 * generates lines in that order. The emission and hit buffers last from frame to frame, together
 * with the fractional photon debt, the write offset and the stored count that describe them.
 * ResetState drops all of these at once, and the next iteration then starts fresh with a pre-roll.
 */
#include "Fwd/GlobalIllumination/PhotonVisualiserNode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Core/System/NodeInput.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GlobalIllumination/PathTracerOwnerLinks.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Objects/LightDescription.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kPhotonVisualiserShader;
extern const size_t kPhotonVisualiserShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace PhotonVisualiserDetail {

constexpr const char* kEffectKey = "PhotonVisualiserNode/effect";
constexpr const char* kEmitTechnique = "EmitPhotonRays";
constexpr const char* kTraceTechnique = "TracePhotonRays";
constexpr const char* kLinesTechnique = "GeneratePhotonLines";

// Light list type codes, and the emission pass's own codes (omni and
// omni-ambient lights emit as points).
constexpr int32_t kListSpot = 2;
constexpr int32_t kListArea = 3;
constexpr uint32_t kEmitPoint = ShaderStructures::LIGHT_TYPE_POINT;
constexpr uint32_t kEmitSpot = ShaderStructures::LIGHT_TYPE_SPOT;
constexpr uint32_t kEmitArea = ShaderStructures::LIGHT_TYPE_AREA;

// A zero vector comes back unchanged, which avoids a division by zero.
Core::Vector3 Unit(const Core::Vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Core::Vector3(v.x / length, v.y / length, v.z / length) : v;
}

void UnbindWritable(BaseShader& shader, const char* semantic)
{
    // The null is typed so that the call resolves to the structured buffer form of SetWritable.
    shader.SetWritable(semantic, static_cast<D3D11::StructuredBuffer*>(nullptr));
}

void UnbindReadable(BaseShader& shader, const char* semantic)
{
    shader.SetStructuredBufferParam(semantic, nullptr);
}

} // namespace PhotonVisualiserDetail

void PhotonVisualiserRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The node clears this pointer in its destructor, so a job that outlives it does nothing.
    if (m_node)
        m_node->ExecuteRenderJob(ctx, renderManager);
}

// Restricts what may be linked, then builds the GPU side. On the early return the effect, the draw
// call generator and the argument buffer stay null, which the later passes test for.
PhotonVisualiserNode::PhotonVisualiserNode() : m_renderJob(new PhotonVisualiserRenderJob(this), Core::AdoptRef)
{
    m_lightNodesInput.AddAllowedNodeType(kLightPrime);
    m_triangleOctreeInput.AddAllowedNodeType(kTriangleOctreeNodePrime);
    // Without a device (a document loaded for checks) nothing is traced.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    m_defaultShader = services->SharedBuiltInEffect(PhotonVisualiserDetail::kEffectKey,
                                                    EmbeddedEffectBlob::kPhotonVisualiserShader,
                                                    EmbeddedEffectBlob::kPhotonVisualiserShaderSize);
    m_shader = m_defaultShader.Get();
    m_generateDrawCall = Core::Ref<D3D11::GenerateDrawCall>(new D3D11::GenerateDrawCall, Core::AdoptRef);
    m_dispatchArguments =
        Core::Ref<D3D11::DrawIndirectArgumentBuffer>(new D3D11::DrawIndirectArgumentBuffer, Core::AdoptRef);
    // Zero groups in x: an indirect dispatch from these arguments runs nothing until
    // GenerateDispatch has written a real count.
    const uint32_t initial[4] = {0, 1, 1, 1};
    m_dispatchArguments->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, initial);
}

PhotonVisualiserNode::~PhotonVisualiserNode()
{
    // A frame's lists may still hold the job; it must not reach back.
    m_renderJob->m_node = nullptr;
    ResetState();
    // The raw pointer may refer to the shared effect, so it is cleared before the reference that
    // keeps the effect alive is dropped.
    m_shader = nullptr;
    m_defaultShader.Reset();
}

int32_t PhotonVisualiserNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input : {static_cast<Core::NodeInput*>(&m_lightNodesInput),
                                   static_cast<Core::NodeInput*>(&m_triangleOctreeInput)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    // The base class gets the rest of the array and the room left in it, so its inputs follow this
    // node's two.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t PhotonVisualiserNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Here the base's envelopes come first, the reverse of GetInputs.
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_emissionActive, &m_emissionRate, &m_roughnessScale, &m_growRate,
                                           &m_fadeStartTime, &m_fadeDuration, &m_preRollTime})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Returns the buffers and zeroes the numbers that describe them. The two belong together: an
// offset or stored count kept past its buffer would refer to photons that are gone. Without a hit
// buffer the next EnsureBuffers reports a fresh start, which brings the pre-roll back.
void PhotonVisualiserNode::ResetState()
{
    Scenegraph::Node::ResetState();
    m_photonCounterBuffer.Reset();
    m_photonEmissionBuffer.Reset();
    m_photonHitBuffer.Reset();
    m_photonHitCountBuffer.Reset();
    m_photonLineBuffer.Reset();
    m_emissionAccumulator = 0.0f;
    m_photonOutputOffset = 0;
    m_storedEmissions = 0;
}

void PhotonVisualiserNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    RenderManager* renderManager =
        PathTracerOwnerLinks::SubmissionManager(*this, sceneCtx, rm, *m_renderJob, m_shader, m_defaultShader.Get());
    if (!renderManager)
        return;
    // Below kResetTime each submitted frame starts over, so playing from the beginning does not
    // inherit photons from an earlier run. The test comes after the submission checks, so an
    // inactive node keeps its state.
    if (sceneCtx.m_time < kResetTime)
        ResetState();
    // Queued before the G-buffer pass, or with the frame's pre-render jobs when there is no such
    // pass, so the lines are ready for whatever draws them later.
    if (RenderPass* pass = renderManager->FindRenderPass(RenderPassId::kGBuffer))
        pass->AddPreJob(m_renderJob.Get());
    else
        renderManager->AddPreRenderJob(m_renderJob.Get());
}

// ---- Decisions ----------------------------------------------------------------

std::vector<PhotonVisualiserNode::EmissionStep> PhotonVisualiserNode::EmissionSteps(bool fresh, float preRoll,
                                                                                    float time, float frameStep)
{
    preRoll = std::max(preRoll, 0.0f);
    // A fresh start splits the pre-roll into whole steps and adds the frame's own step at the end.
    // Were kPreRollStep 0.5, a pre-roll of 1.2 would give floor(2.4) + 1 = 3 steps: at -1.2 and
    // -0.7, both 0.5 long, then the current time. A pre-roll shorter than one step adds nothing.
    const uint32_t count = fresh && preRoll > 0.0f ? uint32_t(std::floor(preRoll / kPreRollStep)) + 1 : 1;
    std::vector<EmissionStep> steps(count);
    // These times count up towards zero, not towards `time`, so they all lie before the start of
    // the timeline.
    for (uint32_t i = 0; i + 1 < count; ++i)
        steps[i] = EmissionStep{float(i) * kPreRollStep - preRoll, kPreRollStep};
    steps.back() = EmissionStep{time, frameStep};
    return steps;
}

uint32_t PhotonVisualiserNode::OwedPhotons(float& accumulator, float rate, float dt, uint32_t maxPhotons)
{
    // The accumulator carries fractions between steps, so low rates still emit. At 100 photons a
    // second and a step of 0.016 it reaches 1.6 and one photon is owed; the caller subtracts that
    // one, and the next step reaches 2.2 and owes two. The lower bound stops a negative rate from
    // building up a debt and keeps the conversion to unsigned valid.
    accumulator = std::max(0.0f, accumulator + rate * dt);
    // What the cap holds back stays in the accumulator, since the caller subtracts just the
    // returned number.
    return uint32_t(std::min(std::floor(accumulator), float(maxPhotons)));
}

uint32_t PhotonVisualiserNode::UsedPathsPerRay(uint32_t stored)
{
    // Zero becomes one path, so the trace limit computed from it is not zero while there are
    // emissions.
    return std::clamp(stored, 1u, kMaxPathsPerRay);
}

TriangleOctreeNode* PhotonVisualiserNode::LinkedOctreeNode() const
{
    return PathTracerOwnerLinks::FirstOctreeNode(m_triangleOctreeInput);
}

void PhotonVisualiserNode::FillEmissionLight(ShaderStructures::DeferredLight& out,
                                             const Scenegraph::LightDescription& light)
{
    using namespace PhotonVisualiserDetail;
    // The record is passed to the effect as raw bytes, so fields not filled in below must hold
    // defined values.
    out = ShaderStructures::DeferredLight{};
    // The effect reads matrices as the deferred lighting does: transposed
    // into the record and multiplied from the left by a row vector.
    out.m_worldTransform.SetTranspose(light.m_transform);
    out.m_position = light.m_position;
    out.m_direction = Unit(light.m_direction);
    // Any type other than spot or area, unknown codes included, falls through to a point emitter.
    out.m_lightType = light.m_lightType == kListSpot   ? kEmitSpot
                      : light.m_lightType == kListArea ? kEmitArea
                                                       : kEmitPoint;
    // The light stores the full opening angle in radians and the effect gets the tangent of half
    // of it: a 90 degree cone gives tan(45 degrees) = 1.
    out.m_tanConeAngle = std::tan(light.m_coneAngle * 0.5f);
    out.m_colour = Core::Vector4(light.m_colour[0], light.m_colour[1], light.m_colour[2], light.m_colour[3]);
}

// ---- The iteration ------------------------------------------------------------

void PhotonVisualiserNode::ExecuteRenderJob(RenderContext& ctx, RenderManager* renderManager)
{
    // These early returns leave the photon state as it is, so tracing can carry on from it once
    // lights, layer and octree are there again.
    if (!m_shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0 ||
        m_lightNodesInput.GetNumNodes() == 0)
        return;
    TriangleOctreeNode* octreeNode = LinkedOctreeNode();
    if (!octreeNode)
        return;
    TriangleOctree& octree = *octreeNode->GetTriangleOctree();
    D3D11::StructuredBuffer* materials = renderManager->m_materialBuffer.Get();
    // One material buffer is bound under both names.
    m_shader->SetParam("MATERIALPARAMETERSBUFFER", materials);
    m_shader->SetParam("RENDEREDMATERIALPARAMETERSBUFFER", materials);
    m_shader->SetParam("WORLDTOGRIDTRANSFORM", octree.m_worldToGridTransform);
    TracePhotons(ctx, octree);
}

void PhotonVisualiserNode::BindIterationParameters(BaseShader& shader, TriangleOctree& octree)
{
    octree.SetShaderParameters(&shader);
    // The same lower bound of one is applied in EnsureBuffers and GenerateLines; the three must
    // agree, or the effect would index the buffers by counts they were not made for.
    shader.SetUIntParam("MAXNUMBOUNCES", std::max(m_maxNumBounces, 1u));
    shader.SetUIntParam("MAXNUMPHOTONS", std::max(m_maxNumPhotons, 1u));
    shader.SetFloatParam("EMISSIONRATE", m_emissionRate.m_currentValue);
    shader.SetFloatParam("GROWRATE", m_growRate.m_currentValue);
    shader.SetFloatParam("FADESTARTTIME", m_fadeStartTime.m_currentValue);
    shader.SetFloatParam("FADERATE", m_fadeDuration.m_currentValue);
    shader.SetFloatParam("ROUGHNESSSCALE", m_roughnessScale.m_currentValue);
}

// Leases whatever buffers are missing and clears them, as a leased buffer may hold old contents.
// `fresh` tells the caller that the hit buffer is new, which is what triggers the pre-roll.
// Returns false when any of the four is missing, and the iteration is then skipped.
bool PhotonVisualiserNode::EnsureBuffers(D3D11::RenderTargetCache& cache, bool& fresh)
{
    const uint32_t photons = std::max(m_maxNumPhotons, 1u);
    const uint32_t bounces = std::max(m_maxNumBounces, 1u);
    // One slot for each bounce of each photon: 1000 photons with 8 bounces take 8000.
    const uint32_t hits = photons * bounces;
    // The passes index the buffers by the current counts: buffers made for
    // other counts go back, and the photons start again.
    if (m_photonEmissionBuffer && (photons != m_bufferPhotons || bounces != m_bufferBounces))
        ResetState();
    // Recorded after the comparison above, which needs the counts the existing buffers were made
    // for.
    m_bufferPhotons = photons;
    m_bufferBounces = bounces;
    if (!m_photonCounterBuffer)
    {
        m_photonCounterBuffer = cache.LeaseStructuredBuffer(kCounterElements, sizeof(uint32_t), false, false);
        if (m_photonCounterBuffer)
            m_photonCounterBuffer->ClearUAVUint(0);
    }
    if (!m_photonEmissionBuffer)
    {
        // Emissions use the same record layout as hits.
        m_photonEmissionBuffer = cache.LeaseStructuredBuffer(photons, sizeof(PhotonHitNode), false, false);
        if (m_photonEmissionBuffer)
            m_photonEmissionBuffer->ClearUAVUint(0);
    }
    fresh = !m_photonHitBuffer;
    if (fresh)
    {
        m_photonHitBuffer = cache.LeaseStructuredBuffer(hits, sizeof(PhotonHitNode), false, false);
        m_photonHitCountBuffer = cache.LeaseStructuredBuffer(kCounterElements, sizeof(uint32_t), false, false);
        if (m_photonHitBuffer)
            m_photonHitBuffer->ClearUAVUint(0);
        if (m_photonHitCountBuffer)
            m_photonHitCountBuffer->ClearUAVUint(0);
    }
    return m_photonCounterBuffer && m_photonEmissionBuffer && m_photonHitBuffer && m_photonHitCountBuffer;
}

void PhotonVisualiserNode::TracePhotons(RenderContext& ctx, TriangleOctree& octree)
{
    // 1. Last iteration's lines are valid only until this one starts.
    m_photonLineBuffer.Reset();
    // Zeroed before the early returns, so a skipped iteration reports nothing. EmitFromLights adds
    // to the emission count and relies on this start.
    m_lastEmissionCount = 0;
    m_lastTraceLimit = 0;
    // 2.
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!m_shader || !cache)
        return;
    BaseShader& shader = *m_shader;
    BindIterationParameters(shader, octree);
    // 3.-5.
    bool fresh = false;
    if (!EnsureBuffers(*cache, fresh))
        return;
    // The two modes keep different counters. Without continuous raycasting the emission counter
    // restarts, so just the new photons are traced, and the hit count carries over between
    // iterations. With it, the emission counter carries over, all stored photons are traced again,
    // and the hit count restarts.
    if (!m_continuousRaycasting)
        m_photonCounterBuffer->ClearUAVUint(0);
    else
        m_photonHitCountBuffer->ClearUAVUint(0);
    // The clamped value is written back because the trace limit below multiplies by it and must
    // match what the effect is told.
    m_numPathsPerRay = UsedPathsPerRay(m_numPathsPerRay);
    shader.SetUIntParam("NUMPATHSPERRAY", m_numPathsPerRay);
    shader.SetWritable("RWPHOTONCOUNTERBUFFER", m_photonCounterBuffer.Get());
    shader.SetWritable("RWPHOTONEMISSIONBUFFER", m_photonEmissionBuffer.Get());
    shader.SetWritable("RWPHOTONHITBUFFER", m_photonHitBuffer.Get());
    shader.SetWritable("RWPHOTONHITCOUNTBUFFER", m_photonHitCountBuffer.Get());
    // 6.
    const uint32_t emitted = m_emissionActive.m_currentValue > kActiveThreshold ? EmitPhotons(ctx, shader, fresh) : 0;
    // TraceEmissions reads these two buffers, and Direct3D 11 does not let a resource be bound for
    // reading while it is still bound for writing.
    PhotonVisualiserDetail::UnbindWritable(shader, "RWPHOTONCOUNTERBUFFER");
    PhotonVisualiserDetail::UnbindWritable(shader, "RWPHOTONEMISSIONBUFFER");
    m_lastEmissionCount = emitted;
    // 7. Every photon emitted in this iteration is traced, over all lights
    // and pre-roll steps. Re-tracing traces every stored emission: as many
    // as the running offset counts until it wraps, then the whole buffer.
    const uint64_t held = uint64_t(m_storedEmissions) + emitted;
    // The sum is taken in 64 bits so it cannot wrap, then capped at the buffer's size: 900 stored
    // plus 200 new in a buffer of 1000 gives 1000, the oldest having been overwritten.
    m_storedEmissions = uint32_t(std::min<uint64_t>(held, std::max(m_maxNumPhotons, 1u)));
    const uint32_t emissions = m_continuousRaycasting ? m_storedEmissions : emitted;
    // Counts rays, not photons: 50 emissions with 4 paths per ray give a limit of 200.
    const uint32_t limit = emissions * m_numPathsPerRay;
    if (limit > 0)
        TraceEmissions(ctx, shader, limit);
    // GenerateLines reads the hit buffers next, so their writable bindings have to go first. It
    // runs even when nothing was traced, so hits kept from earlier iterations still yield lines.
    PhotonVisualiserDetail::UnbindWritable(shader, "RWPHOTONHITBUFFER");
    PhotonVisualiserDetail::UnbindWritable(shader, "RWPHOTONHITCOUNTBUFFER");
    // 8.
    GenerateLines(ctx, shader, *cache);
    TriangleOctree::ClearShaderParameters(&shader);
}

// Runs the emission once per step, setting the context's time to that of the step while it does.
// The time is put back afterwards because GenerateLines and later jobs read it. The list of steps
// is built once, before the loop first changes the time.
uint32_t PhotonVisualiserNode::EmitPhotons(RenderContext& ctx, BaseShader& shader, bool fresh)
{
    const float savedTime = ctx.m_time;
    for (const EmissionStep& step : EmissionSteps(fresh, m_preRollTime.m_currentValue, ctx.m_time, ctx.m_timeStep))
    {
        ctx.m_time = step.m_time;
        const uint32_t owed =
            OwedPhotons(m_emissionAccumulator, m_emissionRate.m_currentValue, step.m_timeStep, m_maxNumPhotons);
        if (owed == 0)
            continue;
        EmitFromLights(ctx, shader, owed);
        // Charged once per step, however many lights took part: with 10 owed and two lights, 20
        // photons are emitted and 10 subtracted. The fraction stays for the next step.
        m_emissionAccumulator -= float(owed);
    }
    ctx.m_time = savedTime;
    // EmitFromLights counts every dispatch of every light and step.
    return m_lastEmissionCount;
}

// Emits `count` photons for each entry of the frame's light list that belongs to a linked node. A
// node with several entries emits for each of them, and one without an entry this frame emits
// nothing.
void PhotonVisualiserNode::EmitFromLights(RenderContext& ctx, BaseShader& shader, uint32_t count)
{
    D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(PhotonVisualiserDetail::kEmitTechnique);
    shader.SetUIntParam("NUMEMISSIONS", count);
    shader.SetFloatParam("CURRENTTIME", ctx.m_time);
    const uint32_t maxPhotons = std::max(m_maxNumPhotons, 1u);
    for (int32_t link = 0; link < m_lightNodesInput.GetNumNodes(); ++link)
    {
        Core::BaseNode* lightNode = m_lightNodesInput.GetNode(link);
        if (!lightNode)
            continue;
        for (int32_t i = 0; i < ctx.m_lightList.GetCount(); ++i)
        {
            const Scenegraph::LightDescription& light = ctx.m_lightList[i];
            if (static_cast<Core::BaseNode*>(light.m_lightNode) != lightNode)
                continue;
            ShaderStructures::DeferredLight record;
            FillEmissionLight(record, light);
            // Set again for each light, since the offset moves on after each dispatch; otherwise
            // the lights would write over one another's photons.
            shader.SetUIntParam("PHOTONOUTPUTOFFSET", m_photonOutputOffset);
            shader.SetRawParam("CURRENTDEFERREDLIGHT", &record, sizeof(record));
            if (technique)
            {
                DeferredOutputSteps::GpuLabel label(PhotonVisualiserDetail::kEmitTechnique);
                shader.SetTechnique(technique);
                // Rounded up to whole groups: with 64 threads a group, 100 photons would take (100
                // + 63) / 64 = 2. NUMEMISSIONS carries the exact count.
                shader.Dispatch(ctx, (count + kThreadsPerGroup - 1) / kThreadsPerGroup, 1, 1);
            }
            // The emission buffer is used as a ring: in a buffer of 1000, offset 950 plus 100
            // photons moves to 50, and the oldest entries are replaced.
            m_photonOutputOffset = (m_photonOutputOffset + count) % maxPhotons;
            m_lastEmissionCount += count;
        }
    }
}

// Traces the stored emissions with an indirect dispatch whose arguments come from the photon
// counter on the GPU, so the CPU need not read it back. TracePhotons must have unbound the
// writable views of the counter and emission buffers first.
void PhotonVisualiserNode::TraceEmissions(RenderContext& ctx, BaseShader& shader, uint32_t limit)
{
    m_lastTraceLimit = limit;
    D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(PhotonVisualiserDetail::kTraceTechnique);
    if (!m_generateDrawCall || !m_dispatchArguments)
        return;
    // The same limit goes to the generator and, as PHOTONTRACELIMIT, to the effect, so both work
    // to one bound.
    m_generateDrawCall->GenerateDispatch(m_dispatchArguments.Get(), m_photonCounterBuffer.Get(), 0, kThreadsPerGroup,
                                         limit);
    if (!technique)
        return;
    shader.SetStructuredBufferParam("PHOTONCOUNTERBUFFER", m_photonCounterBuffer.Get());
    shader.SetStructuredBufferParam("PHOTONEMISSIONBUFFER", m_photonEmissionBuffer.Get());
    shader.SetUIntParam("PHOTONTRACELIMIT", limit);
    {
        DeferredOutputSteps::GpuLabel label(PhotonVisualiserDetail::kTraceTechnique);
        shader.SetTechnique(technique);
        shader.DispatchIndirect(ctx, *m_dispatchArguments);
    }
    // The next iteration binds these buffers for writing again, so they must not stay bound for
    // reading.
    PhotonVisualiserDetail::UnbindReadable(shader, "PHOTONCOUNTERBUFFER");
    PhotonVisualiserDetail::UnbindReadable(shader, "PHOTONEMISSIONBUFFER");
}

void PhotonVisualiserNode::GenerateLines(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache)
{
    if (!m_photonHitBuffer || !m_generateDrawCall || !m_dispatchArguments)
        return;
    const uint32_t capacity = std::max(m_maxNumPhotons, 1u) * std::max(m_maxNumBounces, 1u);
    // Overwrites the arguments that the trace used. That works because its dispatch is already
    // recorded; moving this call ahead of TraceEmissions would break the trace.
    m_generateDrawCall->GenerateDispatch(m_dispatchArguments.Get(), m_photonHitCountBuffer.Get(), 0,
                                         kThreadsPerGroup, capacity);
    // Leased anew each iteration, with room for one line per hit slot. TracePhotons has already
    // given up the previous lease, so on failure there are no lines rather than old ones.
    D3D11::StructuredBufferLease lines = cache.LeaseStructuredBuffer(capacity, sizeof(PhotonLine), false, false);
    if (!lines)
        return;
    // Slots that the pass does not write stay zero instead of showing leftovers.
    lines->ClearUAVUint(0);
    if (D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(PhotonVisualiserDetail::kLinesTechnique))
    {
        shader.SetWritable("RWPHOTONLINEBUFFER", lines.Get());
        shader.SetStructuredBufferParam("PHOTONHITBUFFER", m_photonHitBuffer.Get());
        shader.SetStructuredBufferParam("PHOTONHITCOUNTBUFFER", m_photonHitCountBuffer.Get());
        shader.SetUIntParam("PHOTONLINECAPACITY", capacity);
        // Emission may have left CURRENTTIME at a different value, or not set it at all this
        // iteration, so the frame's time is set here.
        shader.SetFloatParam("CURRENTTIME", ctx.m_time);
        {
            DeferredOutputSteps::GpuLabel label(PhotonVisualiserDetail::kLinesTechnique);
            shader.SetTechnique(technique);
            shader.DispatchIndirect(ctx, *m_dispatchArguments);
        }
        PhotonVisualiserDetail::UnbindWritable(shader, "RWPHOTONLINEBUFFER");
        PhotonVisualiserDetail::UnbindReadable(shader, "PHOTONHITBUFFER");
        PhotonVisualiserDetail::UnbindReadable(shader, "PHOTONHITCOUNTBUFFER");
    }
    // Handed over last, once the writable view is unbound, so whoever draws the lines can bind the
    // buffer for reading.
    m_photonLineBuffer = std::move(lines);
}

} // namespace Halvenmark::Fwd
