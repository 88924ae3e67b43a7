#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/GeometryII/SplinePointRecord.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// The node trail: records the world path of a source node as a list of
// curve records on the GPU, one point a frame while time runs forward and
// the source has moved far enough, with up vectors, tangents and time
// stamps, the open end following the source in between. The extruded
// spline sweeps tubes along it; the trail itself can draw its points as a
// white line strip.
class NodeTrailNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 2083;
    static constexpr uint32_t kCapacity = 65536;
    static constexpr uint32_t kRecordSize = sizeof(SplinePointRecord);
    // The list is pruned when it reaches this many points, by this many.
    static constexpr int32_t kPruneThreshold = 64512;
    static constexpr int32_t kPruneCount = 1024;
    // A source closer than this to the last appended point adds none.
    static constexpr float kMinimumStep = 0.005f;
    static constexpr float kResetThreshold = 0.5f;
    static constexpr int32_t kLockedToTimecode = 0;
    static constexpr int32_t kRunningLoopable = 1;

    NodeTrailNode();
    ~NodeTrailNode() override;
    NodeTrailNode(const NodeTrailNode&) = delete;
    NodeTrailNode& operator=(const NodeTrailNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The per-frame recording step.
    void UpdateTrail(RenderContext& ctx);
    // Empties the trail: clock, points, stamps, bounds and up vector back to
    // their initial values; the point buffer goes back to the cache.
    void ResetTrail();
    // The last point whose time stamp is at or before `time` (0 before the
    // first, the last index after the last).
    int32_t FindPointBeforeTime(float time) const;

    D3D11::StructuredBuffer* GetPointBuffer() const { return m_pointBuffer.Get(); }
    int32_t GetPointCount() const { return m_pointCount; }
    double GetClock() const { return m_clock; }
    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    BaseGeometry* GetLineGeometry() const { return m_lineGeometry.Get(); }
    const float* GetPointTimes() const { return m_pointTimes.get(); }
    float* GetPointTimes() { return m_pointTimes.get(); }

    Scenegraph::NodeInput m_trailSource{"Trail Source Node", 1};
    Scenegraph::Envelope m_splineRadiusScale{"Spline Radius Scale", 1.0f};
    Scenegraph::Envelope m_resetTime{"Reset Time", 0.0f};

    float m_previousResetValue = 0.0f;
    // The effect of the point-list passes (a user's, or the default).
    BaseShader* m_shader = nullptr;
    int32_t m_pointCount = 0;
    Core::Vector3 m_lastPoint;
    Core::Vector3 m_previousPoint;
    Core::Vector3 m_up{0.0f, 1.0f, 0.0f};
    double m_clock = 0.0;
    Core::Vector3 m_boundsMin;
    Core::Vector3 m_boundsMax;
    int32_t m_updateTimeMode = kRunningLoopable;
    int32_t m_showSpline = 0;

private:
    void TakeDefaultShader();
    bool EnsurePointStorage();
    Core::Vector3 SourcePosition() const;
    bool SourceAllowsAppend() const;
    void AppendPoint(RenderContext& ctx, const Core::Vector3& p);
    Core::Vector3 NextUpVector(const Core::Vector3& p) const;
    void PrunePoints(RenderContext& ctx);
    void UpdateOpenEnd(RenderContext& ctx, const Core::Vector3& p);
    void GrowBounds(const Core::Vector3& p);
    void SubmitLineStrip(RenderContext& ctx, RenderManager& manager);

    D3D11::SharedRef<BaseShader> m_defaultShader;
    Core::Ref<BaseGeometry> m_lineGeometry;
    D3D11::StructuredBufferLease m_pointBuffer;
    std::unique_ptr<float[]> m_pointTimes;
    BoundingBoxRenderer m_boundingBoxRenderer;
};

} // namespace Halvenmark::Fwd
