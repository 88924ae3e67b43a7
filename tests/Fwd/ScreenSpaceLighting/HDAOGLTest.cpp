/*
 * Runs HDAONode on a G-buffer filled by the tests and compares the lighting it leaves with the
 * same occlusion worked out on the CPU. One depth function feeds both sides: MakeScene writes it
 * into the G-buffer and Reference keeps its own copy, both through StoredDepth, so they start from
 * equal 24-bit depths. A device test builds the scene, makes a node, changes its settings,
 * executes it and then reads the lighting back. The last three tests need no device and cover the
 * node's lists, its job and its group count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLayerGLTest.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/ScreenSpaceLighting/HDAONode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/Node.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::HDAOGLTests {
namespace {

using Fwd::Test::GBuffer;

constexpr uint32_t kSize = 64;
// Every surface faces the camera, which sits at the origin looking down +z.
constexpr float kWall = 5.0f;
constexpr float kGrooveDepth = 6.0f;
// The groove: two columns sunk one unit behind the wall.
constexpr uint32_t kGrooveColumn = 31;

using DepthOf = std::function<float(uint32_t x, uint32_t y)>;

float FlatWall(uint32_t, uint32_t) { return kWall; }
// Columns 31 and 32 straddle the middle of the 64 columns, so a mirrored pair of taps from the
// floor can land on wall at both sides, which is what occlusion needs.
float Groove(uint32_t x, uint32_t) { return x == kGrooveColumn || x == kGrooveColumn + 1 ? kGrooveDepth : kWall; }

// Perspective depth of a view distance z, rounded as a 24-bit target stores it. Reference::Linear
// is the inverse, so a change to one needs the other changed too.
float StoredDepth(float z)
{
    const float q = Fwd::Test::kFar / (Fwd::Test::kFar - Fwd::Test::kNear);
    return Fwd::Test::Unorm24(q - Fwd::Test::kNear * q / z);
}

GBuffer MakeScene(const DepthOf& depth, uint32_t samples)
{
    GBuffer g;
    g.width = g.height = kSize;
    g.samples = samples;
    g.texels.assign(size_t(kSize) * kSize * samples * 16, 0.0f);
    // All samples of a pixel get the same values, so a reference with one sample per pixel also
    // holds for the 4-sample case.
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            for (uint32_t s = 0; s < samples; ++s)
            {
                float* t = g.At(x, y, s);
                t[0] = t[1] = t[2] = t[3] = 1.0f;
                // The z of the normal; x and y stay 0, giving (0, 0, -1), the normal that
                // Reference::Encoded assumes.
                t[6] = -1.0f;
                t[12] = StoredDepth(depth(x, y));
            }
    return g;
}

// The occlusion pass worked on the CPU over a single-sample G-buffer of
// surfaces that face the camera.
class Reference
{
public:
    // Keeps a reference to the node, not a copy of its settings: the node must outlive this
    // object, and later changes to its envelopes change the results.
    Reference(const DepthOf& depth, const HDAONode& node) : m_node(node)
    {
        const float n = Fwd::Test::kNear, f = Fwd::Test::kFar;
        // With q = f / (f - n), a stored depth is d = q - n * q / z, hence z = (-n * q) / (d - q).
        // m_backX is q and m_backY is -n * q.
        m_backX = f / (f - n);
        m_backY = -n * f / (f - n);
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                m_depth[y][x] = StoredDepth(depth(x, y));
    }

    // Coordinates are signed because taps left of or above the target are negative.
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < int(kSize) && y < int(kSize); }
    // Outside the target the depth counts as 0, which comes out as the near distance: -n * q / (0
    // - q) = n.
    float Linear(int x, int y) const { return m_backY / ((Inside(x, y) ? m_depth[y][x] : 0.0f) - m_backX); }
    // The stored normal (0, 0, -1) as 0..1; outside the target a zero.
    std::array<float, 3> Encoded(int x, int y) const
    {
        return Inside(x, y) ? std::array<float, 3>{0.5f, 0.5f, 0.0f} : std::array<float, 3>{0.0f, 0.0f, 0.0f};
    }
    // The encoded z is 0 both inside and outside the target, so the shift is -m_normalScale
    // everywhere and cancels when two pushed depths are subtracted.
    float Push(int x, int y) const { return (2.0f * Encoded(x, y)[2] - 1.0f) * m_node.m_normalScale.m_currentValue; }

    float EdgeWeight(int x, int y) const
    {
        static constexpr int kOffsets[4][2] = {{1, 8}, {8, -1}, {5, 4}, {4, -4}};
        // Clamping keeps the normal taps on the target, so the zero normal outside it never enters
        // a dot product here.
        const int last = int(kSize) - 1;
        float sum = 0.0f;
        for (const auto& o : kOffsets)
        {
            // The two taps lie on opposite sides of the pixel. From (20, 20), the offset {1, 8}
            // gives (21, 28) and (18, 11).
            const std::array<float, 3> a = Encoded(std::clamp(x + o[0], 0, last), std::clamp(y + o[1], 0, last));
            const std::array<float, 3> b =
                Encoded(std::clamp(x - o[0] - 1, 0, last), std::clamp(y - o[1] - 1, 0, last));
            const float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
            // Each pair here has d = 0.25 + 0.25 + 0 = 0.5. With the accept angle at 10 it adds 1
            // - 0.5 / 4 = 0.875; with 0.4 it adds nothing.
            sum += d > m_node.m_acceptAngle.m_currentValue ? 0.0f : 1.0f - std::fabs(d) / 4.0f;
        }
        // Four pairs of 0.875 give 0.875 + 0.5 = 1.375; four rejected pairs give exactly 0.5, the
        // value at which Occlusion stops.
        return sum / 4.0f + 0.5f;
    }

    // 1 when the tap is nearer than the centre by more than the accept radius and less than the
    // reject radius. Both bounds are strict: with radii 0 and 5, floor to wall is 6 - 5 = 1 and
    // counts, wall to wall is 0 and does not, and wall to floor is -1 and does not.
    float Counts(float centre, float tap) const
    {
        const float difference = centre - tap;
        return m_node.m_acceptRadius.m_currentValue < difference && difference < m_node.m_rejectRadius.m_currentValue
                   ? 1.0f
                   : 0.0f;
    }

    float Occlusion(int x, int y) const
    {
        static constexpr float kRing[20][2] = {{1, -1}, {0, 1},  {0, 3},  {2, 1}, {3, -1}, {1, -3}, {1, -5},
                                               {3, -3}, {5, -1}, {4, 1},  {2, 3}, {0, 5},  {0, 7},  {2, 5},
                                               {4, 3},  {6, 1},  {7, -1}, {5, -3}, {3, -5}, {1, -7}};
        static constexpr float kWeights[20][4] = {
            {1, 0.5f, 0.44721f, 0.70711f},          {0.5f, 0.44721f, 0.70711f, 1},
            {0.3f, 0.29104f, 0.37947f, 0.4f},       {0.42426f, 0.33282f, 0.37947f, 0.53666f},
            {0.4f, 0.3f, 0.29104f, 0.37947f},       {0.53666f, 0.42426f, 0.33282f, 0.37947f},
            {0.3153f, 0.29069f, 0.2414f, 0.25495f}, {0.36056f, 0.29069f, 0.26f, 0.30641f},
            {0.26f, 0.21667f, 0.21372f, 0.25495f},  {0.29069f, 0.2414f, 0.25495f, 0.3153f},
            {0.29069f, 0.26f, 0.30641f, 0.36056f},  {0.21667f, 0.21372f, 0.25495f, 0.26f},
            {0.175f, 0.17365f, 0.19799f, 0.2f},     {0.22136f, 0.2087f, 0.2401f, 0.25997f},
            {0.24749f, 0.21864f, 0.2401f, 0.28f},   {0.22136f, 0.1923f, 0.19799f, 0.23016f},
            {0.2f, 0.175f, 0.17365f, 0.19799f},     {0.25997f, 0.22136f, 0.2087f, 0.2401f},
            {0.28f, 0.24749f, 0.21864f, 0.2401f},   {0.23016f, 0.22136f, 0.1923f, 0.19799f}};
        static constexpr int kA[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        static constexpr int kB[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
        // The weight multiplies every tap pair below, so it scales the whole sum; at its floor of
        // 0.5 the pixel is left open.
        const float w = EdgeWeight(x, y);
        if (!(w > 0.5f))
            return 0.0f;
        const float z0 = Linear(x, y);
        const float z0Pushed = z0 + Push(x, y);
        // Ring offsets shrink with the target: 64 / 512 = 0.125 across and 64 / 384 = 0.1667 down,
        // so an offset of 7 moves 0.875 columns or 1.1667 rows.
        const float scale[2] = {float(kSize) / 512.0f, float(kSize) / 384.0f};
        float sum = 0.0f;
        for (int i = 0; i < 20; ++i)
        {
            const float s[2] = {kRing[i][0] * scale[0], kRing[i][1] * scale[1]};
            // The conversion truncates towards zero. For column 31 and a ring x of 1, a starts at
            // int(32.125) = 32 and b at int(30.875) = 30.
            const int a[2] = {int(float(x) + s[0] + 1.0f), int(float(y) + s[1] + 1.0f)};
            const int b[2] = {int(float(x) - s[0]), int(float(y) - s[1])};
            for (int k = 0; k < 4; ++k)
            {
                // kB mirrors kA within the 2x2 block: each entry is (1, 1) minus its partner. In
                // the example above, k = 0 pairs columns 32 and 31, both floor, while k = 1 pairs
                // 33 and 30, both wall, which occludes.
                const int ax = a[0] + kA[k][0], ay = a[1] + kA[k][1];
                const int bx = b[0] + kB[k][0], by = b[1] + kB[k][1];
                const float weight = kWeights[i][k] * w;
                // The product requires both taps of a pair to count, so a step on one side only
                // adds nothing.
                sum += Counts(z0, Linear(ax, ay)) * Counts(z0, Linear(bx, by)) * weight;
                // The same test on depths shifted along the normal adds the weight a second time.
                // As every normal here is equal, it agrees with the unshifted test up to rounding.
                sum += Counts(z0Pushed, Linear(ax, ay) + Push(ax, ay)) *
                       Counts(z0Pushed, Linear(bx, by) + Push(bx, by)) * weight;
            }
        }
        // Intensity scales the sum before the clamp, so doubling it doubles the occlusion only
        // until that reaches 1.
        return std::clamp(sum * m_node.m_intensity.m_currentValue * 0.0133673456f, 0.0f, 1.0f);
    }

private:
    const HDAONode& m_node;
    float m_backX = 0.0f, m_backY = 0.0f;
    // Indexed row first, [y][x].
    float m_depth[kSize][kSize] = {};
};

// A frame's element of one object, for the "Objects" mask.
class ObjectElement : public RenderElement
{
public:
    // m_node belongs to the base class, so it is assigned in the body and not in the initialiser
    // list.
    ObjectElement(Scenegraph::BaseNode* node, int32_t index) : m_index(index) { m_node = node; }
    int32_t GetObjectIndex() const override { return m_index; }
    int32_t m_index;
};

// The lighting entry of each pixel's first shading sample.
using Lighting = std::vector<std::array<float, 4>>;

// The alpha is not 0, so the pass clearing it can be told from the pass not visiting the sample.
constexpr float kStart[4] = {0.5f, 0.25f, 0.75f, 0.5f};

class HDAOGLTest : public Fwd::Test::DeferredLayerGLTest
{
protected:
    void ReleaseNodes() override { m_nodes.clear(); }

    // The scene's G-buffer, its tile lists, a composite target and every
    // lighting entry set to kStart.
    void BuildScene(const DepthOf& depth, uint32_t samples = 1)
    {
        BuildLayer(MakeScene(depth, samples), kStart);
        m_layer.AllocateTarget(m_layer.m_compositionBuffer, kSize, kSize, Platform::Gpu::Format::R16G16B16A16_Float,
                               samples, nullptr);
    }

    // The default settings of the document node.
    HDAONode& MakeNode()
    {
        m_nodes.push_back(std::make_unique<HDAONode>());
        HDAONode& node = *m_nodes.back();
        node.m_intensity.m_currentValue = 1.0f;
        node.m_normalScale.m_currentValue = 1.0f;
        node.m_rejectRadius.m_currentValue = 5.0f;
        node.m_acceptRadius.m_currentValue = 0.0f;
        node.m_acceptAngle.m_currentValue = 10.0f;
        return node;
    }

    // Every pixel's lighting, from the first of its shading samples.
    Lighting ReadLighting()
    {
        // A pixel with no lighting entry keeps -1, which no expected value comes near, so a sample
        // missing from the tile lists fails the comparison.
        Lighting out(size_t(kSize) * kSize, std::array<float, 4>{-1.0f, -1.0f, -1.0f, -1.0f});
        std::vector<bool> seen(out.size(), false);
        ForEachLitSample([&](uint32_t x, uint32_t y, const float (&light)[4]) {
            const size_t i = size_t(y) * kSize + x;
            if (!seen[i])
                std::copy(light, light + 4, out[i].begin());
            seen[i] = true;
        });
        return out;
    }

    // Held by pointer, so the reference MakeNode returned stays valid when the vector grows.
    std::vector<std::unique_ptr<HDAONode>> m_nodes;
};

// Half precision around 0.5.
constexpr float kTolerance = 2e-3f;

TEST_F(HDAOGLTest, EverySampleMatchesTheRingOfTapPairs)
{
    if (NoDevice())
        GTEST_SKIP();
    // set runs on top of MakeNode's defaults, so a case states only the setting it changes.
    struct Case
    {
        const char* name;
        DepthOf depth;
        std::function<void(HDAONode&)> set;
        uint32_t samples;
        // Whether the groove's floor must darken.
        bool darkens;
    };
    const Case cases[] = {
        {"flat wall", FlatWall, [](HDAONode&) {}, 1, false},
        {"groove", Groove, [](HDAONode&) {}, 1, true},
        {"multisampled groove", Groove, [](HDAONode&) {}, 4, true},
        {"groove, doubled intensity", Groove, [](HDAONode& n) { n.m_intensity.m_currentValue = 2.0f; }, 1, true},
        // The step of one unit lies beyond the reject radius.
        {"groove deeper than the reject radius", Groove, [](HDAONode& n) { n.m_rejectRadius.m_currentValue = 0.5f; },
         1, false},
        // Nor does it pass an accept radius of two units.
        {"groove within the accept radius", Groove, [](HDAONode& n) { n.m_acceptRadius.m_currentValue = 2.0f; }, 1,
         false},
        {"intensity 0", Groove, [](HDAONode& n) { n.m_intensity.m_currentValue = 0.0f; }, 1, false},
        // Facing normals give 0.5 as dot products of their encodings: an
        // angle below it rejects every pair, the edge weight falls to 0.5
        // and nothing is occluded.
        {"accept angle below the normals' dot", Groove, [](HDAONode& n) { n.m_acceptAngle.m_currentValue = 0.4f; },
         1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Rebuilt for every case because the node changes the lighting in place: without it,
        // darkening would add up and the alpha would already be 0.
        BuildScene(c.depth, c.samples);
        HDAONode& node = MakeNode();
        c.set(node);
        node.Execute(m_ctx, s_manager);
        // Made after the case's changes and from the same node, so both sides use the same
        // settings.
        const Reference reference(c.depth, node);
        const Lighting lit = ReadLighting();
        bool grooveDarkened = false;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const std::array<float, 4>& got = lit[size_t(y) * kSize + x];
                const float w = reference.EdgeWeight(int(x), int(y));
                // Default accept angle: no pair is rejected.
                if (node.m_acceptAngle.m_currentValue >= 10.0f)
                {
                    ASSERT_GE(w, 0.75f);
                    ASSERT_LE(w, 1.5f);
                }
                // The node is expected to multiply the colour by the open share: an occlusion of
                // 0.2 would take the 0.5 in red to 0.4.
                const float open = 1.0f - reference.Occlusion(int(x), int(y));
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(got[ch], kStart[ch] * open, kTolerance) << x << ", " << y << " channel " << ch;
                ASSERT_EQ(got[3], 0.0f) << "every visited sample's alpha is cleared, " << x << ", " << y;
                // Taps past the border read depth 0, in front of
                // everything: where both taps of a pair fall outside, the
                // border darkens.
                const bool border = std::min({x, y, kSize - 1 - x, kSize - 1 - y}) < 2;
                // A wall pixel beside the groove sees the floor behind itself, a difference of -1,
                // and so must keep its light.
                if (Groove(x, y) == kWall && !border)
                {
                    ASSERT_NEAR(got[0], kStart[0], kTolerance) << "the near side is spared, " << x << ", " << y;
                }
                // The margin of 0.01 is five times kTolerance, so rounding alone cannot pass for
                // darkening.
                grooveDarkened |= !border && got[0] < kStart[0] - 0.01f;
            }
        EXPECT_EQ(grooveDarkened, c.darkens);
    }
}

TEST_F(HDAOGLTest, OnlyTheFirstLayerIsProcessed)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildScene(Groove);
    // A first layer without targets: the current layer is not taken instead.
    RenderLayer empty;
    // The layer without targets must come first. If the node went on to m_layer, the alpha would
    // drop from 0.5 to 0 and the comparison below would fail.
    s_manager->m_renderLayers.Clear();
    s_manager->m_renderLayers.Add(&empty);
    s_manager->m_renderLayers.Add(&m_layer);
    HDAONode& node = MakeNode();
    node.Execute(m_ctx, s_manager);
    for (const std::array<float, 4>& got : ReadLighting())
        for (int ch = 0; ch < 4; ++ch)
            ASSERT_NEAR(got[ch], kStart[ch], 1e-3f);
    s_manager->m_renderLayers.Clear();
    s_manager->m_renderLayers.Add(&m_layer);
}

TEST(HDAONodeTest, ListsItsEnvelopesAndInputsAndQueuesAfterTheGBufferPass)
{
    HDAONode node;
    // A type id that divides evenly by the base's id marks a node derived from that base.
    EXPECT_EQ(node.GetNodeTypeId() % BasePostProcessNode::m_nodeTypeId, 0u);
    EXPECT_FALSE(node.IsImageProcessor());
    // There is room for more than the seven expected, so an extra envelope would show in the
    // returned count.
    Core::Envelope* envelopes[16] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 16), 7);
    const Core::Envelope* expected[7] = {&node.m_active,       &node.m_blendAmount,  &node.m_intensity,
                                         &node.m_rejectRadius, &node.m_acceptRadius, &node.m_normalScale,
                                         &node.m_acceptAngle};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(envelopes[i], expected[i]) << i;
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(node.GetInputs(inputs, 8), 1);
    EXPECT_EQ(inputs[0], &node.m_objects);
    EXPECT_TRUE(node.m_objects.AllowsNodeType(211));

    RenderManager manager;
    RenderContext ctx;
    HDAORenderJob* job = node.GetRenderJob();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->GetOrder(), 25000);
    EXPECT_EQ(job->m_node, &node);
    // Submitted before the manager has a G-buffer pass. The next line creates one, so the order of
    // these calls is what separates the two cases.
    node.SubmitRenderJobs(ctx, &manager);
    RenderPass* pass = manager.GetOrCreateRenderPass(RenderPassId::kGBuffer);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->m_postJobs.GetCount(), 0) << "nothing is queued without the pass";
    node.SubmitRenderJobs(ctx, &manager);
    ASSERT_EQ(pass->m_postJobs.GetCount(), 1);
    EXPECT_EQ(pass->m_postJobs[0], job);
    EXPECT_EQ(pass->m_preJobs.GetCount(), 0);

    // Object indices past 31 share the bits of those 32 below them.
    Scenegraph::Node object, other;
    ObjectElement low(&object, 3), high(&object, 33), unrelated(&other, 5), beyond(&object, 256);
    for (ObjectElement* element : {&low, &high, &unrelated, &beyond})
        manager.m_elements.Add(element);
    // With no node linked, all 32 bits are set and every object is affected.
    EXPECT_EQ(AffectedObjectMask(node.m_objects, manager), -1);
    node.m_objects.AddNode(&object);
    // Index 33 gives bit 33 - 32 = 1. Index 256 is out of range and sets no bit, not even bit 0,
    // and index 5 belongs to a node that is not linked.
    EXPECT_EQ(AffectedObjectMask(node.m_objects, manager), (1 << 3) | (1 << 1));
    // The nodes and elements are declared after the node and manager, so they are destroyed first;
    // both lists are emptied while what they point to still exists.
    node.m_objects.ClearNodes();
    manager.m_elements.Clear();
}

TEST(HDAONodeTest, AJobOutlivingItsNodeDoesNothing)
{
    // This reference keeps the job alive past the inner scope, where the node's end must reset the
    // job's m_node.
    Core::Ref<HDAORenderJob> job;
    {
        HDAONode node;
        job = Core::Ref<HDAORenderJob>(node.GetRenderJob());
    }
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->m_node, nullptr);
    RenderContext ctx;
    // The manager is null as well, so the job has to stop at its missing node before it uses
    // either.
    job->Execute(ctx, nullptr);
}

TEST(HDAONodeTest, GroupsCoverTheLayerInTilesOfEight)
{
    struct Case
    {
        uint32_t pixels, groups;
    };
    // The division by eight rounds up, so a partial tile still gets a group: 9 pixels need 2,
    // while 64 need exactly 8.
    for (const Case& c : {Case{1, 1}, Case{8, 1}, Case{9, 2}, Case{64, 8}, Case{1280, 160}, Case{720, 90}})
        EXPECT_EQ(HDAONode::GroupCount(c.pixels), c.groups) << c.pixels;
}

} // namespace
} // namespace Halvenmark::Fwd::HDAOGLTests
