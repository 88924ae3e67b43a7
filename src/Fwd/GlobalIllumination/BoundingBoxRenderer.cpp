/*
 * Draws simple debug shapes with one built-in effect, taking the effect and the geometries from
 * the render services under fixed shared keys. They are fetched lazily, so a renderer made before
 * there is a device picks them up at a later draw. A draw by shape kind is recorded, then tried
 * with the effect, and goes to the editor renderer if the effect path reports that it drew
 * nothing. The effect path repeats the shape for each view of the context and puts viewport and
 * projection back afterwards.
 */
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"

#include <algorithm>

#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/Texture.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kBoundingBoxShader;
extern const size_t kBoundingBoxShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

// The names every renderer shares its objects under: the effect, then the
// ten geometries in member order, then the bone's two cylinders.
constexpr int32_t kSharedKeyCount = BoundingBoxRenderer::kSharedObjectCount + 2;
// The position of a key carries its meaning. The cases of MakeGeometry and the pointer list in
// Acquire follow the same numbering, so an insertion or a swap here has to be made in both of them
// too.
constexpr const char* kSharedKeys[kSharedKeyCount] = {
    "BoundingBoxRenderer/boxShader",     "BoundingBoxRenderer/solidBox",      "BoundingBoxRenderer/boxLines",
    "BoundingBoxRenderer/solidBox2",     "BoundingBoxRenderer/sphereLines",   "BoundingBoxRenderer/cylinderLines",
    "BoundingBoxRenderer/coneLines",     "BoundingBoxRenderer/squareLines",   "BoundingBoxRenderer/disc",
    "BoundingBoxRenderer/circleLines",   "BoundingBoxRenderer/spike",         "BoundingBoxRenderer/cylinder",
    "BoundingBoxRenderer/shadedCylinder"};

constexpr uint32_t kSphereSegments = 64;
constexpr uint32_t kSphereCircles = 3;
constexpr uint32_t kRingSegments = 16;

// Geometry number g of the shared keys (1..12).
BaseGeometry* MakeGeometry(int32_t g)
{
    constexpr float kBoneHalfLength = 0.5f;
    switch (g)
    {
    // Keys 1 and 3 get the same box shape but are shared as two separate objects.
    case 1:
    case 3: return CreateBoxGeometry(false, false, false, 1.0f, 1.0f, 1.0f);
    case 2: return CreateBoxLinesGeometry();
    case 4: return CreateSphereLinesGeometry(kSphereSegments, kSphereCircles);
    case 5: return CreateCylinderLinesGeometry(kRingSegments);
    case 6: return CreateConeLinesGeometry();
    case 7: return CreateGridLinesGeometry(1, 1, 2);
    case 8: return CreateDiscGeometry(kRingSegments, 1.0f);
    case 9: return CreateCircleLinesGeometry(BoundingBoxRenderer::kCircleSegments);
    case 10: return CreateCylinderGeometry(4, true, true, 1.0f, 0.1f, 0, 1.0f);
    case 11:
        return CreateCylinderGeometry(BoundingBoxRenderer::kCylinderSides, true, false, 1.0f, 1.0f, 2,
                                      kBoneHalfLength);
    // Reached for key 12, the shaded cylinder.
    default:
        return CreateCylinderGeometry(BoundingBoxRenderer::kCylinderSides, true, true, 1.0f, 1.0f, 0,
                                      kBoneHalfLength);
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
    // All three cylinder kinds end up as an outline here, so the solid ones lose their filled look
    // in the fallback.
    case BoundingBoxRenderer::kCylinder:
    case BoundingBoxRenderer::kShadedCylinder:
    case BoundingBoxRenderer::kCylinderLines: editor.DrawCylinderLines(ctx, world, colour); break;
    // Sphere lines, discs and spikes have no hook, so the fallback shows nothing for them.
    default: break;
    }
}

// The per-sample view of the first render layer's depth, which the soft
// technique reads; null when the manager has no layer, the layer no depth,
// or the depth has no samples to read per pixel.
Platform::Gpu::ShaderResourceView* FirstLayerDepth(const RenderContext& ctx, D3D11::DepthStencil** depthOut)
{
    *depthOut = nullptr;
    RenderManager* manager = ctx.m_renderManager;
    if (!manager || manager->m_renderLayers.GetCount() == 0 || !manager->m_renderLayers[0])
        return nullptr;
    D3D11::DepthStencil* depth = manager->m_renderLayers[0]->m_depthStencil.Get();
    // Below two samples the depth counts as unusable for the soft technique, and the caller falls
    // back to the flat one.
    if (!depth || !depth->m_texture || depth->m_texture->m_desc.sampleDesc.count < 2)
        return nullptr;
    *depthOut = depth;
    // The view itself may still be null here while the depth is reported. The flat technique is
    // chosen then, but the depth's size still sets MVSCALE.
    return depth->m_texture->m_multisampleView.Get();
}

} // namespace

const char* BoundingBoxRenderer::GetSharedKey(int32_t index)
{
    return index >= 0 && index < kSharedKeyCount ? kSharedKeys[index] : nullptr;
}

BoundingBoxRenderer::BoundingBoxRenderer()
{
    // The result is ignored on purpose: without a device nothing is taken yet, and GetShader and
    // GetGeometry try again.
    Acquire();
}

BoundingBoxRenderer::~BoundingBoxRenderer()
{
    m_boxShader.Reset();
    for (SharedRef<BaseGeometry>* geometry : {&m_solidBox, &m_boxLines, &m_solidBox2, &m_sphereLines,
                                              &m_cylinderLines, &m_coneLines, &m_squareLines, &m_disc,
                                              &m_circleLines, &m_spike, &m_cylinder, &m_shadedCylinder})
        geometry->Reset();
}

bool BoundingBoxRenderer::Acquire()
{
    // Null when the objects were already acquired, when there is no device or when there are no
    // current services. The return value then tells the first case from the other two.
    RenderServices* services = !m_acquired && D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (services)
    {
        // Set before the results are known, so an effect or geometry that comes back null is not
        // requested again. Callers therefore check the pointer as well as the return value.
        m_acquired = true;
        m_boxShader = services->SharedBuiltInEffect(kSharedKeys[0], EmbeddedEffectBlob::kBoundingBoxShader,
                                                    EmbeddedEffectBlob::kBoundingBoxShaderSize);
        SharedRef<BaseGeometry>* geometries[] = {&m_solidBox,     &m_boxLines, &m_solidBox2,   &m_sphereLines,
                                                 &m_cylinderLines, &m_coneLines, &m_squareLines, &m_disc,
                                                 &m_circleLines,  &m_spike,    &m_cylinder,    &m_shadedCylinder};
        // Key 0 is the effect, so geometry g lands in slot g - 1.
        for (int32_t g = 1; g < kSharedKeyCount; ++g)
            *geometries[g - 1] = services->Shared<BaseGeometry>(kSharedKeys[g], [g] { return MakeGeometry(g); });
    }
    return m_acquired;
}

BaseShader* BoundingBoxRenderer::GetShader()
{
    return Acquire() ? m_boxShader.Get() : nullptr;
}

BaseGeometry* BoundingBoxRenderer::GetGeometry(Geometry geometry)
{
    if (!Acquire())
        return nullptr;
    switch (geometry)
    {
    case kConeLines: return m_coneLines.Get();
    case kGridLines: return m_squareLines.Get();
    case kSphereCircle: return m_circleLines.Get();
    case kBoxLines: return m_boxLines.Get();
    case kBox: return m_solidBox.Get();
    case kCylinder: return m_cylinder.Get();
    case kShadedCylinder: return m_shadedCylinder.Get();
    case kSphereLines: return m_sphereLines.Get();
    case kCylinderLines: return m_cylinderLines.Get();
    case kDisc: return m_disc.Get();
    case kSpike: return m_spike.Get();
    default: return nullptr;
    }
}

void BoundingBoxRenderer::Draw(RenderContext& ctx, BaseGeometry* geometry, const Core::Matrix& world,
                               const Core::Vector4& colour)
{
    // This overload leaves no draw record and has no editor to turn to, so a failed draw simply
    // shows nothing.
    if (geometry)
        DrawWithEffect(ctx, geometry, world, colour, nullptr);
}

void BoundingBoxRenderer::Draw(Scenegraph::RenderContext& ctx, Scenegraph::EditorObjectRenderer* editor,
                               Geometry geometry, const Core::Matrix& world, const Core::Vector4& colour,
                               const char* technique)
{
    DrawRecord record;
    record.m_geometry = geometry;
    record.m_world = world;
    record.m_colour = colour;
    // Recorded before anything can fail, so m_draws lists what was asked for, whereas
    // m_shaderDraws counts what reached the effect.
    m_draws.Add(record);
    // Without a core context the effect path is skipped, and with it the downcast below. A caller
    // that sets one must pass a context that really is this namespace's RenderContext.
    BaseGeometry* shape = ctx.m_renderCoreContext ? GetGeometry(geometry) : nullptr;
    if (shape && DrawWithEffect(static_cast<RenderContext&>(ctx), shape, world, colour, technique))
        return;
    if (editor)
        HandToEditor(*editor, ctx, geometry, world, colour);
}

// Every false return comes before the first geometry is drawn, so the editor fallback can never
// double a shape.
bool BoundingBoxRenderer::DrawWithEffect(RenderContext& ctx, BaseGeometry* shape, const Core::Matrix& world,
                                         const Core::Vector4& colour, const char* technique)
{
    BaseShader* shader = GetShader();
    if (!shader)
        return false;
    D3D11::DepthStencil* depth = nullptr;
    Platform::Gpu::ShaderResourceView* depthView = FirstLayerDepth(ctx, &depth);
    if (depthView)
        if (D3D11::ShaderParam* param = shader->GetParamBySemantic("DEPTHBUFFERMS"))
            param->Set(depthView);
    // The context keeps this world matrix after the call. Unlike the projection it is not
    // restored, so whoever draws next has to set its own.
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
    // A technique named by the caller wins; otherwise the soft one is used if there is a depth
    // view to read, and the flat one if not.
    const char* name = technique ? technique : depthView ? kSoftDepthTechnique : kFlatTechnique;
    D3D11::ShaderTechnique* chosen = shader->GetTechniqueByName(name);
    if (!chosen)
        return false;
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("BOXCOLOUR"))
        param->Set(colour);
    shader->SetTechnique(chosen);
    // Counts calls, not views: a shape drawn for two views adds one.
    ++m_shaderDraws;

    const CameraViewSet& views = ctx.m_viewSet;
    Platform::Gpu::DeviceContext* device = D3D11::GpuContext();
    // With no view set, the shape is drawn once with the viewport and projection the context
    // already has.
    if (views.m_viewCount <= 0 || !device)
    {
        shader->SetParam("MVSCALE", Core::Vector2(1.0f, 1.0f));
        shape->Draw(ctx, shader);
        return true;
    }
    // One equal column of the viewport a view, each with that view's offset
    // and projection.
    Platform::Gpu::Viewport saved{};
    // In and out for RSGetViewports: the room offered in `saved` on entry, the number of viewports
    // written on return.
    uint32_t viewportCount = 1;
    device->RSGetViewports(&viewportCount, &saved);
    const Core::Matrix savedProjection = ctx.m_projection;
    const int32_t count = std::min(views.m_viewCount, CameraViewSet::kMaxViews);
    // Depth texels per viewport pixel: a depth buffer of 3840 x 1080 behind a viewport of 1920 x
    // 1080 gives (2, 1). The size test keeps the divisions away from zero.
    if (depth && saved.width > 0.0f && saved.height > 0.0f)
        shader->SetParam("MVSCALE", Core::Vector2(float(depth->m_desc.width) / saved.width,
                                                  float(depth->m_desc.height) / saved.height));
    // Two views in a viewport 1920 wide get columns of 960, starting at 0 and 960 from its left
    // edge. The count was capped first, so the columns still fill the viewport when more views are
    // set than kMaxViews.
    const float columnWidth = saved.width / float(count);
    for (int32_t i = 0; i < count; ++i)
    {
        const Platform::Gpu::Viewport viewport{saved.topLeftX + float(i) * columnWidth, saved.topLeftY, columnWidth,
                                               saved.height, saved.minDepth, saved.maxDepth};
        device->RSSetViewports(1, &viewport);
        // The view offset stands on the left and so acts before the projection. It is folded into
        // the projection, which leaves the context's own view matrix untouched.
        ctx.m_projection = views.m_views[i] * views.m_projections[i];
        // Both updates have to follow each change of the projection, or the shape would be drawn
        // with the matrices of the previous view.
        ctx.UpdateViewProjection();
        ctx.UpdateWorldMatrices();
        shape->Draw(ctx, shader);
    }
    // Later draws expect the whole viewport and the original projection, so the derived matrices
    // are rebuilt as well.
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
    // The bounds hold the three minima, then the three maxima.
    const Core::Vector3 low(bounds[0], bounds[1], bounds[2]), high(bounds[3], bounds[4], bounds[5]);
    const Core::Vector3 half = (high - low) * 0.5f;
    const Core::Vector3 centre = (high + low) * 0.5f;
    Core::Matrix scale;
    scale.SetScaling(half.x, half.y, half.z);
    Core::Matrix move;
    move.SetTranslation(centre.x, centre.y, centre.z);
    // Scale comes before move, or the centre would be scaled too. For bounds from (0, 0, 0) to (4,
    // 2, 2), half extent and centre are both (2, 1, 1), so the cube corner (1, 1, 1) goes to (2,
    // 1, 1) and then to (4, 2, 2) before the world matrix applies.
    Draw(ctx, kBoxLines, scale * move * world, kBoundsColour);
}

} // namespace Halvenmark::Fwd
