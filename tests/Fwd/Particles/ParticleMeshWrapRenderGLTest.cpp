/*
 * Checks that particles get linked into lines and triangles by distance, screen cell, key and
 * remaining life, and that links persist between generations until a particle dies or the renderer
 * is reset. Most cases fill a CPU particle array, run a generation through the fixture, and turn
 * the GPU buffers back into particle slots, so expectations can be written as slot pairs. Because
 * the renderer carries links from one generation to the next, cases that loop over settings
 * generally reset it first. Other cases cover the node's inputs and envelopes, how submission
 * queues elements and the generation job, and the pixels of a full scene compared with a CPU
 * projection of the generated geometry.
 */
#include "Fwd/Particles/Renderers/ParticleGPUMeshWrapRenderNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/LogMessage.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Scene.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "TestSupport/ReportCapture.h"

// The mesh wrap renderer on the software rasteriser: particles written by
// the test and seen through an orthographic camera over -1..1, generations
// run as the frame runs them, and the generated lines, triangles, vertices
// and colours read back and compared with what the linking rules give.
//
// Screen texels are 1/64 wide in x and y; a cell is 8 texels (1/8), and a
// particle searches its own cell column and four to the right, its own cell
// row, one above and two below.

namespace Halvenmark::Fwd {
namespace {

using MeshWrap = ParticleGPUMeshWrapRenderNode;

// Small against the connection lifetime of 100 that SetUp gives, so a link does not run out within
// the few generations a test makes.
constexpr float kFrameTimeStep = 0.05f;

// Two tightly packed floats, because ReadBuffer<Uv> reads the uv buffer as an array of this type;
// an extra member would shift every element after the first.
struct Uv
{
    float u, v;
};

// A generated triangle whose corners are particle slots, not vertex numbers. They stay in their
// stored order so that the winding can be checked, and the normal is the one stored for the first
// corner.
struct Triangle
{
    uint32_t a, b, c;
    float normal[3];
};

// Tests place particles with Live, run Generate once per frame they want, then read the result
// with Lines, Triangles or LineEndAlphas. These three go through VertexParticles, or straight to
// the per-end colours, and only look at the part of a buffer that its count covers.
class ParticleMeshWrapRenderGLTest : public Test::ParticleRenderGLTest
{
protected:
    // May leave m_renderer null when the base fixture skips or finds no device, which is why
    // nothing below the early return may be needed by TearDown.
    void SetUp() override
    {
        ParticleRenderGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_renderer = std::make_unique<MeshWrap>();
        ASSERT_NE(m_renderer->GetBuiltInShader(), nullptr);
        ASSERT_EQ(m_renderer->GetBuiltInShader()->GetLastError(), "");
        // The default is 0, and with 0 nothing is ever linked, so tests that expect lines rely on
        // this value.
        m_renderer->m_connectionLifetime.m_currentValue = 100.0f;
        m_ctx.m_timeStep = kFrameTimeStep;
        MakeSystem(64);
    }

    // The renderer is released before the base teardown runs, while what the base fixture set up
    // still stands. Resetting a null pointer after a skipped SetUp does nothing.
    void TearDown() override
    {
        m_renderer.reset();
        ParticleRenderGLTest::TearDown();
    }

    // A live particle with a long life.
    void Live(uint32_t slot, float x, float y = 0.0f, float z = 0.0f, float life = 50.0f)
    {
        Place(slot, x, y, z, life);
        // Total life stays at 100 whatever the remaining life is, so a test can shorten the
        // remaining life alone. Calling Live again for a slot moves that particle and keeps its
        // identity for carried links.
        m_particles[slot].totalLife = 100.0f;
    }

    // One call is one generation: the CPU particles must be uploaded before the prepare stage, and
    // the prepare stage must see the buffers before the post-lighting step builds from them. The
    // assertion returns from this helper only, so a calling test still runs on after a failure.
    void Generate()
    {
        UploadParticles();
        m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
        m_renderer->PostLightingRender(m_ctx, m_manager.get());
        ASSERT_NE(m_renderer->GetFrameOutputs().positions, nullptr);
    }

    // Returns the first word of a count buffer, or 0 if the buffer is empty. The words count list
    // entries, not shapes: two lines give a line count of 4, and two triangles a triangle count of
    // 6.
    uint32_t Count(D3D11::StructuredBuffer* buffer)
    {
        const std::vector<uint32_t> words = ReadBuffer<uint32_t>(buffer);
        return words.empty() ? 0 : words[0];
    }

    // The particle slot of each vertex, found by its position.
    std::vector<uint32_t> VertexParticles()
    {
        // Exact float comparison works because the vertex positions are expected to be unchanged
        // particle positions with w set to 1. Particles must therefore stand at distinct places:
        // if two share one, the higher slot wins. A vertex that matches no live particle keeps
        // kNoLink.
        const auto positions = ReadBuffer<Fwd::Test::Float4>(m_renderer->GetFrameOutputs().positions);
        std::vector<uint32_t> slots(positions.size(), MeshWrap::kNoLink);
        for (size_t v = 0; v < positions.size(); ++v)
            for (uint32_t i = 0; i < m_particles.size(); ++i)
            {
                const Fwd::Test::TestParticle& p = m_particles[i];
                if (p.position.w > 0.0f && positions[v].x == p.position.x && positions[v].y == p.position.y &&
                    positions[v].z == p.position.z && positions[v].w == 1.0f)
                    slots[v] = i;
            }
        return slots;
    }

    // Lines as (lower, higher) particle pairs, each copy listed.
    std::vector<std::pair<uint32_t, uint32_t>> Lines()
    {
        // Each index names a vertex, which is then mapped to its particle. Ordering the ends and
        // sorting the list makes the result independent of generation order: ends 1, 0, 0, 1 come
        // back as {0, 1} twice, so duplicates still show.
        const MeshWrap::FrameOutputs& out = m_renderer->GetFrameOutputs();
        const uint32_t ends = Count(out.lineCount);
        const auto indices =
            Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, out.lineIndices->m_indexBuffer.Get());
        const std::vector<uint32_t> slots = VertexParticles();
        std::vector<std::pair<uint32_t, uint32_t>> lines;
        for (uint32_t e = 0; e + 1 < ends; e += 2)
        {
            const uint32_t a = slots.at(indices.at(e)), b = slots.at(indices.at(e + 1));
            lines.push_back({std::min(a, b), std::max(a, b)});
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // Line colours are stored per line end, so they are read by position in the list and not
    // through the index buffer. The alpha is the top byte of the packed colour.
    std::vector<uint32_t> LineEndAlphas()
    {
        const MeshWrap::FrameOutputs& out = m_renderer->GetFrameOutputs();
        const uint32_t ends = Count(out.lineCount);
        const auto colours = ReadBuffer<uint32_t>(out.lineColours);
        std::vector<uint32_t> alphas;
        for (uint32_t e = 0; e < ends; ++e)
            alphas.push_back(colours.at(e) >> 24);
        return alphas;
    }

    // The corner list leads to vertices and from there to slots, while the normals are stored per
    // corner and read by list position. Unlike Lines, nothing is sorted, since a changed corner
    // order could flip the winding.
    std::vector<Triangle> Triangles()
    {
        const MeshWrap::FrameOutputs& out = m_renderer->GetFrameOutputs();
        const uint32_t corners = Count(out.triangleCount);
        const auto list = ReadBuffer<uint32_t>(out.triangleCorners);
        const auto normals = ReadBuffer<Fwd::Test::Float4>(out.normals);
        const std::vector<uint32_t> slots = VertexParticles();
        std::vector<Triangle> triangles;
        for (uint32_t c = 0; c + 2 < corners; c += 3)
            triangles.push_back({slots.at(list.at(c)),
                                 slots.at(list.at(c + 1)),
                                 slots.at(list.at(c + 2)),
                                 {normals.at(c).x, normals.at(c).y, normals.at(c).z}});
        return triangles;
    }

    // Taken from the CPU particles, so geometry computed from it is independent of the buffers
    // under test.
    Core::Vector3 PositionOf(uint32_t slot) const
    {
        const Fwd::Test::Float4& p = m_particles[slot].position;
        return Core::Vector3(p.x, p.y, p.z);
    }

    // Null if SetUp returned early. The scene test replaces it with a new renderer for each of its
    // cases.
    std::unique_ptr<MeshWrap> m_renderer;
};

using Pair = std::pair<uint32_t, uint32_t>;

// With x and y halved, the target spans -2..2, so one world unit is 8 pixels.
constexpr uint32_t kSceneSize = 32;

// An orthographic camera that halves x and y and maps z -2..2 to depth
// 0..1, over the whole 32 x 32 target.
class HalvingCamera : public Scenegraph::BaseCameraNode
{
public:
    // The same end time that the scene test gives its other nodes, so the camera stays active for
    // as long as they do.
    HalvingCamera() { m_endTime = 100000; }
    void BuildProjection(float) override
    {
        m_view = Core::Matrix();
        m_projection = Core::Matrix();
        m_projection.m[0][0] = 0.5f;
        m_projection.m[1][1] = 0.5f;
        m_projection.m[2][2] = 0.25f;
        // The offset sits in the last row, as row vectors need: depth is 0.25 z + 0.5, so z = -2
        // gives 0, z = 0 gives 0.5 and z = 2 gives 1.
        m_projection.m[3][2] = 0.5f;
    }
    void SetUpViews(Scenegraph::RenderContext& sceneCtx) override
    {
        CameraViewSet& views = static_cast<RenderContext&>(sceneCtx).m_cameraViewSet;
        views.Reset();
        views.m_viewCount = 1;
        views.m_views[0] = m_view;
        // The view serves as its own inverse, and the projection alone as the view-projection
        // below. Both hold only while the view is the identity; a camera that moves would need
        // real products and inverses here.
        views.m_inverseViews[0] = m_view;
        views.m_projections[0] = m_projection;
        // Previous and current projection are equal, so the camera itself adds no motion between
        // frames.
        views.m_previousProjections[0] = m_projection;
        views.m_viewProjections[0] = m_projection;
        views.m_viewports[0] = {0.0f, 0.0f, float(kSceneSize), float(kSceneSize), 0.0f, 1.0f};
        views.m_nearClips[0] = GetNearClip();
        views.m_farClips[0] = GetFarClip();
    }
};

// A position on the target in pixels, with y growing downwards.
struct ScreenPoint
{
    float x, y;
};

// Repeats the projection of HalvingCamera on the CPU and must change together with it. The origin
// lands on (16, 16), the middle of the target, and (1, 1) on (24, 8), since y is flipped.
ScreenPoint ProjectHalving(const Fwd::Test::Float4& v)
{
    return ScreenPoint{(0.5f * v.x + 1.0f) * 0.5f * float(kSceneSize), (1.0f - 0.5f * v.y) * 0.5f * float(kSceneSize)};
}

// The signed distance in pixels of `p` from the nearest edge of the
// triangle it lies deepest in (positive inside); with `frontOnly`, of the
// triangles that face the camera only (clockwise on the target).
float CoverDistance(const std::vector<Fwd::Test::Float4>& positions, const std::vector<uint32_t>& corners,
                    ScreenPoint p, bool frontOnly)
{
    // With no triangle to count, the result stays hugely negative, which callers read as far
    // outside.
    float best = -1e9f;
    for (size_t t = 0; t + 2 < corners.size(); t += 3)
    {
        const ScreenPoint a = ProjectHalving(positions.at(corners[t])),
                          b = ProjectHalving(positions.at(corners[t + 1])),
                          c = ProjectHalving(positions.at(corners[t + 2]));
        // Twice the signed area. As y points down, a positive value means clockwise on the target,
        // which is the facing that frontOnly keeps.
        const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        // Skipping triangles without area also keeps the division by the edge length below away
        // from zero, because a triangle with a zero-length edge has no area.
        if (std::fabs(area) < 1e-6f || (frontOnly && area < 0.0f))
            continue;
        // Makes the inside positive for either winding, so back faces can be measured with the
        // same formula.
        const float sign = area > 0.0f ? 1.0f : -1.0f;
        float least = 1e9f;
        for (const auto& [u, v] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}})
        {
            const float length = std::hypot(v.x - u.x, v.y - u.y);
            // The cross product over the edge length is the distance to the edge's line. For
            // corners (0, 0), (10, 0), (0, 10) and the point (2, 3) the three values are 3, about
            // 3.54 and 2, so the least is 2. Outside a sharp corner the value can be smaller in
            // size than the true distance.
            least = std::min(least, sign * ((v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x)) / length);
        }
        best = std::max(best, least);
    }
    return best;
}

TEST(ParticleMeshWrapRenderNodeTest, InputsEnvelopesAndKindComeInTheirOrder)
{
    MeshWrap renderer;
    // The type id is a product of factors, and the two checks below expect the renderer to count
    // as a kind of both 409 and 2089.
    EXPECT_EQ(renderer.GetNodeTypeId(), Scenegraph::Node::m_nodeTypeId * 409u * 2089u);
    EXPECT_TRUE(renderer.IsAKindOf(409));
    EXPECT_TRUE(renderer.IsAKindOf(2089));
    Core::NodeInput* inputs[16] = {};
    ASSERT_GE(renderer.GetInputs(inputs, 16), 2);
    EXPECT_STREQ(inputs[0]->GetName(), "Material");
    EXPECT_STREQ(inputs[1]->GetName(), "Rendered Emitters");
    Core::Envelope* envelopes[256] = {};
    const int32_t count = renderer.GetEnvelopes(envelopes, 256);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.push_back(envelopes[i]->m_name);
    const auto at = std::find(names.begin(), names.end(), "Sort Key Value");
    ASSERT_NE(at, names.end());
    const std::vector<std::string> expected = {"Depth Bias",     "Connection Lifetime", "Particle Use Amount",
                                               "Min Distance Threshold", "Distance Threshold", "Visible",
                                               "Lines Visible"};
    // "Sort Key Value" itself and the seven names after it have to exist before they are indexed.
    ASSERT_GE(names.end() - at, 8);
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(at[1 + static_cast<ptrdiff_t>(k)], expected[k]);
    // Six envelopes follow the sort key before those of the line parameters. "Lines Visible", the
    // seventh expected name, is already the first of the line parameters, so it is counted there
    // and not among the six.
    EXPECT_EQ(count, static_cast<int32_t>(at - names.begin()) + 1 + 6 +
                         HalvenmarkResource::LineParameters::kEnvelopeCount +
                         renderer.m_materialBlock.GetNumEnvelopes());
    EXPECT_FLOAT_EQ(renderer.m_distanceThreshold.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(renderer.m_connectionLifetime.m_currentValue, 0.0f);
    EXPECT_FLOAT_EQ(renderer.m_particleUseAmount.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(renderer.m_visible.m_currentValue, 1.0f);
    EXPECT_FALSE(renderer.AddsParticleRenderElement());
    EXPECT_EQ(renderer.m_postLightingRender->GetOrder(), 102);
    EXPECT_EQ(MeshWrap::ClampedFraction(1.5f), 1.0f);
    EXPECT_EQ(MeshWrap::ClampedFraction(-0.5f), 0.0f);
}

TEST_F(ParticleMeshWrapRenderGLTest, MutualPicksGiveEachLineTwiceAndOneSidedPicksOnce)
{
    // 0 and 1 share a cell and pick each other; 2 lies two cells to the
    // right of 1's cell: 1 sees it, it does not see 1.
    Live(0, 0.0f);
    Live(1, 0.02f);
    Live(2, 0.305f);
    // Lies between the distance of 1 and 2, which is 0.285, and that of 0 and 2, which is 0.305.
    // Particle 0 thus looks into the cell of 2 but does not link to it, and without that third
    // side no triangle closes.
    m_renderer->m_distanceThreshold.m_currentValue = 0.3f;
    Generate();
    EXPECT_EQ(Lines(), (std::vector<Pair>{{0, 1}, {0, 1}, {1, 2}}));
    EXPECT_TRUE(Triangles().empty());
}

TEST_F(ParticleMeshWrapRenderGLTest, ThreeMutualParticlesGiveLinesTwiceAndTheTriangleFourTimesFacingOut)
{
    // At z = 2 the triple lies well off the origin, which gives "outward" a meaning. At z = 0 its
    // centre would lie in the plane of the triangle together with the origin, and the products
    // below would be zero.
    Live(3, 0.0f, 0.0f, 2.0f);
    Live(4, 0.05f, 0.0f, 2.0f);
    Live(5, 0.0f, 0.05f, 2.0f);
    Generate();
    EXPECT_EQ(Lines(), (std::vector<Pair>{{3, 4}, {3, 4}, {3, 5}, {3, 5}, {4, 5}, {4, 5}}));
    const std::vector<Triangle> triangles = Triangles();
    ASSERT_EQ(triangles.size(), 4u);
    for (const Triangle& t : triangles)
    {
        // Only a copy is sorted, since the repeats may start at different corners; the winding
        // check below needs the stored order.
        std::vector<uint32_t> corners = {t.a, t.b, t.c};
        std::sort(corners.begin(), corners.end());
        EXPECT_EQ(corners, (std::vector<uint32_t>{3, 4, 5}));
        const Core::Vector3 a = PositionOf(t.a), b = PositionOf(t.b), c = PositionOf(t.c);
        const Core::Vector3 centre = (a + b + c) * (1.0f / 3.0f);
        const Core::Vector3 wound = Core::Vector3Cross(b - a, c - a);
        // Stored normal and winding both face away from the origin.
        EXPECT_GT(t.normal[0] * centre.x + t.normal[1] * centre.y + t.normal[2] * centre.z, 0.0f);
        EXPECT_GT(Core::Vector3Dot(wound, centre), 0.0f);
        EXPECT_NEAR(t.normal[2], 1.0f, 1e-5f);
    }
}

TEST_F(ParticleMeshWrapRenderGLTest, OneSidedTripleGivesOneTriangle)
{
    // Two cells apart each: 6 sees 7 and 8, 7 sees 8, 8 sees neither.
    Live(6, -0.5f, 0.0f, -2.0f);
    // The small y offsets keep the three from lying on one line, which would leave the triangle
    // without a normal. 6 and 8 are 0.5 apart, exactly four cells, the last column that is
    // searched.
    Live(7, -0.25f, 0.02f, -2.0f);
    Live(8, 0.0f, -0.02f, -2.0f);
    Generate();
    EXPECT_EQ(Lines(), (std::vector<Pair>{{6, 7}, {6, 8}, {7, 8}}));
    const std::vector<Triangle> triangles = Triangles();
    ASSERT_EQ(triangles.size(), 1u);
    // Facing away from the origin at z = -2: towards -z.
    EXPECT_NEAR(triangles[0].normal[2], -1.0f, 1e-5f);
}

TEST_F(ParticleMeshWrapRenderGLTest, PairsExactlyAtEitherThresholdAreNotLinked)
{
    struct Case
    {
        float minimum, maximum;
        size_t lines;
    };
    // 0.25 apart (one-sided: the right one does not look left).
    const Case cases[] = {{0.0f, 0.25f, 0}, {0.25f, 1.0f, 0}, {0.0f, 0.26f, 1}, {0.24f, 1.0f, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maximum);
        // Links outlive the distance that made them, so one formed in an earlier case would
        // otherwise carry over into the next.
        m_renderer->ResetState();
        Live(0, 0.0f);
        Live(1, 0.25f);
        m_renderer->m_minDistanceThreshold.m_currentValue = c.minimum;
        m_renderer->m_distanceThreshold.m_currentValue = c.maximum;
        Generate();
        EXPECT_EQ(Lines().size(), c.lines);
    }
}

TEST_F(ParticleMeshWrapRenderGLTest, OfTwoParticlesOnOneTexelOnlyTheHigherKeyIsFound)
{
    // 0.001 and 0.002 both fall in the first texel, which is about 0.0156 wide, while 0.05 falls
    // in the fourth texel of the same cell. Particle 1 ends up in no line at all: it neither is
    // found nor links to others.
    Live(1, 0.001f);
    Live(2, 0.002f);
    Live(3, 0.05f);
    Generate();
    EXPECT_EQ(Lines(), (std::vector<Pair>{{2, 3}, {2, 3}}));
}

TEST_F(ParticleMeshWrapRenderGLTest, ParticleUseAmountTakesSlotsBelowTheFraction)
{
    // With 256 slots a fraction of 0.5 puts the limit at slot 128, between the two pairs placed
    // below.
    MakeSystem(256);
    struct Case
    {
        float amount;
        std::vector<Pair> lines;
    };
    const Case cases[] = {{0.5f, {{126, 127}, {126, 127}}}, {0.0f, {}}, {1.0f, {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.amount);
        m_renderer->ResetState();
        Live(126, 0.0f);
        Live(127, 0.02f);
        Live(128, 0.0f, 0.02f);
        Live(129, 0.02f, 0.02f);
        m_renderer->m_particleUseAmount.m_currentValue = c.amount;
        Generate();
        const std::vector<Pair> lines = Lines();
        // At full use all four particles are near enough to link with each other, so only the pair
        // that 0.5 leaves out is looked for, and the case's own list is not used.
        if (c.amount == 1.0f)
        {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), Pair{128, 129}), 2);
        }
        else
        {
            EXPECT_EQ(lines, c.lines);
        }
    }
}

TEST_F(ParticleMeshWrapRenderGLTest, ZeroConnectionLifetimeDrawsNothing)
{
    m_renderer->m_connectionLifetime.m_currentValue = 0.0f;
    Live(0, 0.0f);
    Live(1, 0.02f);
    // Later rounds start from the state of the round before, so they also show that nothing builds
    // up over several frames.
    for (int frame = 0; frame < 3; ++frame)
    {
        Generate();
        EXPECT_EQ(Count(m_renderer->GetFrameOutputs().lineCount), 0u);
        EXPECT_EQ(Count(m_renderer->GetFrameOutputs().triangleCount), 0u);
    }
}

TEST_F(ParticleMeshWrapRenderGLTest, LinksOutliveTheDistanceAndFadeWithTheShorterLife)
{
    // The pair links at 0.02 and is later moved to 0.2, still within the searched cells. From then
    // on only carried links can explain a line.
    m_renderer->m_distanceThreshold.m_currentValue = 0.1f;
    Live(0, 0.0f);
    Live(1, 0.02f);
    Generate();
    ASSERT_EQ(Lines().size(), 2u);
    // Apart beyond the threshold: the links stay.
    Live(1, 0.2f);
    Generate();
    EXPECT_EQ(Lines(), (std::vector<Pair>{{0, 1}, {0, 1}}));
    // With 50 left, three times the remaining life is far above 1, so the alpha is capped at full.
    for (uint32_t alpha : LineEndAlphas())
        EXPECT_EQ(alpha, 255u);
    // A tenth of a second left: alpha 3 x 0.1 of the line.
    Live(1, 0.2f, 0.0f, 0.0f, 0.1f);
    Generate();
    ASSERT_EQ(Lines().size(), 2u);
    // 0.3 x 255 is 76.5, which is cut to 76. Both ends get it although particle 0 still has 50
    // left, so the shorter life rules the whole line.
    for (uint32_t alpha : LineEndAlphas())
        EXPECT_EQ(alpha, 76u);
    // Its life is over: no link survives.
    Live(1, 0.2f, 0.0f, 0.0f, -0.01f);
    Generate();
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ParticleMeshWrapRenderGLTest, VertexColoursFollowTheShadedColourAndUvsTheSphere)
{
    Live(0, 0.5f, 0.0f, 0.0f);
    Live(1, 0.52f, 0.0f, 0.0f);
    m_renderer->m_useParticleColours = false;
    Generate();
    const MeshWrap::FrameOutputs& out = m_renderer->GetFrameOutputs();
    const auto colours = ReadBuffer<uint32_t>(out.colours);
    const auto uvs = ReadBuffer<Uv>(out.uvs);
    // Vertices are reached through the line indices, which shows that the two live particles take
    // the vertex numbers 0 and 1.
    const auto indices =
        Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, out.lineIndices->m_indexBuffer.Get());
    // Four ends are the two copies of the single line; the loop below reads just those.
    ASSERT_EQ(Count(out.lineCount), 4u);
    for (uint32_t e = 0; e < 4; ++e)
    {
        const uint32_t v = indices.at(e);
        EXPECT_LT(v, 2u);
        EXPECT_EQ(colours.at(v), 0xFFFFFFFFu);
        // On the +x axis: u 0.5, v 0.5.
        EXPECT_NEAR(uvs.at(v).u, 0.5f, 1e-5f);
        EXPECT_NEAR(uvs.at(v).v, 0.5f, 1e-5f);
    }
}

TEST_F(ParticleMeshWrapRenderGLTest, LuminanceRandomnessDarkensEachVertexByItsHash)
{
    struct Case
    {
        float randomness;
        float scale;
    };
    // The hash of slot 0 is 1376312589: a factor of 1376312589 / 2^31 at
    // full randomness, half that darkening at 0.5; values past 1 count as 1.
    const float h0 = 1376312589.0f / 2147483648.0f;
    const Case cases[] = {{0.0f, 1.0f}, {1.0f, h0}, {0.5f, 1.0f + 0.5f * (h0 - 1.0f)}, {2.0f, h0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.randomness);
        m_renderer->ResetState();
        m_renderer->m_luminanceRandomness.m_currentValue = c.randomness;
        Live(0, 0.0f);
        Live(1, 0.02f);
        // The steps of Generate are written out here because the shaded colours have to be
        // replaced between the particle upload and the generation.
        UploadParticles();
        // Shaded (1, 0.5, 0.25, 0.5) for every particle.
        std::vector<uint32_t> shaded(m_particles.size() * 2);
        const float colour[4] = {1.0f, 0.5f, 0.25f, 0.5f};
        for (size_t i = 0; i < m_particles.size(); ++i)
            ShaderStructures::PackHalf4(colour, &shaded[2 * i]);
        Upload(m_buffers->m_shadedColour, shaded);
        m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
        m_renderer->PostLightingRender(m_ctx, m_manager.get());
        const std::vector<uint32_t> slots = VertexParticles();
        const auto colours = ReadBuffer<uint32_t>(m_renderer->GetFrameOutputs().colours);
        bool found = false;
        // The two live particles own the first two vertices; anything beyond them is not part of
        // this generation.
        for (size_t v = 0; v < slots.size() && v < 2; ++v)
        {
            if (slots[v] != 0)
                continue;
            found = true;
            const uint32_t packed = colours.at(v);
            // 0.5 x 255 is cut to 127 in every case: the randomness darkens the colour but leaves
            // the alpha alone.
            EXPECT_EQ(packed >> 24, 127u);
            EXPECT_NEAR(double((packed >> 16) & 255u), std::floor(255.0 * 1.0 * c.scale), 1.0);
            EXPECT_NEAR(double((packed >> 8) & 255u), std::floor(255.0 * 0.5 * c.scale), 1.0);
            EXPECT_NEAR(double(packed & 255u), std::floor(255.0 * 0.25 * c.scale), 1.0);
        }
        // Without this the case would pass unchecked if no vertex belonged to slot 0.
        EXPECT_TRUE(found);
    }
}

TEST_F(ParticleMeshWrapRenderGLTest, AResetDropsTheLinksAndPreRollStepsGenerate)
{
    m_renderer->m_distanceThreshold.m_currentValue = 0.1f;
    Live(0, 0.0f);
    Live(1, 0.02f);
    UploadParticles();
    // A pre-roll step's hand-over generates at once.
    m_renderer->OnParticlesUpdated(m_ctx, m_buffers.get());
    ASSERT_NE(m_renderer->GetFrameOutputs().positions, nullptr);
    EXPECT_EQ(Lines().size(), 2u);
    Live(1, 0.2f);
    // At 0.2 the pair is beyond the threshold of 0.1, so both lines must come from the links made
    // in the pre-roll step.
    Generate();
    EXPECT_EQ(Lines().size(), 2u);
    // Without the carried links the pair is too far apart to link again.
    m_renderer->ResetState();
    // Links and outputs both go with the reset, and the outputs stay null until something
    // generates again.
    EXPECT_EQ(m_renderer->GetLinks(), nullptr);
    EXPECT_EQ(m_renderer->GetFrameOutputs().positions, nullptr);
    Generate();
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ParticleMeshWrapRenderGLTest, SubmissionAddsTheElementsTheSettingsAsk)
{
    ASSERT_NE(m_manager->GetOrCreateRenderPass(1), nullptr);
    struct Case
    {
        bool triangles;
        float linesVisible, visible;
        int elements;
    };
    // An element is added for triangles when they are drawn and for lines when their visibility is
    // above zero. The third case has both and counts 2 even though its triangles are invisible.
    const Case cases[] = {{true, 0.0f, 1.0f, 1}, {false, 0.0f, 1.0f, 0}, {true, 1.0f, 0.0f, 2}, {false, 1.0f, 1.0f, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.elements);
        m_manager->ResetFrame();
        // The frame reset comes first so that elements and jobs of the previous case are not
        // counted, and the pass is requested again because the lookups below dereference it.
        ASSERT_NE(m_manager->GetOrCreateRenderPass(1), nullptr);
        m_renderer->m_drawTriangles = c.triangles;
        m_renderer->m_lineParameters.m_linesVisible.m_currentValue = c.linesVisible;
        m_renderer->m_visible.m_currentValue = c.visible;
        m_renderer->SubmitRenderJobs(m_ctx, m_manager.get());
        EXPECT_EQ(m_manager->m_effectElements.GetCount(), c.elements);
        // The generation job is queued once whatever the settings are, even in the case that adds
        // no element.
        EXPECT_EQ(m_manager->FindRenderPass(1)->m_preJobs.GetCount(), 1);
        if (EffectRenderElement* triangles = m_renderer->GetTriangleElement())
        {
            // Zero visibility disables the triangle element but does not remove it from the list.
            EXPECT_EQ(triangles->m_enabled, c.visible > 0.0f ? 1 : 0);
        }
        if (EffectRenderElement* lines = m_renderer->GetLineElement())
        {
            EXPECT_EQ(lines->m_enabled, 1);
            EXPECT_STREQ(lines->m_techniqueName, "LinesDefault");
        }
        // The job still generates with no element added.
        Live(0, 0.0f);
        Live(1, 0.02f);
        UploadParticles();
        m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
        // Runs the job that submission queued in place of calling the renderer directly, so the
        // link from pass to renderer is covered. The pair is the same in each case, so carried
        // links do not raise the count of 2.
        m_manager->FindRenderPass(1)->m_preJobs[0]->Execute(m_ctx, m_manager.get());
        EXPECT_EQ(Lines().size(), 2u);
    }
}

TEST_F(ParticleMeshWrapRenderGLTest, NothingDrawsBeforeTheFirstGeneration)
{
    ASSERT_NE(m_manager->GetOrCreateRenderPass(1), nullptr);
    // Submission comes before the generation, so the element is queued while there are no buffers
    // to draw from yet.
    m_renderer->SubmitRenderJobs(m_ctx, m_manager.get());
    EffectRenderElement* triangles = m_renderer->GetTriangleElement();
    ASSERT_NE(triangles, nullptr);
    EXPECT_FALSE(MeshWrap::PrepareTriangleDraw(m_renderer.get(), triangles, m_ctx, m_manager.get(), 1, nullptr));
    EXPECT_FALSE(MeshWrap::PrepareLineDraw(m_renderer.get(), triangles, m_ctx, m_manager.get(), 1, nullptr));
    // The generation hands its buffers to the element queued this frame.
    Live(0, 0.0f);
    Live(1, 0.02f);
    // A third particle closes a triangle, so that the generation has corners to hand over.
    Live(2, 0.0f, 0.02f);
    Generate();
    EXPECT_EQ(triangles->m_state.m_deformContext.m_deformedVertices, m_renderer->GetFrameOutputs().positions);
    EXPECT_EQ(triangles->m_state.m_deformContext.m_indices, m_renderer->GetFrameOutputs().triangleCorners);
    EXPECT_TRUE(MeshWrap::PrepareTriangleDraw(m_renderer.get(), triangles, m_ctx, m_manager.get(), 1, nullptr));
    EXPECT_EQ(m_ctx.m_objectDeformContext.m_indexColours, m_renderer->GetFrameOutputs().triangleColours);
    // Clears the renderer's buffers from the fixture's shared context before TearDown destroys the
    // renderer.
    m_ctx.m_objectDeformContext.Reset();
}

TEST_F(ParticleMeshWrapRenderGLTest, AMissingPostLightingJobIsReportedAndSkipsTheFrame)
{
    ASSERT_NE(m_manager->GetOrCreateRenderPass(1), nullptr);
    m_renderer->m_postLightingRender = nullptr;
    // The capture has to exist before the submission, so that the report ends up in it.
    TestSupport::ReportCapture capture;
    m_renderer->SubmitRenderJobs(m_ctx, m_manager.get());
    std::vector<TestSupport::CapturedReport> reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, Core::Assert);
    EXPECT_EQ(reports[0].condition, "m_postLightingRender");
    // File name and line are compared literally, so a change in what the renderer reports must be
    // made here too.
    EXPECT_EQ(reports[0].file, "ParticleGPUMeshWrapRenderNode");
    EXPECT_EQ(reports[0].line, 171);
    EXPECT_EQ(m_manager->m_effectElements.GetCount(), 0);
    EXPECT_EQ(m_manager->FindRenderPass(1)->m_preJobs.GetCount(), 0);
}

// The distance in pixels of `p` from the nearest line of the index list.
float LineDistance(const std::vector<Fwd::Test::Float4>& positions, const std::vector<uint32_t>& ends, ScreenPoint p)
{
    // With an empty list the distance stays huge, so a lit pixel then fails the limit the caller
    // checks.
    float best = 1e9f;
    for (size_t e = 0; e + 1 < ends.size(); e += 2)
    {
        const ScreenPoint a = ProjectHalving(positions.at(ends[e])), b = ProjectHalving(positions.at(ends[e + 1]));
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float length2 = dx * dx + dy * dy;
        // Clamping keeps the nearest point on the segment: for a line from (0, 0) to (10, 0) and
        // the point (13, 4), t is cut from 1.3 to 1 and the distance is 5. A line of zero length
        // is treated as a point, which avoids dividing by zero.
        const float t = length2 > 0.0f ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0f, 1.0f) : 0.0f;
        best = std::min(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
    }
    return best;
}

// The product's path: a particle system in a scene, the renderer below its
// emitter, frames rendered by the scene. What the frame generated reaches
// the frame's pixels through the material pipeline, the triangles through
// their element and the lines through theirs; nothing else is drawn.
TEST_F(ParticleMeshWrapRenderGLTest, TrianglesAndLinesOfASceneReachTheFramesPixels)
{
    struct Case
    {
        bool triangles;
        float linesVisible;
    };
    const Case cases[] = {{true, 0.0f}, {false, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.triangles ? "triangles" : "lines");
        // A new renderer per case, so neither links nor settings pass from the triangle case to
        // the line case.
        m_renderer = std::make_unique<MeshWrap>();
        Scene scene;
        HalvingCamera camera;
        ParticleGPUNode root;
        ParticleGPUPrimitiveEmitterNode emitter;
        for (Scenegraph::BaseNode* node :
             std::initializer_list<Scenegraph::BaseNode*>{&scene.m_root, &root, &emitter, m_renderer.get()})
            node->SetEndTime(100000);
        emitter.m_maxParticleCount.m_value = 24.0f;
        emitter.m_emissionRate.m_value = 40.0f;
        emitter.m_lifeRandomness.m_value = 0.0f;
        m_renderer->m_connectionLifetime.m_value = 100.0f;
        // Three times the default of 1, so that particles spread through the emitter can link as
        // well.
        m_renderer->m_distanceThreshold.m_value = 3.0f;
        m_renderer->m_drawTriangles = c.triangles;
        m_renderer->m_lineParameters.m_linesVisible.m_value = c.linesVisible;
        scene.m_root.AddChild(&camera);
        scene.m_root.AddChild(&root);
        root.AddChild(&emitter);
        emitter.AddChild(m_renderer.get());
        root.CreateRenderJobs(64);
        scene.RebuildTransformPaths();
        scene.m_options.m_clearEnabled = true;

        std::vector<uint8_t> pixels;
        std::vector<Fwd::Test::Float4> positions;
        std::vector<uint32_t> corners, ends;
        D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
        // Pixels and geometry are overwritten each round, so the checks after the loop see the
        // last frame, when the system has had time to fill and link.
        for (int frame = 0; frame < 6; ++frame)
        {
            D3D11::RenderTarget* target =
                cache.GetRenderTarget(kSceneSize, kSceneSize, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
            ASSERT_NE(target, nullptr);
            target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&target, 1, nullptr, false));
            RenderContext ctx;
            ctx.m_outputWidth = kSceneSize;
            ctx.m_outputHeight = kSceneSize;
            ctx.m_prevTime = 1.0f + 0.1f * float(frame - 1);
            ctx.m_time = 1.0f + 0.1f * float(frame);
            ctx.m_timeStep = 0.1f;
            scene.RenderScene(ctx, false);
            const MeshWrap::FrameOutputs& out = m_renderer->GetFrameOutputs();
            // The outputs can still be null in a frame that has not generated. If they stay null
            // throughout, the size checks after the loop fail.
            if (out.positions && out.triangleCorners && out.lineIndices)
            {
                positions = ReadBuffer<Fwd::Test::Float4>(out.positions);
                corners = ReadBuffer<uint32_t>(out.triangleCorners);
                // The buffer can be longer than the part in use, so the tail is cut off by the
                // count; the minimum keeps the resize from adding zero entries.
                corners.resize(std::min<size_t>(corners.size(), Count(out.triangleCount)));
                ends = Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                                  out.lineIndices->m_indexBuffer.Get());
                ends.resize(std::min<size_t>(ends.size(), Count(out.lineCount)));
            }
            scene.EndFrame(ctx);
            // The pixels are copied while the target is still held, because after the unlock the
            // cache may give it out again.
            pixels = D3D11GLTest::Read(*target->m_texture);
            EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
            cache.UnlockRenderTarget(target);
        }
        ASSERT_EQ(pixels.size(), size_t(kSceneSize) * kSceneSize * 4);
        ASSERT_GE(corners.size(), 3u);
        ASSERT_GE(ends.size(), 2u);
        uint32_t expected = 0, drawn = 0;
        for (uint32_t y = 0; y < kSceneSize; ++y)
            for (uint32_t x = 0; x < kSceneSize; ++x)
            {
                // Rows of 32 pixels with four bytes each: pixel (3, 2) starts at byte (2 x 32 + 3)
                // x 4 = 268.
                const uint8_t* p = &pixels[(size_t(y) * kSceneSize + x) * 4];
                const bool lit = p[0] + p[1] + p[2] > 0;
                const ScreenPoint centre{float(x) + 0.5f, float(y) + 0.5f};
                if (c.triangles)
                {
                    // Faces turn away from the renderer's origin, inside the
                    // sphere the emitter fills: the far side's faces look
                    // away from the camera and are culled.
                    if (CoverDistance(positions, corners, centre, true) > 0.05f)
                    {
                        // Only pixel centres more than 0.05 inside a front face count, so rounding
                        // at an edge cannot decide the result.
                        ++expected;
                        drawn += lit ? 1 : 0;
                    }
                    else if (CoverDistance(positions, corners, centre, false) < -0.05f)
                    {
                        // Measured against triangles of either facing. A pixel within 0.05 of an
                        // edge, or covered by back faces alone, is therefore not judged at all.
                        EXPECT_FALSE(lit) << "pixel " << x << ", " << y << " outside the triangles";
                    }
                    continue;
                }
                // One-pixel lines: lit pixels lie on a line, and some do.
                if (lit)
                {
                    ++drawn;
                    EXPECT_LT(LineDistance(positions, ends, centre), 1.5f) << "pixel " << x << ", " << y;
                }
            }
        if (c.triangles)
        {
            // Guards against an empty pass: with no covered pixel, the equality below would hold
            // trivially.
            EXPECT_GT(expected, 10u);
            EXPECT_EQ(drawn, expected);
        }
        else
        {
            EXPECT_GT(drawn, 10u);
        }
        // The nodes are locals and are destroyed in reverse order, emitter before root and root
        // before scene. Unlinking them first leaves no parent holding a destroyed child.
        scene.m_root.ClearChildren();
        root.ClearChildren();
        emitter.ClearChildren();
        // Unbinds what the scene left on the context before the next round replaces the renderer.
        m_context->ClearState();
    }
}

} // namespace
} // namespace Halvenmark::Fwd
