/*
 * Warps an image by drawing a subdivided mesh through an effect that receives the 16 control
 * points of a bicubic Bezier patch. Render does the work: it reads the animated corner and centre
 * points, has BuildControlNet complete them to a full net, sends that to the effect and draws the
 * mesh. Execute checks that the node can run and passes control to the base's standard path.
 * EvaluatePatch computes a point of the same kind of patch on the CPU.
 */
#include "Fwd/PostProcess/Warp/BezierImageWarpNode.h"

#include <new>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "Fwd/PostProcess/Warp/ImageWarpFamily.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kBezierWarpShader;
extern const size_t kBezierWarpShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace BezierWarpDetail {

constexpr const char* kShaderKey = "BezierImageWarpNode/builtInShader";

Core::Vector2 Mix(const Core::Vector2& a, float wa, const Core::Vector2& b, float wb)
{
    return Core::Vector2(wa * a.x + wb * b.x, wa * a.y + wb * b.y);
}

// The cubic Bernstein weights at t.
void Bernstein(float t, float out[4])
{
    // The four weights sum to 1 for any t, so a patch point is a weighted average of the net. At t
    // = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
    const float s = 1.0f - t;
    out[0] = s * s * s;
    out[1] = 3.0f * t * s * s;
    out[2] = 3.0f * t * t * s;
    out[3] = t * t * t;
}

} // namespace BezierWarpDetail

BezierImageWarpNode::BezierImageWarpNode() = default;

BezierImageWarpNode::~BezierImageWarpNode()
{
    BaseGeometry::UnbindAll();
    // Only a pointer to the built-in effect is cleared, ahead of its release below; a replacement
    // effect stays set.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* BezierImageWarpNode::GetBuiltInShader()
{
    // Fetched on first use and kept. If nothing comes back, the member stays null and the next
    // call tries again.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(
            BezierWarpDetail::kShaderKey, EmbeddedEffectBlob::kBezierWarpShader, EmbeddedEffectBlob::kBezierWarpShaderSize);
    return m_builtInShader.Get();
}

int32_t BezierImageWarpNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    // After the base's envelopes come the centre points, then the corners.
    for (Scenegraph::Envelope& envelope : m_centrePoints)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &envelope);
    for (Scenegraph::Envelope& envelope : m_cornerPoints)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &envelope);
    return count;
}

Core::BaseNode* BezierImageWarpNode::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(BezierImageWarpNode));
    return memory ? new (memory) BezierImageWarpNode() : nullptr;
}

BezierImageWarpNode::ControlNet BezierImageWarpNode::BuildControlNet(const Core::Vector2 corners[4],
                                                                     const Core::Vector2 centres[4])
{
    using BezierWarpDetail::Mix;
    // The net is stored row by row: c0 and c1 end the first row, c2 and c3 the last, and the
    // centres fill entries 5, 6, 9 and 10. The other edge points lie on the straight lines between
    // corners, so the patch's borders stay straight wherever the centres move.
    const Core::Vector2 &c0 = corners[0], &c1 = corners[1], &c2 = corners[2], &c3 = corners[3];
    // The edge weights are not exact thirds: the default patch is close to,
    // not exactly, the identity.
    return ControlNet{
        c0,
        Mix(c0, 0.67f, c1, 0.33f),
        Mix(c0, 0.34f, c1, 0.66f),
        c1,
        Mix(c0, 0.67f, c2, 0.33f),
        centres[0],
        centres[1],
        Mix(c1, 0.67f, c3, 0.33f),
        Mix(c0, 0.34f, c2, 0.66f),
        centres[2],
        centres[3],
        Mix(c1, 0.34f, c3, 0.66f),
        c2,
        Mix(c2, 0.67f, c3, 0.33f),
        Mix(c2, 0.34f, c3, 0.66f),
        c3,
    };
}

Core::Vector2 BezierImageWarpNode::EvaluatePatch(const ControlNet& net, float u, float v)
{
    float bu[4], bv[4];
    BezierWarpDetail::Bernstein(u, bu);
    BezierWarpDetail::Bernstein(v, bv);
    Core::Vector2 p(0.0f, 0.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            // v picks the row and u the column. With c0 = (0, 0) and c1 = (1, 0), u = 0.5 and v =
            // 0 give x = 0.375 * 0.33 + 0.375 * 0.66 + 0.125 = 0.49625, just short of the middle.
            const float w = bv[r] * bu[c];
            p.x += w * net[size_t(r * 4 + c)].x;
            p.y += w * net[size_t(r * 4 + c)].y;
        }
    return p;
}

void BezierImageWarpNode::SetParameters()
{
    // Must not be null: Render checks it before calling.
    BaseShader* const shader = m_shader;
    SetBlendParameters(shader);
    // Reaches only a replacement effect that declares the amount as one
    // number; the built-in effect keeps the per-channel amounts.
    shader->SetFloatParam("BLENDAMOUNT", m_blendAmount.m_currentValue);
    shader->SetUIntParam("NUMSUBDIVS", m_subdivisions);
    Core::Vector2 corners[4], centres[4];
    for (int i = 0; i < 4; ++i)
    {
        // Each point takes two neighbouring envelopes, x then y, so point 3 reads entries 6 and 7.
        corners[i] = Core::Vector2(m_cornerPoints[2 * i].m_currentValue, m_cornerPoints[2 * i + 1].m_currentValue);
        centres[i] = Core::Vector2(m_centrePoints[2 * i].m_currentValue, m_centrePoints[2 * i + 1].m_currentValue);
    }
    m_controlNet = BuildControlNet(corners, centres);
    // Widened to four floats because each element of a shader constant array starts on a 16-byte
    // boundary.
    Core::Vector4 points[kNetPoints];
    for (uint32_t i = 0; i < kNetPoints; ++i)
        points[i] = Core::Vector4(m_controlNet[i].x, m_controlNet[i].y, 0.0f, 0.0f);
    shader->SetParam("CONTROLPOINTS", points, kNetPoints);
}

void BezierImageWarpNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader || m_active.m_currentValue < ImageWarp::kActiveThreshold)
        return;
    ExecuteStandard(ctx, renderManager, true);
}

void BezierImageWarpNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    // Checked here as well as in Execute, so a direct call to Render obeys the same threshold.
    if (!HasActiveFlag() || m_active.m_currentValue < ImageWarp::kActiveThreshold)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader || !inOut)
        return;
    // Has to stay alive until the draw below is done, so it is a named local and not a temporary.
    const ImageWarp::ContextScope scope(ctx, m_worldMatrix);
    SetParameters();
    m_geometries.Ensure();
    // Each cell gives two triangles with 6 corners and two lines with 4 ends: 10 subdivisions make
    // 100 cells, 200 triangles and 200 lines. SetParameters sends the same subdivision count to
    // the effect, so the two must not differ within a draw.
    const uint32_t cells = m_subdivisions * m_subdivisions;
    ControlPointWarp::MeshPass pass;
    pass.mesh = {m_geometries.mesh.Get(), 2 * cells, 6 * cells};
    pass.lines = {m_geometries.lines.Get(), 2 * cells, 4 * cells};
    pass.points = {m_geometries.points.Get(), kPointTriangles, 3 * kPointTriangles};
    pass.overlay = m_showControlPoints != 0;
    (void)ControlPointWarp::DrawWarpedMesh(*m_shader, ctx, pass, inOut);
}

} // namespace Halvenmark::Fwd
