/*
 * Checks a Voronoi2DNode purely through values it returns on the CPU: its sample table, countdown,
 * sort keys, bounds, pass planning and reported slots. Each test builds its own node, so no state
 * passes from one test to another. Most tests walk a table of inputs and expected results, while
 * the sample test recomputes the sequence with its own copy of the hash and the triangulation test
 * drives the pass splitter in a loop, feeding each returned end back in as the next start.
 */
#include "Fwd/PostProcess/Generators/Voronoi2DNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Core/System/Envelope.h"
#include "Core/System/NodeInput.h"

// The Voronoi 2D node's settings and tables, without a device.

namespace Halvenmark::Fwd {
namespace {

// The sample hash worked out step by step.
float ReferenceValue(uint32_t n)
{
    // Unsigned arithmetic wraps modulo 2^32, and the hash relies on that. The order of shifts and
    // multiplications matters, because the results are later compared for exact equality.
    uint32_t h = (n ^ 0xBC602Fu) * 0x9E3779B9u;
    h = (h ^ (h >> 26) ^ (h << 6)) * 0x9E3779B9u;
    const uint32_t r = h + ((h >> 12) ^ (h << 5));
    // The division is done in double, where it is exact, so the only rounding is the final one to
    // float. The largest values of r round up to 1.0f, and the sampling loop then rejects that
    // pair because u + v is not below 1.
    return static_cast<float>(r / 4294967296.0);
}

TEST(Voronoi2DNodeTest, BarycentricSamplesLieInsideTheTriangle)
{
    Voronoi2DNode node;
    const Core::Vector4* samples = node.GetBarycentricSamples();
    // Runs on across all samples and is never reset, so each sample depends on how many pairs were
    // rejected before it.
    uint32_t n = 0;
    for (uint32_t i = 0; i < Voronoi2DNode::kSampleCount; ++i)
    {
        SCOPED_TRACE(i);
        float u, v;
        do
        {
            // A rejected pair still uses up two hash inputs. If the pair from 0 and 1 fails, the
            // first sample is tried again with 2 and 3.
            u = ReferenceValue(n);
            v = ReferenceValue(n + 1);
            n += 2;
        } while (u + v >= 1.0f);
        EXPECT_EQ(samples[i].x, u);
        EXPECT_EQ(samples[i].y, v);
        EXPECT_LT(samples[i].x + samples[i].y, 1.0f);
        EXPECT_GE(samples[i].x, 0.0f);
        EXPECT_EQ(samples[i].z, 0.0f);
        EXPECT_EQ(samples[i].w, 0.0f);
    }
    // Accepted pairs alone would leave n at exactly twice the sample count, so any excess comes
    // from rejections.
    EXPECT_GT(n, 2u * Voronoi2DNode::kSampleCount) << "some pairs must have been rejected";
}

// The countdown falls by the frame step and restarts below 0.001 s.
TEST(Voronoi2DNodeTest, CountdownRestartsAtTheTimelineStart)
{
    struct Case
    {
        float before, time, step, after;
    };
    // A time of 0.0005 clears the 5.0 before the step is taken, giving 0 - 0.04 = -0.04. At
    // exactly 0.001 there is no restart, so 5 - 0.04 = 4.96. The third row shows that the
    // countdown may go below zero, and the last that a zero step leaves it alone.
    const Case cases[] = {
        {5.0f, 0.0005f, 0.04f, -0.04f},
        {5.0f, 0.001f, 0.04f, 4.96f},
        {0.0f, 2.0f, 0.04f, -0.04f},
        {1.0f, 2.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.time);
        Voronoi2DNode node;
        node.SetCountdown(c.before);
        node.AdvanceCountdown(c.time, c.step);
        EXPECT_FLOAT_EQ(node.GetCountdown(), c.after);
    }
}

TEST(Voronoi2DNodeTest, PointCountAndSortKeys)
{
    Voronoi2DNode node;
    const int32_t skips[] = {0, 1, 3, -2};
    // Skipping k points keeps one in k + 1, so 1000 becomes 1000 / 4 = 250 for a skip of 3. A
    // negative skip counts as none.
    const uint32_t counts[] = {1000, 500, 250, 1000};
    for (int i = 0; i < 4; ++i)
    {
        node.m_particlesToSkip = skips[i];
        EXPECT_EQ(node.PointCount(1000), counts[i]) << skips[i];
    }
    // The skip is still -2 from the last round of the loop.
    EXPECT_EQ(node.PointCount(1), 1u);
    // The results fit the ratio of the two arguments, held to 0..1 and scaled by 131072: 0.25 / 1
    // gives 32768, and 3 / 2 is held to 131072. A zero divisor must yield 0.
    EXPECT_EQ(Voronoi2DNode::SortKey(0.25f, 1.0f), 32768u);
    EXPECT_EQ(Voronoi2DNode::SortKey(3.0f, 2.0f), 131072u);
    EXPECT_EQ(Voronoi2DNode::SortKey(-1.0f, 2.0f), 0u);
    EXPECT_EQ(Voronoi2DNode::SortKey(0.0f, 0.0f), 0u);
}

// Without a link the point square spans 8 x 8 around the node; with one it
// is the linked node's box.
TEST(Voronoi2DNodeTest, BoundsComeFromTheBoundingBoxNode)
{
    Voronoi2DNode node;
    const Core::Matrix scaling = node.BoundsTransform();
    // A scale of 4 stretches a square running from -1 to 1 to a width of 8.
    EXPECT_FLOAT_EQ(scaling.m[0][0], 4.0f);
    EXPECT_FLOAT_EQ(scaling.m[1][1], 4.0f);
    EXPECT_FLOAT_EQ(scaling.m[2][2], 4.0f);
    EXPECT_FLOAT_EQ(scaling.m[3][3], 1.0f);
    EXPECT_FLOAT_EQ(scaling.m[3][0], 0.0f);

    Scenegraph::Node box;
    box.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    node.m_boundingBox.AddNode(&box);
    const Core::Matrix linked = node.BoundsTransform();
    EXPECT_FLOAT_EQ(linked.m[0][0], 1.0f);
    // Row 3 holds the translation, so m[3][1] is the box's y.
    EXPECT_FLOAT_EQ(linked.m[3][1], 2.0f);
    // The box is declared after the node and so is destroyed first; unlinking it here keeps the
    // node from holding a pointer to a dead box.
    node.m_boundingBox.ClearNodes();
}

// The triangulation's passes cover the entries one after another, each
// with at least one entry and no more work than its budget plus the last
// insertion it took on.
TEST(Voronoi2DNodeTest, TriangulationPassesCoverEveryEntryInBoundedSteps)
{
    for (uint32_t points : {0u, 1u, 300u, 20000u})
    {
        SCOPED_TRACE(points);
        // Entries are numbered from 3 and the end is exclusive, so 300 points occupy 3 to 302.
        // With no points the range is empty and the loop does not run.
        const uint32_t last = points + 3;
        uint32_t first = 3;
        uint32_t passes = 0;
        while (first < last)
        {
            const uint32_t end = Voronoi2DNode::TriangulationPassEnd(first, last);
            // Asserted rather than expected, since a pass that made no progress would keep this
            // loop running forever.
            ASSERT_GT(end, first);
            ASSERT_LE(end, last);
            uint32_t steps = 0;
            // Stops one short of the end to leave out the last insertion, which is allowed to
            // overrun the budget. Everything before it must stay below the budget, or the pass
            // should have ended sooner.
            for (uint32_t e = first; e + 1 < end; ++e)
                steps += Voronoi2DNode::InsertionSteps(e);
            EXPECT_LT(steps, Voronoi2DNode::kPassSteps);
            first = end;
            ++passes;
        }
        EXPECT_EQ(first, std::max(last, 3u));
        if (points == 300)
        {
            EXPECT_EQ(passes, 1u);
        }
        else if (points == 20000)
        {
            EXPECT_GT(passes, 100u);
        }
    }
    EXPECT_EQ(Voronoi2DNode::TriangulationPassEnd(3, 3), 3u);
}

TEST(Voronoi2DNodeTest, PassKindsChooseTheirTechniques)
{
    using Topology = Voronoi2DNode::Topology;
    struct Case
    {
        int32_t passKind;
        int32_t transparency;
        float subdivision;
        const char* technique;
        Topology topology;
    };
    // Subdivision has to be strictly above 1 to select the patch variants, hence the pairs 1.0 and
    // 1.001. Kind 1 yields no technique when transparency is 0, whereas kind 0 still draws. Kinds
    // -24, 3 and -15 keep their technique and topology whatever the subdivision given here, such
    // as 5.0 for -24 or 0.0 for 3.
    const Case cases[] = {
        {-24, 0, 5.0f, "RenderGeneratePoints", Topology::kTriangleList},
        {3, 0, 0.0f, "Shadow", Topology::kPatchList},
        {-5, 0, 1.0f, "DeferredGBufferPass", Topology::kTriangleList},
        {-5, 0, 1.001f, "DeferredGBufferPassSubd", Topology::kPatchList},
        {1, 0, 1.001f, nullptr, Topology::kTriangleList},
        {1, 2, 1.0f, "RenderTriangles", Topology::kTriangleList},
        {1, 1, 2.0f, "RenderTrianglesSubd", Topology::kPatchList},
        {-15, 0, 2.0f, "CaptureTriangleOctreeGeometry", Topology::kCompute},
        {0, 0, 1.0f, "RenderTriangles", Topology::kTriangleList},
        {0, 0, 1.001f, "RenderTrianglesSubd", Topology::kPatchList},
        {-6, 2, 0.0f, "RenderTriangles", Topology::kTriangleList},
    };
    Voronoi2DNode node;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.passKind) + " " + std::to_string(c.subdivision));
        node.m_subdivisionAmount.m_currentValue = c.subdivision;
        const Voronoi2DNode::PassTechnique pass = node.ChoosePassTechnique(c.passKind, c.transparency);
        if (c.technique)
            EXPECT_STREQ(pass.m_technique, c.technique);
        else
            EXPECT_EQ(pass.m_technique, nullptr);
        EXPECT_EQ(pass.m_topology, c.topology);
    }
}

TEST(Voronoi2DNodeTest, ReportsItsEnvelopesAndInputsInOrder)
{
    Voronoi2DNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 3u * 1721u);
    Scenegraph::Node plain;
    Core::Envelope* envelopes[64] = {};
    Core::Envelope* plainEnvelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    const int32_t base = plain.GetEnvelopes(plainEnvelopes, 64);
    // The node's eight envelopes follow those of a plain node. A wrong count must stop the test
    // here, because the loop below dereferences the slots.
    ASSERT_EQ(count, base + 8);
    const char* names[] = {"Edge Length Threshold", "Update Tessellation Time", "Subdivision Amount",
                           "Alpha Threshold",        "Line Alpha",               "Constant Colour Blend",
                           "Depth Displace Amount",  "Optical Flow Amount"};
    const float defaults[] = {1000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.1f, 1.0f};
    for (int32_t i = 0; i < 8; ++i)
    {
        auto* envelope = static_cast<Scenegraph::Envelope*>(envelopes[base + i]);
        EXPECT_EQ(std::string(envelope->m_name), names[i]);
        EXPECT_FLOAT_EQ(envelope->m_currentValue, defaults[i]);
    }

    Core::NodeInput* inputs[64] = {};
    Core::NodeInput* plainInputs[64] = {};
    const int32_t inputCount = node.GetInputs(inputs, 64);
    // Each envelope brings its input too.
    ASSERT_EQ(inputCount, plain.GetInputs(plainInputs, 64) + 7 + 8);
    const char* inputNames[] = {"Particle Node",  "Video Node", "Gradient Node", "Optical Flow",
                                "Bounding Box",   "Depth Video Node", "Material"};
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(std::string(inputs[i]->GetName()), inputNames[i]);
}

} // namespace
} // namespace Halvenmark::Fwd
