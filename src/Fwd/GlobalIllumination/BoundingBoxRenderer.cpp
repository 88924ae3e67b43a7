#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"

#include <algorithm>

#include "D3D11/DeviceAccess.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/SharedSlot.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kBoundingBoxShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

// The process-wide instances every renderer shares; the slots hold no
// reference of their own.
struct SharedResources
{
    BaseShader* shader = nullptr;
    BaseGeometry* geometries[BoundingBoxRenderer::kGeometryCount] = {};
};
SharedResources g_shared;

BaseGeometry* MakeGeometry(int32_t which)
{
    constexpr float kHalfLength = 0.5f;
    switch (which)
    {
    case BoundingBoxRenderer::kConeLines: return CreateConeLinesGeometry();
    case BoundingBoxRenderer::kGridLines: return CreateGridLinesGeometry(1, 1, 2);
    case BoundingBoxRenderer::kSphereCircle: return CreateCircleLinesGeometry(BoundingBoxRenderer::kCircleSegments);
    case BoundingBoxRenderer::kBoxLines: return CreateBoxLinesGeometry();
    case BoundingBoxRenderer::kBox: return CreateBoxGeometry(false, false, false, 1.0f, 1.0f, 1.0f);
    case BoundingBoxRenderer::kCylinder:
        return CreateCylinderGeometry(BoundingBoxRenderer::kCylinderSides, true, false, 1.0f, 1.0f, 2, kHalfLength);
    default:
        return CreateCylinderGeometry(BoundingBoxRenderer::kCylinderSides, true, true, 1.0f, 1.0f, 0, kHalfLength);
    }
}

// The editor renderer's hook for the shapes it knows.
void HandToEditor(Scenegraph::EditorObjectRenderer& editor, Scenegraph::RenderContext& ctx,
                  BoundingBoxRenderer::Geometry geometry, const Core::Matrix& world, const Core::Vector4& colour)
{
    // A cone is shown by the frustum around it.
    switch (geometry)
    {
    case BoundingBoxRenderer::kGridLines: editor.DrawGridLines(ctx, world, colour); break;
    case BoundingBoxRenderer::kConeLines: editor.DrawFrustum(ctx, world, colour); break;
    case BoundingBoxRenderer::kSphereCircle: editor.DrawCircleLines(ctx, world, colour); break;
    case BoundingBoxRenderer::kBoxLines: editor.DrawBoxLines(ctx, world, colour); break;
    case BoundingBoxRenderer::kBox: editor.DrawBox(ctx, world, colour); break;
    case BoundingBoxRenderer::kCylinder:
    case BoundingBoxRenderer::kShadedCylinder: editor.DrawCylinderLines(ctx, world, colour); break;
    default: break;
    }
}

} // namespace

BoundingBoxRenderer::BoundingBoxRenderer() = default;

BoundingBoxRenderer::~BoundingBoxRenderer()
{
    if (!m_acquired)
        return;
    DropSharedComputeEffect(m_shader, g_shared.shader);
    for (int32_t i = 0; i < kGeometryCount; ++i)
        DropShared(m_geometries[i], g_shared.geometries[i]);
}

bool BoundingBoxRenderer::Acquire()
{
    if (!m_acquired && D3D11::GpuDevice())
    {
        m_acquired = true;
        m_shader = TakeSharedComputeEffect(g_shared.shader, "BoundingBoxShader",
                                           EmbeddedEffectText::kBoundingBoxShaderSource, nullptr);
        for (int32_t i = 0; i < kGeometryCount; ++i)
            m_geometries[i] = TakeShared(g_shared.geometries[i], [i] { return MakeGeometry(i); });
    }
    return m_acquired;
}

BaseShader* BoundingBoxRenderer::GetShader()
{
    return Acquire() ? m_shader.Get() : nullptr;
}

BaseGeometry* BoundingBoxRenderer::GetGeometry(Geometry geometry)
{
    if (geometry < 0 || geometry >= kGeometryCount || !Acquire())
        return nullptr;
    return m_geometries[geometry].Get();
}

void BoundingBoxRenderer::Draw(Scenegraph::RenderContext& ctx, Scenegraph::EditorObjectRenderer* editor,
                               Geometry geometry, const Core::Matrix& world, const Core::Vector4& colour,
                               const char* technique)
{
    DrawRecord record;
    record.m_geometry = geometry;
    record.m_world = world;
    record.m_colour = colour;
    m_draws.Add(record);
    if (ctx.m_renderCoreContext &&
        DrawWithEffect(static_cast<RenderContext&>(ctx), geometry, world, colour,
                       technique ? technique : kFlatTechnique))
        return;
    if (editor)
        HandToEditor(*editor, ctx, geometry, world, colour);
}

bool BoundingBoxRenderer::DrawWithEffect(RenderContext& ctx, Geometry geometry, const Core::Matrix& world,
                                         const Core::Vector4& colour, const char* technique)
{
    BaseShader* shader = GetShader();
    BaseGeometry* shape = GetGeometry(geometry);
    D3D11::ShaderTechnique* chosen = shader ? shader->GetTechniqueByName(technique) : nullptr;
    if (!shape || !chosen)
        return false;
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("BOXCOLOUR"))
        param->Set(colour);
    shader->SetTechnique(chosen);
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
    ++m_shaderDraws;

    // Once a view of a multi-view camera, else once with the context's own
    // projection.
    const CameraViewSet& views = ctx.m_viewSet;
    Platform::Gpu::DeviceContext* device = D3D11::GpuContext();
    if (views.m_viewCount <= 0 || !device)
    {
        shape->Draw(ctx, shader);
        return true;
    }
    Platform::Gpu::Viewport saved{};
    uint32_t viewportCount = 1;
    device->RSGetViewports(&viewportCount, &saved);
    const Core::Matrix savedProjection = ctx.m_projection;
    const int32_t count = std::min(views.m_viewCount, CameraViewSet::kMaxViews);
    for (int32_t i = 0; i < count; ++i)
    {
        const ViewRect& rect = views.m_viewports[i];
        const Platform::Gpu::Viewport viewport{rect.m_x, rect.m_y, rect.m_width, rect.m_height, rect.m_minDepth,
                                               rect.m_maxDepth};
        device->RSSetViewports(1, &viewport);
        ctx.m_projection = views.m_views[i] * views.m_projections[i];
        ctx.UpdateViewProjection();
        ctx.UpdateWorldMatrices();
        shape->Draw(ctx, shader);
    }
    device->RSSetViewports(1, &saved);
    ctx.m_projection = savedProjection;
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();
    return true;
}

void BoundingBoxRenderer::DrawBounds(Scenegraph::RenderContext& ctx, const float (&bounds)[6],
                                     const Core::Matrix& world)
{
    static const Core::Vector4 kBoundsColour(1.0f, 1.0f, 1.0f, 0.8f);
    const Core::Vector3 low(bounds[0], bounds[1], bounds[2]), high(bounds[3], bounds[4], bounds[5]);
    const Core::Vector3 half = (high - low) * 0.5f;
    const Core::Vector3 centre = (high + low) * 0.5f;
    Core::Matrix scale;
    scale.SetScaling(half.x, half.y, half.z);
    Core::Matrix move;
    move.SetTranslation(centre.x, centre.y, centre.z);
    Draw(ctx, kBoxLines, scale * move * world, kBoundsColour);
}

} // namespace Halvenmark::Fwd
