/*
 * Warps the image by drawing a fine mesh whose placement the effect takes from four control
 * points. Render tests that the node is active, puts its world matrix into the context, uploads
 * the points through SetParameters, makes sure the geometries exist and hands them to
 * ControlPointWarp::DrawWarpedMesh. EvaluateQuad gives the bilinear mapping on the CPU and takes
 * no part in that path.
 */
#include "Fwd/PostProcess/Warp/FourPointImageWarpNode.h"

#include <new>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "Fwd/PostProcess/Warp/ImageWarpFamily.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFourPointWarpShader;
extern const size_t kFourPointWarpShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace FourPointWarpDetail {
constexpr const char* kShaderKey = "FourPointImageWarpNode/builtInShader";
} // namespace FourPointWarpDetail

FourPointImageWarpNode::FourPointImageWarpNode() = default;

FourPointImageWarpNode::~FourPointImageWarpNode()
{
    BaseGeometry::UnbindAll();
    // Drops the plain pointer first when it aliases the built-in effect, so that it never outlives
    // the reference released below.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* FourPointImageWarpNode::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(FourPointWarpDetail::kShaderKey,
                                                               EmbeddedEffectBlob::kFourPointWarpShader,
                                                               EmbeddedEffectBlob::kFourPointWarpShaderSize);
    return m_builtInShader.Get();
}

int32_t FourPointImageWarpNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    // Array order is the order callers see, x before y for each point. SetParameters indexes by
    // the same layout, so the two must change together.
    for (Scenegraph::Envelope& envelope : m_points)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &envelope);
    return count;
}

Core::BaseNode* FourPointImageWarpNode::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(FourPointImageWarpNode));
    return memory ? new (memory) FourPointImageWarpNode() : nullptr;
}

// Interpolates along the bottom and top edges by u, then between those two results by v. With P0
// (0, 0), P1 (1, 0), P2 (0, 1), P3 (0.6, 0.8) and u = v = 0.5, bottom is (0.5, 0), top is (0.3,
// 0.9) and the result (0.4, 0.45). Neither u nor v is clamped, so values outside 0..1 extrapolate.
Core::Vector2 FourPointImageWarpNode::EvaluateQuad(const Core::Vector2 points[4], float u, float v)
{
    const Core::Vector2 bottom(points[0].x + u * (points[1].x - points[0].x),
                               points[0].y + u * (points[1].y - points[0].y));
    const Core::Vector2 top(points[2].x + u * (points[3].x - points[2].x),
                            points[2].y + u * (points[3].y - points[2].y));
    return Core::Vector2(bottom.x + v * (top.x - bottom.x), bottom.y + v * (top.y - bottom.y));
}

void FourPointImageWarpNode::SetParameters()
{
    BaseShader* const shader = m_shader;
    SetBlendParameters(shader);
    // Reaches only a replacement effect that declares the amount as one
    // number; the built-in effect keeps the per-channel amounts.
    shader->SetFloatParam("BLENDAMOUNT", m_blendAmount.m_currentValue);
    // Each point fills one four-component vector with z and w zero. Point i comes from elements 2i
    // and 2i + 1: point 2 reads m_points[4] and m_points[5].
    Core::Vector4 points[4];
    for (int i = 0; i < 4; ++i)
        points[i] = Core::Vector4(m_points[2 * i].m_currentValue, m_points[2 * i + 1].m_currentValue, 0.0f, 0.0f);
    shader->SetParam("CONTROLPOINTS", points, 4u);
}

void FourPointImageWarpNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // "Active" is Render's to test.
    ExecuteStandard(ctx, renderManager, true);
}

void FourPointImageWarpNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || m_active.m_currentValue < ImageWarp::kActiveThreshold)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader || !inOut)
        return;
    // Must live until the draw is done: it sets the node's world matrix now and restores the
    // context's on leaving Render.
    const ImageWarp::ContextScope scope(ctx, m_worldMatrix);
    SetParameters();
    // Has to come before the pass is filled, which takes plain pointers from the geometries;
    // m_geometries keeps ownership.
    m_geometries.Ensure();
    ControlPointWarp::MeshPass pass;
    // Two triangles for each of the 50 x 50 cells make 5000 triangles, with three corners each
    // 15000. The outline below counts two ends a line, 8 in all.
    pass.mesh = {m_geometries.mesh.Get(), kMeshTriangles, 3 * kMeshTriangles};
    pass.lines = {m_geometries.lines.Get(), kOutlineLines, 2 * kOutlineLines};
    // Eight triangles over four points leave two for each marker, 24 corners in all.
    pass.points = {m_geometries.points.Get(), kPointTriangles, 3 * kPointTriangles};
    pass.overlay = m_showControlPoints != 0;
    pass.subdivisionsAfterPush = kSubdivisions;
    (void)ControlPointWarp::DrawWarpedMesh(*m_shader, ctx, pass, inOut);
}

} // namespace Halvenmark::Fwd
