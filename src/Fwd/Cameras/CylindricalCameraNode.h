#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Cameras/CylindricalCameraNode.h"

namespace Halvenmark::Fwd {

struct CameraViewSet;

// The render-side cylindrical camera: four views a quarter turn apart in one
// multi-view pass, tiling a strip four views wide, converted after lighting
// into a full-turn image of the device viewport's size that replaces the
// layer's colour.
class CylindricalCameraNode : public Scenegraph::CylindricalCameraNode
{
public:
    CylindricalCameraNode();
    ~CylindricalCameraNode() override;
    CylindricalCameraNode(const CylindricalCameraNode&) = delete;
    CylindricalCameraNode& operator=(const CylindricalCameraNode&) = delete;

    void SetUpViews(Scenegraph::RenderContext& ctx) override;
    void ResolveOutput(Scenegraph::RenderContext& ctx, int32_t flag) override;

    // The four views seen from the eye position: headings 0, a quarter, a
    // half and three quarters of a turn, left to right in the strip.
    void FillViews(CameraViewSet& views, const Core::Vector3& eye);
    // The view edge, brought into 1 .. a quarter of the device's largest
    // texture side (the strip is four views wide) with a report when it lies
    // outside; 4096 fits a device of feature level 11.
    void SetCubeFaceResolution(int32_t value);
    static int32_t GetMaxCubeFaceResolution();
    // The "Shader" resource's effect, else the camera's own (null until a
    // device exists).
    BaseShader* GetResolveShader();
    // Shares the effect of a "Shader" resource; null goes back to the
    // camera's own.
    void SetShader(BaseShader* shader);

    // The "Shader" resource's effect; null for the camera's own.
    Core::Ref<BaseShader> m_shader;

private:
    bool m_reportedUndrawn = false;
};

} // namespace Halvenmark::Fwd
