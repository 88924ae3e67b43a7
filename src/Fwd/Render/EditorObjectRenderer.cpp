/*
 * Draws the editor's shapes, coloured lines and icons, and tests a screen point against an icon's
 * polygons. Shaders, shapes and the icon object are shared between renderers through
 * RenderServices under fixed keys, and are taken as soon as a device and the services exist; the
 * line buffers belong to one renderer. Shape and line draws end in DrawGeometry, which repeats the
 * draw for the views of the context's view set, while DrawIcon runs its own loop over them. Both
 * change the context's matrices and the viewport on the way, so the order of saving, updating and
 * restoring matters. The icon object's materials are shared state too, and are set anew before an
 * icon is drawn.
 */
#include "Fwd/Render/EditorObjectRenderer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "Base/LogMessage.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/EditorIconLibrary.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Shader.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/Material.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubMaterial.h"

namespace Halvenmark::EmbeddedEffectText {
// AcquireShared builds the two shared shaders from these texts. The icon text is measured with
// strlen, so it has to end in a zero and hold none before that.
extern const char kEditorObjectShaderSource[];
extern const char kEditorIconShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Core::Matrix;
using Core::Vector2;
using Core::Vector3;
using Core::Vector4;

constexpr const char* kEffectName = "EditorObjectShader";
// The define whose bit DrawIcon sets in the variant key to get the shader that reads the layer's
// depth per sample.
constexpr const char* kUseDepthSwitch = "USE_DEPTH";
// The icon's edges count as hits this far outside them, in screen units.
constexpr float kEdgeHitDistance = 0.03f;
const Vector4 kHighlightColour(1.0f, 1.0f, 0.8f, 1.0f);

// The order here is a contract: kEditorGeometryKeys and the list in SharedGeometryMembers are
// indexed by it. Index 4, for example, is the arrow in both. A new shape goes into all of them and
// into MakeGeometry, before the count, and the array size of 10 in SharedGeometryMembers has to
// grow with it.
enum SharedGeometry
{
    kCone,
    kBox,
    kBoxLines,
    kCircle,
    kArrow,
    kSphereLines,
    kCylinderLines,
    kGridLines,
    kQuad,
    kFrustum,
    kSharedGeometryCount,
};

// What every renderer of the device shares, by these keys.
constexpr const char* kEditorShaderKey = "EditorObjectRenderer/shader";
constexpr const char* kEditorIconShaderKey = "EditorObjectRenderer/iconShader";
constexpr const char* kEditorGeometryKeys[kSharedGeometryCount] = {
    "EditorObjectRenderer/geometries/cone",        "EditorObjectRenderer/geometries/box",
    "EditorObjectRenderer/geometries/boxLines",    "EditorObjectRenderer/geometries/circle",
    "EditorObjectRenderer/geometries/arrow",       "EditorObjectRenderer/geometries/sphereLines",
    "EditorObjectRenderer/geometries/cylinderLines", "EditorObjectRenderer/geometries/gridLines",
    "EditorObjectRenderer/geometries/quad",        "EditorObjectRenderer/geometries/frustum"};

// The icon library the tools hand in for the whole process, and the
// generation of the shared icon object: a new source starts a new one, so
// that later renderers take it while the earlier ones keep theirs.
struct IconLibrary
{
    // Null until the tools set one; MakeIconObject then loads the editor's own library instead.
    Core::Ref<HalvenmarkResource::Object> source;
    // Becomes part of the share key, so raising it makes later lookups miss the object of the
    // earlier generation.
    uint32_t generation = 0;
};

// The local static is built at the first call, so a tool may set the source before any renderer
// exists.
IconLibrary& TheIconLibrary()
{
    static IconLibrary library;
    return library;
}

// Generation 0 gives "EditorObjectRenderer/iconObject/0". The key has to be built afresh at each
// use, since the generation can change while the program runs.
std::string SharedIconObjectKey()
{
    return "EditorObjectRenderer/iconObject/" + std::to_string(TheIconLibrary().generation);
}

// The default case stands for kFrustum, so a new enum value without a case of its own would
// quietly get the frustum lines.
BaseGeometry* MakeGeometry(int32_t which)
{
    switch (which)
    {
    case kCone: return CreateConeGeometry();
    case kBox: return CreateBoxGeometry(false, false, false, 1.0f, 1.0f, 1.0f);
    case kBoxLines: return CreateBoxLinesGeometry();
    case kCircle: return CreateCircleLinesGeometry(64);
    case kArrow: return CreateArrowGeometry();
    case kSphereLines: return CreateSphereLinesGeometry(50, 4);
    case kCylinderLines: return CreateCylinderLinesGeometry(50);
    case kGridLines: return CreateGridLinesGeometry(1, 1, 2);
    case kQuad: return CreateQuadGeometry(false, false, false);
    default: return CreateFrustumLinesGeometry();
    }
}

HalvenmarkResource::Object* MakeIconObject()
{
    if (HalvenmarkResource::Object* source = TheIconLibrary().source.Get())
    {
        // Adds a reference for the caller to own, as it would own a newly loaded object. Without
        // it, the caller's release would use up the one that the library's source holds.
        source->AddRef();
        return source;
    }
    Core::Ref<HalvenmarkResource::BaseObjectLoaderHandler> handler = MakeObjectLoaderHandler();
    return LoadEditorIconLibrary(*handler);
}

// Twice the signed area of the triangle spanned by a and b; the sign tells on which side of a the
// vector b lies. (1, 0) and (0, 1) give 1, the other order -1.
float Cross(const Vector2& a, const Vector2& b)
{
    return a.x * b.y - a.y * b.x;
}

float SegmentDistance(const Vector2& p, const Vector2& a, const Vector2& b)
{
    // Finds the nearest point of the segment as a + ab * t with t held to 0..1. For a (0, 0), b
    // (2, 0) and p (3, 1), t is 6 / 4, held to 1, so the distance is measured to b and is about
    // 1.41. When a and b coincide, t is 0, which avoids a division by zero and measures to a.
    const Vector2 ab = b - a;
    const float lengthSquared = ab.LengthSquared();
    const float t = lengthSquared > 0.0f ? std::clamp(Core::Vector2Dot(p - a, ab) / lengthSquared, 0.0f, 1.0f) : 0.0f;
    return (p - (a + ab * t)).Length();
}

// Whether the point is inside the triangle or near one of its edges.
bool HitsTriangle(const Vector2& p, const Vector2& a, const Vector2& b, const Vector2& c)
{
    // These are twice the signed areas of a-b-p, c-a-p and the whole triangle. What whole leaves
    // over after first and second is the third part, so it needs no product of its own. With a (0,
    // 0), b (4, 0), c (0, 4) and p (1, 1) they are 4, 4 and 16: inside, as 8 is not above 16.
    float first = Cross(b - a, p - a);
    float second = Cross(a - c, p - c);
    float whole = Cross(b - a, c - a);
    // A triangle wound the other way on screen has all three signs reversed. Turning them lets one
    // test serve both windings, so icons can be picked from behind as well.
    if (whole < 0.0f)
    {
        first = -first;
        second = -second;
        whole = -whole;
    }
    // A triangle seen edge-on has a whole of 0 and cannot pass here; it can still be hit through
    // its edges below.
    if (first > 0.0f && second > 0.0f && whole >= first + second)
        return true;
    // The margin makes thin and distant icons easier to pick. The visible range is 2 units across,
    // so 0.03 is 15 pixels in a view 1000 pixels wide.
    return SegmentDistance(p, a, b) < kEdgeHitDistance || SegmentDistance(p, b, c) < kEdgeHitDistance ||
           SegmentDistance(p, c, a) < kEdgeHitDistance;
}

Vector2 ProjectToScreen(const float position[3], const Matrix& m)
{
    // The result is in clip units after the division, -1 to 1 across the view with y up, so the
    // point it is compared with has to be in the same units.
    Vector4 clip;
    Core::Vector4Transform(clip, Vector4(position[0], position[1], position[2], 1.0f), m);
    // No special case behind the eye: the division mirrors such points.
    return Vector2(clip.x / clip.w, clip.y / clip.w);
}

// The layer's depth target that overlays test against, or null.
D3D11::DepthStencil* LayerDepthTarget(const RenderContext& ctx)
{
    const RenderManager* manager = ctx.m_renderManager;
    // A context without a manager or without a first layer is a normal case: the callers then
    // leave the depth scale alone.
    if (!manager || manager->m_renderLayers.GetCount() == 0 || !manager->m_renderLayers[0])
        return nullptr;
    return manager->m_renderLayers[0]->GetDepthTarget(ctx);
}

// The per-sample view of a multisampled layer depth; null for any other.
Platform::Gpu::ShaderResourceView* SampleDepthView(const D3D11::DepthStencil* target)
{
    // One sample counts as not multisampled, so the null answer sends DrawIcon to the bound depth
    // buffer.
    if (!target || !target->m_texture || target->m_texture->m_desc.sampleDesc.count < 2)
        return nullptr;
    return target->m_texture->m_multisampleView.Get();
}

Platform::Gpu::Viewport CurrentViewport()
{
    Platform::Gpu::Viewport viewport{};
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
    {
        // In and out value: it tells the call that there is room for one viewport, so further
        // bound ones are not read. Without a device context the viewport stays all zero.
        uint32_t count = 1;
        context->RSGetViewports(&count, &viewport);
    }
    return viewport;
}

void SetViewport(const Platform::Gpu::Viewport& viewport)
{
    // Setting one viewport disables any others that were bound, as Direct3D 11 replaces the whole
    // set.
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
        context->RSSetViewports(1, &viewport);
}

// The layer depth's size over the viewport's, which maps a pixel of the
// viewport onto the depth target.
Vector2 DepthScale(const D3D11::DepthStencil& target, const Platform::Gpu::Viewport& viewport)
{
    // An empty viewport, as CurrentViewport gives without a context, counts as 1 wide and high to
    // avoid dividing by zero. A 1920 x 1080 target with a 960 x 1080 viewport gives (2, 1).
    const float width = viewport.width > 0.0f ? viewport.width : 1.0f;
    const float height = viewport.height > 0.0f ? viewport.height : 1.0f;
    return Vector2(float(target.m_desc.width) / width, float(target.m_desc.height) / height);
}

// Every material of the icons draws with the icon shader in its own colour,
// or pale yellow when highlighted.
void PrepareIconMaterials(HalvenmarkResource::Object& object, Shader* shader, bool highlight)
{
    for (int32_t m = 0; m < object.GetNumMaterials(); ++m)
    {
        HalvenmarkResource::Material* material = object.GetMaterial(m);
        if (!material)
            continue;
        material->SetShader(shader);
        for (int32_t s = 0; s < material->GetNumSubMaterials(); ++s)
        {
            HalvenmarkResource::SubMaterial* subMaterial = material->GetSubMaterial(s);
            if (!subMaterial)
                continue;
            // Starts from the imported surface each time. The materials are shared, so without
            // this a highlight set for one draw would stay for the next, and for other renderers'
            // icons too.
            subMaterial->m_surface = subMaterial->m_importedSurface;
            if (highlight)
                subMaterial->m_surface.m_colour = kHighlightColour;
        }
    }
}

} // namespace

// A renderer may be made before the device or the services exist. Nothing is acquired then, and
// Usable and HitTestIcon try again later.
EditorObjectRenderer::EditorObjectRenderer()
{
    AcquireShared();
}

EditorObjectRenderer::~EditorObjectRenderer()
{
    // The last draw's layout and streams may still be bound; this renderer
    // or the last of them is meant to hold them last.
    if (m_acquired)
        BaseGeometry::UnbindAll();
    // Comes after UnbindAll, so that the shared streams are no longer bound when this renderer
    // lets go of them.
    ReleaseShared();
    m_linesGeometry = nullptr;
}

void EditorObjectRenderer::SetIconLibrarySource(HalvenmarkResource::Object* object)
{
    // The source's own reference keeps it past the last renderer, so the
    // slot would never clear by count: later renderers take the new source.
    IconLibrary& library = TheIconLibrary();
    RenderServices* services = RenderServices::Current();
    // A new generation starts when the old source is in the slot, or when no services are there to
    // ask. Otherwise the old source never reached the slot under this key and the number can stay.
    // The test has to run before the source is replaced, as it compares with the old one.
    if (library.source &&
        (!services || services->FindShared<HalvenmarkResource::Object>(SharedIconObjectKey()) == library.source.Get()))
        ++library.generation;
    // The previous source is released here. A null object clears the source, so that
    // MakeIconObject loads the editor's own library again.
    library.source = Core::Ref<HalvenmarkResource::Object>(object);
}

// Gives AcquireShared and ReleaseShared one list of the members in enum order, so that both walk
// the same set. The parameter is a reference to an array of exactly 10, which lets the compiler
// refuse a caller with another count.
void EditorObjectRenderer::SharedGeometryMembers(D3D11::SharedRef<BaseGeometry>* (&members)[10])
{
    D3D11::SharedRef<BaseGeometry>* const list[kSharedGeometryCount] = {
        std::addressof(m_coneGeometry),         std::addressof(m_boxGeometry),
        std::addressof(m_boxLinesGeometry),     std::addressof(m_circleGeometry),
        std::addressof(m_arrowGeometry),        std::addressof(m_sphereLinesGeometry),
        std::addressof(m_cylinderLinesGeometry), std::addressof(m_gridLinesGeometry),
        std::addressof(m_quadGeometry),         std::addressof(m_frustumGeometry)};
    std::copy(std::begin(list), std::end(list), std::begin(members));
}

void EditorObjectRenderer::AcquireShared()
{
    RenderServices* services = RenderServices::Current();
    // Makes the call cheap and harmless to repeat, which the draw and hit-test paths rely on.
    if (m_acquired || !D3D11::GpuDevice() || !services)
        return;
    // Set before the loads, so one that fails is not tried again at every draw. The member then
    // stays null and the draws that need it return early.
    m_acquired = true;
    m_shader = services->SharedEffect(kEditorShaderKey, kEffectName, EmbeddedEffectText::kEditorObjectShaderSource);
    m_iconShader = services->Shared<Shader>(kEditorIconShaderKey, [] {
        const char* text = EmbeddedEffectText::kEditorIconShaderSource;
        return new Shader(text, std::strlen(text));
    });
    m_iconObject = services->Shared<HalvenmarkResource::Object>(SharedIconObjectKey(), MakeIconObject);
    D3D11::SharedRef<BaseGeometry>* members[kSharedGeometryCount];
    SharedGeometryMembers(members);
    // The lambda takes i by value, so it carries its own index into MakeGeometry.
    for (int32_t i = 0; i < kSharedGeometryCount; ++i)
        *members[i] = services->Shared<BaseGeometry>(kEditorGeometryKeys[i], [i] { return MakeGeometry(i); });
}

void EditorObjectRenderer::ReleaseShared()
{
    if (!m_acquired)
        return;
    // Cleared so that AcquireShared can run again after a release; the early return above makes a
    // second release do nothing.
    m_acquired = false;
    m_shader.Reset();
    m_iconShader.Reset();
    m_iconObject.Reset();
    D3D11::SharedRef<BaseGeometry>* members[kSharedGeometryCount];
    SharedGeometryMembers(members);
    for (int32_t i = 0; i < kSharedGeometryCount; ++i)
        members[i]->Reset();
}

// The gate of the drawing calls: it refuses a context without a core context and makes up for an
// acquisition that was not possible in the constructor.
RenderContext* EditorObjectRenderer::Usable(Scenegraph::RenderContext& ctx)
{
    if (!ctx.m_renderCoreContext)
        return nullptr;
    AcquireShared();
    // An unchecked cast: a context with a core context has to be this renderer's own RenderContext
    // type, or later member reads go astray.
    return static_cast<RenderContext*>(&ctx);
}

// ---- Shapes --------------------------------------------------------------------

void EditorObjectRenderer::DrawGeometry(RenderContext& ctx, BaseGeometry* geometry, const Matrix& transform,
                                        const Vector4& colour, const char* technique)
{
    if (!m_shader || !ctx.m_renderManager || !geometry)
        return;
    // The world matrix must be in place before the update that derives the others from it. It is
    // not put back afterwards, so the context keeps this shape's transform.
    ctx.m_worldMatrix = transform;
    ctx.UpdateWorldMatrices();
    const D3D11::DepthStencil* layerTarget = LayerDepthTarget(ctx);
    D3D11::ShaderTechnique* chosen = m_shader->GetTechniqueByName(technique);
    if (!chosen)
        return;
    // A shader without this parameter still draws, just without the given colour.
    if (D3D11::ShaderParam* param = m_shader->GetParamBySemantic("CONECOLOUR"))
        param->Set(colour);
    m_shader->SetTechnique(chosen);

    const CameraViewSet& views = ctx.m_viewSet;
    if (views.m_viewCount <= 0)
    {
        // The shader is shared and keeps its values, so the neutral scale and offset clear what an
        // earlier draw with several views left in it.
        m_shader->SetParam("MVSCALE", Vector2(1.0f, 1.0f));
        m_shader->SetParam("MVOFFSET", 0.0f);
        geometry->Draw(ctx, m_shader.Get());
        return;
    }
    const Matrix savedProjection = ctx.m_projection;
    const Platform::Gpu::Viewport savedViewport = CurrentViewport();
    if (layerTarget)
        m_shader->SetParam("MVSCALE", DepthScale(*layerTarget, savedViewport));
    // Caps the count at the limit of the view set, so that a larger m_viewCount does not index
    // past its arrays.
    const int32_t count = std::min(views.m_viewCount, CameraViewSet::kMaxViews);
    for (int32_t i = 0; i < count; ++i)
    {
        const ViewRect& rect = views.m_viewports[i];
        // The pixel offset of this view from the left, for views of equal width side by side:
        // width 960 and view 1 give 960. The width loses its fraction before the multiplication.
        m_shader->SetParam("MVOFFSET", float(uint32_t(rect.m_width) * uint32_t(i)));
        SetViewport({rect.m_x, rect.m_y, rect.m_width, rect.m_height, rect.m_minDepth, rect.m_maxDepth});
        // View and projection go together into m_projection while ctx.m_view stays as it is. The
        // two updates then have to follow before Draw, or the shape would be drawn with the
        // previous view's matrices.
        ctx.m_projection = views.m_views[i] * views.m_projections[i];
        ctx.UpdateViewProjection();
        ctx.UpdateWorldMatrices();
        geometry->Draw(ctx, m_shader.Get());
    }
    // Later draws in the frame count on the viewport and projection that were there before the
    // loop.
    SetViewport(savedViewport);
    ctx.m_projection = savedProjection;
    ctx.UpdateViewProjection();
}

void EditorObjectRenderer::DrawShape(Scenegraph::RenderContext& ctx, BaseGeometry* geometry,
                                     const Matrix& transform, const Vector4& colour, const char* technique)
{
    if (RenderContext* render = Usable(ctx))
        DrawGeometry(*render, geometry, transform, colour, technique);
}

void EditorObjectRenderer::DrawCone(Scenegraph::RenderContext& ctx, const Matrix& transform, const Vector4& colour)
{
    DrawShape(ctx, m_coneGeometry.Get(), transform, colour);
}

void EditorObjectRenderer::DrawBox(Scenegraph::RenderContext& ctx, const Matrix& transform, const Vector4& colour)
{
    DrawShape(ctx, m_boxGeometry.Get(), transform, colour);
}

void EditorObjectRenderer::DrawBoxLines(Scenegraph::RenderContext& ctx, const Matrix& transform,
                                        const Vector4& colour)
{
    DrawShape(ctx, m_boxLinesGeometry.Get(), transform, colour);
}

void EditorObjectRenderer::DrawCircleLines(Scenegraph::RenderContext& ctx, const Matrix& transform,
                                           const Vector4& colour)
{
    DrawShape(ctx, m_circleGeometry.Get(), transform, colour);
}

void EditorObjectRenderer::DrawArrow(Scenegraph::RenderContext& ctx, const Matrix& transform, const Vector4& colour)
{
    DrawShape(ctx, m_arrowGeometry.Get(), transform, colour);
}

void EditorObjectRenderer::DrawGridLines(Scenegraph::RenderContext& ctx, const Matrix& transform,
                                         const Vector4& colour)
{
    DrawShape(ctx, m_gridLinesGeometry.Get(), transform, colour);
}

void EditorObjectRenderer::DrawQuad(Scenegraph::RenderContext& ctx, const Matrix& transform, const Vector4& colour)
{
    DrawShape(ctx, m_quadGeometry.Get(), transform, colour);
}

void EditorObjectRenderer::DrawGridPlane(Scenegraph::RenderContext& ctx, const Matrix& transform,
                                         const Vector4& colour)
{
    // The same quad as DrawQuad under another technique: the grid comes from the shader, not from
    // line geometry.
    DrawShape(ctx, m_quadGeometry.Get(), transform, colour, "RenderGridPlane");
}

void EditorObjectRenderer::DrawSphereLines(Scenegraph::RenderContext& ctx, const Matrix& transform,
                                           const Vector4& colour)
{
    DrawShape(ctx, m_sphereLinesGeometry.Get(), transform, colour);
}

void EditorObjectRenderer::DrawCylinderLines(Scenegraph::RenderContext& ctx, const Matrix& transform,
                                             const Vector4& colour)
{
    DrawShape(ctx, m_cylinderLinesGeometry.Get(), transform, colour);
}

void EditorObjectRenderer::DrawFrustum(Scenegraph::RenderContext& ctx, const Matrix& transform,
                                       const Vector4& colour)
{
    DrawShape(ctx, m_frustumGeometry.Get(), transform, colour);
}

// ---- Lines ---------------------------------------------------------------------

bool EditorObjectRenderer::CreateLinesGeometry()
{
    // Made at the first line draw and kept for this renderer. If a buffer cannot be made the
    // member stays null, so the next DrawLines tries again.
    if (m_linesGeometry)
        return true;
    constexpr uint32_t kVertices = 2 * kMaxLineSegments;
    auto positions = Core::MakeRefAdopted(new D3D11::VertexBuffer);
    auto colours = Core::MakeRefAdopted(new D3D11::VertexBuffer);
    // 12 bytes are the three floats of a position and 16 the four of a colour, with two vertices
    // to a segment. These sizes have to agree with the strides below and the copies in
    // DrawLineBatch.
    if (!positions->Create(kVertices * 12, true, nullptr) || !colours->Create(kVertices * 16, true, nullptr))
    {
        HM_REPORT(Core::Assert, "m_linesGeometry") << "Error: the editor's line buffers could not be made.";
        return false;
    }
    // The zero-filled memory that DrawLineBatch writes into before it uploads.
    positions->SetSystemMemoryData(new uint8_t[kVertices * 12](), true);
    colours->SetSystemMemoryData(new uint8_t[kVertices * 16](), true);
    auto geometry = Core::MakeRefAdopted(new BaseGeometry);
    BaseGeometry::StreamDescription position;
    position.element.semanticName = "POSITION";
    position.element.format = Platform::Gpu::Format::R32G32B32_Float;
    position.element.alignedByteOffset = 0;
    position.stride = 12;
    // The order of the two calls fixes the stream numbers: positions are stream 0 and colours
    // stream 1, and DrawLineBatch finds the buffers by these numbers.
    geometry->AddVertexStream(positions.Get(), position);
    BaseGeometry::StreamDescription colour;
    colour.element.semanticName = "TEXCOORD";
    colour.element.format = Platform::Gpu::Format::R32G32B32A32_Float;
    colour.element.alignedByteOffset = 0;
    colour.stride = 16;
    geometry->AddVertexStream(colours.Get(), colour);
    geometry->m_topology = 2;
    geometry->m_primitiveCount = kMaxLineSegments;
    geometry->m_vertexCount = kVertices;
    for (int i = 0; i < 3; ++i)
    {
        // Fixed bounds from -1 to 1 on each axis, lowest corner first. They do not follow the
        // points drawn, so they say nothing about the extent of a batch.
        geometry->m_bounds[i] = -1.0f;
        geometry->m_bounds[i + 3] = 1.0f;
    }
    m_linesGeometry = geometry;
    return true;
}

// Needs the geometry from CreateLinesGeometry and a count of at most kMaxLineSegments. DrawLines
// sees to both; a larger count would write past the buffers.
void EditorObjectRenderer::DrawLineBatch(RenderContext& ctx, const Matrix& transform, const Vector3* points,
                                         const Vector4* colours, uint32_t count)
{
    auto* positions = static_cast<D3D11::VertexBuffer*>(m_linesGeometry->m_streams[0].m_vertexBuffer.Get());
    auto* colourBuffer = static_cast<D3D11::VertexBuffer*>(m_linesGeometry->m_streams[1].m_vertexBuffer.Get());
    for (uint32_t v = 0; v < 2 * count; ++v)
    {
        // Copies from x onwards, which relies on the components of Vector3 and Vector4 lying next
        // to each other as floats.
        std::memcpy(positions->GetSystemMemoryData() + v * 12, &points[v].x, 12);
        std::memcpy(colourBuffer->GetSystemMemoryData() + v * 16, &colours[v].x, 16);
    }
    positions->UploadData();
    colourBuffer->UploadData();
    // Limits the draw to this batch: 3 segments mean 6 vertices. Behind them the buffers may still
    // hold points of an earlier, longer batch.
    m_linesGeometry->m_primitiveCount = count;
    m_linesGeometry->m_vertexCount = 2 * count;
    ++m_lineDraws;
    // White, as the colours come with the vertices here.
    DrawGeometry(ctx, m_linesGeometry.Get(), transform, Vector4(1.0f, 1.0f, 1.0f, 1.0f), "RenderLines");
}

// The two arrays hold 2 * count entries, a start and an end for each segment, so a line can fade
// from one colour to another.
void EditorObjectRenderer::DrawLines(Scenegraph::RenderContext& ctx, const Matrix& transform, const Vector3* points,
                                     const Vector4* colours, uint32_t count)
{
    RenderContext* render = Usable(ctx);
    if (!render || !m_shader || count == 0 || !points || !colours || !CreateLinesGeometry())
        return;
    // A long list goes in several draws of the one buffer: nothing is
    // dropped and nothing written past its end.
    for (uint32_t first = 0; first < count; first += kMaxLineSegments)
    {
        // Were the limit 1000, 2500 segments would go as 1000, 1000 and 500. The pointers advance
        // by twice the segment number, since each segment takes two entries.
        const uint32_t batch = std::min(kMaxLineSegments, count - first);
        DrawLineBatch(*render, transform, points + 2 * first, colours + 2 * first, batch);
    }
}

// ---- Icons ---------------------------------------------------------------------

void EditorObjectRenderer::DrawIcon(Scenegraph::RenderContext& sceneCtx, const Matrix& transform, int32_t layerNumber,
                                    bool highlight, bool boundDepth)
{
    RenderContext* found = Usable(sceneCtx);
    if (!found || !m_iconObject || !m_iconShader)
        return;
    RenderContext& ctx = *found;
    // The cast gives null for a missing layer as well as for one of another kind, and both mean
    // that nothing is drawn.
    auto* layer = dynamic_cast<ShaderDrawnLayer*>(m_iconObject->FindLayer(layerNumber));
    if (!layer)
        return;
    // Has to be done before the layer draws, because the materials may still carry another draw's
    // highlight.
    PrepareIconMaterials(*m_iconObject, m_iconShader.Get(), highlight);

    const uint32_t depthBit = m_iconShader->GetCustomDefineBit(kUseDepthSwitch);
    const Platform::Gpu::Viewport savedViewport = CurrentViewport();
    const int32_t viewCount = std::min(ctx.m_viewSet.m_viewCount, CameraViewSet::kMaxViews);
    // At least one pass, so that a context without a view set draws once with its own matrices and
    // the full viewport.
    const int32_t n = std::max(viewCount, 1);
    const Matrix savedView = ctx.m_view;
    const Matrix savedProjection = ctx.m_projection;
    D3D11::DepthStencil* layerTarget = LayerDepthTarget(ctx);

    for (int32_t i = 0; i < n; ++i)
    {
        Platform::Gpu::Viewport viewport = savedViewport;
        if (viewCount > 0)
        {
            ctx.m_projection = ctx.m_viewSet.m_views[i] * ctx.m_viewSet.m_projections[i];
            ctx.UpdateViewProjection();
            ctx.UpdateWorldMatrices();
            // The bound viewport is cut into equal strips here, where DrawGeometry takes the
            // rectangles of the view set. With 1920 pixels and two views, the strips start at 0
            // and 960 and are 960 wide.
            viewport.width = savedViewport.width / float(n);
            viewport.topLeftX = savedViewport.topLeftX + float(i) * viewport.width;
        }
        SetViewport(viewport);

        ShaderVariantKey key;
        if (ctx.m_renderManager)
        {
            // Without a render manager the key stays at its default, and at most the depth bit is
            // added to it.
            key = Shader::BuildSelectKey(ctx, *ctx.m_renderManager, false, false, false, 0, 0, 0, 0, false, false,
                                         false, false, false, false);
            // The views are drawn one at a time here.
            key.m_extra = 0;
        }
        // The layer's depth is read per sample; a layer without samples to
        // read is tested through the bound depth buffer instead.
        Platform::Gpu::ShaderResourceView* layerDepth = SampleDepthView(layerTarget);
        // boundDepth lets the caller insist on the bound depth buffer even where samples could be
        // read.
        if (layerDepth && !boundDepth)
            key.m_value |= depthBit;
        ShaderVariant* variant = m_iconShader->GetVariant(key);
        if (variant && variant->m_shader)
        {
            BaseShader& shader = *variant->m_shader;
            if (layerTarget)
            {
                // Set even when null, so that the shared shader does not keep a view of an earlier
                // depth target.
                if (D3D11::ShaderParam* param = shader.GetParamBySemantic("DEPTHBUFFERMS"))
                    param->Set(layerDepth);
                // Measured against the whole viewport, not the strip, because the offset below
                // already shifts a strip's pixels to their place in it.
                shader.SetParam("MVSCALE", DepthScale(*layerTarget, savedViewport));
                shader.SetParam("MVOFFSET", float(uint32_t(viewport.width) * uint32_t(i)));
            }
            if (D3D11::ShaderTechnique* technique = variant->GetTechniqueForPass(0))
            {
                shader.SetTechnique(technique);
                layer->DrawWithShader(ctx, transform, &shader);
            }
        }
        // Put back within the pass, also when no variant was found, so the loop leaves no strip
        // bound.
        SetViewport(savedViewport);
    }
    ctx.m_view = savedView;
    ctx.m_projection = savedProjection;
    // The derived matrices follow the restored ones. Without these updates the context would keep
    // the last view's values.
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();
}

bool EditorObjectRenderer::HitTestIcon(Scenegraph::RenderContext& ctx, const Vector2& point, const Matrix& transform,
                                       int32_t layerNumber, int32_t)
{
    // Called directly and not through Usable, since a hit test draws nothing and needs no core
    // context.
    AcquireShared();
    if (!m_iconObject)
        return false;
    const HalvenmarkResource::ObjectLayer* layer = m_iconObject->FindLayer(layerNumber);
    // The test runs on the vertices and indices that the layer retains in memory, so a layer
    // without them is never hit.
    const HalvenmarkResource::RetainedVertexIndices* polygons = layer ? layer->GetRetainedVertexIndices() : nullptr;
    if (!polygons || polygons->GetNumPolygons() == 0)
        return false;
    // Vectors are multiplied from the left, so the icon's transform comes first and the projection
    // last. The context's own view counts here, not the view set.
    const Matrix m = transform * ctx.m_view * ctx.m_projection;
    const auto& vertices = layer->m_retainedVertices;
    const auto vertexCount = static_cast<int32_t>(vertices.size());
    for (const HalvenmarkResource::RetainedPolygon& polygon : polygons->polygons)
    {
        // Points and lines have no area to hit.
        if (polygon.cornerCount <= 2 || !polygon.vertexIndices)
            continue;
        // Turns a corner number into a position, or null for an index outside the vertices, so
        // that damaged polygon data is passed over and not read out of bounds.
        auto corner = [&](int32_t k) -> const float* {
            const int32_t index = polygon.vertexIndices[k];
            return index >= 0 && index < vertexCount ? vertices[size_t(index)].position : nullptr;
        };
        const float* first = corner(0);
        if (!first)
            continue;
        const Vector2 a = ProjectToScreen(first, m);
        // Splits the polygon into a fan around its first corner: four corners give the triangles
        // 0-1-2 and 0-2-3. This matches the outline for convex polygons.
        for (int32_t k = 2; k < polygon.cornerCount; ++k)
        {
            const float* previous = corner(k - 1);
            const float* current = corner(k);
            // A corner without a vertex costs just the triangles that use it, while a missing
            // first corner skips the whole polygon above. The first hit ends the search, as the
            // answer does not say which polygon or how deep.
            if (previous && current && HitsTriangle(point, a, ProjectToScreen(previous, m), ProjectToScreen(current, m)))
                return true;
        }
    }
    return false;
}

} // namespace Halvenmark::Fwd
