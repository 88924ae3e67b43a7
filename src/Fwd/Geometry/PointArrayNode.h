#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Objects/PointArrayNode.h"

namespace Halvenmark::Fwd {

// The render side of the Transform Array: up to 64 transforms taken from
// the vertices of the first point source (an object's deformed or rest
// positions), or one transform per connected node. Vertices are copied
// into transform records on the GPU and read back one step later through
// two alternating CPU-readable copies, so the CPU never waits on the GPU,
// unless low latency asks for this step's copy. The records of this step
// are published as a GPU buffer other nodes read.
class PointArrayNode : public Scenegraph::PointArrayNode
{
public:
    static constexpr uint32_t kMaxTransforms = 64;
    static constexpr uint32_t kRecordSize = 48;

    // One transform record as the GPU writes it and other nodes read it.
    struct TransformRecord
    {
        float m_position[3];
        float m_rotation[3];
        float m_scale[3];
        float m_active;
        float m_pads[2];
    };
    static_assert(sizeof(TransformRecord) == kRecordSize);

    PointArrayNode();
    ~PointArrayNode() override;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void UpdatePoints(Scenegraph::RenderContext& ctx) override;

    // Appends the records of a read-back whose m_active is not below 0;
    // with `liveOnly` (a particle system's records, m_active its life) only
    // those above 0, since a dead particle is no point.
    void AppendRecords(const TransformRecord* records, uint32_t count, bool liveOnly = false);
    D3D11::StructuredBuffer* GetPublishedBuffer() const { return m_published; }

    int32_t m_lowLatency = 0;
    int32_t m_stepCount = 0;

private:
    // The first source's points and how many of them count: a particle
    // system's positions and lives (`particles` set), an object's deformed
    // (else its layer's) vertices, a blob tracker's blobs; null for any
    // other source.
    D3D11::StructuredBuffer* SourceVertices(uint32_t& count, bool& particles) const;
    void UpdateFromVertices(RenderContext& ctx, D3D11::StructuredBuffer* vertices, uint32_t count,
                            bool particles);
    void UpdateFromNodes();

    SharedRef<BaseShader> m_effect;
    Core::Ref<D3D11::StructuredBuffer> m_staging[2];
    Core::Ref<D3D11::StructuredBuffer> m_gpu[2];
    Core::Ref<D3D11::StructuredBuffer> m_dynamic;
    D3D11::StructuredBuffer* m_published = nullptr;
    int32_t m_current = 0;
};

} // namespace Halvenmark::Fwd
