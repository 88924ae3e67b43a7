#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Fwd/Cameras/CameraEyeResolve.h"
#include "Fwd/Cameras/StereoCameraNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Core {
class BaseHMD;
class BaseRenderDevice;
} // namespace Halvenmark::Core

namespace Halvenmark::Fwd {

struct CameraViewSet;

// The head-mounted display camera: each frame it takes both eye poses and
// projections from the open headset, places them with the node's own
// transform, renders the two eyes side by side in one multi-view pass at a
// scale the GPU frame rate may shrink and grow, and stretches eyes rendered
// below full size back to full size after lighting. Without a headset it
// renders two identical eyes from its own view.
class HMDCameraNode : public Scenegraph::CameraNode
{
public:
    static constexpr uint32_t m_nodeTypeId = kStereoCameraPrime;
    // The eye size used while no headset is open.
    static constexpr uint32_t kDefaultEyeWidth = 1332;
    static constexpr uint32_t kDefaultEyeHeight = 1586;
    // The aspect the views are set up with.
    static constexpr float kViewAspect = 1.33f;
    // Scene time during which the head-position average is collapsed.
    static constexpr float kRecentreSettleTime = 0.2f;

    HMDCameraNode();
    ~HMDCameraNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::CameraNode::GetNodeTypeId() * m_nodeTypeId; }
    void UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                         Scenegraph::BaseRenderManager* rm) override;
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void UpdateWorldTransform(Scenegraph::TransformState& ctx, Scenegraph::BaseNode* parent) override;
    void BuildProjection(float aspect) override;
    void ResolveOutput(Scenegraph::RenderContext& ctx, int32_t flag) override;
    void SetUpViews(Scenegraph::RenderContext& ctx) override;
    bool IsHeadMounted() override { return true; }

    // The render scale of this frame: "Resolution Scaling" in 0.1..1, or
    // with dynamic resolution the dynamic scale stepped by the frame time
    // (when the frame advanced) and held between the dynamic bounds.
    float StepRenderScale(bool frameAdvanced, double averageGpuFrameRate);
    // The two eye views: full size eyeWidth x 100 / percentage by the same
    // for height (a percentage of 0 counts as 100), drawn at the scale.
    void FillViews(CameraViewSet& views, Core::BaseHMD* headset, uint32_t eyeWidth, uint32_t eyeHeight,
                   uint32_t percentage, float scale);

    Core::Matrix m_eyeViews[2];
    Core::Matrix m_eyeWorlds[2];
    Core::Matrix m_eyeProjections[2];
    Core::Matrix m_previousEyeProjections[2];
    Core::Matrix m_nodeWorld;
    int32_t m_recentreX = 0;
    int32_t m_recentreY = 0;
    int32_t m_recentreZ = 0;
    int32_t m_useDynamicResolution = 0;
    float m_dynamicScale = 1.0f;
    Scenegraph::Envelope m_resolutionScaling{"Resolution Scaling", 1.0f};
    Scenegraph::Envelope m_dynamicMinScale{"Dynamic Min Scale", 0.0f};
    Scenegraph::Envelope m_dynamicMaxScale{"Dynamic Max Scale", 0.0f};
    // The "Shader" resource's effect; the shared default when null.
    BaseShader* m_shader = nullptr;

private:
    // The headset of the process's render device, or null.
    static Core::BaseHMD* Headset();
    // The eye's pose with the chosen axes of the head-position average
    // removed, placed by the node's own world matrix.
    Core::Matrix PlacedEyePose(Core::BaseHMD& headset, int32_t eye) const;

    CameraEyeResolve::SharedDrawObjects m_drawObjects;
    bool m_reportedNothingDrawn = false;
    bool m_reportedZeroPercentage = false;
};

} // namespace Halvenmark::Fwd
