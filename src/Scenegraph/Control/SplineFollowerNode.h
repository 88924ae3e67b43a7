#pragma once

#include <cstdint>
#include <memory>

#include "Core/Math/Vector.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Scenegraph {

class SplineNode;
class TransformChannel;

// Puts itself, and so its children, on a spline at "Spline Time", and can
// turn along the spline with a look-ahead: by heading, pitch and bank
// angles, or by handing a full matrix to its transform.
class SplineFollowerNode : public Node
{
public:
    enum RotationAxis : int32_t
    {
        HeadingAxis = 1,
        PitchAxis = 2,
        BankAxis = 4,
    };

    SplineFollowerNode();
    ~SplineFollowerNode() override;

    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The frame on the spline at the time: position, direction (the tangent,
    // or toward the point "Rotation Look Ahead Time" further on) and an up
    // vector square to it.
    void EvaluateFrame(Core::Vector3& position, Core::Vector3& direction, Core::Vector3& up, float time,
                       const SplineNode& spline) const;
    // Pitch, heading and bank of a direction and up vector.
    Core::Vector3 AnglesOf(const Core::Vector3& direction, const Core::Vector3& up) const;
    // The connected spline when it is in range at the scene time, else null.
    SplineNode* FindSpline(const TransformState& ctx) const;

    NodeInput m_splineInput{"Spline Node", 1};
    Envelope m_splineTime{"Spline Time", 0.0f};
    Envelope m_lookAheadTime{"Rotation Look Ahead Time", 0.0f};
    bool m_rotationFollowsDirection = false;
    int32_t m_rotationAxes = HeadingAxis | PitchAxis;
    int32_t m_fixHeadingFlips = 0;
    int32_t m_useMatrixRotations = 0;

    // The record through which the follower hands its matrix to the node's
    // transform; the node's channel list owns it once appended.
    TransformChannel* GetMatrixSource() const { return m_matrixSource; }

private:
    void ApplyMatrixRotation(const Core::Vector3& position, const Core::Vector3& direction, const Core::Vector3& up);
    void ApplyAngles(const Core::Vector3& direction, const Core::Vector3& up);
    void SetRotationDefaults(float heading, float pitch, float bank);

    std::unique_ptr<TransformChannel> m_ownedMatrixSource;
    TransformChannel* m_matrixSource = nullptr;
};

} // namespace Halvenmark::Scenegraph
