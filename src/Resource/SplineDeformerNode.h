#pragma once

#include <cstdint>

#include "Core/System/Array.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::HalvenmarkResource {

// One frame along a deformer's spline as a scene file gives it: its index,
// a second word, a position and a 3 x 3 basis (the identity when made).
struct SplineDeformerFrame
{
    int32_t m_index = 0;
    int32_t m_word = 0;
    float m_position[3] = {};
    float m_basis[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
};

// The settings of a deformer that bends an object along a spline: the
// "Spline" input, the shift and position-offset envelopes, the frames and
// the length mode a scene reader fills, and the control points it lists.
// The render side runs the deformation with them.
class SplineDeformerNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1429;
    static constexpr uint32_t kSplineNodePrime = 1553;

    // One control point of the deformer's spline as an importer gives it:
    // the scene item it follows, its position and its rotation.
    struct SplinePoint
    {
        int32_t m_itemId = 0;
        Scenegraph::BaseNode* m_item = nullptr;
        float m_position[3] = {};
        float m_rotation[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    };

    SplineDeformerNode();
    ~SplineDeformerNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Frames and length mode are copied; the five envelopes share their keys
    // with the target's.
    void CopyTo(Scenegraph::BaseNode* target) override;

    void AddFrame(const SplineDeformerFrame& frame) { m_frames.Add(frame); }
    int32_t GetNumFrames() const { return m_frames.GetCount(); }
    const SplineDeformerFrame* GetFrame(int32_t index) const
    {
        return index >= 0 && index < m_frames.GetCount() ? &m_frames[index] : nullptr;
    }

    void AddPoint(const SplinePoint& point) { m_points.Add(point); }
    int32_t GetPointCount() const { return m_points.GetCount(); }
    const SplinePoint* GetPoint(int32_t index) const
    {
        return index >= 0 && index < GetPointCount() ? &m_points[index] : nullptr;
    }

    Scenegraph::NodeInput m_splineInput{"Spline", Core::kManyLinkInput};
    Scenegraph::Envelope m_shiftOffset{"Shift Offset", 0.0f};
    Scenegraph::Envelope m_shiftScale{"Shift Scale", 1.0f};
    Core::Array<SplineDeformerFrame> m_frames;
    // How length maps onto the spline (0, 1 or 2); the render side hands it
    // to the shader as the spline's time mode.
    int32_t m_lengthMode = 0;
    Scenegraph::Envelope m_deltaX{"Delta X", 0.0f};
    Scenegraph::Envelope m_deltaY{"Delta Y", 0.0f};
    Scenegraph::Envelope m_deltaZ{"Delta Z", 0.0f};
    bool m_showGizmo = false;
    // The points the deformer follows when no spline is connected.
    Core::Array<SplinePoint> m_points;
    int32_t m_cachedIndex = -1;

private:
    Scenegraph::Envelope* OwnEnvelope(int32_t role);
};

} // namespace Halvenmark::HalvenmarkResource
