/*
 * Supplies the mapping matrix of a projection and draws its guide shape in the editor. The guide's
 * effect and its three shapes are shared between the nodes through file-level slots; a node takes
 * its references when it first draws a guide and drops them in its destructor. RenderGizmo picks
 * technique and shape by mapping type, draws once or once per view, and puts back the world
 * matrix, projection and viewport it changed.
 */
#include "Fwd/Geometry/MappingNode.h"

#include <algorithm>

#include "D3D11/DeviceAccess.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/SharedSlot.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kEditorVisualiseMappingShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

// One slot per shared object, used by the nodes together. TakeSharedObjects and the destructor
// must name the same slot for the same member, or a reference would be dropped from the wrong
// object.
BaseShader* g_sharedGuideShader = nullptr;
BaseGeometry* g_sharedPlane = nullptr;
BaseGeometry* g_sharedBox = nullptr;
BaseGeometry* g_sharedSphere = nullptr;

constexpr uint32_t kPlaneSegments = 10;
constexpr uint32_t kSphereSegments = 20;
// A wall in the XY plane: planar mapping drops z.
constexpr int32_t kWallAxis = 2;

template <typename T>
void SetBySemantic(BaseShader& shader, const char* semantic, const T& value)
{
    // An effect without a parameter of this semantic is skipped silently, so one sequence of calls
    // serves the guide's different techniques.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

} // namespace

MappingNode::MappingNode() = default;

MappingNode::~MappingNode()
{
    DropSharedComputeEffect(m_shader, g_sharedGuideShader);
    DropShared(m_plane, g_sharedPlane);
    DropShared(m_box, g_sharedBox);
    DropShared(m_sphere, g_sharedSphere);
}

Core::Matrix& MappingNode::GetMappingMatrix(Core::Matrix& out, Scenegraph::RenderContext& ctx)
{
    // The base class fills the matrix first, so it stands when no render-to-texture node is
    // linked. With several linked, each overwrites the one before and the last in the list wins.
    Scenegraph::MappingNode::GetMappingMatrix(out, ctx);
    if (m_mappingType != Perspective)
        return out;
    // Render-to-texture links come after the cameras and override them.
    for (int32_t i = 0; i < m_transformModifiers.GetNumNodes(); ++i)
    {
        if (auto* target = AsKind<RenderToTextureNode>(m_transformModifiers.GetNode(i)))
            out = target->m_lastViewProjection;
    }
    return out;
}

const char* MappingNode::GuideTechnique(int32_t mappingType)
{
    switch (mappingType)
    {
    case Planar: return "PlanarMap";
    case Cubic:
    case NormalFaceMap: return "CubicMap";
    case Spherical:
    case Equirectangular: return "SphericalMap";
    default: return nullptr;
    }
}

void MappingNode::TakeSharedObjects()
{
    // Without a device nothing is taken. Each object is tested by itself, so a later call fetches
    // just those still missing.
    if (!D3D11::GpuDevice())
        return;
    if (!m_shader)
        m_shader = TakeSharedComputeEffect(g_sharedGuideShader, kShaderName,
                                           EmbeddedEffectText::kEditorVisualiseMappingShaderSource, nullptr);
    if (!m_plane)
        m_plane = TakeShared(g_sharedPlane, [] {
            return CreatePlaneGridGeometry(kPlaneSegments, kPlaneSegments, kWallAxis, 1.0f, 1.0f);
        });
    if (!m_box)
        m_box = TakeShared(g_sharedBox, [] { return CreateBoxGeometry(false, false, false, 1.0f, 1.0f, 1.0f); });
    if (!m_sphere)
        m_sphere = TakeShared(g_sharedSphere,
                              [] { return CreateSphereGeometry(kSphereSegments, kSphereSegments, 1.0f); });
}

BaseGeometry* MappingNode::GuideGeometry(int32_t mappingType) const
{
    // The cases must match those of GuideTechnique: a type with a technique but no shape here
    // would draw nothing.
    switch (mappingType)
    {
    case Planar: return m_plane.Get();
    case Cubic:
    case NormalFaceMap: return m_box.Get();
    case Spherical:
    case Equirectangular: return m_sphere.Get();
    default: return nullptr;
    }
}

void MappingNode::RenderGizmo(Scenegraph::RenderContext& sceneCtx)
{
    const char* technique = GuideTechnique(m_mappingType);
    if (m_showGuides == 0 || !technique)
        return;
    TakeSharedObjects();
    BaseGeometry* geometry = GuideGeometry(m_mappingType);
    if (!m_shader || !geometry)
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    BaseShader& shader = *m_shader;
    const Core::Vector4 guideColour(0.8f, 0.8f, 0.8f, 0.2f);
    SetBySemantic(shader, "EDITORLIGHTCOLOUR", guideColour);
    SetBySemantic(shader, "CONECOLOUR", guideColour);
    SetBySemantic(shader, "MAPUVSCALE", Core::Vector2(m_uvScaleX.m_currentValue, m_uvScaleY.m_currentValue));
    SetBySemantic(shader, "MAPUVOFFSET", Core::Vector2(m_uvOffsetX.m_currentValue, m_uvOffsetY.m_currentValue));
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    ctx.m_worldMatrix = m_worldMatrix;
    // The combined matrices have to be rebuilt from the guide's world matrix before
    // WORLDVIEWPROJECTION is read from the context.
    ctx.UpdateWorldMatrices();
    shader.SetTechnique(shader.GetTechniqueByName(technique));
    const CameraViewSet& views = ctx.m_viewSet;
    Platform::Gpu::DeviceContext* device = D3D11::GpuContext();
    if (views.m_viewCount <= 0 || !device)
    {
        SetBySemantic(shader, "MVSCALE", Core::Vector2(1.0f, 1.0f));
        SetBySemantic(shader, "MVOFFSET", 0.0f);
        SetBySemantic(shader, "WORLDVIEWPROJECTION", ctx.m_worldViewProjection);
        geometry->Draw(ctx, &shader);
    }
    else
    {
        // Views side by side in one target: each view draws the guide
        // through its own viewport and camera.
        Platform::Gpu::Viewport saved{};
        uint32_t viewportCount = 1;
        device->RSGetViewports(&viewportCount, &saved);
        const Core::Matrix savedProjection = ctx.m_projection;
        const int32_t count = std::min(views.m_viewCount, CameraViewSet::kMaxViews);
        for (int32_t i = 0; i < count; ++i)
        {
            const ViewRect& rect = views.m_viewports[i];
            // The view's share of the whole viewport: two views 1000 wide in a viewport 2000 wide
            // give 0.5 each, with offsets 0 and 1000 below. An empty viewport gives 1 instead of a
            // division by zero.
            const Core::Vector2 share(saved.width > 0.0f ? rect.m_width / saved.width : 1.0f,
                                      saved.height > 0.0f ? rect.m_height / saved.height : 1.0f);
            SetBySemantic(shader, "MVSCALE", share);
            SetBySemantic(shader, "MVOFFSET", float(uint32_t(rect.m_width) * uint32_t(i)));
            const Platform::Gpu::Viewport viewport{rect.m_x,     rect.m_y,        rect.m_width,
                                                   rect.m_height, rect.m_minDepth, rect.m_maxDepth};
            device->RSSetViewports(1, &viewport);
            // The view's whole transform goes in as the projection, so both updates must run
            // before the combined matrix is read for this view.
            ctx.m_projection = views.m_views[i] * views.m_projections[i];
            ctx.UpdateViewProjection();
            ctx.UpdateWorldMatrices();
            SetBySemantic(shader, "WORLDVIEWPROJECTION", ctx.m_worldViewProjection);
            geometry->Draw(ctx, &shader);
        }
        device->RSSetViewports(1, &saved);
        // Only the projection is put back here; the world matrices are rebuilt after the branch,
        // where the saved world matrix returns too.
        ctx.m_projection = savedProjection;
        ctx.UpdateViewProjection();
    }
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
}

} // namespace Halvenmark::Fwd
