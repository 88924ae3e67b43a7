/*
 * Samples one point of a geometry, particle, blob or face-landmark source per step and turns it
 * into the translation that places this node's children. Update and SubmitRenderJobs both lead to
 * SampleStep, which picks the source kind. Buffer sources then pass through a compute dispatch, a
 * copy to a staging buffer and ReadBack, while face landmarks are read on the CPU. Both routes end
 * in Finish, which shifts the sample history and sets "Vertex Active", and UpdateWorldTransform
 * later uses the newest sample. A step that returns before Finish leaves the previous sample and
 * active flag standing.
 */
#include "Fwd/Geometry/ParentToVertexNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Video/VideoBlobTrackerNode.h"
#include "Fwd/Video/VideoFaceTrackerNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParentToVertexShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

// One float4 per point. ReadBack copies this many bytes into a float[4], so the two sizes must
// stay equal.
constexpr uint32_t kPointSize = 16;

Core::Ref<D3D11::StructuredBuffer> MakePointBuffer(bool staging)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    const float zero[4] = {0, 0, 0, 0};
    const bool made = staging ? buffer->CreateStaging(1, kPointSize) : buffer->Create(1, kPointSize, false, true, zero);
    // A failed creation drops the buffer and gives null. The ring slot then stays empty, so Sample
    // skips this step and tries again on the next one.
    return made ? buffer : nullptr;
}

} // namespace

ParentToVertexNode::ParentToVertexNode()
{
    // Particle systems, blob trackers and face trackers besides geometry.
    for (uint32_t prime : {401u, 1619u, 2141u})
        m_source.AddAllowedNodeType(prime);
    // Without render services the effect stays null and Sample returns early. Face landmarks still
    // work, as they need no shader.
    if (RenderServices* services = RenderServices::Current())
        m_effect = services->SharedEffect("ParentToVertexNode/parentToVertexShader", "ParentToVertexShader",
                                          EmbeddedEffectText::kParentToVertexShaderSource, nullptr);
}

ParentToVertexNode::~ParentToVertexNode()
{
    m_effect.Reset();
}

int32_t ParentToVertexNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_source);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t ParentToVertexNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_vertexIndex);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_vertexActive);
    return count;
}

void ParentToVertexNode::ResetState()
{
    Scenegraph::Node::ResetState();
    for (Core::Vector3& sample : m_samples)
        sample = Core::Vector3();
    m_vertexActive.SetValue(0.0f);
    m_vertexActive.m_currentValue = 0.0f;
    // Back to the largest life so that the first particle read after a reset passes the "life
    // fell" test. The ring index and its buffers are not touched here.
    m_lastLife = kLargestLife;
}

int32_t ParentToVertexNode::ClampVertexIndex(float value, uint32_t count)
{
    if (count == 0)
        return -1;
    // The half keeps the cast on the right integer: 2.7 gives 2.5 and then 2, while -0.3 gives
    // -0.5 and so 0. The upper bound is the largest float below 2^31, which keeps the result
    // inside int32_t.
    const float floored = std::floor(value) + 0.5f;
    const int64_t index = floored > 0.0f ? int64_t(std::min(floored, 2147483520.0f)) : 0;
    return int32_t(std::min<int64_t>(index, int64_t(count) - 1));
}

bool ParentToVertexNode::IsValidSample(SourceKind kind, float w, float& lastLife)
{
    switch (kind)
    {
    case SourceKind::kGeometry:
    case SourceKind::kFace:
        return true;
    case SourceKind::kBlobs:
        return w >= 0.0f;
    case SourceKind::kParticles:
    {
        // A life that rises means the slot holds a new particle, so that one step is invalid and
        // children don't count the jump as motion. Lives 0.9, 0.8, 1.0, 0.95 give valid, valid,
        // invalid, valid. An unchanged life is invalid too.
        const bool valid = w > 0.0f && w < lastLife;
        // Stored even when the test fails, otherwise a respawned particle would be compared with
        // the old particle's last life.
        lastLife = w;
        return valid;
    }
    }
    return false;
}

void ParentToVertexNode::Update(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    Scenegraph::Node::Update(sceneCtx, rm);
    if (!m_enabled || !Scenegraph::IsInWindowAt(*this, sceneCtx.m_sceneTime))
        ResetState();
    if (!m_enabled)
        return;
    SampleStep(static_cast<RenderContext&>(sceneCtx));
}

void ParentToVertexNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    if (!m_enabled)
    {
        ResetState();
        return;
    }
    SampleStep(static_cast<RenderContext&>(sceneCtx));
    Scenegraph::Node::SubmitRenderJobs(sceneCtx, rm);
}

void ParentToVertexNode::SampleStep(RenderContext& ctx)
{
    Core::BaseNode* source = m_source.GetNode(0);
    if (!source || !source->m_enabled)
        return;
    if (auto* system = AsKind<ParticleGPUNode>(source))
    {
        // Particles live in the system's own space: no world matrix.
        if (D3D11::StructuredBuffer* particles = system->GetPositionLifeBuffer())
            Sample(ctx, particles, system->GetParticleCount(), Core::Matrix(), SourceKind::kParticles);
        return;
    }
    if (auto* blobs = AsKind<VideoBlobTrackerNode>(source))
    {
        if (D3D11::StructuredBuffer* locations = blobs->GetFeatureLocationBuffer())
            Sample(ctx, locations, blobs->GetFeatureLocationCount(), Core::Matrix(), SourceKind::kBlobs);
        return;
    }
    if (auto* face = AsKind<VideoFaceTrackerNode>(source))
    {
        SampleFace(face->m_currentFace.m_landmarks, VideoFaceTrackerNode::kLandmarkCount, face->HasFace());
        return;
    }
    ObjectGeometryDesc desc;
    if (!m_source.ResolveGeometry(desc, ctx, true, 0))
        return;
    D3D11::StructuredBuffer* points = desc.m_buffers[ObjectGeometryDesc::kPositionSlot];
    if (!points)
        return;
    // A vertex count of 0 means the whole buffer. A count larger than the buffer is cut to it, so
    // 500 vertices over 300 elements gives 300.
    const uint32_t count =
        desc.m_vertexCount > 0 ? std::min(desc.m_vertexCount, points->m_elementCount) : points->m_elementCount;
    Sample(ctx, points, count, desc.m_worldMatrix, SourceKind::kGeometry);
}

void ParentToVertexNode::Sample(RenderContext& ctx, D3D11::StructuredBuffer* points, uint32_t count,
                                const Core::Matrix& world, SourceKind kind)
{
    // A null buffer counts as empty here and gives -1, which ends the step below.
    const int32_t index = ClampVertexIndex(m_vertexIndex.GetCurrentValue(), std::min(count, points ? points->m_elementCount : 0u));
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    // An empty source has no vertex to follow: the last sample stays.
    if (index < 0 || !m_effect || !context)
        return;
    // These references are taken before ReadBack advances m_ringIndex, so the dispatch and the
    // copy use the same slot.
    Core::Ref<D3D11::StructuredBuffer>& staging = m_staging[m_ringIndex];
    Core::Ref<D3D11::StructuredBuffer>& gpu = m_gpu[m_ringIndex];
    if (!staging)
        staging = MakePointBuffer(true);
    if (!gpu)
        gpu = MakePointBuffer(false);
    if (!staging || !gpu)
        return;
    BaseShader& effect = *m_effect;
    effect.SetStructuredBufferParam("RWVERTEXBUFFER", gpu.Get());
    effect.SetStructuredBufferParam("VERTEXBUFFER", points);
    effect.SetMatrixParam("OBJECTWORLD", world);
    effect.SetUIntParam("VERTEXINDEX", uint32_t(index));
    if (D3D11::ShaderTechnique* technique = effect.GetTechniqueByName("CopyVertex"); technique && effect.SetTechnique(technique))
        effect.Dispatch(ctx, 1, 1, 1);
    // The effect is shared, so this node's buffers must not stay set on it for the next user.
    effect.SetStructuredBufferParam("RWVERTEXBUFFER", nullptr);
    effect.SetStructuredBufferParam("VERTEXBUFFER", nullptr);
    // A shader can't write to a staging resource, hence the second buffer and this copy.
    context->CopyResource(staging->m_buffer.Get(), gpu->m_buffer.Get());

    float value[4] = {0, 0, 0, 0};
    const bool read = ReadBack(value);
    Finish(read, value, kind);
}

void ParentToVertexNode::SampleFace(const Core::Vector2* landmarks, uint32_t count, bool faceFound)
{
    const int32_t index = ClampVertexIndex(m_vertexIndex.GetCurrentValue(), count);
    // No face this frame: the last sample and "Vertex Active" stay.
    if (!faceFound || index < 0)
        return;
    // The landmark is already on the CPU, so the ring isn't used and the sample has no delay.
    const float value[4] = {landmarks[index].x, landmarks[index].y, 0.0f, 1.0f};
    Finish(true, value, SourceKind::kFace);
}

bool ParentToVertexNode::ReadBack(float out[4])
{
    // The copy made three steps ago, or this step's with low latency.
    const int32_t slot = m_lowLatency ? m_ringIndex : (m_ringIndex + 1) % kRingSize;
    // Advances before the null check. If a failed read kept the index, the next slot would never
    // be filled and delayed reads could never start.
    m_ringIndex = (m_ringIndex + 1) % kRingSize;
    D3D11::StructuredBuffer* staging = m_staging[slot].Get();
    const void* data = staging ? staging->LockRead(true) : nullptr;
    if (!data)
        return false;
    std::memcpy(out, data, kPointSize);
    staging->Unlock();
    return true;
}

void ParentToVertexNode::Finish(bool read, const float value[4], SourceKind kind)
{
    // A failed read skips the validity test, so m_lastLife keeps its value.
    const bool valid = read && IsValidSample(kind, value[3], m_lastLife);
    // Oldest first, or the newer samples would be overwritten before they are moved.
    m_samples[2] = m_samples[1];
    m_samples[1] = m_samples[0];
    // An invalid point that was read still becomes the sample, while a failed read puts the sample
    // at the origin.
    m_samples[0] = read ? Core::Vector3(value[0], value[1], value[2]) : Core::Vector3();
    const float active = valid ? 1.0f : 0.0f;
    m_vertexActive.SetValue(active);
    m_vertexActive.m_currentValue = active;
    ++m_stepCount;
}

void ParentToVertexNode::UpdateWorldTransform(Scenegraph::TransformState& ctx, Scenegraph::BaseNode* parent)
{
    (void)ctx;
    CalculateLocalTransform(parent);
    Core::Matrix toSample;
    toSample.SetTranslation(m_samples[0].x, m_samples[0].y, m_samples[0].z);
    m_parentTransform = parent ? parent->m_worldMatrix : Core::Matrix();
    // The local transform applies first, then the sample, then the parent. With pure translations,
    // local (1,0,0), sample (5,2,0) and parent (0,10,0) give (6,12,0), so a parent that isn't at
    // identity shifts children away from the sampled point.
    m_worldMatrix = m_localTransform * toSample * m_parentTransform;
}

} // namespace Halvenmark::Fwd
