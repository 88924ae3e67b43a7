#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Core {
class BaseHMD;
}

namespace Halvenmark::Fwd {

// Places a hand controller, tracker or remote of the open headset in the
// scene, in the head-mounted camera's space, and publishes its buttons,
// triggers and thumbstick as envelopes.
class VRTouchControllerNode : public Scenegraph::Node
{
public:
    // The records of the headset's tracked devices.
    static constexpr int32_t kLastControllerId = 10;

    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                         Scenegraph::BaseRenderManager* rm) override;
    void UpdateWorldTransform(Scenegraph::TransformState& ctx, Scenegraph::BaseNode* parent) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;

    // The open headset of the render device, or null.
    static Core::BaseHMD* Headset();
    // The tracked device's pose in the scene: the head offset taken off the
    // flagged axes, then carried by the head-mounted camera's own transform.
    static Core::Matrix PlaceInCameraSpace(const Core::Matrix& pose, const Core::BaseHMD& headset,
                                           const int32_t (&offsetAxes)[3], const Core::Matrix& cameraTransform);
    // Copies the axis flags and own transform of the context's camera when it
    // is a head-mounted one; clears the flags otherwise.
    static void ReadCamera(const Scenegraph::RenderContext& ctx, int32_t (&offsetAxes)[3],
                           Core::Matrix& cameraTransform);

    int32_t m_controllerId = 0;
    Scenegraph::Envelope m_buttonA{"Button A", 0.0f};
    Scenegraph::Envelope m_buttonB{"Button B", 0.0f};
    Scenegraph::Envelope m_indexTrigger{"Index Trigger", 0.0f};
    Scenegraph::Envelope m_handTrigger{"Hand Trigger", 0.0f};
    Scenegraph::Envelope m_thumbStickX{"Thumb Stick X", 0.0f};
    Scenegraph::Envelope m_thumbStickY{"Thumb Stick Y", 0.0f};
    Scenegraph::Envelope m_thumbPressed{"Thumb Pressed", 0.0f};
    Scenegraph::Envelope m_controllerActive{"Controller Active", 0.0f};
    int32_t m_offsetAxes[3] = {0, 0, 0};
    Core::Matrix m_cameraTransform;
    BoundingBoxRenderer m_boxRenderer;
};

} // namespace Halvenmark::Fwd
