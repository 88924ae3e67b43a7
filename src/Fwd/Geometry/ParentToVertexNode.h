#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// Follows one vertex of a geometry source and places its children there.
// Each step copies the chosen vertex, in world space, into one slot of a
// ring of four small GPU buffers and a CPU-readable copy, and reads the copy
// made three steps earlier, so the CPU never waits on the GPU; with "Low
// Latency (Slower)" it reads the copy just made. "Vertex Active" tells
// whether the last step read a valid point.
class ParentToVertexNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1709;
    static constexpr int32_t kRingSize = 4;
    // The life a particle starts from: any life read is below it.
    static constexpr float kLargestLife = 3.4028235e38f;

    // What the sampled point came from, for the validity of what was read.
    enum class SourceKind
    {
        kGeometry,
        kParticles,
        kBlobs,
        // A face tracker's landmark, valid whenever a face was found.
        kFace,
    };

    ParentToVertexNode();
    ~ParentToVertexNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void UpdateWorldTransform(Scenegraph::TransformState& ctx, Scenegraph::BaseNode* parent) override;

    // One step from the "Source" input: a particle system's particles, a
    // blob tracker's blobs, a face tracker's landmarks (no GPU work), else
    // the resolved geometry.
    void SampleStep(RenderContext& ctx);
    // One step from a face tracker's landmarks: the chosen one (at most the
    // last of 68) at z 0 when a face was found, else nothing.
    void SampleFace(const Core::Vector2* landmarks, uint32_t count, bool faceFound);
    // One step from a buffer of float4 points, moved by the world matrix.
    void Sample(RenderContext& ctx, D3D11::StructuredBuffer* points, uint32_t count, const Core::Matrix& world,
                SourceKind kind);

    // The vertex "Vertex Index" follows: its floor, not below 0 and not
    // past the last of count points; -1 for an empty source.
    static int32_t ClampVertexIndex(float value, uint32_t count);
    // Whether a point read is valid: always for geometry and faces, w >= 0
    // for blobs,
    // and for particles a life above 0 that fell since the last one read
    // (which the call updates).
    static bool IsValidSample(SourceKind kind, float w, float& lastLife);

    const Core::Vector3& GetSample() const { return m_samples[0]; }

    ObjectNodeInput m_source{"Source", 1};
    Scenegraph::Envelope m_vertexIndex{"Vertex Index", 0.0f};
    Scenegraph::Envelope m_vertexActive{"Vertex Active", 0.0f};
    int32_t m_lowLatency = 0;
    int32_t m_stepCount = 0;

private:
    // The read-back of this step: true when a copy was read.
    bool ReadBack(float out[4]);
    void Finish(bool read, const float value[4], SourceKind kind);

    SharedRef<BaseShader> m_effect;
    Core::Ref<D3D11::StructuredBuffer> m_staging[kRingSize];
    Core::Ref<D3D11::StructuredBuffer> m_gpu[kRingSize];
    int32_t m_ringIndex = 0;
    // Current, previous and the one before.
    Core::Vector3 m_samples[3];
    float m_lastLife = kLargestLife;
};

} // namespace Halvenmark::Fwd
