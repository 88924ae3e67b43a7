/*
 * Checks the geometry that TextNode derives for text: edge lists built from triangle indices,
 * buffer length rounding, and per-font buffers that pack the glyphs one after another. The font
 * test walks the glyphs in index order with running vertex, face and edge totals, so each glyph's
 * offsets must equal the sums of the counts before it. The last test covers the order of the
 * node's inputs and envelopes and its behaviour with a default render context.
 */
#include "Fwd/Geometry/TextNode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core/Font/Font.h"
#include "Core/Font/FontCache.h"
#include "Core/Font/FontTestSupport.h"
#include "Core/Font/Glyph.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {
namespace {

TEST(TextNodeWingedEdgeTest, ATwoTriangleQuadHasFiveEdges)
{
    // 3---2
    // | / |
    // 0---1
    const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
    std::vector<WingedEdge> edges;
    // Two triangles have six sides, and the shared diagonal is stored once, which leaves five.
    ASSERT_EQ(TextNode::BuildWingedEdges(indices, 2, 4, edges), 5u);
    ASSERT_EQ(edges.size(), 5u);
    const uint32_t none = WingedEdge::kNoFace;
    const uint32_t reversed = WingedEdge::kReversed;
    // Rows are ordered by low, then high vertex. A face field holds the vertex opposite the edge
    // in that triangle, not a face number: edge 0-1 belongs to triangle 0, 1, 2 and so stores 2.
    // The reversed bit is set when the triangle runs from the high vertex to the low one.
    const WingedEdge expected[] = {
        {0, 1, 2, none},
        // The diagonal: face 0 runs 2 -> 0 over it (high to low), face 1 0 -> 2.
        {0, 2, 1 | reversed, 3},
        {0, 3, 2 | reversed, none},
        {1, 2, 0, none},
        {2, 3, 0, none},
    };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(std::memcmp(&edges[i], &expected[i], sizeof(WingedEdge)), 0)
            << i << ": " << edges[i].m_low << " " << edges[i].m_high << " " << std::hex << edges[i].m_face0 << " "
            << edges[i].m_face1;
}

TEST(TextNodeWingedEdgeTest, BadIndicesAreSkipped)
{
    const uint32_t indices[] = {0, 1, 9, 0, 0, 1};
    std::vector<WingedEdge> edges;
    // Only (0, 1) survives: the faces through vertex 9 lose the two edges that
    // name it, the degenerate face adds nothing new.
    EXPECT_EQ(TextNode::BuildWingedEdges(indices, 2, 3, edges), 1u);
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0].m_low, 0u);
    EXPECT_EQ(edges[0].m_high, 1u);
}

TEST(TextNodeTest, BufferLengthsRoundTo16384)
{
    EXPECT_EQ(TextNode::RoundUp(0), 0u);
    EXPECT_EQ(TextNode::RoundUp(1), 16384u);
    EXPECT_EQ(TextNode::RoundUp(16384), 16384u);
    EXPECT_EQ(TextNode::RoundUp(16385), 32768u);
    // The next multiple would be 2^32, which does not fit in 32 bits, so the result is 0.
    EXPECT_EQ(TextNode::RoundUp(0xFFFFFFFFu), 0u);
}

TEST(TextNodeTest, FontBuffersHoldEveryGlyphWithItsRanges)
{
    const std::vector<uint8_t> bytes = TestSupport::ReadTestFont();
    ASSERT_FALSE(bytes.empty());
    Core::FontCache cache;
    cache.SetData(TestSupport::CopyOf(bytes), bytes.size());
    Core::Font* font = cache.GetFont(32, 0, 1.0f);
    ASSERT_NE(font, nullptr);
    const FontBufferData data = TextNode::BuildFontBufferData(*font);
    ASSERT_EQ(data.m_glyphs.size(), static_cast<size_t>(font->GetGlyphCount()));
    ASSERT_GE(font->GetGlyph(0x20AC, false) != nullptr ? 1 : 0, 1);
    uint32_t v = 0, f = 0, e = 0;
    for (int32_t g = 0; g < font->GetGlyphCount(); ++g)
    {
        const Core::Glyph& glyph = *font->GetGlyphByIndex(g);
        const OffsetCountInfo& info = data.m_glyphs[size_t(g)];
        const auto faces = static_cast<uint32_t>(glyph.GetMeshTriangles().size());
        const auto front = static_cast<uint32_t>(glyph.GetTriangles().size());
        // The face count packs two numbers: front triangles in the high 16 bits, all mesh
        // triangles in the low 16. With 2 front and 12 in total it is 0x2000C. The edge count is
        // copied from the result, so only its running offset is tested here.
        OffsetCountInfo expected{v, static_cast<uint32_t>(glyph.GetMeshPositions().size()), f, front << 16 | faces,
                                 e, info.m_numEdges};
        ASSERT_EQ(std::memcmp(&info, &expected, sizeof(OffsetCountInfo)), 0) << g;
        EXPECT_EQ(data.m_edgeTable[size_t(g)], static_cast<int32_t>(info.m_numEdges));
        // A glyph's face list starts at three times its face offset.
        if (info.m_numVertices > 0)
        {
            // Ranges take two entries per vertex, the first being the start. Glyphs without
            // vertices are skipped because v would then index another glyph's entry or the end of
            // the array.
            EXPECT_EQ(data.m_vertexFaceRanges[2 * size_t(v)], 3 * f) << g;
        }
        // Advance only after the checks, since the totals must still be this glyph's offsets
        // above.
        v += info.m_numVertices;
        f += faces;
        e += info.m_numEdges;
    }
    EXPECT_EQ(data.m_vertices.size(), 3 * size_t(v));
    EXPECT_EQ(data.m_indices.size(), 3 * size_t(f));
    EXPECT_EQ(data.m_vertexFaces.size(), 3 * size_t(f));
    EXPECT_EQ(data.m_edges.size(), size_t(e));
}

TEST(TextNodeTest, ListsEffectorsFirstAndTheSmoothingAngleAfterTheTextEnvelopes)
{
    TextNode node;
    Core::NodeInput* inputs[16];
    ASSERT_GE(node.GetInputs(inputs, 16), 4);
    EXPECT_STREQ(inputs[0]->GetName(), "Effectors");
    EXPECT_STREQ(inputs[1]->GetName(), "Text String Nodes");
    EXPECT_TRUE(inputs[2]->AllowsNodeType(1667));
    Core::Envelope* envelopes[64];
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    Scenegraph::TextNode plain;
    Core::Envelope* base[64];
    // A plain scenegraph node supplies the number of inherited envelopes, so the positions below
    // follow if that number changes.
    const int32_t baseCount = plain.GetEnvelopes(base, 64);
    ASSERT_GT(count, baseCount + 1 + HalvenmarkResource::LineParameters::kEnvelopeCount);
    EXPECT_EQ(envelopes[baseCount], &node.m_normalSmoothingAngle);
    EXPECT_EQ(envelopes[baseCount + 1], &node.m_lineParameters.m_linesVisible);
    EXPECT_EQ(node.GetNodeTypeId(), 3u * 727u);
    // Without a device nothing is generated and nothing crashes.
    RenderContext ctx;
    EXPECT_FALSE(node.GenerateTextGeometry(ctx));
    EXPECT_FALSE(node.HasGeometry());
}

} // namespace
} // namespace Halvenmark::Fwd
