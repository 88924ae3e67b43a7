#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Cameras/FishEyeCameraNode.h"

namespace Halvenmark::Fwd {

struct CameraViewSet;

// The render-side fisheye camera: the six cube faces of the mono panorama
// camera in one multi-view pass, resolved after lighting into one fisheye
// image of the camera's angle, which then replaces the layer's colour (and,
// when the layer has one, its depth).
class FishEyeCameraNode : public Scenegraph::FishEyeCameraNode
{
public:
    FishEyeCameraNode();
    ~FishEyeCameraNode() override;
    FishEyeCameraNode(const FishEyeCameraNode&) = delete;
    FishEyeCameraNode& operator=(const FishEyeCameraNode&) = delete;

    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    void SetUpViews(Scenegraph::RenderContext& ctx) override;
    void ResolveOutput(Scenegraph::RenderContext& ctx, int32_t flag) override;

    // The six cube-face views seen from the eye position.
    void FillViews(CameraViewSet& views, const Core::Vector3& eye);
    // The full angle of view the resolve sends, in radians.
    float GetFishEyeAngleRadians() const;
    // The "Shader" resource's effect, else the given build of the camera's
    // own (null until a device exists).
    BaseShader* GetResolveShader(uint32_t build = 0);
    // Shares the effect of a "Shader" resource; null goes back to the
    // camera's own.
    void SetShader(BaseShader* shader);

    // The "Shader" resource's effect; null for the camera's own.
    Core::Ref<BaseShader> m_shader;

private:
    bool m_reportedUndrawn = false;
};

} // namespace Halvenmark::Fwd
