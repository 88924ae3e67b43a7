#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Cameras/CameraEyeResolve.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Cameras/NCAMCameraNode.h"

namespace Halvenmark::Fwd {

class NCAMCameraNode;

// The tracking camera's composite of the live camera image: runs after the
// G-buffer pass (else the forward pass) of frames seen through the camera.
class NCAMPreRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 50000;

    explicit NCAMPreRenderJob(NCAMCameraNode* camera) : m_camera(camera) {}

    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    // Cleared by the camera as it goes.
    NCAMCameraNode* m_camera;
};

// The render side of the tracking camera: it reads the tracking inputs of
// the device layer, draws the live colour image (and its depth) into the
// frame, and passes the rendered image through the tracking system's
// lens-distortion map after lighting.
class NCAMCameraNode : public Scenegraph::NCAMCameraNode
{
public:
    NCAMCameraNode();
    ~NCAMCameraNode() override;

    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResolveOutput(Scenegraph::RenderContext& ctx, int32_t flag) override;
    bool ReadTrackingInstance(TrackingSample& out) override;

    // The live-image composite the job runs.
    void CompositeLiveImage(RenderContext& ctx, RenderManager* renderManager);
    // The composite's technique: with depth only when the live depth image
    // exists and its use is switched on.
    static const char* CompositeTechnique(bool hasDepthImage, bool useDepth);
    // The effect in use: the "Shader" resource's, else the shared default.
    BaseShader* CurrentShader();

    int32_t m_useDepthData = 1;
    int32_t m_useDistortData = 1;
    int32_t m_useColourData = 1;
    BaseShader* m_shader = nullptr;
    Core::Ref<NCAMPreRenderJob> m_preRenderJob;

private:
    // Whether the first tracking instance reports data and the device's
    // tracking handler exists.
    static bool LiveDataPresent();

    CameraEyeResolve::SharedDrawObjects m_drawObjects;
    bool m_reportedNothingDrawn = false;
};

} // namespace Halvenmark::Fwd
