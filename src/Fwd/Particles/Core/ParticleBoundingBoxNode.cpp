/*
 * Turns particle extents measured on the GPU into a box transform, a few updates late.
 * SubmitRenderJobs picks one linked system and runs one update, which measures into this update's
 * ring slot and then passes an older slot through ReadBack, ApplyBounds and FormBoxTransform.
 * m_frameCounter drives the schedule: it picks the slot, holds back the first read and delays the
 * smoothing, so it advances once, at the end of an update. The half extents and centre are both
 * the last result and the history the next smoothing blends from. UpdateWorldTransform places the
 * box under the parent, and RenderGizmo draws it there.
 */
#include "Fwd/Particles/Core/ParticleBoundingBoxNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Core/WorldMatrixScope.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleBoundingBoxShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// `amount` is the share of the old value that stays: 0 takes `next` at once, 1 never moves. With
// 0.75, going from 2 to 4 gives 1.5 + 1 = 2.5.
float Smoothed(float previous, float next, float amount)
{
    return previous * amount + next * (1.0f - amount);
}

} // namespace

ParticleBoundingBoxNode::ParticleBoundingBoxNode()
{
    // Registered before the early return, so a node built without render services still has its
    // input set up; it only lacks buffers and shader.
    m_particleNodeInput.AddAllowedNodeType(ParticleGPUNode::m_nodeTypeId);
    RenderServices* services = RenderServices::Current();
    if (!services)
        return;
    for (uint32_t i = 0; i < kRingSize; ++i)
    {
        auto bounds = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        // A slot is filled only when its buffer could be created; the update and ReadBack test for
        // null.
        if (bounds->Create(kBoundsElements, sizeof(int32_t), false, true, nullptr))
            m_boundsBuffers[i] = bounds;
        // Same count and element size as the GPU buffer, because CopyResource needs two resources
        // of equal size.
        auto readback = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        if (readback->CreateStaging(kBoundsElements, sizeof(int32_t)))
            m_readbackBuffers[i] = readback;
    }
    m_defaultShader = services->SharedEffect("ParticleBoundingBoxNode/boundingBoxShader", kShaderName,
                                              EmbeddedEffectText::kParticleBoundingBoxShaderSource);
}

ParticleBoundingBoxNode::~ParticleBoundingBoxNode()
{
    m_defaultShader.Reset();
    for (uint32_t i = 0; i < kRingSize; ++i)
    {
        m_boundsBuffers[i] = nullptr;
        m_readbackBuffers[i] = nullptr;
    }
}

int32_t ParticleBoundingBoxNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_particleNodeInput);
    // The base writes behind the node's own entry and is told only the room that is left.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t ParticleBoundingBoxNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_smoothingAmount);
    return count;
}

void ParticleBoundingBoxNode::UpdateWorldTransform(Scenegraph::TransformState& ctx, Scenegraph::BaseNode* parent)
{
    Scenegraph::Node::UpdateWorldTransform(ctx, parent);
    // Replaces whatever the base call left in m_worldMatrix. Vectors are rows here, so the box on
    // the left applies first and the parent second; row 3 of the product is the box centre carried
    // through the parent.
    Core::MatrixMultiply(m_worldMatrix, m_boxTransform, m_parentTransform);
    for (int c = 0; c < 3; ++c)
        m_worldPositionOutputs[c].m_value = m_worldMatrix.m[3][c];
}

void ParticleBoundingBoxNode::RenderGizmo(Scenegraph::RenderContext& sceneCtx)
{
    BaseShader* shader = m_defaultShader.Get();
    BaseGeometry* box = m_boundingBoxRenderer.GetGeometry(BoundingBoxRenderer::kBoxLines);
    if (!shader || !box || !SelectTechnique(*shader, kGizmoTechnique))
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    // Stays in scope until the function ends, so it covers the draw below.
    const WorldMatrixScope world(ctx, m_worldMatrix);
    if (D3D11::ShaderParam* colour = shader->GetParamBySemantic("BOXCOLOUR"))
        colour->Set(Core::Vector4(1.0f, 1.0f, 0.8f, 0.8f));
    box->Draw(ctx, shader);
}

void ParticleBoundingBoxNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager*)
{
    // Without an update, because the node is inactive or nothing can be measured, m_frameCounter
    // stands still: the box stays as it was and the ring resumes at the same slot.
    if (!HasActiveFlag())
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    if (ParticleBufferSet* buffers = FindMeasuredBuffers(ctx))
        UpdateParticleBoundBox(ctx, *buffers);
}

ParticleBufferSet* ParticleBoundingBoxNode::FindMeasuredBuffers(const RenderContext& ctx) const
{
    for (int32_t i = 0; i < m_particleNodeInput.GetNumNodes(); ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_particleNodeInput.GetNode(i));
        if (!node || !node->IsAKindOf(ParticleGPUNode::m_nodeTypeId) || !node->HasActiveFlag() ||
            !node->IsInTimeWindow(ctx.m_time))
            continue;
        auto* system = dynamic_cast<ParticleGPUNode*>(node);
        // The first match wins; further systems are not merged into the box. The pointer leads
        // into the system's own pre-render job, so it is borrowed and not for keeping.
        if (system && system->m_preRenderJob && system->m_preRenderJob->m_buffers.m_positionLife)
            return &system->m_preRenderJob->m_buffers;
    }
    return nullptr;
}

void ParticleBoundingBoxNode::UpdateParticleBoundBox(RenderContext& ctx, ParticleBufferSet& buffers)
{
    BaseShader* shader = m_defaultShader.Get();
    if (!buffers.m_positionLife || !shader)
        return;
    // Update 5, the first to read back, writes slot 1 and reads slot 2, which update 2 filled.
    const uint32_t b = static_cast<uint32_t>(m_frameCounter) % kRingSize;
    {
        ComputeProfileLabel label("UpdateParticleBoundBox");
        D3D11::StructuredBuffer* bounds = m_boundsBuffers[b].Get();
        if (bounds)
        {
            // Has to come before the dispatch: the shader only raises values, so the maxima this
            // slot held four updates ago would otherwise survive and keep the box from shrinking.
            bounds->ClearUAVUint(kClearWord);
            SetReadable(*shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
            SetWritable(*shader, "RWBOUNDINGBOXBUFFER", bounds);
            SetUint(*shader, "NUMPARTICLES", buffers.m_capacity);
            // Covers all slots, not just the live particles: 2500 slots make 3 groups. With 0
            // groups nothing is dispatched, and the cleared words are copied and later rejected by
            // ApplyBounds.
            m_lastGroupCount = GroupCount(buffers.m_capacity);
            if (m_lastGroupCount > 0 && SelectTechnique(*shader, kBoundsTechnique))
            {
                shader->Dispatch(ctx, m_lastGroupCount, 1, 1);
                ++m_dispatchCount;
            }
            // The effect is shared, so the ring buffer is taken off it once the pass is done.
            SetWritable(*shader, "RWBOUNDINGBOXBUFFER", nullptr);
            Platform::Gpu::DeviceContext* device = D3D11::GpuContext();
            // Only queues the copy on the GPU; the CPU picks the result up in a later update.
            if (device && m_readbackBuffers[b])
                device->CopyResource(m_readbackBuffers[b]->m_buffer.Get(), bounds->m_buffer.Get());
        }
        // The pair written three updates ago: the ring of four keeps the
        // CPU off the work of this frame and the two before it.
        if (m_frameCounter > kReadbackAfter)
            ReadBack(static_cast<uint32_t>(m_frameCounter + 1) % kRingSize);
    }
    ++m_frameCounter;
}

void ParticleBoundingBoxNode::ReadBack(uint32_t index)
{
    D3D11::StructuredBuffer* readback = m_readbackBuffers[index].Get();
    // A buffer that cannot be mapped leaves the box as it was.
    const void* data = readback ? readback->LockRead(true) : nullptr;
    if (!data)
        return;
    int32_t values[6] = {};
    // Copied out first because the mapped pointer is no longer valid after Unlock.
    std::memcpy(values, data, sizeof(values));
    readback->Unlock();
    // Counts every successful mapping, even when ApplyBounds then rejects the values.
    ++m_readbackCount;
    // Only a measured box moves the transform: until the first one the node
    // stays the unit cube rather than a box of no size.
    if (ApplyBounds(values))
        FormBoxTransform();
}

void ParticleBoundingBoxNode::FormBoxTransform()
{
    // With half extents (2.5, 1, 1) and centre (0.5, 0, 0), the cube corner (1, 1, 1) lands on (3,
    // 1, 1).
    m_boxTransform.SetScaling(m_halfExtents.x, m_halfExtents.y, m_halfExtents.z);
    m_boxTransform.m[3][0] = m_centre.x;
    m_boxTransform.m[3][1] = m_centre.y;
    m_boxTransform.m[3][2] = m_centre.z;
}

bool ParticleBoundingBoxNode::ApplyBounds(const int32_t (&values)[6])
{
    const auto unit = [](int32_t value) { return static_cast<float>(value) * kUnitsPerValue; };
    // Minima arrive negated, so that raising alone finds both ends. Particles from x = -2 to 3
    // give values[0] = 2000 and values[3] = 3000, hence half extent 2.5 and centre 0.5. An
    // untouched buffer gives minX = 10000 and maxX = -10000, which fails the test below.
    const float minX = -unit(values[0]);
    const float maxX = unit(values[3]);
    // An x range that no live particle widened: nothing was measured.
    if (!(maxX > minX))
        return false;
    const float y0 = -unit(values[1]), y1 = unit(values[4]);
    const float z0 = -unit(values[2]), z1 = unit(values[5]);
    // Only x decides whether a box was measured; y and z are put in order instead, so their
    // extents cannot turn negative.
    const float lowY = std::min(y0, y1), highY = std::max(y0, y1);
    const float lowZ = std::min(z0, z1), highZ = std::max(z0, z1);
    // The floor keeps a flat system from scaling the box to zero along an axis.
    Core::Vector3 half(std::max((maxX - minX) * 0.5f, kMinHalfExtent), std::max((highY - lowY) * 0.5f, kMinHalfExtent),
                       std::max((highZ - lowZ) * 0.5f, kMinHalfExtent));
    Core::Vector3 centre((maxX + minX) * 0.5f, (highY + lowY) * 0.5f, (highZ + lowZ) * 0.5f);
    if (m_smoothingEnabled && m_frameCounter > kSmoothingAfter)
    {
        const float s = std::clamp(m_smoothingAmount.m_currentValue, 0.0f, 1.0f);
        half = Core::Vector3(Smoothed(m_halfExtents.x, half.x, s), Smoothed(m_halfExtents.y, half.y, s),
                             Smoothed(m_halfExtents.z, half.z, s));
        float* next[3] = {&centre.x, &centre.y, &centre.z};
        const float previous[3] = {m_centre.x, m_centre.y, m_centre.z};
        for (int c = 0; c < 3; ++c)
        {
            // Judged for each component alone: a centre going from 2 to 8 in x jumps by 6 and is
            // taken as it is, while y and z may still blend. The half extents have no such limit.
            if (std::fabs(previous[c] - *next[c]) < kSmoothingJump)
                *next[c] = Smoothed(previous[c], *next[c], s);
        }
    }
    m_halfExtents = half;
    m_centre = centre;
    return true;
}

} // namespace Halvenmark::Fwd
