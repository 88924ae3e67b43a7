/*
 * Turns connected point sources into a CPU point list and a GPU buffer of transform records.
 * UpdatePoints runs each step: it clears the last result, then takes the GPU path when the first
 * source offers a vertex buffer, else reads the connected nodes one by one. The GPU path runs a
 * compute shader, copies its output to a staging buffer and appends what it reads back; the node
 * path fills the list first and uploads it. Both publish a raw pointer to a buffer that this node
 * owns.
 */
#include "Fwd/Geometry/PointArrayNode.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Video/VideoBlobTrackerNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParentToVertexShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

// The transform arrays' own instance of the copy effect.
// Nodes the array takes points from: objects, particle systems, blob
// trackers and any node with a transform.
constexpr uint32_t kPointSourcePrimes[] = {211, 401, 1619, 3};
// The dynamic buffer grows in steps of this many records.
constexpr uint32_t kDynamicGrowth = 16;

// Packs rotation into words 0 to 2 and scale into words 3 to 5, copied as raw float bits.
// UpdateFromNodes unpacks with the same offsets, so both must change together.
void StorePoint(Scenegraph::ArrayPoint& point, const float position[3], const float rotation[3], const float scale[3])
{
    point.m_position = Core::Vector3(position[0], position[1], position[2]);
    std::memcpy(&point.m_words[0], rotation, sizeof(float) * 3);
    std::memcpy(&point.m_words[3], scale, sizeof(float) * 3);
}

} // namespace

PointArrayNode::PointArrayNode()
{
    for (uint32_t prime : kPointSourcePrimes)
        m_pointSources.AddAllowedNodeType(prime);
    // Without current render services m_effect stays null, and UpdatePoints then returns before it
    // produces any point.
    if (RenderServices* services = RenderServices::Current())
        m_effect = services->SharedEffect("PointArrayNode/pointArrayShader", "ParentToVertexShader",
                                          EmbeddedEffectText::kParentToVertexShaderSource, nullptr);
}

PointArrayNode::~PointArrayNode()
{
    // Releases the shared effect ahead of the buffers, which go when the members are destroyed
    // after this body.
    m_effect.Reset();
}

int32_t PointArrayNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return Scenegraph::PointArrayNode::GetEnvelopes(out, capacity);
}

void PointArrayNode::AppendRecords(const TransformRecord* records, uint32_t count, bool liveOnly)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        // A record with m_active 0 is kept for ordinary vertices but dropped with liveOnly. The
        // negated comparison also drops a NaN life, which a plain "<= 0" test would let through.
        if (records[i].m_active < 0.0f || (liveOnly && !(records[i].m_active > 0.0f)))
            continue;
        Scenegraph::ArrayPoint point;
        StorePoint(point, records[i].m_position, records[i].m_rotation, records[i].m_scale);
        m_points.Add(point);
    }
}

// Looks at input 0 alone. A null result, also given for a disabled first source, sends
// UpdatePoints to the per-node path.
D3D11::StructuredBuffer* PointArrayNode::SourceVertices(uint32_t& count, bool& particles) const
{
    count = 0;
    particles = false;
    Core::BaseNode* source = m_pointSources.GetNode(0);
    if (!source || !source->m_enabled)
        return nullptr;
    D3D11::StructuredBuffer* vertices = nullptr;
    if (auto* system = AsKind<ParticleGPUNode>(source))
    {
        vertices = system->GetPositionLifeBuffer();
        // The smaller of the two counts keeps readers inside the buffer if the system reports more
        // particles than it holds.
        count = vertices ? std::min(system->GetParticleCount(), vertices->m_elementCount) : 0;
        particles = vertices != nullptr;
    }
    else if (auto* object = AsKind<ObjectNode>(source))
    {
        ObjectLayer* layer = object->GetRenderLayer();
        // Deformed vertices win, so the points follow the deformed shape; the layer's positions
        // serve when there are none.
        vertices = object->m_deformContext.m_deformedVertices ? object->m_deformContext.m_deformedVertices
                   : layer                                    ? layer->m_positionBuffer.Get()
                                                              : nullptr;
        count = vertices ? vertices->m_elementCount : 0;
    }
    else if (auto* blobs = AsKind<VideoBlobTrackerNode>(source); blobs && blobs->GetFeatureLocationBuffer())
    {
        vertices = blobs->GetFeatureLocationBuffer();
        count = std::min(blobs->GetFeatureLocationCount(), vertices->m_elementCount);
    }
    return vertices;
}

void PointArrayNode::UpdatePoints(Scenegraph::RenderContext& sceneCtx)
{
    // Cleared before the early return, so a disabled node leaves neither old points nor a pointer
    // to an old buffer.
    m_points.Clear();
    m_published = nullptr;
    if (!m_enabled || !m_effect)
        return;
    // Creates buffers for the current slot only; the other slot gets its pair once
    // UpdateFromVertices has flipped m_current. A failed creation resets the slot to null, so the
    // next step tries again.
    for (int i = 0; i < 2; ++i)
    {
        if (!m_staging[i] && i == m_current)
        {
            m_staging[i] = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
            if (!m_staging[i]->CreateStaging(kMaxTransforms, kRecordSize))
                m_staging[i] = nullptr;
        }
        if (!m_gpu[i] && i == m_current)
        {
            // Starts all 64 records of 48 bytes, 3072 in total, at zero, so the buffer has defined
            // contents before the shader first writes to it.
            const std::vector<uint8_t> zero(size_t(kMaxTransforms) * kRecordSize, 0);
            m_gpu[i] = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
            if (!m_gpu[i]->Create(kMaxTransforms, kRecordSize, false, true, zero.data()))
                m_gpu[i] = nullptr;
        }
    }
    uint32_t count = 0;
    bool particles = false;
    // The cast requires the caller to pass a forward renderer context.
    if (D3D11::StructuredBuffer* vertices = SourceVertices(count, particles);
        vertices && m_staging[m_current] && m_gpu[m_current])
        UpdateFromVertices(static_cast<RenderContext&>(sceneCtx), vertices, count, particles);
    else
        UpdateFromNodes();
    ++m_stepCount;
}

void PointArrayNode::UpdateFromVertices(RenderContext& ctx, D3D11::StructuredBuffer* vertices, uint32_t count,
                                        bool particles)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!context)
        return;
    BaseShader& effect = *m_effect;
    D3D11::StructuredBuffer* gpu = m_gpu[m_current].Get();
    effect.SetStructuredBufferParam("RWTRANSFORMBUFFER", gpu);
    effect.SetStructuredBufferParam("VERTEXBUFFER", vertices);
    effect.SetUIntParam("VERTEXINDEX", 0);
    if (D3D11::ShaderTechnique* technique = effect.GetTechniqueByName("CopyVerticesToTransforms");
        technique && effect.SetTechnique(technique))
        effect.Dispatch(ctx, 1, 1, 1);
    // The effect is shared, so its parameters are cleared to keep this node's buffers from staying
    // set for the next user.
    effect.SetStructuredBufferParam("RWTRANSFORMBUFFER", nullptr);
    effect.SetStructuredBufferParam("VERTEXBUFFER", nullptr);
    context->CopyResource(m_staging[m_current]->m_buffer.Get(), gpu->m_buffer.Get());

    // This step's copy with low latency, else the one the last step made.
    D3D11::StructuredBuffer* readBack = m_staging[m_lowLatency ? m_current : 1 - m_current].Get();
    // In the default mode the very first step finds the other slot null and appends nothing,
    // although the GPU buffer is still published. The second step, with m_current at 1, reads what
    // the first copied into slot 0.
    if (const void* data = readBack ? readBack->LockRead(true) : nullptr)
    {
        // Caps the read at the buffer's size: 500 vertices give 64 records, 10 give 10.
        AppendRecords(static_cast<const TransformRecord*>(data), std::min(kMaxTransforms, count), particles);
        readBack->Unlock();
    }
    m_published = gpu;
    // Flipped last, because the next step finds this step's copy at 1 - m_current.
    m_current = 1 - m_current;
}

// Builds one point per scene graph node and uploads them all; kMaxTransforms is not applied on
// this path.
void PointArrayNode::UpdateFromNodes()
{
    for (int32_t i = 0; i < m_pointSources.GetNumNodes(); ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_pointSources.GetNode(i));
        if (!node)
            continue;
        // Row 3 of the world matrix holds the translation. Rotation and scale below come from the
        // node's evaluated values, not from this matrix, and default to none and 1 for nodes
        // without a transform.
        const float position[3] = {node->m_worldMatrix.m[3][0], node->m_worldMatrix.m[3][1],
                                   node->m_worldMatrix.m[3][2]};
        float rotation[3] = {0.0f, 0.0f, 0.0f};
        float scale[3] = {1.0f, 1.0f, 1.0f};
        if (auto* transformed = Scenegraph::Node::AsTransformable(node))
        {
            const Core::Vector3& r = transformed->m_evaluatedRotation;
            const Core::Vector3& s = transformed->m_evaluatedScale;
            rotation[0] = r.x, rotation[1] = r.y, rotation[2] = r.z;
            scale[0] = s.x, scale[1] = s.y, scale[2] = s.z;
        }
        Scenegraph::ArrayPoint point;
        StorePoint(point, position, rotation, scale);
        m_points.Add(point);
    }
    const uint32_t count = uint32_t(m_points.GetCount());
    if (count == 0)
        return;
    // The buffer is replaced only when too small, so a falling node count reuses the larger one.
    if (m_dynamic && m_dynamic->m_elementCount < count)
        m_dynamic = nullptr;
    if (!m_dynamic)
    {
        m_dynamic = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        // A bitwise or, never below count: 5 nodes give 21 records, 20 stay 20 and 33 give 49.
        if (!m_dynamic->Create(count | kDynamicGrowth, kRecordSize, true, false, nullptr))
        {
            m_dynamic = nullptr;
            return;
        }
    }
    auto* records = static_cast<TransformRecord*>(m_dynamic->Lock());
    if (!records)
        return;
    // Covers the whole buffer, not just count. With 5 nodes and 21 records, the last 16 get
    // m_active 0 and unit scale, so readers can tell them from real points.
    for (uint32_t i = 0; i < m_dynamic->m_elementCount; ++i)
    {
        TransformRecord& r = records[i];
        std::memset(&r, 0, sizeof(r));
        r.m_scale[0] = r.m_scale[1] = r.m_scale[2] = 1.0f;
        if (i < count)
        {
            const Scenegraph::ArrayPoint& p = m_points[int32_t(i)];
            r.m_position[0] = p.m_position.x;
            r.m_position[1] = p.m_position.y;
            r.m_position[2] = p.m_position.z;
            std::memcpy(r.m_rotation, &p.m_words[0], sizeof(float) * 3);
            std::memcpy(r.m_scale, &p.m_words[3], sizeof(float) * 3);
            r.m_active = 1.0f;
        }
    }
    m_dynamic->Unlock();
    // Reached only after a successful upload; on a failed creation or lock the points exist on the
    // CPU but nothing is published.
    m_published = m_dynamic.Get();
}

} // namespace Halvenmark::Fwd
