#include "Fwd/GeometryII/LumarcaGeneratorNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport/CorpusReplay.h"
#include "fuzz/LineDepthsFuzzTarget.h"

// The Lumarca node's "Line Depths" text and the quads built from it, on the
// CPU: the parse of separator runs and non-numbers, and the corners of the
// lines as the projection widens and heightens them with depth.

namespace Halvenmark::Fwd {
namespace {

std::vector<float> Parsed(const std::string& text)
{
    Core::Array<float> depths;
    LumarcaGeneratorNode::ParseLineDepths(text, depths);
    return std::vector<float>(depths.GetData(), depths.GetData() + depths.GetCount());
}

TEST(LumarcaGeneratorNodeTest, LineDepthsSplitAtRunsOfSeparatorsAndReadLikeAtof)
{
    const struct
    {
        const char* text;
        std::vector<float> depths;
    } cases[] = {
        {"1, 2\r\n3", {1.0f, 2.0f, 3.0f}},
        {",, 1   2", {1.0f, 2.0f}},
        {"abc", {0.0f}},
        // The point is the decimal separator; a comma splits the number.
        {"1,5", {1.0f, 5.0f}},
        {"1.5", {1.5f}},
        {"2.5x\n-7", {2.5f, -7.0f}},
        {"", {}},
        {" ,\n", {}},
        {"\t4", {4.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Parsed(c.text), c.depths);
    }
}

struct Corner
{
    float x, y, z;
};

Corner CornerOf(const LumarcaLineMesh& mesh, uint32_t vertex)
{
    return {mesh.m_positions[3 * vertex], mesh.m_positions[3 * vertex + 1], mesh.m_positions[3 * vertex + 2]};
}

// With the wrapper's defaults (16, 17, 4, 30) D is 13: a line at depth v is
// scaled by (v + 13) / 13 about the row's centre x = 8.
TEST(LumarcaGeneratorNodeTest, LinesWidenAndHeightenWithTheirDepth)
{
    const float one[] = {0.0f};
    const LumarcaLineMesh single = LumarcaGeneratorNode::BuildLineMesh(16.0f, 17.0f, 4.0f, 30.0f, 1, one);
    ASSERT_EQ(single.m_positions.size(), 12u);
    const Corner corners[] = {{0, 0, 0}, {16, 0, 0}, {0, 16, 0}, {16, 16, 0}};
    for (uint32_t v = 0; v < 4; ++v)
    {
        SCOPED_TRACE(v);
        EXPECT_FLOAT_EQ(CornerOf(single, v).x, corners[v].x);
        EXPECT_FLOAT_EQ(CornerOf(single, v).y, corners[v].y);
        EXPECT_FLOAT_EQ(CornerOf(single, v).z, corners[v].z);
    }
    EXPECT_EQ(single.m_indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    // u0 = i / n + t / 2n, u1 = u0 + t / n; v 0 at the bottom, 1 at the top.
    EXPECT_EQ(single.m_uvs, (std::vector<float>{2, 0, 6, 0, 2, 1, 6, 1}));
    const float bounds[6] = {0, 0, 0, 16, 16, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(single.m_bounds[i], bounds[i]) << i;

    const float three[] = {1.0f, 2.0f, 3.0f};
    const LumarcaLineMesh row = LumarcaGeneratorNode::BuildLineMesh(16.0f, 17.0f, 4.0f, 30.0f, 3, three);
    ASSERT_EQ(row.m_positions.size(), 36u);
    ASSERT_EQ(row.m_indices.size(), 18u);
    const struct
    {
        uint32_t line;
        float left, right, height;
    } lines[] = {{0, -0.41026f, 4.92308f, 17.23077f}, {2, 11.89744f, 17.23077f, 19.69231f}};
    for (const auto& l : lines)
    {
        SCOPED_TRACE(l.line);
        const uint32_t b = 4 * l.line;
        EXPECT_NEAR(CornerOf(row, b).x, l.left, 1e-4f);
        EXPECT_NEAR(CornerOf(row, b + 1).x, l.right, 1e-4f);
        EXPECT_NEAR(CornerOf(row, b + 3).y, l.height, 1e-4f);
        EXPECT_FLOAT_EQ(CornerOf(row, b).y, 0.0f);
        EXPECT_FLOAT_EQ(CornerOf(row, b).z, three[l.line]);
        EXPECT_EQ(row.m_indices[6 * l.line + 5], b + 3);
    }
    EXPECT_NEAR(row.m_bounds[3], 17.23077f, 1e-4f);
    EXPECT_NEAR(row.m_bounds[4], 19.69231f, 1e-4f);
    EXPECT_FLOAT_EQ(row.m_bounds[5], 3.0f);
}

// Every stored fuzzing input of the parser is read again, so a fault found
// once stays fixed. Passing means: no crash, no hang, no sanitizer report.
TEST(LineDepthsCorpusTest, EveryStoredLineDepthsTextIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus("linedepths", &Fuzz::FeedLineDepthsText, files));
    EXPECT_GE(files, 8);
}

} // namespace
} // namespace Halvenmark::Fwd
