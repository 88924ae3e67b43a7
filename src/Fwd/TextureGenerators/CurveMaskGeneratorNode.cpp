/*
 * Turns a closed curve through control points into a filled mask and draws it into a 2D target or
 * a volume. Edits set a dirty flag; the next generate call that draws then samples the curve,
 * tessellates the samples, uploads the triangles and runs the mask pass. CurveAt is the shared
 * evaluator, used by the fill, the editor outline and segment picking, so all three follow the
 * same shape. The vertex and primitive counts on the fill geometry decide whether there is
 * anything to draw.
 */
#include "Fwd/TextureGenerators/CurveMaskGeneratorNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "D3D11/VertexBuffer.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/TextureGenerators/FreehandMaskGeneratorNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFreehandMaskGeneratorShader;
extern const size_t kFreehandMaskGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

// Rounds up to a multiple of 1024 that is strictly above the count, which leaves room to grow:
// 1000 gives 1024, 1024 gives 2048 and 1500 gives 2048.
uint32_t CurveCapacityFor(uint32_t count)
{
    return count / CurveMaskGeneratorNode::kCapacityStep * CurveMaskGeneratorNode::kCapacityStep +
           CurveMaskGeneratorNode::kCapacityStep;
}

float CurveDistance(const Core::Vector2& a, const Core::Vector2& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

CurveMaskGeneratorNode::CurveMaskGeneratorNode()
{
    (void)GetClassEffect(nullptr);
}

CurveMaskGeneratorNode::~CurveMaskGeneratorNode()
{
    m_points.clear();
    // Geometries go before their buffers, because the fill geometry refers to an index buffer it
    // does not own.
    m_fillGeometry = nullptr;
    m_fillVertices = nullptr;
    m_fillIndices = nullptr;
    m_outlineGeometry = nullptr;
    m_outlineVertices = nullptr;
    m_handleGeometry.Reset();
    if (m_currentShader == m_shader.Get())
        m_currentShader = nullptr;
    m_shader.Reset();
}

BaseShader* CurveMaskGeneratorNode::GetClassEffect(const RenderContext* ctx)
{
    // Uses the freehand mask's shader data, but under this class's own key.
    return EnsureClassEffect(m_shader, ctx, kEffectKey, EmbeddedEffectBlob::kFreehandMaskGeneratorShader,
                             EmbeddedEffectBlob::kFreehandMaskGeneratorShaderSize);
}

int32_t CurveMaskGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseGeneratorNode::GetEnvelopes(out, capacity);
    // The pointers handed out lead into the points themselves, so they are valid only until
    // ClearPoints or the node's destruction.
    for (const std::unique_ptr<CurvePoint>& point : m_points)
        for (Scenegraph::Envelope& envelope : point->envelopes)
            Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &envelope);
    return count;
}

void CurveMaskGeneratorNode::ClearPoints()
{
    m_points.clear();
    m_dirty = true;
}

// The vector holds pointers, so the returned reference survives later additions. The points must
// stay put in any case, as each envelope name points into a string stored beside it. Only the
// addition marks the curve dirty; a caller that changes the point's values after a build has to
// set m_dirty or m_animated itself.
CurveMaskGeneratorNode::CurvePoint& CurveMaskGeneratorNode::AddPoint()
{
    m_points.push_back(std::make_unique<CurvePoint>());
    m_dirty = true;
    return *m_points.back();
}

// Needs at least one point and a segment index within range, since neither is checked and the wrap
// divides by the point count.
Core::Vector2 CurveMaskGeneratorNode::CurveAt(int32_t segment, float t) const
{
    const auto n = int32_t(m_points.size());
    const CurvePoint& a = *m_points[size_t(segment)];
    const CurvePoint& b = *m_points[size_t((segment + 1) % n)];
    const float t2 = t * t, t3 = t2 * t;
    // Cubic Hermite weights. At t = 0 only p0 counts and at t = 1 only p1, so segments meet
    // exactly; at t = 0.5 both positions weigh 0.5 and the tangents 0.125 and -0.125.
    const float h01 = 3.0f * t2 - 2.0f * t3;
    const float h00 = 1.0f - h01;
    const float h10 = t3 - 2.0f * t2 + t;
    const float h11 = t3 - t2;
    const Core::Vector2 p0 = a.Position(), p1 = b.Position(), m0 = a.Tangent(), m1 = b.Tangent();
    return {h00 * p0.x + h01 * p1.x + h10 * m0.x + h11 * m1.x, h00 * p0.y + h01 * p1.y + h10 * m0.y + h11 * m1.y};
}

int32_t CurveMaskGeneratorNode::FindNearestPoint(const Core::Vector2& position) const
{
    int32_t best = -1;
    // Starting at the pick distance makes one variable serve as both limit and best so far. The
    // test is strict, so a point exactly at the limit is not picked.
    float bestDistance = kPickDistance;
    for (int32_t i = 0; i < GetNumPoints(); ++i)
    {
        const float d = CurveDistance(m_points[size_t(i)]->Position(), position);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

int32_t CurveMaskGeneratorNode::FindNearestSegment(const Core::Vector2& position) const
{
    int32_t best = -1;
    float bestDistance = kPickDistance;
    if (m_points.empty())
        return -1;
    for (int32_t i = 0; i < GetNumPoints(); ++i)
        for (int32_t j = 0; j < kPickSamplesPerSegment; ++j)
        {
            // t stops at 0.98, because the end of a segment is the start of the next and is
            // sampled there.
            const float d = CurveDistance(CurveAt(i, float(j) / float(kPickSamplesPerSegment)), position);
            if (d < bestDistance)
            {
                bestDistance = d;
                best = i;
            }
        }
    return best;
}

// Expects non-empty tessellator output, which BuildCurve checks first. Buffers are reused while
// they are big enough, and false means the new fill must not be drawn.
bool CurveMaskGeneratorNode::UploadFill()
{
    const auto vertices = uint32_t(m_tessellator.GetVertices().GetCount());
    const auto triangles = uint32_t(m_tessellator.GetTriangles().GetCount());
    if (!m_fillGeometry || m_vertexCapacity < vertices || m_triangleCapacity < triangles)
    {
        // Dropped before the new buffers are tried, so that a failed creation leaves no geometry
        // and the next call tries again.
        m_fillGeometry = nullptr;
        m_vertexCapacity = CurveCapacityFor(vertices);
        m_triangleCapacity = CurveCapacityFor(triangles);
        auto vertexBuffer = Core::MakeRefAdopted(new D3D11::VertexBuffer);
        auto indexBuffer = Core::MakeRefAdopted(new D3D11::IndexBuffer);
        // 8 bytes hold one two-float vertex and 12 bytes the indices of one triangle. For 1500
        // vertices the capacity is 2048, which makes 16384 bytes.
        if (!vertexBuffer->Create(m_vertexCapacity * 8u, true, nullptr) ||
            !indexBuffer->Create(m_triangleCapacity * 12u, true, nullptr, false))
        {
            m_vertexCapacity = m_triangleCapacity = 0;
            return false;
        }
        auto geometry = Core::MakeRefAdopted(new BaseGeometry);
        BaseGeometry::StreamDescription position;
        position.element.semanticName = "POSITION";
        position.element.format = Platform::Gpu::Format::R32G32_Float;
        position.stride = 8;
        geometry->AddVertexStream(vertexBuffer.Get(), position);
        // The geometry does not own the index buffer: the node keeps it to
        // refill it.
        geometry->SetIndexBuffer(indexBuffer.Get(), false);
        geometry->m_topology = GeometryTopology::kTriangleList;
        m_fillVertices = std::move(vertexBuffer);
        m_fillIndices = std::move(indexBuffer);
        m_fillGeometry = std::move(geometry);
    }
    void* vertexData = m_fillVertices->Lock();
    if (!vertexData)
        return false;
    // Copies just the part in use; what lies beyond it in the buffer is kept out of the draw by
    // the counts BuildCurve sets.
    std::memcpy(vertexData, m_tessellator.GetVertices().GetData(), size_t(vertices) * 8u);
    m_fillVertices->Unlock();
    void* indexData = m_fillIndices->Lock();
    if (!indexData)
        return false;
    std::memcpy(indexData, m_tessellator.GetTriangles().GetData(), size_t(triangles) * 12u);
    m_fillIndices->Unlock();
    return true;
}

void CurveMaskGeneratorNode::BuildCurve()
{
    ++m_builds;
    m_dirty = false;
    const int32_t n = GetNumPoints();
    m_curveSamples.Clear();
    if (n < 2)
    {
        // Fewer than two points enclose nothing, so the old triangles are discarded and the counts
        // zeroed, which makes the generate calls skip the pass.
        m_tessellator.Tessellate(nullptr, 0);
        if (m_fillGeometry)
            m_fillGeometry->m_vertexCount = m_fillGeometry->m_primitiveCount = 0;
        return;
    }
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < kSamplesPerSegment; ++j)
            m_curveSamples.Add(CurveAt(i, float(j) / float(kSamplesPerSegment - 1)));
    Core::RegionTessellator::Contour contour;
    contour.points = m_curveSamples.GetData();
    contour.count = m_curveSamples.GetCount();
    m_tessellator.Tessellate(&contour, 1);
    const auto vertices = uint32_t(m_tessellator.GetVertices().GetCount());
    const auto triangles = uint32_t(m_tessellator.GetTriangles().GetCount());
    const bool filled = vertices > 0 && triangles > 0 && UploadFill();
    if (m_fillGeometry)
    {
        // The buffers are usually larger than the fill, so the real counts are set here. After a
        // failed upload they become zero, and stale or half-written data is not drawn.
        m_fillGeometry->m_vertexCount = filled ? vertices : 0;
        m_fillGeometry->m_primitiveCount = filled ? triangles : 0;
    }
}

void CurveMaskGeneratorNode::SetShaderParams(RenderContext& ctx)
{
    BaseGeneratorNode::SetShaderParams(ctx);
    if (!m_currentShader)
        return;
    m_currentShader->SetParam("DRAWCOLOUR",
                              Core::Vector4(m_baseColour[0], m_baseColour[1], m_baseColour[2], m_baseColour[3]));
    m_currentShader->SetFloatParam("BLENDAMOUNT", GetClampedBlendAmount());
}

void CurveMaskGeneratorNode::Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target)
{
    BaseShader* effect = TakeCurrentShader(GetClassEffect(&ctx));
    // Runs before the drawing test, so generation time moves on even while the node is not
    // drawing. A dirty curve then stays dirty until a call that draws.
    AdvanceGenerationTime(ctx);
    if (!IsDrawing())
        return;
    if (m_dirty || m_animated)
        BuildCurve();
    if (!effect || !m_fillGeometry || m_fillGeometry->m_vertexCount == 0 || m_fillGeometry->m_primitiveCount == 0)
        return;
    if (MaskPasses::Run2D(*this, ctx, *effect, *m_fillGeometry, target))
        ++m_passesDrawn;
}

void CurveMaskGeneratorNode::Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume)
{
    BaseShader* effect = TakeCurrentShader(GetClassEffect(&ctx));
    AdvanceGenerationTime(ctx);
    if (!IsDrawing())
        return;
    // An animated curve is not rebuilt for the volume.
    if (m_dirty)
        BuildCurve();
    // The volume is checked here because the call below dereferences it; the curve has already
    // been rebuilt by then.
    if (!effect || !volume || !m_fillGeometry || m_fillGeometry->m_vertexCount == 0 ||
        m_fillGeometry->m_primitiveCount == 0)
        return;
    if (MaskPasses::Run3D(*this, ctx, *effect, *m_fillGeometry, *volume))
        ++m_passesDrawn;
}

void CurveMaskGeneratorNode::RenderBoundingBox(Scenegraph::RenderContext& baseCtx)
{
    auto& ctx = static_cast<RenderContext&>(baseCtx);
    // Zeroed up front so that an early return reports no outline instead of the previous one.
    m_outlineSegments = 0;
    BaseShader* effect = TakeCurrentShader(GetClassEffect(&ctx));
    D3D11::ShaderTechnique* lines = effect ? effect->GetTechniqueByName(MaskPasses::kLinesTechnique) : nullptr;
    if (!lines)
        return;
    effect->SetTechnique(lines);
    // The outline vertices are already in curve coordinates, so they are drawn with unit scale and
    // no offset. The handles below change both parameters.
    effect->SetParam("LINESCALE", Core::Vector2(1.0f, 1.0f));
    effect->SetParam("LINEPOSITION", Core::Vector2(0.0f, 0.0f));
    if (!m_outlineGeometry)
        m_outlineGeometry = MaskPasses::CreateOutlineGeometry(m_outlineVertices);
    const int32_t n = GetNumPoints();
    if (!m_outlineGeometry || n < 2)
        return;
    auto* out = static_cast<Core::Vector2*>(m_outlineVertices->Lock());
    if (!out)
        return;
    // Curves of more than 409 points are outlined up to the buffer's end,
    // never past it.
    uint32_t segments = 0;
    for (int32_t i = 0; i < n && segments < MaskPasses::kOutlineSegments; ++i)
        for (int32_t j = 0; j < kOutlineStepsPerSegment && segments < MaskPasses::kOutlineSegments; ++j, ++segments)
        {
            // Each segment stores both its ends, so inner points are written twice. Three control
            // points give 60 segments and 120 vertices.
            out[2 * segments] = CurveAt(i, float(j) / float(kOutlineStepsPerSegment));
            out[2 * segments + 1] = CurveAt(i, float(j + 1) / float(kOutlineStepsPerSegment));
        }
    m_outlineVertices->Unlock();
    m_outlineSegments = segments;
    m_outlineGeometry->m_primitiveCount = segments;
    m_outlineGeometry->m_vertexCount = 2 * segments;
    (void)m_outlineGeometry->Draw(ctx, effect);
    // The disc is obtained on first use and then kept. With no current services the handles are
    // skipped and the next call asks again.
    if (!m_handleGeometry)
        if (RenderServices* services = RenderServices::Current())
            m_handleGeometry = services->Shared<BaseGeometry>(kHandleKey, [] { return CreateDiscGeometry(10, 1.0f); });
    if (!m_handleGeometry)
        return;
    // The handles stay round on a view that is not square.
    const float w = float(std::max(ctx.m_outputWidth, 1u)), h = float(std::max(ctx.m_outputHeight, 1u));
    for (int32_t k = 0; k < n; ++k)
    {
        // A selection of -1 matches no index, so all handles then get the smaller radius.
        const float r = k == m_selectedPoint ? 0.008f : 0.005f;
        // Scaling y by w / h cancels the view's stretch. At 1600 by 800 a radius of 0.005 becomes
        // 0.005 by 0.01, and 0.005 x 1600 equals 0.01 x 800.
        effect->SetParam("LINESCALE", Core::Vector2(r, r * w / h));
        effect->SetParam("LINEPOSITION", m_points[size_t(k)]->Position());
        (void)m_handleGeometry->Draw(ctx, effect);
    }
}

} // namespace Halvenmark::Fwd
