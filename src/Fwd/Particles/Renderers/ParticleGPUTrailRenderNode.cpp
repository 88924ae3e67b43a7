/*
 * Keeps a history of trail points per particle on the GPU and rebuilds from it, in each update, an
 * index list that indirect draws consume, so the CPU never learns how many segments there are.
 * SubmitRenderJobs forgets the last particle state and queues the work, PostLightingRender runs
 * the whole update, and Render draws lines and ribbons from its result. The history tables persist
 * between updates, while scratch tables and outputs are leased from a cache and given back. Tubes
 * take another way: they are drawn as material elements, so their buffers outlive the frame and
 * the queued elements are redirected to the newest ones.
 */
#include "Fwd/Particles/Renderers/ParticleGPUTrailRenderNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Geometry/LinkedMaterial.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/Core/ParticleEffectParams.h"
#include "Fwd/Particles/Shading/ParticleGPUShadingNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleTrailRendererShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kEffectName = "ParticleTrailRendererShader";
constexpr uint32_t kGroupSize = ShaderStructures::kParticleGroupSize;
// Strides of the structured buffers the effect reads and writes. Each has to equal the size of the
// matching structure in the shader, so a change on one side needs the same change on the other.
constexpr uint32_t kFloat4Bytes = 16;
constexpr uint32_t kTrailVertexBytes = 8;
constexpr uint32_t kTrailInfoBytes = 16;
constexpr uint32_t kOutputVertexBytes = 24;
constexpr uint32_t kSortKeyBytes = 16;
constexpr uint32_t kUvBytes = 8;
constexpr uint32_t kCountWords = 4;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
// These are the Direct3D 11 values for a line list and a triangle list. They go with the two
// indices a thin line segment takes and the six of a ribbon, which make two triangles.
constexpr uint32_t kLineTopology = 2;
constexpr uint32_t kTriangleTopology = 4;
// The largest index buffer a frame may take; larger trail settings draw
// nothing rather than wrap the 32-bit sizes.
constexpr uint64_t kMaxIndexBytes = uint64_t(1) << 31;

// UnbindAll knows only the names in these two lists, plus the index view it clears by itself. A
// semantic newly bound by one of the passes belongs here too, or its view stays set when a later
// pass uses the same buffer the other way round.
const char* const kWritableSemantics[] = {
    "RWTRAILVERTEXPOSITIONBUFFER", "RWTRAILVERTEXBUFFER",    "RWTRAILINFOBUFFER",     "RWOUTPUTVERTEXBUFFER",
    "RWPOSITIONBUFFER",            "RWNORMALBUFFER",         "RWCOLOURBUFFER",        "RWUVBUFFER",
    "RWOUTPUTINDEXSTRUCTUREDBUFFER", "RWOUTPUTINDEXCOUNTBUFFER", "RWMINMAXDISTANCEBUFFER", "RWSORTKEYBUFFER",
    "RWSORTCELLCOUNTBUFFER",
};
const char* const kReadableSemantics[] = {
    "TRAILVERTEXBUFFER",     "TRAILVERTEXPOSITIONBUFFER", "TRAILINFOBUFFER",     "MINMAXDISTANCEBUFFER",
    "SORTKEYBUFFER",         "OUTPUTINDEXCOUNTBUFFER",    "SORTCELLCOUNTBUFFER", "OUTPUTVERTEXBUFFER",
};

// Every view of the effect unbound, so that one technique's targets are
// never another's sources.
void UnbindAll(BaseShader& shader)
{
    for (const char* semantic : kWritableSemantics)
        SetWritable(shader, semantic, nullptr);
    SetWritableIndexView(shader, "RWOUTPUTINDEXBUFFER", nullptr);
    for (const char* semantic : kReadableSemantics)
        SetReadable(shader, semantic, nullptr);
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
    {
        // Clearing the effect's parameters changes only what the next pass will bind; the context
        // still holds the views of the last one. Direct3D 11 binds null in place of a source whose
        // resource is still bound for writing, so the slots themselves are emptied here.
        Platform::Gpu::UnorderedAccessView* none[Platform::Gpu::kUavSlots] = {};
        context->CSSetUnorderedAccessViews(0, Platform::Gpu::kUavSlots, none, nullptr);
    }
}

// Runs the technique over every particle, folding into y past 65535 groups.
void DispatchPerParticle(BaseShader& shader, const char* technique, uint32_t capacity)
{
    if (!SelectTechnique(shader, technique))
        return;
    const ShaderStructures::ParticleDispatch groups = ShaderStructures::ParticleDispatchFor(capacity);
    // Once groups are folded into y, a group's running number is y times this width plus x, so the
    // shader needs the width as well as its group id.
    SetUint(shader, "DISPATCHGROUPCOUNT", groups.x);
    DispatchOnImmediateContext(shader, groups.x, groups.y, groups.z);
}

// Runs the technique with a group count that the GPU itself wrote into the arguments.
// GenerateSegments has to fill them first, since nothing here checks what they hold.
void DispatchIndirect(BaseShader& shader, const char* technique, D3D11::DrawIndirectArgumentBuffer& arguments)
{
    if (!SelectTechnique(shader, technique))
        return;
    const uint32_t passes = shader.Begin();
    for (uint32_t i = 0; i < passes; ++i)
    {
        shader.BeginPass(i);
        arguments.Dispatch();
        shader.EndPass();
    }
    shader.End();
}

bool TakesPartNow(const Scenegraph::BaseNode& node, const RenderContext& ctx)
{
    // The node is asked about its own local time. With the context at 12 s and a node that starts
    // at 10 s, the question is whether it is active at 2 s.
    return node.HasActiveFlag() && node.IsActiveAt(ctx.m_time - Scenegraph::StartTimeSeconds(node));
}

// Returns null when the buffer cannot be created. The callers store that null in their member and
// test the member before creating, so a failed creation is tried again the next time they run.
Core::Ref<D3D11::DrawIndirectArgumentBuffer> MakeArguments(uint32_t type)
{
    auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer());
    if (!arguments->Create(type, nullptr))
        return nullptr;
    return arguments;
}

// CopyResource copies the whole resource and needs both sides to have the same size, which is why
// RunChildren leases the copies with the element count and stride of their sources. With a null on
// either side nothing is copied.
void CopyBuffer(D3D11::StructuredBuffer* destination, D3D11::StructuredBuffer* source)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (context && destination && source)
        context->CopyResource(destination->m_buffer.Get(), source->m_buffer.Get());
}

} // namespace

// The scratch tables of one update, taken from the cache and given back at
// its end.
struct ParticleGPUTrailRenderNode::Frame
{
    // One key per segment to be drawn, appended by the generating pass. The buffer's hidden
    // counter is therefore the number of segments, and all indirect arguments come from it.
    D3D11::StructuredBufferLease sortKeys;
    D3D11::StructuredBufferLease minMax;
    // The hidden counter of the keys, copied out so that shaders and the argument generator can
    // read it as ordinary data.
    D3D11::StructuredBufferLease segmentCount;
    // Used twice by the sorted path: first for the counts per cell, then, cleared again, as the
    // writable cell table of the pass that places the indices.
    D3D11::StructuredBufferLease cellCounts;
    D3D11::StructuredBufferLease cellOffsets;
    uint32_t indicesPerSegment = 2;
    uint32_t radialSegments = 2;
    // Particle capacity times trail length. It is the upper bound of the segment count, so tables
    // with one entry per segment are sized by it.
    uint32_t slots = 0;
};

ParticleGPUTrailRenderNode::ParticleGPUTrailRenderNode()
{
    // The jobs hold a plain pointer back to this node, which is why the destructor detaches them
    // before it gives up anything else.
    m_preRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUTrailPreRender(this));
    m_postLightingRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUTrailPostLightingRender(this));
    m_postRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUTrailPostRender(this));
    m_material.AddAllowedNodeType(kMaterialNodeType);
    m_material.AddAllowedNodeType(kMultiMaterialSelectType);
    // The effect is shared under this key, so its parameters may have been changed by another user
    // between two passes. Without render services the pointer stays null, and each caller of
    // GetShader in this code tests for that.
    if (RenderServices* services = RenderServices::Current())
        m_builtInShader = services->SharedEffect("ParticleGPUTrailRenderNode/trailEffect", kEffectName,
                                                  EmbeddedEffectText::kParticleTrailRendererShaderSource);
}

ParticleGPUTrailRenderNode::~ParticleGPUTrailRenderNode()
{
    // A render list may still hold a job for the rest of the frame: it must
    // not reach back into a renderer that is gone.
    DetachJobs();
    ReleaseFrameOutput();
    ReleaseExtrudedOutput();
    ReleaseCopies();
    ReleaseHistory();
    if (m_lineGeometry)
        m_lineGeometry->SetIndexBuffer(nullptr, false);
    if (m_extrudedGeometry)
        m_extrudedGeometry->SetIndexBuffer(nullptr, false);
    m_defaultShader.reset();
    m_builtInShader.Reset();
}

// The material input comes first. The base class then writes behind it and gets only the capacity
// that is left, so the array is never filled past its end by the sum of both.
int32_t ParticleGPUTrailRenderNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_material);
    return count + ParticleGPURenderNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUTrailRenderNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPURenderNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_particleAlpha, &m_depthBias, &m_timeSpacing, &m_trailFadeLength, &m_trailFadeAge, &m_trailFadeRange,
          &m_trailDecay, &m_particleUseAmount, &m_lineThickness, &m_thicknessRandomness, &m_lineSoftness,
          &m_luminance})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count + m_materialBlock.GetEnvelopes(out + count, capacity - count);
}

// A shader set by the user replaces the built-in effect for the update as well as for the draw, so
// it has to offer the same technique and semantic names.
BaseShader* ParticleGPUTrailRenderNode::GetShader()
{
    return m_userShader ? m_userShader : m_builtInShader.Get();
}

// Limits the length so that capacity times length stays within kMaxTrailSlots. A negative setting
// is raised to the minimum before the cast, which would otherwise turn it into a huge unsigned
// number. The minimum is applied once more at the end and so wins over the limit for very large
// capacities. A capacity of zero skips the division.
uint32_t ParticleGPUTrailRenderNode::TrailLengthFor(int32_t setting, uint32_t capacity)
{
    const uint32_t wanted = static_cast<uint32_t>(std::max(setting, kMinTrailLength));
    const uint32_t limit = capacity > 0 ? kMaxTrailSlots / capacity : kMaxTrailSlots;
    return std::max(std::min(wanted, limit), static_cast<uint32_t>(kMinTrailLength));
}

// A ring needs at least three points to enclose anything, so every smaller setting, zero and
// negative ones included, becomes 2. Settings of -5, 1 and 2 all give 2, while 3 gives 3 and 8
// gives 8.
int32_t ParticleGPUTrailRenderNode::RadialSegmentsFor(int32_t setting)
{
    return setting < 3 ? 2 : setting;
}

// Each of a tube's R sides between two rings is a quad of two triangles, hence 6 R: a setting of 8
// gives 48 indices, and a setting of 1 is first raised to 2 and gives 12. A tube therefore never
// yields 6, the value by which AssignIndices tells ribbons from thin lines.
uint32_t ParticleGPUTrailRenderNode::IndicesPerSegment(int32_t primitiveType, int32_t radialSegments)
{
    if (primitiveType == kExtrudedGeometry)
        return 6u * static_cast<uint32_t>(RadialSegmentsFor(radialSegments));
    if (primitiveType == kThickLines || primitiveType == kThickLinesSimplified)
        return 6u;
    return 2u;
}

// Shadow casting adds the shadow pass to whatever the base class accepts; it never takes a pass
// away.
bool ParticleGPUTrailRenderNode::RendersInPass(int32_t passId) const
{
    if (passId == kShadowPass && m_castShadows)
        return true;
    return ParticleGPURenderNode::RendersInPass(passId);
}

D3D11::RenderTargetCache* ParticleGPUTrailRenderNode::Cache() const
{
    return RenderCache();
}

// The geometry lets go of the index buffer before the lease is returned, because the cache may
// hand the same buffer to another user afterwards.
void ParticleGPUTrailRenderNode::ReleaseFrameOutput()
{
    if (m_lineGeometry)
        m_lineGeometry->SetIndexBuffer(nullptr, false);
    m_outputVertices.Reset();
    m_indexBuffer.Reset();
    m_indexStructured.Reset();
}

// Kept apart from ReleaseFrameOutput because PostRender calls that one. The tube buffers have to
// last until the next update, as AddExtrudedElement looks for them while the next frame is being
// submitted.
void ParticleGPUTrailRenderNode::ReleaseExtrudedOutput()
{
    for (D3D11::StructuredBufferLease* buffer :
         {&m_extrudedPositions, &m_extrudedNormals, &m_extrudedColours, &m_extrudedUvs})
        buffer->Reset();
    m_extrudedIndices.Reset();
    m_extrudedIndicesStructured.Reset();
}

void ParticleGPUTrailRenderNode::ReleaseCopies()
{
    m_trailPositionsCopy.Reset();
    m_trailVerticesCopy.Reset();
}

void ParticleGPUTrailRenderNode::ReleaseHistory()
{
    m_trailPositions.Reset();
    m_trailVertices.Reset();
    m_trailInfo.Reset();
}

// Drops the history together with its clock. The next update finds no tables, makes new ones and
// starts every trail again from time zero.
void ParticleGPUTrailRenderNode::ResetState()
{
    ParticleGPURenderNode::ResetState();
    ReleaseFrameOutput();
    ReleaseExtrudedOutput();
    ReleaseCopies();
    ReleaseHistory();
    m_trailTime = 0.0f;
    m_previousTrailTime = 0.0f;
}

// Creates whatever is still absent and reports whether the three argument buffers exist. It can be
// called in every update, since finished objects are left alone.
bool ParticleGPUTrailRenderNode::CreateArgumentBuffers()
{
    if (!m_drawCallGenerator)
        m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    if (!m_indexedDrawArguments)
        m_indexedDrawArguments = MakeArguments(D3D11::DrawIndirectArgumentBuffer::kDrawIndexedInstanced);
    if (!m_drawArguments)
        m_drawArguments = MakeArguments(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced);
    if (!m_dispatchArguments)
        m_dispatchArguments = MakeArguments(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    return m_indexedDrawArguments && m_drawArguments && m_dispatchArguments;
}

// Returns true only when new tables were made in this call. False means either that the history
// was already there or that it could not be made, so the caller has to test m_trailPositions to
// tell the two apart.
bool ParticleGPUTrailRenderNode::EnsureHistory(uint32_t capacity)
{
    if (m_trailPositions && m_trailVertices && m_trailInfo)
        return false;
    ReleaseHistory();
    D3D11::RenderTargetCache* cache = Cache();
    if (!cache)
        return false;
    // Every particle owns m_trailLength slots, so that length has to be settled before this call.
    // The info table is different: it has one entry per particle.
    const uint32_t slots = capacity * m_trailLength;
    m_trailPositions = cache->LeaseStructuredBuffer(slots, kFloat4Bytes, false, false);
    m_trailVertices = cache->LeaseStructuredBuffer(slots, kTrailVertexBytes, false, false);
    m_trailInfo = cache->LeaseStructuredBuffer(capacity, kTrailInfoBytes, false, false);
    if (!m_trailPositions || !m_trailVertices || !m_trailInfo)
    {
        ReleaseHistory();
        return false;
    }
    // All ones: no point belongs to any spawn, so every particle starts a
    // new trail.
    for (D3D11::StructuredBuffer* table : {m_trailPositions.Get(), m_trailVertices.Get(), m_trailInfo.Get()})
        table->ClearUAVUint(kAllOnes);
    return true;
}

// With a trail time of 2.0 and a time step of 0.5, the first sample of a frame moves the clock to
// 2.5 and gives a step of 0.5 with adding set. A second sample leaves the clock at 2.5, so its
// step is 0 and no points are added. A paused frame behaves like that second sample, and a
// negative time step is also reported as 0.
void ParticleGPUTrailRenderNode::AdvanceTrailTime(RenderContext& ctx, float& step, bool& adding)
{
    m_previousTrailTime = m_trailTime;
    // Later motion-blur samples of a frame repeat its time: the history
    // moves once a frame.
    if (ctx.m_accumulatedFrames == 0)
        m_trailTime += ctx.m_timeStep;
    step = std::max(m_trailTime - m_previousTrailTime, 0.0f);
    adding = step > 0.0f;
}

// Uses m_particleState without a test. Both callers run inside PostLightingRender, which has
// already checked it.
void ParticleGPUTrailRenderNode::BindSystemBuffers(BaseShader& shader)
{
    ParticleBufferSet& state = *m_particleState;
    BindStateBuffers(shader, state);
    SetReadable(shader, "DISPLACEMENTBUFFER", state.m_displacement);
}

// Called before the trail update, again after the children have run, and again for the draw,
// because the effect is shared and keeps whatever was set last. The world matrix of the context
// has to be right before the call, as it is copied from there.
void ParticleGPUTrailRenderNode::SetCommonParameters(RenderContext& ctx, BaseShader& shader, uint32_t capacity)
{
    const uint64_t mask = GetRenderedEmitterMask();
    const float sizeScale = m_particleState ? m_particleState->m_sizeScale : 1.0f;
    const int32_t radial = RadialSegmentsFor(m_numRadialSegments);
    SetUint(shader, "MAXNUMPARTICLES", capacity);
    SetUint(shader, "MAXTRAILLENGTH", m_trailLength);
    // The shader takes the 64-bit emitter mask as two words. Emitter bit 33, for example, arrives
    // as bit 1 of the second word.
    SetUint(shader, "RENDEREDEMITTERMASK0", static_cast<uint32_t>(mask));
    SetUint(shader, "RENDEREDEMITTERMASK1", static_cast<uint32_t>(mask >> 32));
    SetFloat(shader, "CURRENTTRAILFRAME", m_trailTime);
    SetFloat(shader, "TIMESPACING", m_timeSpacing.m_currentValue);
    SetFloat(shader, "TRAILDECAYDELTA", m_trailDecay.m_currentValue);
    SetFloat(shader, "FRACTIONTOUSE", std::clamp(m_particleUseAmount.m_currentValue, 0.0f, 1.0f));
    SetFloat(shader, "LUMINANCERANDOMNESS", m_luminanceRandomness.m_currentValue);
    SetFloat(shader, "LUMINANCE", m_luminance.m_currentValue);
    SetFloat(shader, "PARTICLEALPHA", m_particleAlpha.m_currentValue);
    // The softness and the fade settings below go through the same floor, so a zero or negative
    // envelope value reaches the shader as kMinFadeValue.
    SetFloat(shader, "LINESOFTNESS", std::max(m_lineSoftness.m_currentValue, kMinFadeValue));
    SetFloat(shader, "THICKNESSRANDOMNESS", m_thicknessRandomness.m_currentValue);
    SetUint(shader, "PREMULTIPLYALPHA", m_blendMode != 0 ? 1u : 0u);
    SetUint(shader, "SORTENABLED", m_sortParticles ? 1u : 0u);
    SetUint(shader, "SORTNUMCELLS", kSortCells);
    SetUint(shader, "NUMRADIALSEGMENTS", static_cast<uint32_t>(radial));
    const float thickness = m_lineThickness.m_currentValue * sizeScale;
    SetFloat(shader, "LINETHICKNESS", IsExtruded() ? thickness * kExtrudedThicknessScale : thickness);
    SetUint(shader, "TRAILFADEMODE", static_cast<uint32_t>(std::max(m_trailFadeMode, 0)));
    SetFloat(shader, "MAXTRAILDISTANCE", std::max(m_trailFadeLength.m_currentValue, kMinFadeValue));
    SetFloat(shader, "MAXTRAILAGE", std::max(m_trailFadeAge.m_currentValue, kMinFadeValue));
    SetFloat(shader, "TRAILFADERANGE", std::max(m_trailFadeRange.m_currentValue, kMinFadeValue));
    // Has to agree with frame.indicesPerSegment, from which the buffer sizes and draw arguments
    // are made. Both come from the same function and the same two settings, so that the shader
    // writes exactly as many indices as the draw reads.
    SetUint(shader, "NUMINDICESPERPRIMITIVE", IndicesPerSegment(m_primitiveType, m_numRadialSegments));
    shader.SetMatrixParam("WORLD", ctx.m_worldMatrix);
    if (D3D11::ShaderParam* camera = shader.GetParamBySemantic("CAMERAPOSITION"))
        camera->Set(ctx.m_cameraPosition);
}

// Changes the history in place. The views are cleared afterwards because the affectors, the copies
// and the segment pass use the same tables next, partly as sources.
void ParticleGPUTrailRenderNode::RunTrailUpdate(RenderContext&, BaseShader& shader, uint32_t capacity)
{
    UnbindAll(shader);
    BindSystemBuffers(shader);
    SetWritable(shader, "RWTRAILVERTEXPOSITIONBUFFER", m_trailPositions);
    SetWritable(shader, "RWTRAILVERTEXBUFFER", m_trailVertices);
    SetWritable(shader, "RWTRAILINFOBUFFER", m_trailInfo);
    DispatchPerParticle(shader, "UpdateTrail", capacity);
    UnbindAll(shader);
}

// The order of the children matters. Affectors work on the history itself, so what they do is
// carried into later frames. Deformers work on a copy made after that, so their displacement is
// applied afresh in each update and does not pile up in the history. Shading nodes come last and
// find the deformed copy.
void ParticleGPUTrailRenderNode::RunChildren(RenderContext& ctx)
{
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->IsAKindOf(kAffectorNodeType) || !TakesPartNow(*child, ctx))
            continue;
        if (auto* affector = dynamic_cast<ParticleGPUAffectorNode*>(child))
            affector->GenerateTrailVelocities(ctx, m_trailPositions, m_trailVertices);
    }
    // Only the active flag counts here, not the node's time range. If no deformer is within its
    // time the copy simply equals the history, and the result is the same as without it.
    bool wantsCopy = false;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        const Scenegraph::BaseNode* child = GetChild(i);
        if (child && child->HasActiveFlag() &&
            (child->IsAKindOf(kDeformerNodeType) || child->IsAKindOf(kShadingNodeType)))
            wantsCopy = true;
    }
    D3D11::RenderTargetCache* cache = Cache();
    if (!wantsCopy || !cache || !m_trailPositions || !m_trailVertices)
        return;
    m_trailPositionsCopy =
        cache->LeaseStructuredBuffer(m_trailPositions->m_elementCount, m_trailPositions->m_elementSize, false, false);
    m_trailVerticesCopy =
        cache->LeaseStructuredBuffer(m_trailVertices->m_elementCount, m_trailVertices->m_elementSize, false, false);
    // The copies are used as a pair, so one without the other is given back. Deformers and shading
    // nodes are then skipped for this update, and the segments are built from the plain history.
    if (!m_trailPositionsCopy || !m_trailVerticesCopy)
    {
        ReleaseCopies();
        return;
    }
    CopyBuffer(m_trailPositionsCopy, m_trailPositions);
    CopyBuffer(m_trailVerticesCopy, m_trailVertices);
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->IsAKindOf(kDeformerNodeType) || !TakesPartNow(*child, ctx))
            continue;
        if (auto* deformer = dynamic_cast<BaseObjectDeformerNode*>(child))
        {
            // Deformers get the positions only; the copied vertex table is left as the history had
            // it.
            DeformBufferSet buffers;
            buffers.m_positions = m_trailPositionsCopy;
            (void)deformer->DeformObject(ctx, buffers);
        }
    }
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->IsAKindOf(kShadingNodeType) || !TakesPartNow(*child, ctx))
            continue;
        if (auto* shading = dynamic_cast<ParticleGPUShadingNode*>(child))
            shading->PrepareShading(ctx, this);
    }
}

// Returns false as soon as the sizes are too large or a lease fails, and may by then have taken
// some of the outputs. The caller has to release both kinds of output in that case.
bool ParticleGPUTrailRenderNode::TakeOutputTables(Frame& frame, uint32_t capacity)
{
    D3D11::RenderTargetCache* cache = Cache();
    if (!cache)
        return false;
    frame.radialSegments = static_cast<uint32_t>(RadialSegmentsFor(m_numRadialSegments));
    frame.indicesPerSegment = IndicesPerSegment(m_primitiveType, m_numRadialSegments);
    frame.slots = capacity * m_trailLength;
    // Computed in 64 bits because the product can pass 32 bits. With 16,777,216 slots and
    // four-byte indices, a ribbon needs 6 x 4 x 16,777,216 = 402,653,184 bytes and is accepted,
    // while a tube of 8 sides needs 48 x 4 x 16,777,216 = 3,221,225,472 bytes and is refused, as
    // the limit is 2,147,483,648.
    const uint64_t indexBytes = uint64_t(frame.indicesPerSegment) * frame.slots * ShaderStructures::kWordBytes;
    const uint64_t ringSlots = uint64_t(frame.slots) * frame.radialSegments;
    if (indexBytes > kMaxIndexBytes || (IsExtruded() && ringSlots * kFloat4Bytes > kMaxIndexBytes))
    {
        HM_WARNING() << "Trail renderer: " << frame.slots << " trail points with " << frame.indicesPerSegment
                     << " indices a segment are too many to draw.";
        return false;
    }
    if (IsExtruded())
    {
        // One entry for each ring point of each slot. The cast loses nothing, because the size
        // check above has already bounded the product.
        const uint32_t count = static_cast<uint32_t>(ringSlots);
        m_extrudedPositions = cache->LeaseStructuredBuffer(count, kFloat4Bytes, false, false);
        m_extrudedNormals = cache->LeaseStructuredBuffer(count, kFloat4Bytes, false, false);
        m_extrudedColours = cache->LeaseStructuredBuffer(count, ShaderStructures::kWordBytes, false, false);
        m_extrudedUvs = cache->LeaseStructuredBuffer(count, kUvBytes, false, false);
        m_extrudedIndices = cache->LeaseIndexBuffer(static_cast<uint32_t>(indexBytes));
        m_extrudedRadialSegments = frame.radialSegments;
        if (!m_extrudedPositions || !m_extrudedNormals || !m_extrudedColours || !m_extrudedUvs || !m_extrudedIndices)
            return false;
    }
    else
    {
        m_outputVertices = cache->LeaseStructuredBuffer(frame.slots, kOutputVertexBytes, false, false);
        m_indexBuffer = cache->LeaseIndexBuffer(static_cast<uint32_t>(indexBytes));
        if (!m_outputVertices || !m_indexBuffer)
            return false;
    }
    // The index list exists twice: as an index buffer, and as this structured buffer, from which
    // the material programs of the tubes look up their vertices.
    m_indexStructured = cache->LeaseStructuredBuffer(frame.indicesPerSegment * frame.slots,
                                                     ShaderStructures::kWordBytes, false, false);
    frame.segmentCount = cache->LeaseStructuredBuffer(kCountWords, ShaderStructures::kWordBytes, false, false);
    frame.minMax = cache->LeaseStructuredBuffer(kCountWords, ShaderStructures::kWordBytes, false, false);
    frame.sortKeys = cache->LeaseStructuredBuffer(frame.slots, kSortKeyBytes, false, true);
    if (!m_indexStructured || !frame.segmentCount || !frame.minMax || !frame.sortKeys)
        return false;
    // Leased tables may still hold what their last user wrote, so both start from zero before the
    // segment pass runs.
    frame.segmentCount->ClearUAVUint(0);
    frame.minMax->ClearUAVUint(0);
    // No clear of the keys: every pass reads only the keys below the
    // appended count, and each of those is written this frame.
    frame.sortKeys->ResetCounter();
    return true;
}

// Turns the history into output vertices and one sort key per segment, then derives all indirect
// arguments from the number of keys. It needs the tables from TakeOutputTables and has to run
// before AssignIndices, which dispatches with these arguments.
void ParticleGPUTrailRenderNode::GenerateSegments(BaseShader& shader, Frame& frame, uint32_t capacity)
{
    UnbindAll(shader);
    BindSystemBuffers(shader);
    // The copies exist only when a deformer or shading node asked for them; otherwise the history
    // is read directly. RunChildren makes both or neither, so positions and vertex data belong to
    // the same state.
    SetReadable(shader, "TRAILVERTEXPOSITIONBUFFER", m_trailPositionsCopy ? m_trailPositionsCopy : m_trailPositions);
    SetReadable(shader, "TRAILVERTEXBUFFER", m_trailVerticesCopy ? m_trailVerticesCopy : m_trailVertices);
    SetReadable(shader, "TRAILINFOBUFFER", m_trailInfo);
    SetWritable(shader, "RWSORTKEYBUFFER", frame.sortKeys);
    SetWritable(shader, "RWMINMAXDISTANCEBUFFER", frame.minMax);
    if (IsExtruded())
    {
        SetWritable(shader, "RWPOSITIONBUFFER", m_extrudedPositions);
        SetWritable(shader, "RWNORMALBUFFER", m_extrudedNormals);
        SetWritable(shader, "RWCOLOURBUFFER", m_extrudedColours);
        SetWritable(shader, "RWUVBUFFER", m_extrudedUvs);
        DispatchPerParticle(shader, "GenerateTrailExtrudedLines", capacity);
    }
    else
    {
        SetWritable(shader, "RWOUTPUTVERTEXBUFFER", m_outputVertices);
        DispatchPerParticle(shader, "GenerateTrailLines", capacity);
    }
    UnbindAll(shader);
    // The count can be taken only after the pass has appended all its keys. The three calls below
    // read it on the GPU: with 100 ribbon segments the indexed draw covers 600 indices, and the
    // dispatch serves the same 100 segments in groups of kGroupSize.
    frame.sortKeys->CopyCountToBuffer(frame.segmentCount);
    m_drawCallGenerator->GenerateDrawIndexed(m_indexedDrawArguments.Get(), frame.segmentCount, 0,
                                             frame.indicesPerSegment, frame.slots);
    m_drawCallGenerator->GenerateDispatch(m_dispatchArguments.Get(), frame.segmentCount, 0, kGroupSize, frame.slots);
    m_drawCallGenerator->GenerateDraw(m_drawArguments.Get(), frame.segmentCount, frame.indicesPerSegment);
}

// Writes the indices of the appended segments. Unsorted, this is one pass in key order. Sorted, it
// takes three passes: the keys are counted per cell, the cell counts are turned into a second
// table, and the indices are placed with the help of that table.
void ParticleGPUTrailRenderNode::AssignIndices(BaseShader& shader, Frame& frame)
{
    D3D11::IndexBuffer* indices = IsExtruded() ? m_extrudedIndices : m_indexBuffer;
    const char* sorted = IsExtruded()                   ? "AssignSortedExtrudedLines"
                         : frame.indicesPerSegment == 6 ? "AssignSortedLineQuads"
                                                        : "AssignSortedLines";
    const char* unsorted = IsExtruded()                   ? "AssignUnsortedExtrudedLines"
                           : frame.indicesPerSegment == 6 ? "AssignUnsortedLineQuads"
                                                          : "AssignUnsortedLines";
    // Every UnbindAll also drops these views, so each path binds them anew right before the pass
    // that writes the indices.
    auto bindOutputs = [&] {
        SetReadable(shader, "SORTKEYBUFFER", frame.sortKeys);
        SetReadable(shader, "MINMAXDISTANCEBUFFER", frame.minMax);
        SetReadable(shader, "OUTPUTINDEXCOUNTBUFFER", frame.segmentCount);
        SetWritableIndexView(shader, "RWOUTPUTINDEXBUFFER", indices);
        SetWritable(shader, "RWOUTPUTINDEXSTRUCTUREDBUFFER", m_indexStructured);
    };
    D3D11::RenderTargetCache* cache = Cache();
    if (!m_sortParticles || !cache)
    {
        UnbindAll(shader);
        bindOutputs();
        DispatchIndirect(shader, unsorted, *m_dispatchArguments);
        UnbindAll(shader);
        return;
    }
    frame.cellCounts = cache->LeaseStructuredBuffer(kSortCells, ShaderStructures::kWordBytes, false, false);
    frame.cellOffsets = cache->LeaseStructuredBuffer(kSortCells, ShaderStructures::kWordBytes, false, false);
    if (!frame.cellCounts || !frame.cellOffsets)
        return;
    frame.cellCounts->ClearUAVUint(0);
    UnbindAll(shader);
    SetReadable(shader, "SORTKEYBUFFER", frame.sortKeys);
    SetReadable(shader, "MINMAXDISTANCEBUFFER", frame.minMax);
    SetReadable(shader, "OUTPUTINDEXCOUNTBUFFER", frame.segmentCount);
    SetWritable(shader, "RWSORTCELLCOUNTBUFFER", frame.cellCounts);
    DispatchIndirect(shader, "CountSortElements", *m_dispatchArguments);
    UnbindAll(shader);
    // A pass cannot read and write one buffer through both kinds of view, so the result goes into
    // a second table. A single group handles this step, as its work depends on the number of cells
    // and not on the number of segments.
    SetReadable(shader, "SORTCELLCOUNTBUFFER", frame.cellCounts);
    SetWritable(shader, "RWSORTCELLCOUNTBUFFER", frame.cellOffsets);
    if (SelectTechnique(shader, "CountSortBuckets"))
        DispatchOnImmediateContext(shader, 1, 1, 1);
    UnbindAll(shader);
    // The table still holds the counts of the first pass. The placing pass writes to it again and
    // has to begin from zero.
    frame.cellCounts->ClearUAVUint(0);
    bindOutputs();
    SetReadable(shader, "SORTCELLCOUNTBUFFER", frame.cellOffsets);
    SetWritable(shader, "RWSORTCELLCOUNTBUFFER", frame.cellCounts);
    DispatchIndirect(shader, sorted, *m_dispatchArguments);
    UnbindAll(shader);
}

// Completes the tubes after their indices are written: it makes the draw arguments and points the
// elements already queued at the buffers of this update. It does nothing for lines and ribbons.
void ParticleGPUTrailRenderNode::FinishExtruded(BaseShader& shader, Frame& frame)
{
    if (!IsExtruded() || !m_extrudedIndexCount)
        return;
    UnbindAll(shader);
    SetReadable(shader, "OUTPUTINDEXCOUNTBUFFER", frame.segmentCount);
    SetWritable(shader, "RWOUTPUTINDEXCOUNTBUFFER", m_extrudedIndexCount.Get());
    if (SelectTechnique(shader, "GenerateExtrudedIndexCount"))
        DispatchOnImmediateContext(shader, 1, 1, 1);
    UnbindAll(shader);
    // The material programs look each vertex up in the structured indices,
    // so the element draws segments x 6 R vertices without an index buffer.
    if (m_extrudedDrawArguments)
        m_drawCallGenerator->GenerateDraw(m_extrudedDrawArguments.Get(), frame.segmentCount, frame.indicesPerSegment);
    if (m_extrudedGeometry)
    {
        // These are upper bounds taken from all slots; the number really drawn comes from the
        // indirect arguments. With 1000 slots and 8 sides that is 8000 vertices and 16,000
        // triangles, which matches 48 indices per slot.
        m_extrudedGeometry->m_vertexCount = frame.slots * frame.radialSegments;
        m_extrudedGeometry->m_primitiveCount = 2 * frame.slots * frame.radialSegments;
    }
    // The elements queued this frame draw this update's buffers.
    for (EffectRenderElement* element : m_extrudedElements)
    {
        // AddExtrudedElement filled this in while the frame was submitted, with the buffers of the
        // update before. Those went back to the cache at the start of this update, so every
        // pointer has to be replaced before the element is drawn.
        ObjectDeformContext& deform = element->m_state.m_deformContext;
        deform.m_deformedVertices = m_extrudedPositions;
        // No ring points of the previous update are kept, so the current ones serve as both
        // states.
        deform.m_previousDeformedVertices = m_extrudedPositions;
        deform.m_normals = m_extrudedNormals;
        deform.m_colours = m_extrudedColours;
        deform.m_uvs[0] = m_extrudedUvs;
        // PostLightingRender later moves this lease into another member. The move hands on the
        // lease and leaves the buffer itself in place, so the pointer set here stays good.
        deform.m_indices = m_indexStructured;
        element->m_indirectArguments = m_extrudedDrawArguments.Get();
    }
}

// Runs the whole update in a fixed order: advance the clock, add points to the history, let the
// children act, then build vertices, keys and indices. The old outputs are released before
// anything is checked, so an early return leaves nothing stale to draw.
void ParticleGPUTrailRenderNode::PostLightingRender(RenderContext& ctx, RenderManager*)
{
    ComputeProfileLabel label("TrailUpdate");
    ReleaseFrameOutput();
    ReleaseExtrudedOutput();
    BaseShader* shader = GetShader();
    if (!m_particleState || !shader || !m_particleState->IsCreated() || !D3D11::GpuContext())
        return;
    ctx.m_worldMatrix = m_particleState->m_worldMatrix;
    if (!CreateArgumentBuffers())
        return;
    ReleaseCopies();

    const uint32_t capacity = m_particleState->m_capacity;
    m_numTrailVertices = std::max(m_numTrailVertices, kMinTrailLength);
    const uint32_t length = TrailLengthFor(m_numTrailVertices, capacity);
    // The length decides which slots belong to which particle, so points stored under another
    // length cannot be reused. Changing the setting therefore restarts all trails.
    if (length != m_trailLength)
    {
        ReleaseHistory();
        m_trailLength = length;
    }
    float step = 0.0f;
    bool adding = false;
    AdvanceTrailTime(ctx, step, adding);
    const float savedStep = ctx.m_timeStep;
    // The children see the step of the trail clock, which is 0 for repeated motion-blur samples.
    // The original step is put back on both ways out from here, because the context is shared with
    // the rest of the frame.
    ctx.m_timeStep = step;
    if (EnsureHistory(capacity))
    {
        // A new history starts its clock at zero and takes points even when the step is 0, since
        // tables that were only just cleared contain no trail to draw.
        m_trailTime = 0.0f;
        m_previousTrailTime = 0.0f;
        adding = true;
    }
    if (!m_trailPositions)
    {
        ctx.m_timeStep = savedStep;
        return;
    }
    SetCommonParameters(ctx, *shader, capacity);
    SetUint(*shader, "ADDTRAILPOINTS", adding ? 1u : 0u);
    if (adding)
        RunTrailUpdate(ctx, *shader, capacity);
    RunChildren(ctx);
    m_numRadialSegments = RadialSegmentsFor(m_numRadialSegments);

    Frame frame;
    if (TakeOutputTables(frame, capacity))
    {
        // The children may have changed parameters of the shared effect.
        SetCommonParameters(ctx, *shader, capacity);
        GenerateSegments(*shader, frame, capacity);
        AssignIndices(*shader, frame);
        FinishExtruded(*shader, frame);
    }
    else
    {
        ReleaseFrameOutput();
        ReleaseExtrudedOutput();
    }
    // The draws need only the argument buffers, vertices and indices, so the scratch tables can go
    // back to the cache already now.
    for (D3D11::StructuredBufferLease* scratch :
         {&frame.sortKeys, &frame.minMax, &frame.segmentCount, &frame.cellCounts, &frame.cellOffsets})
        scratch->Reset();
    // PostRender releases m_indexStructured through ReleaseFrameOutput. Under its own member the
    // index list of the tubes survives that and is still there for the next frame's submission.
    if (IsExtruded())
        m_extrudedIndicesStructured = std::move(m_indexStructured);
    ctx.m_timeStep = savedStep;
}

// Lines and ribbons are done with their buffers once the frame is drawn. The tube buffers are left
// alone, and so is the history.
void ParticleGPUTrailRenderNode::PostRender(RenderContext&, RenderManager*)
{
    ReleaseFrameOutput();
}

void ParticleGPUTrailRenderNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx,
                                                  Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    if (!m_preRender)
    {
        HM_REPORT(Core::Assert, "m_preRender") << "m_preRender";
        return;
    }
    // The particle state has to be handed over afresh after this point. If that does not happen,
    // PostLightingRender releases the outputs and DrawLines returns early, so no trail is drawn
    // from old particles.
    m_particleState = nullptr;
    // The pointers in this list belong to the elements of the last submission and must not be
    // patched by the next update.
    m_extrudedElements.Clear();
    BaseShader* shader = GetShader();
    if (!shader)
        return;
    if (sceneCtx.m_renderCoreContext)
    {
        auto& ctx = static_cast<RenderContext&>(sceneCtx);
        // The output is in world space.
        ctx.m_worldMatrix.SetIdentity();
        ctx.m_prevWorldMatrix.SetIdentity();
        ctx.UpdateWorldMatrices();
    }
    auto* manager = dynamic_cast<RenderManager*>(rm);
    // Tubes are drawn by the opaque and shadow passes, which all run before
    // the transparent pass the update would otherwise precede: on the
    // pre-render list, after the system's simulation step, the update makes
    // the buffers the same frame draws. A queued job is not queued again.
    if (IsExtruded() && manager && m_postLightingRender && m_postLightingRender->m_usageRefCount == 0)
        manager->AddPreRenderJob(m_postLightingRender.Get());
    ParticleGPURenderNode::SubmitRenderJobs(sceneCtx, rm);
    if (IsExtruded() && manager && sceneCtx.m_renderCoreContext)
        AddExtrudedElement(static_cast<RenderContext&>(sceneCtx), *manager);
}

// Tubes are queued as material elements by AddExtrudedElement, so the usual particle element would
// only add a draw that DrawLines turns down.
bool ParticleGPUTrailRenderNode::AddsParticleRenderElement() const
{
    return !IsExtruded();
}

// Queues the tubes with the buffers of the last update; FinishExtruded exchanges them once this
// frame's update has run. On the first submission there are no buffers yet, so no element is
// queued and the tubes appear from the next submission on.
void ParticleGPUTrailRenderNode::AddExtrudedElement(RenderContext& ctx, RenderManager& manager)
{
    HalvenmarkResource::MaterialParameters& block = ResolveLinkedMaterial(m_material, m_materialBlock, ctx);
    if (!m_extrudedIndexCount)
    {
        auto count = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        // This buffer is created once and kept, and the initial zeros mean that it names no
        // indices until FinishExtruded has written a count.
        const uint32_t zeros[kCountWords] = {};
        if (count->Create(kCountWords, ShaderStructures::kWordBytes, false, true, zeros))
            m_extrudedIndexCount = count;
    }
    if (!m_extrudedDrawArguments)
        m_extrudedDrawArguments = MakeArguments(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced);
    if (!m_extrudedGeometry)
    {
        m_extrudedGeometry = Core::MakeRefAdopted(new BaseGeometry());
        m_extrudedGeometry->m_topology = kTriangleTopology;
    }
    // Nothing to draw before the first update has made the buffers.
    if (!m_extrudedPositions || !m_extrudedIndicesStructured || !m_extrudedDrawArguments)
    {
        ctx.m_surface.Reset();
        return;
    }
    Shader* uberShader =
        block.m_shader ? block.m_shader : DefaultShaderInstance::ChosenOrShared(nullptr, m_defaultShader);
    if (!uberShader)
    {
        ctx.m_surface.Reset();
        return;
    }
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    // The deform context is part of the shared render context. It is cleared before filling and
    // again after the element is added, so that no other object's buffers mix with these and
    // nothing drawn later inherits them.
    deform.Reset();
    deform.m_deformedVertices = m_extrudedPositions;
    deform.m_previousDeformedVertices = m_extrudedPositions;
    deform.m_normals = m_extrudedNormals;
    deform.m_uvs[0] = m_extrudedUvs;
    deform.m_colours = m_extrudedColours;
    // The material programs fetch their vertices through the indices.
    deform.m_indices = m_extrudedIndicesStructured;
    // Normals and coordinates belong to the ring points the indices name,
    // not to the corners of the draw: without these flags the programs would
    // read them by corner number and light the tubes with unrelated normals.
    deform.m_hasVertexNormals = 1;
    deform.m_hasVertexUvs = 1;
    deform.m_gpuDeformed = 1;
    RenderManager* const saved = ctx.m_renderManager;
    ctx.m_renderManager = &manager;
    // The render manager in the context is exchanged only for this call and restored right after
    // it, whether or not an element comes back.
    if (EffectRenderElement* element = manager.AddMaterialRenderElement(ctx, m_extrudedGeometry.Get(), uberShader))
    {
        element->m_node = this;
        element->m_indirectArguments = m_extrudedDrawArguments.Get();
        element->m_transparent = block.m_alphaMode > 1 ? 1 : 0;
        // Either the material or the renderer's own switch is enough to make the tubes cast
        // shadows.
        element->m_castsShadows = block.m_castsShadows != 0 || m_castShadows ? 1 : 0;
        element->m_lit = block.m_lit != 0;
        // Remembered so that FinishExtruded can redirect the element to the new buffers.
        m_extrudedElements.Add(element);
    }
    ctx.m_renderManager = saved;
    deform.Reset();
    ctx.m_surface.Reset();
}

// Draws the lines or ribbons of the last update. Missing outputs are a normal case, for instance
// when the update refused the sizes, and then nothing is drawn. Tubes return here as well.
void ParticleGPUTrailRenderNode::DrawLines(RenderContext& ctx, const RenderManager* manager, bool shadow)
{
    BaseShader* shader = GetShader();
    if (!shader || !m_particleState || !m_particleState->m_positionLife || !m_outputVertices || !m_indexBuffer ||
        !m_indexedDrawArguments || IsExtruded())
        return;
    ComputeProfileLabel label(shadow ? "RenderTrailsShadow" : "RenderTrails");
    ctx.m_worldMatrix = m_particleState->m_worldMatrix;
    ctx.UpdateWorldMatrices();
    if (!m_lineGeometry)
        m_lineGeometry = Core::MakeRefAdopted(new BaseGeometry());
    const bool ribbons = m_primitiveType == kThickLines || m_primitiveType == kThickLinesSimplified;
    m_lineGeometry->m_topology = ribbons ? kTriangleTopology : kLineTopology;
    // Only nominal figures: the indirect arguments decide how many indices are drawn.
    m_lineGeometry->m_vertexCount = m_particleState->m_capacity;
    m_lineGeometry->m_primitiveCount = m_particleState->m_capacity;
    m_lineGeometry->SetIndexBuffer(m_indexBuffer, false);
    const char* technique = m_primitiveType == kThickLines             ? "RenderThickLines"
                            : m_primitiveType == kThickLinesSimplified ? "RenderThickLinesSimplified"
                                                                       : "RenderLines";
    if (!SelectTechnique(*shader, technique))
        return;
    // A shadow draw leaves the blend state as the shadow pass has set it.
    if (manager && !shadow)
        BindBlendMode(*shader, *manager, m_blendMode);
    SetCommonParameters(ctx, *shader, m_particleState->m_capacity);
    SetReadable(*shader, "OUTPUTVERTEXBUFFER", m_outputVertices);
    // Shadows are drawn once with the projection of the context, whatever views the camera has.
    // Otherwise the view count is capped to the size of the view arrays, and a count of zero also
    // means a single draw.
    const int32_t views = shadow ? 0 : std::min(ctx.m_viewSet.m_viewCount, int32_t(CameraViewSet::kMaxViews));
    if (views <= 0)
    {
        shader->SetMatrixParam("PROJECTION2", ctx.m_projection);
        DrawIndexedOnce(ctx, *shader);
    }
    else
    {
        DrawEachView(ctx, *shader, views);
    }
    // The buffer goes back to the cache after the frame, so the shared effect must not keep a view
    // of it.
    SetReadable(*shader, "OUTPUTVERTEXBUFFER", nullptr);
}

void ParticleGPUTrailRenderNode::DrawIndexedOnce(RenderContext& ctx, BaseShader& shader)
{
    // Vertices come from the output list by vertex id: the geometry has no
    // streams, so it serves as its own (empty) instance geometry too.
    (void)m_lineGeometry->DrawIndexedIndirect(ctx, &shader, m_lineGeometry.Get(), m_indexedDrawArguments.Get());
}

// Repeats the same indirect draw for each view, with the view's own matrices and viewport in the
// context. Matrices and viewport are saved first, because whatever is drawn next expects to find
// them unchanged.
void ParticleGPUTrailRenderNode::DrawEachView(RenderContext& ctx, BaseShader& shader, int32_t views)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!context)
        return;
    const Core::Matrix savedView = ctx.m_view;
    const Core::Matrix savedProjection = ctx.m_projection;
    uint32_t viewportCount = 1;
    Platform::Gpu::Viewport savedViewport{};
    context->RSGetViewports(&viewportCount, &savedViewport);
    const CameraViewSet& set = ctx.m_viewSet;
    for (int32_t i = 0; i < views; ++i)
    {
        ctx.m_view = set.m_views[i];
        ctx.m_projection = set.m_projections[i];
        ctx.UpdateViewProjection();
        const ViewRect& rect = set.m_viewports[i];
        // A view with an empty rectangle keeps the viewport that is set at that moment: the saved
        // one for the first view, or the one of an earlier view after that.
        if (rect.m_width > 0.0f && rect.m_height > 0.0f)
        {
            const Platform::Gpu::Viewport viewport{rect.m_x,     rect.m_y,        rect.m_width,
                                                   rect.m_height, rect.m_minDepth, rect.m_maxDepth};
            context->RSSetViewports(1, &viewport);
        }
        shader.SetMatrixParam("PROJECTION2", ctx.m_projection);
        DrawIndexedOnce(ctx, shader);
    }
    ctx.m_view = savedView;
    ctx.m_projection = savedProjection;
    // The combined matrices are derived from the two just restored, so they have to be computed
    // again or they would still belong to the last view.
    ctx.UpdateViewProjection();
    // The call above also reports how many viewports it fetched. If none was bound, there is
    // nothing to put back.
    if (viewportCount == 1)
        context->RSSetViewports(1, &savedViewport);
}

// Only the shadow and main passes draw anything here; any other pass is ignored, even if
// RendersInPass accepted it.
void ParticleGPUTrailRenderNode::Render(RenderContext& ctx, int32_t passId)
{
    if (passId == kShadowPass)
    {
        RenderShadows(ctx);
        return;
    }
    if (passId == kMainPass)
        DrawLines(ctx, ctx.m_renderManager, false);
}

void ParticleGPUTrailRenderNode::RenderShadows(RenderContext& ctx)
{
    // Tested again here, so that a direct call does not draw shadows while the switch is off.
    // Tubes cast theirs through their material element.
    if (m_castShadows)
        DrawLines(ctx, ctx.m_renderManager, true);
}

} // namespace Halvenmark::Fwd
