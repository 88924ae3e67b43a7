/*
 * Traces lines from small painted images on the GPU and compares them with the same tracing done
 * on the CPU. A test paints a Mask; Trace uploads it as the video node's output, builds, and turns
 * indices and positions back into pairs of pixels, which are held against ReferenceLines or
 * against known shapes. Lines are compared as sets of ordered pairs, because the order in which
 * the GPU writes them is not fixed. All builds of a test go through one node, so each must replace
 * the results of the one before.
 */
#include "Fwd/Geometry/LinesFromImageGeometryNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/TestNodes.h"

// The line tracer against a marching-squares reference computed here: which
// segments survive as lines between which pixels, and that every count
// stays within the buffers it describes.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;
using Node = LinesFromImageGeometryNode;
using Pixel = std::pair<int, int>;
using Line = std::pair<Pixel, Pixel>;

// A bright/dark mask, row by row.
struct Mask
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bright;

    Mask(int w, int h) : width(w), height(h), bright(size_t(w) * size_t(h), 0) {}
    bool At(int x, int y) const
    {
        // Pixels outside the image read as dark, so the cells of the last column and row can be
        // evaluated like the others.
        return x >= 0 && y >= 0 && x < width && y < height && bright[size_t(y) * size_t(width) + size_t(x)] != 0;
    }
    // Unlike At, this does not test the range: x and y must lie inside the image.
    void Set(int x, int y) { bright[size_t(y) * size_t(width) + size_t(x)] = 1; }
    // The upper bounds are exclusive: Fill(5, 5, 11, 11) paints pixels 5 to 10, a square of 6 x 6.
    void Fill(int x0, int y0, int x1, int y1)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Set(x, y);
    }
};

// Lines have no direction here. The smaller pixel, by x and then by y, goes first, so a line found
// from either end is one entry in a set.
Line Ordered(Pixel a, Pixel b) { return a < b ? Line(a, b) : Line(b, a); }

// The tracer's rules on the CPU, as sets of pixel pairs: segments of the
// visited cells, vertices at their used end pixels, isolated segments
// dropped, then line ends joined to adjacent line ends.
std::set<Line> ReferenceLines(const Mask& mask)
{
    // Only whole blocks of 8 x 8 cells are visited: a width of 20 gives (20 >> 3) << 3 = 16. Cells
    // in column 15 still read the real pixels of column 16 through At.
    const int visitedW = (mask.width >> 3) << 3;
    const int visitedH = (mask.height >> 3) << 3;
    std::vector<std::pair<Pixel, Pixel>> segments;
    std::map<Pixel, int> uses;
    for (int y = 0; y < visitedH; ++y)
        for (int x = 0; x < visitedW; ++x)
        {
            // Bit 0 is the top left pixel, bit 1 the top right, bit 2 the bottom left and bit 3
            // the bottom right. A bright top pair over a dark bottom pair is 1 + 2 = 3.
            const int index = (mask.At(x, y) ? 1 : 0) | (mask.At(x + 1, y) ? 2 : 0) | (mask.At(x, y + 1) ? 4 : 0) |
                              (mask.At(x + 1, y + 1) ? 8 : 0);
            Pixel a, b;
            // Both ends are bright pixels in each case. Besides cells with fewer than two bright
            // pixels and full ones, 10 (the right pair) and 12 (the bottom pair) are passed over,
            // which is why a bright area gets no line along a straight left or top edge.
            if (index == 3)
                a = {x, y}, b = {x + 1, y};
            else if (index == 5)
                a = {x, y}, b = {x, y + 1};
            else if (index == 6 || index == 7 || index == 14)
                a = {x + 1, y}, b = {x, y + 1};
            else if (index == 9 || index == 11 || index == 13)
                a = {x, y}, b = {x + 1, y + 1};
            else
                continue;
            segments.push_back({a, b});
            ++uses[a];
            ++uses[b];
        }
    // A segment may end one pixel beyond the visited cells. Such a pixel is counted in uses but
    // gets no vertex, so its segment falls away below.
    auto hasVertex = [&](Pixel p) { return p.first < visitedW && p.second < visitedH && uses.count(p) != 0; };
    std::set<Line> lines;
    std::map<Pixel, std::set<Pixel>> neighbours;
    for (const auto& [a, b] : segments)
    {
        // Needs the finished counts, hence a second pass. A lone pair of pixels gives one segment
        // with uses 1 and 1 and is dropped; three in a row give uses 1, 2, 1, and both segments
        // stay because they share the middle pixel.
        if (!hasVertex(a) || !hasVertex(b) || (uses[a] <= 1 && uses[b] <= 1))
            continue;
        lines.insert(Ordered(a, b));
        neighbours[a].insert(b);
        neighbours[b].insert(a);
    }
    auto isEnd = [&](Pixel p) {
        const auto found = neighbours.find(p);
        return found != neighbours.end() && found->second.size() == 1;
    };
    // Joins are not entered in neighbours, so every end is judged by the traced lines alone, and
    // one end can be joined to several adjacent ends.
    std::set<Line> joins;
    for (const auto& [p, set] : neighbours)
    {
        if (set.size() != 1)
            continue;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const Pixel q{p.first + dx, p.second + dy};
                if ((dx == 0 && dy == 0) || !hasVertex(q) || !isEnd(q) || set.count(q) != 0)
                    continue;
                // Two adjacent ends find each other, so each join turns up twice; the ordering and
                // the set reduce it to one.
                joins.insert(Ordered(p, q));
            }
    }
    lines.insert(joins.begin(), joins.end());
    return lines;
}

// A square turned by 45 degrees: every pixel within a city-block distance
// of 3 of (8, 8).
void PaintDiamond(Mask& mask)
{
    // Covers rows and columns 5 to 11, with one pixel in row 5 and seven in row 8. All four sides
    // are diagonal, which the tracer does follow, at three segments a side: 12 in all.
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            if (std::abs(x - 8) + std::abs(y - 8) <= 3)
                mask.Set(x, y);
}

class LinesFromImageGeometryNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<Node>();
        m_node->SetEndTime(kLongTime);
        m_video.SetEndTime(kLongTime);
        // The video node is the tracer's image source; a test changes the image by pointing
        // m_outputTexture at another texture.
        m_node->m_videoSource.AddNode(&m_video);
    }
    void TearDown() override
    {
        if (m_node)
        {
            // The node is unlinked and freed while its source still exists, and the video node's
            // texture pointer is cleared before the textures themselves are let go.
            m_context->ClearState();
            m_node->m_videoSource.ClearNodes();
            m_node.reset();
            m_video.m_outputTexture = nullptr;
            m_textures.clear();
        }
        D3D11GLTest::TearDown();
    }

    // The result is owned by m_textures and stays valid until TearDown, also when further textures
    // are made. Bright is 255 and dark 0 in all three colour channels, with full alpha.
    D3D11::Texture* MakeTexture(const Mask& mask)
    {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < mask.height; ++y)
            for (int x = 0; x < mask.width; ++x)
            {
                const uint8_t v = mask.At(x, y) ? 255 : 0;
                rgba.insert(rgba.end(), {v, v, v, 255});
            }
        m_textures.push_back(Core::MakeRefAdopted(new D3D11::Texture()));
        D3D11::Texture* texture = m_textures.back().Get();
        EXPECT_TRUE(texture->Create(uint32_t(mask.width), uint32_t(mask.height), 1, Format::R8G8B8A8_Unorm, false,
                                    rgba.data(), uint32_t(mask.width) * 4));
        return texture;
    }

    template <typename T>
    std::vector<T> ReadAs(Platform::Gpu::Buffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer);
    }

    // What one build left in its buffers. The vertex and line counts are the raw counters and may
    // be above the capacities; lines holds only what could be read, without direction or repeats.
    struct Traced
    {
        uint32_t vertexCount = 0;
        uint32_t lineCount = 0;
        uint32_t drawIndexCount = 0;
        std::vector<float> positions;
        std::set<Line> lines;
        // Lines whose vertex indices lie past the vertices made.
        int badIndices = 0;
    };

    // Builds the lines of the mask and reads them back as pixel pairs.
    Traced Trace(const Mask& mask)
    {
        m_video.m_outputTexture = MakeTexture(mask);
        Traced out;
        EXPECT_TRUE(m_node->BuildLines(m_ctx)) << m_node->GetGeneratorShader()->GetLastError();
        // With no buffers there is nothing to read; the zero counts then go to the caller's own
        // checks.
        if (!m_node->GetPositions())
            return out;
        out.vertexCount = ReadAs<uint32_t>(m_node->GetVertexCount()->m_buffer.Get())[0];
        out.lineCount = ReadAs<uint32_t>(m_node->GetLineCount()->m_buffer.Get())[0];
        // The first word of the arguments of an indexed indirect draw is the index count.
        out.drawIndexCount = ReadAs<uint32_t>(m_node->GetDrawArguments()->GetArgumentBuffer())[0];
        out.positions = ReadAs<float>(m_node->GetPositions()->m_buffer.Get());
        const std::vector<uint32_t> indices = ReadAs<uint32_t>(m_node->GetIndexBuffer()->m_indexBuffer.Get());
        // The counters can run past the buffers, so both are cut to the capacity before they are
        // used as bounds.
        const uint32_t vertices = std::min(out.vertexCount, Node::kVertexCapacity);
        const uint32_t lines = std::min(out.lineCount, Node::kIndexedLineCapacity);
        // Maps clip space back to pixels, with y pointing up: at 16 x 16, x = -0.375 gives 0.625 *
        // 8 = 5 and y = 0.25 gives 0.75 * 8 = 6. The rounding takes up float error, so this suits
        // unsmoothed vertices only; a smoothed one would snap to the nearest pixel.
        auto pixel = [&](uint32_t v) {
            const float x = out.positions[4 * v], y = out.positions[4 * v + 1];
            return Pixel(int(std::lround((x + 1.0f) * 0.5f * float(mask.width))),
                         int(std::lround((1.0f - y) * 0.5f * float(mask.height))));
        };
        for (uint32_t i = 0; i < lines; ++i)
        {
            const uint32_t a = indices[2 * i], b = indices[2 * i + 1];
            // Tested before pixel() is called, so a bad index is counted and never used to read
            // the positions.
            if (a >= vertices || b >= vertices)
            {
                ++out.badIndices;
                continue;
            }
            out.lines.insert(Ordered(pixel(a), pixel(b)));
        }
        return out;
    }

    std::unique_ptr<Node> m_node;
    VideoProcessingBaseNode m_video;
    RenderContext m_ctx;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
};

TEST_F(LinesFromImageGeometryNodeGLTest, EffectOffersEverySevenTechniques)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    BaseShader* shader = m_node->GetGeneratorShader();
    ASSERT_NE(shader, nullptr);
    // Expectations and not asserts, so a single run names each technique that is missing.
    for (const char* technique : {"MarchingSquares", "CreateMarchingSquaresVertices", "GenerateIndexedLines",
                                  "RegenerateLines", "JoinVertices", "SmoothLines", "GenerateIndices"})
        EXPECT_NE(shader->GetTechniqueByName(technique), nullptr) << technique << ": " << shader->GetLastError();
}

TEST_F(LinesFromImageGeometryNodeGLTest, TracesTheLinesOfTheReference)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        int width, height;
        std::function<void(Mask&)> paint;
        // -1: whatever the reference gives.
        int expectedLines;
    };
    // The fixed counts check the reference itself, so that it and the tracer cannot share an error
    // unnoticed. "white" has 15 lines down the right edge and 15 along the bottom; "single pixel"
    // makes no segment at all, while "isolated pair" makes one that is dropped.
    const Case cases[] = {
        {"black", 16, 16, [](Mask&) {}, 0},
        {"single pixel", 16, 16, [](Mask& m) { m.Set(5, 6); }, 0},
        {"isolated pair", 16, 16, [](Mask& m) { m.Fill(4, 4, 6, 5); }, 0},
        {"white", 16, 16, [](Mask& m) { m.Fill(0, 0, 16, 16); }, 30},
        {"square", 16, 16, [](Mask& m) { m.Fill(5, 5, 11, 11); }, 10},
        {"turned square", 16, 16, PaintDiamond, 12},
        {"three in a row", 16, 16, [](Mask& m) { m.Fill(2, 9, 5, 10); }, 2},
        {"diagonal", 16, 16, [](Mask& m) { for (int i = 2; i < 7; ++i) m.Set(i, i); }, -1},
        {"ring", 24, 16, [](Mask& m) { m.Fill(3, 3, 12, 12); for (int y = 5; y < 10; ++y) for (int x = 5; x < 10; ++x) m.bright[size_t(y) * 24 + size_t(x)] = 0; }, -1},
        {"width 20", 20, 16, [](Mask& m) { m.Fill(14, 4, 20, 12); }, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mask mask(c.width, c.height);
        c.paint(mask);
        const std::set<Line> expected = ReferenceLines(mask);
        if (c.expectedLines >= 0)
        {
            EXPECT_EQ(int(expected.size()), c.expectedLines);
        }
        // The same node traces one case after the other, with widths of 16, 24 and 20, so counters
        // or lines left from the case before would show here.
        const Traced traced = Trace(mask);
        EXPECT_EQ(traced.badIndices, 0);
        // The count is compared besides the set, because a line written twice would vanish in the
        // set but not in the counter.
        EXPECT_EQ(traced.lineCount, expected.size());
        EXPECT_EQ(traced.drawIndexCount, 2 * expected.size());
        EXPECT_EQ(traced.lines, expected);
    }
}

TEST_F(LinesFromImageGeometryNodeGLTest, WhiteImageHasLinesOnlyAlongItsRightAndBottomEdges)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Mask mask(16, 16);
    mask.Fill(0, 0, 16, 16);
    const Traced traced = Trace(mask);
    // With no lines the loop below would pass without checking anything.
    ASSERT_FALSE(traced.lines.empty());
    for (const Line& line : traced.lines)
    {
        const bool right = line.first.first == 15 && line.second.first == 15;
        const bool bottom = line.first.second == 15 && line.second.second == 15;
        EXPECT_TRUE(right || bottom) << line.first.first << "," << line.first.second << " - " << line.second.first
                                     << "," << line.second.second;
    }
}

TEST_F(LinesFromImageGeometryNodeGLTest, WidthTwentyIgnoresItsLastFourColumns)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Mask mask(20, 16);
    // Bright from column 16 on, the first column past the visited cells. The cells of column 15 do
    // see these pixels, but only as a right pair or a single corner, and neither gives a segment.
    mask.Fill(16, 2, 20, 14);
    const Traced traced = Trace(mask);
    EXPECT_TRUE(traced.lines.empty());
}

// Pixel -> the pixels it has lines to.
std::map<Pixel, std::vector<Pixel>> LineGraph(const std::set<Line>& lines)
{
    std::map<Pixel, std::vector<Pixel>> graph;
    for (const Line& line : lines)
    {
        // Entered under both of its pixels, so the length of a list is the number of lines that
        // meet there.
        graph[line.first].push_back(line.second);
        graph[line.second].push_back(line.first);
    }
    return graph;
}

// The turned square's outline is one closed loop: every vertex on it has
// two lines, and walking them visits them all.
TEST_F(LinesFromImageGeometryNodeGLTest, TurnedSquareGivesOneClosedLoop)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Mask mask(16, 16);
    PaintDiamond(mask);
    const Traced traced = Trace(mask);
    ASSERT_FALSE(traced.lines.empty());
    std::map<Pixel, std::vector<Pixel>> graph = LineGraph(traced.lines);
    for (const auto& [pixel, next] : graph)
        EXPECT_EQ(next.size(), 2u) << pixel.first << "," << pixel.second;
    // Two lines at every pixel would also fit several separate loops, so a walk from one pixel has
    // to reach all the others.
    std::set<Pixel> seen;
    std::vector<Pixel> stack{graph.begin()->first};
    while (!stack.empty())
    {
        const Pixel p = stack.back();
        stack.pop_back();
        // A pixel can be on the stack more than once; going on only from its first visit is what
        // ends the walk on a closed loop.
        if (!seen.insert(p).second)
            continue;
        for (const Pixel& q : graph[p])
            stack.push_back(q);
    }
    EXPECT_EQ(seen.size(), graph.size());
    // Each of n pixels has two lines and each line has two pixels, so a closed loop has n lines as
    // well.
    EXPECT_EQ(traced.lines.size(), graph.size());
}

// Upright, a 6 x 6 square traces only its right and bottom edges (cells
// whose top-left pixel is dark have no segment): one open path of ten
// lines from its top-right to its bottom-left corner.
TEST_F(LinesFromImageGeometryNodeGLTest, UprightSquareTracesItsRightAndBottomEdges)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Mask mask(16, 16);
    mask.Fill(5, 5, 11, 11);
    const Traced traced = Trace(mask);
    EXPECT_EQ(traced.lines.size(), 10u);
    std::map<Pixel, std::vector<Pixel>> graph = LineGraph(traced.lines);
    std::vector<Pixel> ends;
    for (const auto& [pixel, next] : graph)
    {
        // The fill ends before 11, so 10 is the last bright column and row.
        EXPECT_TRUE(pixel.first == 10 || pixel.second == 10) << pixel.first << "," << pixel.second;
        if (next.size() == 1)
            ends.push_back(pixel);
    }
    // The map runs through its pixels by x and then by y, so (5, 10) comes before (10, 5) without
    // sorting.
    EXPECT_EQ(ends, (std::vector<Pixel>{{5, 10}, {10, 5}}));
}

TEST_F(LinesFromImageGeometryNodeGLTest, WithoutSmoothingVerticesStayOnThePixelGrid)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Mask mask(16, 16);
    mask.Fill(3, 4, 9, 12);
    const Traced traced = Trace(mask);
    ASSERT_GT(traced.vertexCount, 0u);
    for (uint32_t v = 0; v < traced.vertexCount; ++v)
    {
        // For 16 pixels a factor of 8 takes 0..2 to 0..16: x = -0.625 gives 0.375 * 8 = 3. The
        // tolerance leaves room for float rounding only.
        const float px = (traced.positions[4 * v] + 1.0f) * 8.0f;
        const float py = (1.0f - traced.positions[4 * v + 1]) * 8.0f;
        EXPECT_NEAR(px, std::round(px), 1e-4f);
        EXPECT_NEAR(py, std::round(py), 1e-4f);
        EXPECT_EQ(traced.positions[4 * v + 2], 0.0f);
        EXPECT_EQ(traced.positions[4 * v + 3], 1.0f);
    }
}

// One smoothing step of a closed loop moves vertices off the grid (each to
// the mean of itself and its two neighbours) and keeps the loop's centroid.
TEST_F(LinesFromImageGeometryNodeGLTest, SmoothingAveragesEachVertexWithItsNeighbours)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Mask mask(16, 16);
    PaintDiamond(mask);
    const Traced sharp = Trace(mask);
    m_node->m_smoothIterations = 1;
    // Built by hand and not through Trace, which would round the vertices back to whole pixels and
    // hide the smoothing.
    m_video.m_outputTexture = MakeTexture(mask);
    ASSERT_TRUE(m_node->BuildLines(m_ctx));
    const std::vector<float> smooth = ReadAs<float>(m_node->GetPositions()->m_buffer.Get());
    const uint32_t vertices = ReadAs<uint32_t>(m_node->GetVertexCount()->m_buffer.Get())[0];
    // The one count also bounds the reads from both position lists below, so the two builds must
    // agree on it.
    ASSERT_EQ(vertices, sharp.vertexCount);
    // Vertex order comes from atomic counters and may differ between
    // builds, so compare the centroids: smoothing a closed loop keeps it.
    auto centroid = [](const std::vector<float>& p, uint32_t count) {
        double x = 0, y = 0;
        for (uint32_t v = 0; v < count; ++v)
            x += p[4 * v], y += p[4 * v + 1];
        return std::pair<double, double>(x / count, y / count);
    };
    // In a closed loop each vertex enters three means, its own and those of its two neighbours,
    // with a third each. The sum of all positions is therefore unchanged, and so is the centroid.
    const auto before = centroid(sharp.positions, vertices);
    const auto after = centroid(smooth, vertices);
    EXPECT_NEAR(before.first, after.first, 1e-4);
    EXPECT_NEAR(before.second, after.second, 1e-4);
    bool moved = false;
    for (uint32_t v = 0; v < vertices; ++v)
    {
        // Along a straight side the mean is the vertex itself, so only the corners move. The right
        // tip (11, 8) between (10, 7) and (10, 9) goes to x = 31 / 3, about 10.33, while the top
        // tip moves in y alone; one vertex off the grid in x is enough.
        const float px = (smooth[4 * v] + 1.0f) * 8.0f;
        moved = moved || std::fabs(px - std::round(px)) > 1e-3f;
    }
    EXPECT_TRUE(moved);
}

// Random noise makes more segments than the buffers hold: every count the
// GPU publishes stays within its capacity and every index names a vertex.
TEST_F(LinesFromImageGeometryNodeGLTest, NoiseStaysWithinEveryCapacity)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Eight of the 16 corner patterns give a segment, so noise yields one in about half of the
    // 1024 * 1024 cells, some 524,000, before isolated ones are dropped.
    Mask mask(1024, 1024);
    // The fixed seed gives the same noise in every run.
    std::mt19937 random(67);
    for (uint8_t& b : mask.bright)
        b = uint8_t(random() & 1u);
    const Traced traced = Trace(mask);
    // The counters count every attempt; what the draw and the index pass
    // read is clamped to the capacities.
    EXPECT_GT(traced.lineCount, Node::kIndexedLineCapacity);
    EXPECT_LE(traced.drawIndexCount, Node::kIndexCapacity);
    EXPECT_EQ(traced.drawIndexCount, 2 * std::min(traced.lineCount, Node::kIndexedLineCapacity));
    EXPECT_EQ(traced.badIndices, 0);
}

TEST_F(LinesFromImageGeometryNodeGLTest, WithoutSourceNothingIsPublished)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Mask mask(16, 16);
    mask.Fill(5, 5, 11, 11);
    (void)Trace(mask);
    // The buffers must exist first, or finding none after the failed build would prove nothing.
    ASSERT_NE(m_node->GetPositions(), nullptr);
    // The video node stays connected and only its texture is gone. The build must then report
    // false and also withdraw the earlier result, so that no old lines are drawn.
    m_video.m_outputTexture = nullptr;
    EXPECT_FALSE(m_node->BuildLines(m_ctx));
    EXPECT_EQ(m_node->GetPositions(), nullptr);
    EXPECT_EQ(m_node->GetIndexBuffer(), nullptr);
}

// The frame path: the node builds and hands one line element to the
// manager, drawn with the material shader's line technique from the
// indirect arguments.
TEST_F(LinesFromImageGeometryNodeGLTest, SubmitAddsOneIndirectLineElement)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Mask mask(16, 16);
    mask.Fill(5, 5, 11, 11);
    // Only the texture is set, with no Trace before it: the submit has to build the lines by
    // itself.
    m_video.m_outputTexture = MakeTexture(mask);
    RenderManager manager;
    m_ctx.m_renderManager = &manager;
    m_node->SubmitRenderJobs(m_ctx, &manager);
    ASSERT_EQ(manager.m_effectElements.GetCount(), 1);
    const auto* element = static_cast<const EffectRenderElement*>(manager.m_effectElements[0]);
    EXPECT_EQ(element->m_node, m_node.get());
    EXPECT_STREQ(element->m_techniqueName, "LinesDefault");
    // The number of lines is known only on the GPU, so the element carries the argument buffer in
    // place of a count.
    EXPECT_EQ(element->m_indirectArguments, m_node->GetDrawArguments());
    EXPECT_EQ(element->m_state.m_deformContext.m_deformedVertices, m_node->GetPositions());
    // The shared context must not keep this node's buffers, or a node submitted later would find
    // them there.
    EXPECT_EQ(m_ctx.m_objectDeformContext.m_deformedVertices, nullptr);
    manager.ResetFrame();
    // m_ctx outlives the local manager, so the pointer is taken out before the manager is
    // destroyed.
    m_ctx.m_renderManager = nullptr;
}

// The editor's bounds: nothing before the line geometry exists, then the
// geometry's -1..1 square as a box of edges under the node's world matrix,
// white at 0.8.
TEST_F(LinesFromImageGeometryNodeGLTest, BoundsShowAsABoxOfTheLineGeometry)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->m_worldMatrix.SetTranslation(2.0f, 0.0f, 0.0f);
    m_node->RenderBoundingBox(m_ctx);
    EXPECT_EQ(m_node->m_boundingBoxRenderer.GetDraws().GetCount(), 0);
    Mask mask(16, 16);
    mask.Fill(5, 5, 11, 11);
    Trace(mask);
    m_node->RenderBoundingBox(m_ctx);
    const auto& draws = m_node->m_boundingBoxRenderer.GetDraws();
    ASSERT_EQ(draws.GetCount(), 1);
    EXPECT_EQ(draws[0].m_geometry, BoundingBoxRenderer::kBoxLines);
    Core::Vector3 corner;
    // The node's 2 along x takes the corner (1, -1, 1) of the -1..1 box to (3, -1, 1); y and z
    // must come through unchanged.
    Core::Vector3TransformPoint(corner, Core::Vector3(1.0f, -1.0f, 1.0f), draws[0].m_world);
    EXPECT_FLOAT_EQ(corner.x, 3.0f);
    EXPECT_FLOAT_EQ(corner.y, -1.0f);
    EXPECT_FLOAT_EQ(corner.z, 1.0f);
    EXPECT_FLOAT_EQ(draws[0].m_colour.w, 0.8f);
}

} // namespace
} // namespace Halvenmark::Fwd
