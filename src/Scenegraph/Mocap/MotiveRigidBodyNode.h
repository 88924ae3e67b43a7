#pragma once

#include <cstdint>
#include <string>

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Core {
class NatNetManager;
}

namespace Halvenmark::Scenegraph {

// Places itself, and so its children, where the motion-capture server says
// a tracked object is: a rigid body (position and orientation), a named
// marker of a marker set, or a labelled marker (position only). It reads
// what the process's NatNet manager published this frame; without an
// initialised manager, or without a match, it sits at its parent's origin
// with its own scale.
class MotiveRigidBodyNode : public Node
{
public:
    enum SourceKind : int32_t
    {
        kRigidBody = 0,
        kMarkerSetMarker = 1,
        kLabelledMarker = 2,
    };

    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    // Local = scaling by the scale envelopes x the tracked rotation x the
    // tracked translation; the position and rotation envelopes play no
    // part.
    void UpdateWorldTransform(TransformState& ctx, BaseNode* parent) override;

    // The tracked pose from the manager's lists (start values without one),
    // with the flips applied.
    void Track(const Core::NatNetManager* manager);

    // Of the last evaluation.
    Core::Vector3 m_position;
    Core::Quaternion m_orientation;

    int32_t m_sourceKind = kRigidBody;
    // The rigid body's name (kind 0) or the marker set's (kind 1).
    std::string m_sourceName;
    // Within the marker set (kind 1).
    std::string m_markerName;
    // Kind 2.
    int32_t m_markerId = 0;
    int32_t m_modelId = 0;
    // Negates the position's z.
    bool m_flipZ = false;
    // Negates the orientation's x and y (rigid bodies).
    bool m_flipZRotation = false;

private:
    void EvaluateTracking(TransformState& ctx, BaseNode* parent);
};

} // namespace Halvenmark::Scenegraph
