/*
 * Turns stroke text into a filled mask mesh and draws it into 2D targets, volumes and the editor's
 * outline view. ParseContour and AddStroke fill one flat point array with stroke ranges over it,
 * BuildMesh tessellates those ranges into GPU buffers, and the Generate methods draw them. Editing
 * strokes does not touch the mesh, so BuildMesh must run before a change shows in the fill, while
 * the outlines are read from the strokes at each draw. The 2D and 3D passes borrow the context's
 * world matrix and put it back before they return.
 */
#include "Fwd/TextureGenerators/FreehandMaskGeneratorNode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFreehandMaskGeneratorShader;
extern const size_t kFreehandMaskGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr Platform::Gpu::Format kMaskCoverageFormat = Platform::Gpu::Format::R16_Float;

// The context's own services win and the current ones are the fallback. Both can be missing, so
// callers must test the result for null.
RenderServices* MaskServicesOf(const RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    return services ? services : RenderServices::Current();
}

// The layout mirrors Core::Vector2 as two 32-bit floats, 8 bytes a point. The buffer size in
// CreateFillGeometry and kOutlineBytes count on the same 8, so they must change together.
BaseGeometry::StreamDescription MaskPositionStream()
{
    BaseGeometry::StreamDescription position;
    position.element.semanticName = "POSITION";
    position.element.format = Platform::Gpu::Format::R32G32_Float;
    position.element.alignedByteOffset = 0;
    position.stride = 8;
    return position;
}

// A contour number as atof reads it; what is not a finite number reads 0,
// so no infinity or NaN reaches the tessellator.
float ContourNumber(std::string_view item, std::string& buffer)
{
    // atof needs a terminated string and a view into the contour text has no terminator, so the
    // item is copied. The caller's buffer is reused from item to item.
    buffer.assign(item.data(), item.size());
    const double value = std::atof(buffer.c_str());
    // The bound lies just under the largest float, about 3.4e38, because converting a double
    // beyond the float range is undefined. An item of 1e39 is a finite double, yet it reads 0.
    return std::isfinite(value) && std::fabs(value) < 3.0e38 ? float(value) : 0.0f;
}

} // namespace

namespace MaskPasses {

Core::Ref<BaseGeometry> CreateFillGeometry(const Core::RegionTessellator& tessellator)
{
    const Core::Array<Core::TriangleIndices>& triangles = tessellator.GetTriangles();
    const Core::Array<Core::Vector2>& vertices = tessellator.GetVertices();
    // A null geometry reports an empty tessellation; BuildMesh stores it and both Generate methods
    // then skip the draw.
    if (triangles.GetCount() == 0 || vertices.GetCount() == 0)
        return {};
    auto vertexBuffer = Core::MakeRefAdopted(new D3D11::VertexBuffer);
    if (!vertexBuffer->Create(uint32_t(vertices.GetCount()) * 8u, false, vertices.GetData()))
        return {};
    auto indexBuffer = Core::MakeRefAdopted(new D3D11::IndexBuffer);
    // A triangle is three 32-bit indices, 12 bytes, so 100 triangles take 1200 bytes.
    if (!indexBuffer->Create(uint32_t(triangles.GetCount()) * 12u, false, triangles.GetData(), false))
        return {};
    auto geometry = Core::MakeRefAdopted(new BaseGeometry);
    geometry->AddVertexStream(vertexBuffer.Get(), MaskPositionStream());
    geometry->SetIndexBuffer(indexBuffer.Detach(), true);
    geometry->m_vertexCount = uint32_t(vertices.GetCount());
    geometry->m_primitiveCount = uint32_t(triangles.GetCount());
    geometry->m_topology = GeometryTopology::kTriangleList;
    return geometry;
}

// The buffer starts without data, since RenderBoundingBox rewrites it for each stroke it draws.
// The caller's reference is set only on success, so a non-null geometry means that the vertex
// buffer is there too.
Core::Ref<BaseGeometry> CreateOutlineGeometry(Core::Ref<D3D11::VertexBuffer>& vertices)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::VertexBuffer);
    if (!buffer->Create(kOutlineBytes, true, nullptr))
        return {};
    auto geometry = Core::MakeRefAdopted(new BaseGeometry);
    geometry->AddVertexStream(buffer.Get(), MaskPositionStream());
    geometry->m_topology = GeometryTopology::kLineList;
    vertices = std::move(buffer);
    return geometry;
}

// Three points with ample room give p0-p1, p1-p2 and p2-p0, the modulo wrapping the last end to
// the first point. With 10000 points and a capacity of 8192 the last segment runs from point 8191
// to 8192 and the loop stays open. The output needs room for two points a segment. A count of 0
// writes nothing, so the modulo never divides by 0.
uint32_t WriteClosedLoop(const Core::Vector2* points, uint32_t count, Core::Vector2* out, uint32_t capacity)
{
    const uint32_t segments = std::min(count, capacity);
    for (uint32_t j = 0; j < segments; ++j)
    {
        out[2 * j] = points[j];
        out[2 * j + 1] = points[(j + 1) % count];
    }
    return segments;
}

// A side of 3 or -1 gives 4, 5 stays 5, and a side above kMaxSide is cut down to it. Testing
// before the cast keeps a negative side from becoming a huge unsigned one.
uint32_t OwnSide(int32_t side)
{
    return side < 5 ? 4u : uint32_t(std::min(side, BaseGeneratorNode::kMaxSide));
}

bool Run2D(BaseGeneratorNode& node, RenderContext& ctx, BaseShader& effect, BaseGeometry& fill,
           D3D11::RenderTarget*& target)
{
    D3D11::ShaderTechnique* mask = effect.GetTechniqueByName(kMaskTechnique);
    D3D11::ShaderTechnique* emit = effect.GetTechniqueByName(kEmit2D.technique);
    RenderServices* services = MaskServicesOf(ctx);
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    // The lookups come before the context is changed, so this exit has nothing to restore.
    if (!mask || !emit || !cache)
        return false;
    const ComputeProfileLabel label(kEmit2D.label, &node);
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    node.SetShaderParams(ctx);
    ctx.m_worldMatrix = node.GetGeneratorTransform();
    ctx.UpdateWorldMatrices();
    // The coverage matches the target texel for texel. Without a target the mask is still drawn at
    // the node's own size, but nothing is emitted and the result is false.
    const uint32_t width = target ? target->m_desc.width : OwnSide(node.m_width);
    const uint32_t height = target ? target->m_desc.height : OwnSide(node.m_height);
    D3D11::RenderTargetLease coverage = cache->LeaseRenderTarget(width, height, kMaskCoverageFormat, 1);
    bool drawn = false;
    if (coverage)
    {
        coverage->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        D3D11::RenderTarget* const targets[1] = {coverage.Get()};
        D3D11::RenderTargetStack& stack = services->TargetStack();
        if (stack.Push(targets, 1, nullptr, false))
        {
            effect.SetTechnique(mask);
            effect.SetParam("INVGRIDSIZE", BaseGeneratorNode::InvGridSize(width, height, 0));
            // This must equal the instance count of the draw that follows; both use kJitterPasses.
            effect.SetIntParam("NUMPASSES", int32_t(kJitterPasses));
            (void)fill.DrawInstanced(ctx, &effect, nullptr, kJitterPasses);
            (void)stack.Pop();
        }
        if (target)
        {
            target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            effect.SetTechnique(emit);
            D3D11::Texture* texture = coverage->m_texture.Get();
            effect.SetTextureParam("RENDEREDMASKTEXTURE", &texture);
            drawn = node.DrawQuadInto(ctx, effect, target);
            // Binding null makes the effect let go of the coverage texture before the lease on it
            // ends.
            texture = nullptr;
            effect.SetTextureParam("RENDEREDMASKTEXTURE", &texture);
            node.ApplyChildEffects(target, ctx);
        }
    }
    // The matrix is restored also when the lease or the push failed, and the update after it
    // brings the derived matrices back in line.
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
    return drawn;
}

bool Run3D(BaseGeneratorNode& node, RenderContext& ctx, BaseShader& effect, BaseGeometry& fill,
           D3D11::VolumeTexture& volume)
{
    D3D11::ShaderTechnique* emit = effect.GetTechniqueByName(kEmit3D.technique);
    RenderServices* services = MaskServicesOf(ctx);
    // A volume without a render target cannot be drawn into, and a depth of 0 would ask for no
    // instances.
    if (!emit || !services || !volume.m_renderTarget || volume.m_desc.depth == 0)
        return false;
    const ComputeProfileLabel label(kEmit3D.label, &node);
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    effect.SetTechnique(emit);
    node.SetShaderParams(ctx);
    ctx.m_worldMatrix = node.GetGeneratorTransform();
    ctx.UpdateWorldMatrices();
    effect.SetParam("INVGRIDSIZE",
                    BaseGeneratorNode::InvGridSize(volume.m_desc.width, volume.m_desc.height, volume.m_desc.depth));
    bool drawn = false;
    D3D11::RenderTarget* const targets[1] = {volume.m_renderTarget.Get()};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (stack.Push(targets, 1, nullptr, false))
    {
        // The viewport spans a whole slice, so clip space -1 to 1 covers the volume's full width
        // and height.
        Platform::Gpu::Viewport viewport;
        viewport.width = float(volume.m_desc.width);
        viewport.height = float(volume.m_desc.height);
        (void)stack.SetViewport(viewport);
        // One instanced draw serves the whole volume, one instance a slice: a depth of 64 draws
        // the mesh 64 times.
        drawn = fill.DrawInstanced(ctx, &effect, nullptr, volume.m_desc.depth);
        (void)stack.Pop();
    }
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
    return drawn;
}

} // namespace MaskPasses

FreehandMaskGeneratorNode::FreehandMaskGeneratorNode()
{
    (void)GetClassEffect(nullptr);
}

FreehandMaskGeneratorNode::~FreehandMaskGeneratorNode()
{
    m_fillGeometry = nullptr;
    m_outlineGeometry = nullptr;
    m_outlineVertices = nullptr;
    // The comparison must come before the reset, while m_shader still yields the effect's address;
    // otherwise the plain pointer could outlive this node's reference.
    if (m_currentShader == m_shader.Get())
        m_currentShader = nullptr;
    m_shader.Reset();
}

BaseShader* FreehandMaskGeneratorNode::GetClassEffect(const RenderContext* ctx)
{
    return EnsureClassEffect(m_shader, ctx, kEffectKey, EmbeddedEffectBlob::kFreehandMaskGeneratorShader,
                             EmbeddedEffectBlob::kFreehandMaskGeneratorShaderSize);
}

// Only the strokes go; the fill geometry stays as it was until the next BuildMesh.
void FreehandMaskGeneratorNode::ClearStrokes()
{
    m_strokes.Clear();
    m_points.Clear();
}

void FreehandMaskGeneratorNode::AddStroke(const Core::Vector2* points, int32_t count)
{
    if (!points || count < 2)
        return;
    Stroke stroke;
    // The start is taken before the points are appended, and as an index it stays right when the
    // array grows. Strokes of 3 and then 4 points start at 0 and 3.
    stroke.first = m_points.GetCount();
    stroke.count = count;
    for (int32_t i = 0; i < count; ++i)
        m_points.Add(points[i]);
    m_strokes.Add(stroke);
}

// The text 0,0,1,0,1,1;;5 gives one stroke of three points: the empty part between the semicolons
// holds no pair and the lone 5 has no partner. Earlier strokes are replaced, and the mesh is not
// rebuilt here.
void FreehandMaskGeneratorNode::ParseContour(std::string_view text, Core::Array<Core::Vector2>& scratch)
{
    ClearStrokes();
    std::string buffer;
    size_t position = 0;
    // A position equal to the size is still valid for substr and gives an empty view. After the
    // last part the position is one past the size, which ends the loop.
    while (position <= text.size())
    {
        const size_t end = std::min(text.find(';', position), text.size());
        const std::string_view stroke = text.substr(position, end - position);
        scratch.Clear();
        bool haveX = false;
        float x = 0.0f;
        size_t item = 0;
        while (item <= stroke.size())
        {
            const size_t comma = std::min(stroke.find(',', item), stroke.size());
            // Empty items leave haveX alone, so 1,,2 still pairs 1 with 2. An item of spaces is
            // not empty: it reads 0 and takes a place in a pair.
            if (comma > item)
            {
                const float value = ContourNumber(stroke.substr(item, comma - item), buffer);
                if (haveX)
                    scratch.Add(Core::Vector2(x, value));
                else
                    x = value;
                haveX = !haveX;
            }
            item = comma + 1;
        }
        if (scratch.GetCount() > 0)
            AddStroke(scratch.GetData(), scratch.GetCount());
        position = end + 1;
    }
}

void FreehandMaskGeneratorNode::TessellateStrokes()
{
    const int32_t filled = std::min(m_strokes.GetCount(), kMaxFilledStrokes);
    Core::Array<Core::RegionTessellator::Contour> contours;
    for (int32_t i = 0; i < filled; ++i)
    {
        Core::RegionTessellator::Contour contour;
        // The contours point into m_points instead of copying it, so no point may be added before
        // Tessellate has run.
        contour.points = m_points.GetData() + m_strokes[i].first;
        contour.count = m_strokes[i].count;
        contours.Add(contour);
    }
    m_tessellator.Tessellate(contours.GetData(), contours.GetCount());
}

void FreehandMaskGeneratorNode::BuildMesh()
{
    // The old mesh is dropped first, so with no strokes or a failed buffer the node draws nothing
    // instead of the previous shape.
    m_fillGeometry = nullptr;
    if (m_strokes.GetCount() == 0)
    {
        m_tessellator.Tessellate(nullptr, 0);
        return;
    }
    TessellateStrokes();
    m_fillGeometry = MaskPasses::CreateFillGeometry(m_tessellator);
}

void FreehandMaskGeneratorNode::SetShaderParams(RenderContext& ctx)
{
    BaseGeneratorNode::SetShaderParams(ctx);
    if (!m_currentShader)
        return;
    m_currentShader->SetParam("DRAWCOLOUR",
                              Core::Vector4(m_baseColour[0], m_baseColour[1], m_baseColour[2], m_baseColour[3]));
    m_currentShader->SetFloatParam("BLENDAMOUNT", GetClampedBlendAmount());
}

void FreehandMaskGeneratorNode::Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target)
{
    BaseShader* effect = TakeCurrentShader(GetClassEffect(&ctx));
    // The time advances before the checks, so it also moves on in calls that draw nothing.
    AdvanceGenerationTime(ctx);
    if (!IsDrawing() || !effect || !m_fillGeometry)
        return;
    if (MaskPasses::Run2D(*this, ctx, *effect, *m_fillGeometry, target))
        ++m_passesDrawn;
}

void FreehandMaskGeneratorNode::Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume)
{
    BaseShader* effect = TakeCurrentShader(GetClassEffect(&ctx));
    AdvanceGenerationTime(ctx);
    if (!IsDrawing() || !effect || !m_fillGeometry || !volume)
        return;
    if (MaskPasses::Run3D(*this, ctx, *effect, *m_fillGeometry, *volume))
        ++m_passesDrawn;
}

void FreehandMaskGeneratorNode::RenderBoundingBox(Scenegraph::RenderContext& baseCtx)
{
    auto& ctx = static_cast<RenderContext&>(baseCtx);
    // Cleared before any exit, so the counts describe this call alone. Skipped strokes add no
    // entry: strokes of 2 and 5 points leave a single 5, so an index here is not a stroke index.
    m_outlineCounts.Clear();
    BaseShader* effect = TakeCurrentShader(GetClassEffect(&ctx));
    D3D11::ShaderTechnique* lines = effect ? effect->GetTechniqueByName(MaskPasses::kLinesTechnique) : nullptr;
    if (!lines)
        return;
    effect->SetTechnique(lines);
    effect->SetParam("LINESCALE", Core::Vector2(1.0f, 1.0f));
    effect->SetParam("LINEPOSITION", Core::Vector2(0.0f, 0.0f));
    if (!m_outlineGeometry)
        m_outlineGeometry = MaskPasses::CreateOutlineGeometry(m_outlineVertices);
    if (!m_outlineGeometry)
        return;
    for (int32_t s = 0; s < m_strokes.GetCount(); ++s)
    {
        const Stroke& stroke = m_strokes[s];
        // Closing a two-point stroke would only draw the same line there and back.
        if (stroke.count <= 2)
            continue;
        // One buffer serves every stroke, so each is drawn before the next Lock rewrites it.
        auto* out = static_cast<Core::Vector2*>(m_outlineVertices->Lock());
        if (!out)
            return;
        // A stroke of more points than the buffer holds segments is
        // outlined up to the buffer's end, never past it.
        const uint32_t segments = MaskPasses::WriteClosedLoop(m_points.GetData() + stroke.first, uint32_t(stroke.count),
                                                              out, MaskPasses::kOutlineSegments);
        m_outlineVertices->Unlock();
        // Five points make 5 lines and 10 vertices.
        m_outlineGeometry->m_vertexCount = 2 * segments;
        m_outlineGeometry->m_primitiveCount = segments;
        m_outlineCounts.Add(segments);
        (void)m_outlineGeometry->Draw(ctx, effect);
    }
}

} // namespace Halvenmark::Fwd
