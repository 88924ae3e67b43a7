#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/ForwardDeclarations.h"
#include "Platform/Gpu/GpuDescs.h"
#include "Scenegraph/Cameras/PanoramaCameraNode.h"

namespace Halvenmark::Fwd {

struct CameraResolveOutputs;
struct CameraViewSet;
struct ObjectGeometryDesc;

// The render-side VR 360 camera: fills the view set with the six cube faces
// (twelve in stereo, the second eye's from atlas square 6 on) so that the
// render layer draws them in one pass, and after lighting resolves the
// atlas into the chosen output projection, which then replaces the layer's
// targets. Both eyes get the same views; the renderer's shaders move the
// second eye's geometry sideways.
class PanoramaCameraNode : public Scenegraph::PanoramaCameraNode
{
public:
    // The values the resolve sends besides textures and offsets.
    struct ResolveParameters
    {
        float m_warpAngle = 0.0f;
        float m_warpAmount = 0.0f;
        float m_zoom = 1.0f;
        Core::Vector2 m_meshUvScale;
    };

    PanoramaCameraNode();
    ~PanoramaCameraNode() override;
    PanoramaCameraNode(const PanoramaCameraNode&) = delete;
    PanoramaCameraNode& operator=(const PanoramaCameraNode&) = delete;

    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    void SetUpViews(Scenegraph::RenderContext& ctx) override;
    void ResolveOutput(Scenegraph::RenderContext& ctx, int32_t flag) override;

    // The cube-face views seen from the eye position.
    void FillViews(CameraViewSet& views, const Core::Vector3& eye);
    ResolveParameters GetResolveParameters() const;
    // The part of a W x H output one eye is drawn into: side by side or
    // stacked (integer halves), the first eye left or on top.
    static Platform::Gpu::Viewport EyeViewport(int32_t layout, int32_t eye, int32_t eyes, uint32_t width,
                                               uint32_t height);
    // The effect technique a projection mode draws with; null for a mode
    // that has none.
    static const char* ProjectionTechnique(int32_t mode);
    // The effect the resolve uses: the "Shader" resource's, else the given
    // build of the camera's own (null until a device exists).
    BaseShader* GetResolveShader(uint32_t build = 0);
    // Shares the effect of a "Shader" resource; null goes back to the
    // camera's own.
    void SetShader(BaseShader* shader);

    ObjectNodeInput m_cameraObjectInput{"Camera Object", 1};
    // Drawn without vertex streams: the mesh techniques read the object's
    // buffers by vertex index.
    Core::Ref<BaseGeometry> m_meshGeometry;
    // The "Shader" resource's effect; null for the camera's own.
    Core::Ref<BaseShader> m_shader;

private:
    struct Frame;

    void SetResolveParameters(BaseShader* shader) const;
    void Resolve(Frame& frame);
    bool BeginMeshPath(Frame& frame, RenderContext& ctx);
    bool TakeTargets(Frame& frame, CameraResolveOutputs& outputs);
    void CopyFaces(Frame& frame, int32_t eye);
    void DrawEye(Frame& frame, CameraResolveOutputs& outputs, int32_t eye, int32_t eyes);
    void UnbindInputs(BaseShader* shader);
    void UpdateVRUserInterface(RenderContext& ctx);

    bool m_reportedUndrawn = false;
};

} // namespace Halvenmark::Fwd
