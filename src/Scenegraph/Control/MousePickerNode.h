#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Scenegraph {

// Moves the node to the point under the mouse on a chosen plane while the
// left button is held, can turn it along the drag, and outputs a smoothed
// drag speed and the button states through its envelopes.
class MousePickerNode : public Node
{
public:
    enum PlaneMode : int32_t
    {
        LocalXPlane = 0,
        LocalYPlane = 1,
        LocalZPlane = 2,
        CameraViewPlane = 3,
    };
    // Farthest a plane is looked for along the mouse ray.
    static constexpr float kRayLength = 1000.0f;
    // Largest drag step the speed counts.
    static constexpr float kMaxSpeedStep = 0.1f;

    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    // The decay of the speed and a pending pick without a parent transform.
    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // One picking step; parentWorld is null when the pick is made without
    // the parent's transform.
    void Pick(const Core::Matrix* parentWorld, RenderContext& ctx);
    void SetButtons(bool left, bool right);
    // Queues a pick at the mouse position (-1..1, y up).
    void RequestPick(float x, float y);
    // The speed after one drag step of the given length: 0.3 x the step
    // (clamped to 0 .. 0.1) + 0.7 x the speed.
    void FollowPointer(float movement);

    Envelope m_planeOffset{"Plane Offset", 0.0f};
    Envelope m_speedOutput{"Speed Output", 0.0f};
    Envelope m_directionSmoothing{"Direction Smoothing", 0.0f};
    Envelope m_leftButton{"Left Button", 0.0f};
    Envelope m_rightButton{"Right Button", 0.0f};

    int32_t m_planeMode = LocalXPlane;
    bool m_rotateToDirection = false;
    bool m_pickPending = false;
    float m_mouseX = 0.0f;
    float m_mouseY = 0.0f;
    Core::Vector3 m_pickedPosition;
    Core::Vector3 m_lastMotion;
    Core::Vector3 m_smoothedDirection;
    float m_lastMotionLength = 0.0f;
    // The speed: a smoothed per-pick distance that decays by the time step.
    // Envelopes linked to the node without naming one of its envelopes read
    // it directly.
    float m_outputValue = 0.0f;

private:
    // Where the mouse ray meets the plane, in the space of the node's
    // position; false when it does not (parallel, behind, too far, or no
    // usable projection or view).
    bool FindPickPoint(const Core::Matrix* parentWorld, const RenderContext& ctx, Core::Vector3& out) const;
    // Steps 7 to 10: the motion, the smoothed direction, the speed and the
    // rotation it gives. False when the step ends with the speed output.
    bool FollowMotion(const Core::Vector3& previous);
    void SetRotationDefaults(float heading, float pitch, float bank);
};

} // namespace Halvenmark::Scenegraph
