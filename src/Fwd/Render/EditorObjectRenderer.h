#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"

namespace Halvenmark::D3D11 {
class DepthStencil;
}
namespace Halvenmark::HalvenmarkResource {
class Object;
}

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class RenderContext;
class Shader;

// The editor's overlay drawer on the GPU: line shapes, solid shapes and the
// grid plane with the editor object effect, the icon models of the icon
// library with its uber-shader. Every geometry, both shaders and the icon
// library are shared by all renderers: the first takes them, the last lets
// them go. A renderer made before there is a device takes them at its first
// draw. Contexts that are not the render core's draw nothing. Render thread
// only.
class EditorObjectRenderer : public Scenegraph::EditorObjectRenderer
{
public:
    // The most segments one draw of the dynamic line list holds; longer
    // lists are drawn in several draws.
    static constexpr uint32_t kMaxLineSegments = 2048;

    EditorObjectRenderer();
    ~EditorObjectRenderer() override;
    EditorObjectRenderer(const EditorObjectRenderer&) = delete;
    EditorObjectRenderer& operator=(const EditorObjectRenderer&) = delete;

    using Scenegraph::EditorObjectRenderer::DrawIcon;

    bool HitTestIcon(Scenegraph::RenderContext& ctx, const Core::Vector2& point, const Core::Matrix& transform,
                     int32_t layer, int32_t unused = 0) override;
    void DrawIcon(Scenegraph::RenderContext& ctx, const Core::Matrix& transform, int32_t layer, bool highlight,
                  bool boundDepth) override;
    void DrawCone(Scenegraph::RenderContext& ctx, const Core::Matrix& transform, const Core::Vector4& colour) override;
    void DrawBox(Scenegraph::RenderContext& ctx, const Core::Matrix& transform, const Core::Vector4& colour) override;
    void DrawBoxLines(Scenegraph::RenderContext& ctx, const Core::Matrix& transform,
                      const Core::Vector4& colour) override;
    void DrawLines(Scenegraph::RenderContext& ctx, const Core::Matrix& transform, const Core::Vector3* points,
                   const Core::Vector4* colours, uint32_t count) override;
    void DrawCircleLines(Scenegraph::RenderContext& ctx, const Core::Matrix& transform,
                         const Core::Vector4& colour) override;
    void DrawArrow(Scenegraph::RenderContext& ctx, const Core::Matrix& transform, const Core::Vector4& colour) override;
    void DrawGridLines(Scenegraph::RenderContext& ctx, const Core::Matrix& transform,
                       const Core::Vector4& colour) override;
    void DrawQuad(Scenegraph::RenderContext& ctx, const Core::Matrix& transform, const Core::Vector4& colour) override;
    void DrawGridPlane(Scenegraph::RenderContext& ctx, const Core::Matrix& transform,
                       const Core::Vector4& colour) override;
    void DrawSphereLines(Scenegraph::RenderContext& ctx, const Core::Matrix& transform,
                         const Core::Vector4& colour) override;
    void DrawCylinderLines(Scenegraph::RenderContext& ctx, const Core::Matrix& transform,
                           const Core::Vector4& colour) override;
    void DrawFrustum(Scenegraph::RenderContext& ctx, const Core::Matrix& transform,
                     const Core::Vector4& colour) override;

    // The root's editing seam, on the manipulators: a gizmo's
    // m_worldMatrix is the transform it is drawn under, m_parentMatrix the
    // orientation of its axes, m_value its position and m_angles its
    // rotation (turns). Free drags take the drag mode as their axis; 2D
    // handle scaling adds, 2D uniform scaling multiplies.
    int32_t PickMoveHandle(Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc& gizmo,
                           const Core::Vector2& screen, int32_t, uint32_t lockMask) override;
    int32_t PickTurnHandle(Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc& gizmo,
                           const Core::Vector2& screen, int32_t rotationMode, uint32_t lockMask) override;
    int32_t PickScaleHandle(Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc& gizmo,
                            const Core::Vector2& screen, int32_t, uint32_t lockMask) override;
    int32_t PickUniformScaleHandle(Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc& gizmo,
                                   const Core::Vector2& screen, int32_t, uint32_t) override;
    int32_t PickMoveHandle2D(Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc& gizmo,
                             const Core::Vector2& screen, int32_t, uint32_t lockMask) override;
    int32_t PickTurnHandle2D(Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc& gizmo,
                             const Core::Vector2& screen, int32_t, uint32_t lockMask) override;
    int32_t PickScaleHandle2D(Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc& gizmo,
                              const Core::Vector2& screen, int32_t, uint32_t lockMask) override;
    bool DragMoveHandle(Core::Vector3& out, Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc& gizmo,
                        const Core::Vector3& start, const Core::Vector2& s0, const Core::Vector2& s1,
                        int32_t handle) override;
    bool DragMoveAxis(Core::Vector3& out, Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc& gizmo,
                      const Core::Vector3& start, const Core::Vector2& s0, const Core::Vector2& s1,
                      int32_t axis) override;
    bool DragTurnHandle(Core::Vector3& out, Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc& gizmo,
                        const Core::Vector3& start, const Core::Vector2& s0, const Core::Vector2& s1, int32_t handle,
                        const Core::Matrix& frame, int32_t rotationMode) override;
    bool DragTurnAxis(Core::Vector3& out, Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc& gizmo,
                      const Core::Vector3& start, const Core::Vector2& s0, const Core::Vector2& s1, int32_t axis,
                      const Core::Matrix& frame, int32_t rotationMode) override;
    bool DragScaleHandle(Core::Vector3& out, Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc& gizmo,
                         const Core::Vector3& start, const Core::Vector2& s0, const Core::Vector2& s1,
                         int32_t handle) override;
    bool DragScaleAxis(Core::Vector3& out, Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc& gizmo,
                       const Core::Vector3& start, const Core::Vector2& s0, const Core::Vector2& s1,
                       int32_t axis) override;
    bool DragUniformScale(Core::Vector3& out, Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc& gizmo,
                          const Core::Vector3& start, const Core::Vector2& s0, const Core::Vector2& s1,
                          int32_t handle) override;
    bool DragMoveHandle2D(Core::Vector3& out, Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc& gizmo,
                          const Core::Vector3& start, const Core::Vector2& s0, const Core::Vector2& s1,
                          int32_t handle) override;
    bool DragTurnHandle2D(Core::Vector3& out, Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc& gizmo,
                          const Core::Vector3& start, const Core::Vector2& s0, const Core::Vector2& s1,
                          int32_t handle, const Core::Matrix& frame, int32_t rotationMode) override;
    bool DragScaleHandle2D(Core::Vector3& out, Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc& gizmo,
                           const Core::Vector3& start, const Core::Vector2& s0, const Core::Vector2& s1,
                           int32_t handle) override;
    bool DragUniformScale2D(Core::Vector3& out, Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc& gizmo,
                            const Core::Vector3& start, const Core::Vector2& s0, const Core::Vector2& s1,
                            int32_t handle) override;
    using Scenegraph::EditorObjectRenderer::DragScaleHandle;
    using Scenegraph::EditorObjectRenderer::DragUniformScale;

    // The icon library later renderers take when the shared one is made
    // anew, instead of loading the file the program carries (a reference is
    // held until it is replaced); null goes back to the file.
    static void SetIconLibrarySource(HalvenmarkResource::Object* object);

    BaseShader* GetShader() const { return m_shader.Get(); }
    Shader* GetIconShader() const { return m_iconShader.Get(); }
    HalvenmarkResource::Object* GetIconObject() const { return m_iconObject.Get(); }
    // Draws of the line list so far: a list longer than kMaxLineSegments
    // takes several.
    uint32_t GetLineDrawCount() const { return m_lineDraws; }

private:
    // Takes the shared resources; without a device, nothing.
    void AcquireShared();
    void ReleaseShared();
    // The shared geometries' members, in the order of the shared slots.
    void SharedGeometryMembers(Core::Ref<BaseGeometry>* (&members)[10]);
    // The render core's context, or null for a plain scene-graph one.
    RenderContext* Usable(Scenegraph::RenderContext& ctx);
    void DrawGeometry(RenderContext& ctx, BaseGeometry* geometry, const Core::Matrix& transform,
                      const Core::Vector4& colour, const char* technique);
    void DrawShape(Scenegraph::RenderContext& ctx, BaseGeometry* geometry, const Core::Matrix& transform,
                   const Core::Vector4& colour, const char* technique = "RenderSolid");
    bool CreateLinesGeometry();
    void DrawLineBatch(RenderContext& ctx, const Core::Matrix& transform, const Core::Vector3* points,
                       const Core::Vector4* colours, uint32_t count);

    Core::Ref<BaseGeometry> m_linesGeometry;
    Core::Ref<BaseGeometry> m_coneGeometry;
    Core::Ref<BaseGeometry> m_boxGeometry;
    Core::Ref<BaseGeometry> m_boxLinesGeometry;
    Core::Ref<BaseGeometry> m_circleGeometry;
    Core::Ref<BaseGeometry> m_arrowGeometry;
    Core::Ref<BaseGeometry> m_sphereLinesGeometry;
    Core::Ref<BaseGeometry> m_cylinderLinesGeometry;
    Core::Ref<BaseGeometry> m_gridLinesGeometry;
    Core::Ref<BaseGeometry> m_quadGeometry;
    Core::Ref<BaseGeometry> m_frustumGeometry;
    Core::Ref<HalvenmarkResource::Object> m_iconObject;
    Core::Ref<BaseShader> m_shader;
    Core::Ref<Shader> m_iconShader;
    uint32_t m_lineDraws = 0;
    bool m_acquired = false;
};

} // namespace Halvenmark::Fwd
