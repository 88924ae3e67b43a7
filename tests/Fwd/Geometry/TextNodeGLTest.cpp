/*
 * Generates text meshes on the GPU, reads the buffers back and repeats the same arithmetic on the
 * CPU from the font's glyph data and the node's layout. The first fixture calls
 * GenerateTextGeometry directly; the one derived from it adds a manager and sends the node through
 * hierarchy update and submit to see the queued elements. The layout records tie everything
 * together: each holds a character's offsets into the shared vertex, face and edge buffers. The
 * helper effector, deformer and text source are locals and are unlinked before a test ends.
 */
#include "Fwd/Geometry/TextNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Font/Font.h"
#include "Core/Font/FontCache.h"
#include "Core/Font/FontTestSupport.h"
#include "Core/Font/Glyph.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Scenegraph/Objects/BaseMoEffectorNode.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Text/TextStringNode.h"
#include "D3D11/DeviceAccess.h"

// The text generator on the software rasteriser: the meshes of a few DejaVu
// glyphs built on the GPU and compared with the same rules on the CPU.

namespace Halvenmark::Fwd {
namespace {

// Positions are computed once on the GPU and once here, so they agree up to float rounding and not
// bit for bit.
constexpr float kTolerance = 1e-4f;

// One 16-byte element of the buffers that hold four floats. The size must stay at 16, or Read
// would split the raw bytes in the wrong places.
struct Float4
{
    float v[4] = {0, 0, 0, 0};
};

class TextNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        const std::vector<uint8_t> bytes = TestSupport::ReadTestFont();
        // A fatal failure in set-up makes gtest leave out the test body, so no test runs with a
        // null node.
        ASSERT_FALSE(bytes.empty());
        m_font.SetData(TestSupport::CopyOf(bytes), bytes.size());
        m_node = std::make_unique<TextNode>();
        m_node->m_sizeScale = 0.1f;
        SetText(L"Hi");
    }
    void TearDown() override
    {
        // The node was given the address of m_font, so it goes before the font's data is taken
        // away.
        m_node.reset();
        m_font.SetData(nullptr, 0);
        D3D11GLTest::TearDown();
    }

    void SetText(const std::wstring& text)
    {
        m_node->SetFontAndText(&m_font, 32, 0, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, text);
    }
    static void SetEnvelope(Scenegraph::Envelope& envelope, float value)
    {
        envelope.SetValue(value);
        // Tests that call GenerateTextGeometry directly run no hierarchy update, so the current
        // value is written by hand next to the envelope's own value.
        envelope.m_currentValue = value;
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        EXPECT_NE(buffer, nullptr);
        // A null buffer has already been recorded as a failure; the empty vector lets the caller
        // run into its own size check instead of a null pointer.
        if (!buffer)
            return {};
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    std::vector<uint32_t> ReadIndices(D3D11::IndexBuffer* buffer)
    {
        EXPECT_NE(buffer, nullptr);
        if (!buffer)
            return {};
        return Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, buffer->m_indexBuffer.Get());
    }

    // The CPU rule for one vertex of a character.
    Float4 Expected(const Scenegraph::CharacterStruct& c, const float* p, const float* b) const
    {
        const float s = m_node->m_sizeScale;
        const float bevel = m_node->m_bevelAmount.GetCurrentValue();
        const float extrude = m_node->m_extrudeAmount.GetCurrentValue();
        if (!m_node->m_circular)
        {
            // Offsets and glyph points are in units of 1/64. With offset 640, point 64, no bevel
            // and a size scale of 0.1, x is 704 / 64 * 0.1 = 1.1. The bevel is added after the
            // division, and the depth is scaled by the extrusion only, not by the size scale.
            const float x = (c.m_offsetX + p[0]) / 64.0f + b[0] * bevel;
            const float y = (c.m_offsetY + p[1]) / 64.0f + b[1] * bevel;
            return Float4{{x * s, y * s, (p[2] + b[2] * bevel) * extrude, 0.0f}};
        }
        // A line's vertical offset changes the radius of its circle. The floor of 0.001 keeps the
        // division below from hitting zero or a negative radius.
        const float r = std::max(c.m_offsetY * s / 64.0f + m_node->m_circularRadius, 0.001f);
        // The angle is the arc length to the glyph's centre divided by the radius. It is negative
        // because the text runs clockwise, and angle 0 is the top of the circle.
        const float angle = -(c.m_offsetX + c.m_glyphWidth / 2.0f) * s / 64.0f / r;
        const float x = ((p[0] - c.m_glyphWidth / 2.0f) / 64.0f + b[0] * bevel) * s;
        const float y = (p[1] / 64.0f + b[1] * bevel) * s;
        // The glyph is first centred on its own width, then rotated, then pushed out by the radius
        // along the rotated up direction. At angle 0 this leaves x as it is and adds r to y.
        return Float4{{x * std::cos(angle) - y * std::sin(angle) - r * std::sin(angle),
                       x * std::sin(angle) + y * std::cos(angle) + r * std::cos(angle),
                       (p[2] + b[2] * bevel) * extrude, 0.0f}};
    }

    void ExpectPositionsMatchTheCpuRule()
    {
        // The glyph data is rebuilt from the font instance as it is now and may cover glyphs that
        // the node's buffers do not. That is why the loop asks the node's own edge table first.
        const FontBufferData data = TextNode::BuildFontBufferData(*m_node->GetFontInstance());
        const std::vector<Float4> positions = Read<Float4>(m_node->m_generated[TextNode::kPositions]);
        // The buffer may be longer than the text needs, so only the first m_totalVertices entries
        // count.
        ASSERT_GE(positions.size(), m_node->m_layout.m_totalVertices);
        const auto& table = m_node->m_fontEdgeTable;
        for (const Scenegraph::CharacterStruct& c : m_node->m_layout.m_records)
        {
            // Glyphs without an entry in the node's font buffers make nothing.
            if (c.m_characterIndex >= table.size() || table[c.m_characterIndex] < 0)
                continue;
            const OffsetCountInfo& info = data.m_glyphs[c.m_characterIndex];
            for (uint32_t i = 0; i < info.m_numVertices; ++i)
            {
                // Glyph vertices are packed three floats apart, while the generated positions are
                // four floats apart.
                const size_t font = size_t(info.m_vertexOffset + i) * 3;
                const Float4 want = Expected(c, &data.m_vertices[font], &data.m_bevels[font]);
                const Float4& got = positions[c.m_outputVertexOffset + i];
                for (int k = 0; k < 4; ++k)
                    ASSERT_NEAR(got.v[k], want.v[k], kTolerance) << "vertex " << i << " component " << k;
            }
        }
    }

    Core::FontCache m_font;
    std::unique_ptr<TextNode> m_node;
    RenderContext m_ctx;
};

TEST_F(TextNodeGLTest, PositionsFollowTheLayoutAndTheExtrusion)
{
    if (NoDevice())
        return;
    SetEnvelope(m_node->m_extrudeAmount, 0.5f);
    SetEnvelope(m_node->m_bevelAmount, 0.25f);
    ASSERT_TRUE(m_node->GenerateTextGeometry(m_ctx)) << m_node->GetGeneratorShader()->GetLastError();
    ASSERT_EQ(m_node->m_layout.m_records.size(), 2u);
    ExpectPositionsMatchTheCpuRule();
    EXPECT_EQ(m_node->m_geometry.m_vertexCount, m_node->m_layout.m_totalVertices);
    // This geometry counts corners, three per face. The front and extruded geometries of the
    // render tests count whole faces instead.
    EXPECT_EQ(m_node->m_geometry.m_primitiveCount, 3 * m_node->m_layout.m_totalFaces);
    // The deepest point of a glyph lies at depth 1 before scaling, so the box ends exactly at the
    // extrusion of 0.5, bevel or not.
    EXPECT_FLOAT_EQ(m_node->m_bounds.max.z, 0.5f);
}

TEST_F(TextNodeGLTest, WithoutBevelTheFrontCapLiesAtZero)
{
    if (NoDevice())
        return;
    SetEnvelope(m_node->m_extrudeAmount, 0.5f);
    ASSERT_TRUE(m_node->GenerateTextGeometry(m_ctx));
    const FontBufferData data = TextNode::BuildFontBufferData(*m_node->GetFontInstance());
    const std::vector<Float4> positions = Read<Float4>(m_node->m_generated[TextNode::kPositions]);
    const Scenegraph::CharacterStruct& c = m_node->m_layout.m_records[0];
    // For a glyph of 30 vertices the front cap is 20 to 29. Its depth is compared with exactly
    // zero, without a tolerance.
    const OffsetCountInfo& info = data.m_glyphs[c.m_characterIndex];
    // The mesh's last third is the front cap.
    for (uint32_t i = 2 * info.m_numVertices / 3; i < info.m_numVertices; ++i)
        EXPECT_EQ(positions[c.m_outputVertexOffset + i].v[2], 0.0f) << i;
    ExpectPositionsMatchTheCpuRule();
}

TEST_F(TextNodeGLTest, CircularTextRunsClockwiseFromTheTop)
{
    if (NoDevice())
        return;
    m_node->m_circular = 1;
    SetEnvelope(m_node->m_extrudeAmount, 0.5f);
    // The second line has another vertical offset, so the rule is checked on more than one radius.
    SetText(L"Hi\nHi");
    ASSERT_TRUE(m_node->GenerateTextGeometry(m_ctx));
    ExpectPositionsMatchTheCpuRule();
    // The first glyph's centre: origin at x 0, angle (width / 2) scaled over r.
    const Scenegraph::CharacterStruct& c = m_node->m_layout.m_records[0];
    ASSERT_FLOAT_EQ(c.m_offsetX, 0.0f);
    // The test does not set m_circularRadius, so this number must match the radius the node starts
    // with, for a first line without vertical offset.
    const float r = 15.0f;
    // For a glyph 640 units wide, half of it is 320 * 0.1 / 64 = 0.5 along the arc, and 0.5 / 15
    // gives an angle of about 0.033.
    const float phi = c.m_glyphWidth / 2.0f * 0.1f / 64.0f / r;
    const float centre[3] = {c.m_glyphWidth / 2.0f, 0.0f, 0.0f};
    const float none[3] = {0.0f, 0.0f, 0.0f};
    // A point at half the glyph's width has a local x of zero, so only the position on the circle
    // remains and the helper itself can be checked against plain sine and cosine.
    const Float4 p = Expected(c, centre, none);
    EXPECT_NEAR(p.v[0], r * std::sin(phi), 1e-5f);
    EXPECT_NEAR(p.v[1], r * std::cos(phi), 1e-5f);
    // A positive x puts the first glyph to the right of the top, which settles the direction that
    // the sign of the angle stands for.
    EXPECT_GT(p.v[0], 0.0f);
}

TEST_F(TextNodeGLTest, CornerIndicesAreReversedAndOffset)
{
    if (NoDevice())
        return;
    SetEnvelope(m_node->m_extrudeAmount, 0.5f);
    ASSERT_TRUE(m_node->GenerateTextGeometry(m_ctx));
    const FontBufferData data = TextNode::BuildFontBufferData(*m_node->GetFontInstance());
    const std::vector<uint32_t> corners = Read<uint32_t>(m_node->m_generated[TextNode::kCornerIndices]);
    const std::vector<uint32_t> front = ReadIndices(m_node->m_drawIndices[TextNode::kFrontIndices]);
    const std::vector<uint32_t> extruded = ReadIndices(m_node->m_drawIndices[TextNode::kExtrudedIndices]);
    const std::vector<WingedEdge> edges = Read<WingedEdge>(m_node->m_generated[TextNode::kWingedEdges]);
    const std::vector<uint32_t> lines = ReadIndices(m_node->m_drawIndices[TextNode::kLineIndices]);
    for (const Scenegraph::CharacterStruct& c : m_node->m_layout.m_records)
    {
        const OffsetCountInfo& info = data.m_glyphs[c.m_characterIndex];
        // Two counts share this field: all faces in the low 16 bits and the front faces in the
        // high 16. 0x00040010 means 16 faces, the first 4 of them front and the other 12 extruded.
        const uint32_t faces = info.m_numFaces & 0xFFFF;
        const uint32_t frontFaces = info.m_numFaces >> 16;
        for (uint32_t k = 0; k < faces; ++k)
        {
            const uint32_t* glyphFace = &data.m_indices[3 * size_t(info.m_faceOffset + k)];
            // The output face number in the whole text, from which the corner numbers follow. A
            // glyph face 5, 6, 7 with vertex offset 100 must come out as corners 107, 106, 105.
            const uint32_t o = c.m_outputFaceOffset + k;
            for (uint32_t j = 0; j < 3; ++j)
                ASSERT_EQ(corners[3 * o + j], glyphFace[2 - j] + c.m_outputVertexOffset) << k;
            // The front faces come first within a glyph. With 4 of them, face 6 is the glyph's
            // extruded face 6 - 4 = 2, and each list has its own offset per character.
            const uint32_t at = k < frontFaces ? 3 * (c.m_outputFrontFaceOffset + k)
                                               : 3 * (c.m_outputExtrudedFaceOffset + k - frontFaces);
            const std::vector<uint32_t>& list = k < frontFaces ? front : extruded;
            // The draw lists hold corner numbers, not vertex numbers: face 7 gives 21, 22, 23.
            // Normals, tangents and texture coordinates are stored per corner, so an index must
            // still tell which corner it means.
            for (uint32_t j = 0; j < 3; ++j)
                ASSERT_EQ(list[at + j], 3 * o + j);
        }
        for (uint32_t e = 0; e < info.m_numEdges; ++e)
        {
            // Edge ends and face entries are all shifted by the character's vertex offset. The
            // reversed mark shares its value with the entry, so it is masked off before the
            // addition and put back afterwards.
            const WingedEdge& source = data.m_edges[info.m_edgeOffset + e];
            const WingedEdge& got = edges[c.m_outputEdgeOffset + e];
            EXPECT_EQ(got.m_low, source.m_low + c.m_outputVertexOffset);
            EXPECT_EQ(got.m_high, source.m_high + c.m_outputVertexOffset);
            // A missing face stays missing; the reversed mark stays.
            if (source.m_face1 == WingedEdge::kNoFace)
                EXPECT_EQ(got.m_face1, WingedEdge::kNoFace);
            else
                EXPECT_EQ(got.m_face1, ((source.m_face1 & ~WingedEdge::kReversed) + c.m_outputVertexOffset) |
                                           (source.m_face1 & WingedEdge::kReversed));
            // Each edge takes two entries in the line list, and the first is its low vertex.
            EXPECT_EQ(lines[2 * (c.m_outputEdgeOffset + e)], got.m_low);
        }
    }
}

TEST_F(TextNodeGLTest, NormalsAreAccumulatedOverTheFaces)
{
    if (NoDevice())
        return;
    SetEnvelope(m_node->m_extrudeAmount, 0.5f);
    ASSERT_TRUE(m_node->GenerateTextGeometry(m_ctx));
    const std::vector<Float4> positions = Read<Float4>(m_node->m_generated[TextNode::kPositions]);
    const std::vector<uint32_t> corners = Read<uint32_t>(m_node->m_generated[TextNode::kCornerIndices]);
    const std::vector<Float4> normals = Read<Float4>(m_node->m_generated[TextNode::kVertexNormals]);
    const uint32_t vertices = m_node->m_layout.m_totalVertices;
    // Each vertex has four integer sums: three for the encoded normal and one for the weight.
    // Integers give the same total in whatever order the faces are added, which floats would not.
    std::vector<uint64_t> sums(4 * size_t(vertices), 0);
    for (uint32_t f = 0; f < m_node->m_layout.m_totalFaces; ++f)
    {
        const uint32_t v[3] = {corners[3 * f], corners[3 * f + 1], corners[3 * f + 2]};
        float e0[3], e1[3];
        for (int k = 0; k < 3; ++k)
        {
            // Both edges start from the third corner. The same pair gives the face's direction and
            // its weight, so their order also fixes which way the normal points.
            e0[k] = positions[v[0]].v[k] - positions[v[2]].v[k];
            e1[k] = positions[v[1]].v[k] - positions[v[2]].v[k];
        }
        auto length = [](const float* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); };
        // A face with an edge of no length is left out, because normalising that edge would divide
        // by zero.
        if (length(e0) == 0.0f || length(e1) == 0.0f)
            continue;
        auto cross = [](const float* a, const float* b, float* out) {
            out[0] = a[1] * b[2] - a[2] * b[1];
            out[1] = a[2] * b[0] - a[0] * b[2];
            out[2] = a[0] * b[1] - a[1] * b[0];
        };
        float area[3];
        // The cross product of the raw edges grows with the face's area and sets the weight. The
        // direction comes from the normalised edges further down.
        cross(e0, e1, area);
        float n0[3], n1[3], n[3];
        for (int k = 0; k < 3; ++k)
        {
            n0[k] = e0[k] / length(e0);
            n1[k] = e1[k] / length(e1);
        }
        cross(n0, n1, n);
        const float nl = length(n);
        if (nl == 0.0f)
            continue;
        // A cross product of length 0.0125 weighs 12 + 1 = 13. The added 1 keeps very small faces
        // from weighing nothing.
        const uint64_t weight = uint64_t(std::trunc(length(area) * 1000.0f)) + 1;
        for (uint32_t corner : v)
        {
            // Each component is moved from -1..1 to 0..255 and truncated, so 0 becomes 127 and 1
            // becomes 255. Dropping the truncation would move the result away from the shader's.
            for (int k = 0; k < 3; ++k)
                sums[4 * corner + k] += uint64_t(std::trunc((n[k] / nl * 0.5f + 0.5f) * 255.0f)) * weight;
            sums[4 * corner + 3] += weight;
        }
    }
    int compared = 0;
    for (uint32_t i = 0; i < vertices; ++i)
    {
        // No weight means that no usable face touches the vertex, and the average below would
        // divide by zero.
        if (sums[4 * i + 3] == 0)
            continue;
        float n[3];
        // The weighted average is mapped back from 0..255 to -1..1. An average of 255 gives 1 and
        // one of 0 gives -1.
        for (int k = 0; k < 3; ++k)
            n[k] = float(sums[4 * i + k]) / float(sums[4 * i + 3]) * (2.0f / 255.0f) - 1.0f;
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(normals[i].v[k], n[k] / l, 2e-3f) << "vertex " << i;
        ++compared;
    }
    // If every vertex were skipped, the loop would pass without having checked anything.
    EXPECT_GT(compared, 0);
}

TEST_F(TextNodeGLTest, ChunkPositionsAreLetterCentresOrWordAverages)
{
    if (NoDevice())
        return;
    Scenegraph::Node child;
    m_node->AddChild(&child);
    SetEnvelope(m_node->m_extrudeAmount, 0.5f);
    SetText(L"Hi Ho");
    for (int32_t mode : {0, 1})
    {
        SCOPED_TRACE(mode);
        m_node->m_deformerChunkMode = mode;
        ASSERT_TRUE(m_node->GenerateTextGeometry(m_ctx));
        const std::vector<Float4> positions = Read<Float4>(m_node->m_generated[TextNode::kPositions]);
        const std::vector<Float4> chunks = Read<Float4>(m_node->m_generated[TextNode::kChunkPositions]);
        const std::vector<uint32_t> ids = Read<uint32_t>(m_node->m_generated[TextNode::kVertexChunkIds]);
        const auto& records = m_node->m_layout.m_records;
        // The space makes no record, so "Hi Ho" has four letters, numbers 0 and 1 in the first
        // word and 2 and 3 in the second.
        ASSERT_EQ(records.size(), 4u);
        std::vector<Float4> centres;
        for (size_t g = 0; g < records.size(); ++g)
        {
            // Records store only where a letter starts. It ends where the next one starts, or at
            // the total for the last letter.
            const uint32_t end = g + 1 < records.size() ? records[g + 1].m_outputVertexOffset
                                                        : m_node->m_layout.m_totalVertices;
            // The centre is the middle of the letter's bounding box, not the mean of its vertices,
            // so unevenly spread vertices do not shift it.
            float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
            for (uint32_t v = records[g].m_outputVertexOffset; v < end; ++v)
            {
                // The vertex ids name the letter in both modes. Only the positions stored for the
                // letters change with the mode.
                ASSERT_EQ(ids[v], g);
                for (int k = 0; k < 3; ++k)
                {
                    lo[k] = std::min(lo[k], positions[v].v[k]);
                    hi[k] = std::max(hi[k], positions[v].v[k]);
                }
            }
            centres.push_back(Float4{{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2, 1.0f}});
        }
        for (size_t g = 0; g < records.size(); ++g)
        {
            Float4 want = centres[g];
            // In word mode both letters keep their own entry but hold the same value: entries 0
            // and 1 are each the mean of centres 0 and 1. Each letter counts once, however many
            // vertices it has.
            if (mode == 1)
            {
                // Letters of the same chunk word share their average.
                const size_t first = g < 2 ? 0 : 2;
                for (int k = 0; k < 3; ++k)
                    want.v[k] = (centres[first].v[k] + centres[first + 1].v[k]) / 2.0f;
            }
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(chunks[g].v[k], want.v[k], kTolerance) << g << " " << k;
        }
    }
    // The child is a local, so it is taken off the node before it is destroyed.
    m_node->RemoveChild(&child);
}

TEST_F(TextNodeGLTest, StaticGeometryIgnoresLaterText)
{
    if (NoDevice())
        return;
    m_node->m_staticGeometry = 1;
    SetEnvelope(m_node->m_extrudeAmount, 0.5f);
    ASSERT_TRUE(m_node->GenerateTextGeometry(m_ctx));
    // The buffer's address and the vertex total are noted before the text changes. The same
    // address afterwards shows that nothing was generated again.
    D3D11::StructuredBuffer* positions = m_node->m_generated[TextNode::kPositions];
    const uint32_t vertices = m_node->m_layout.m_totalVertices;
    SetText(L"Something else entirely");
    Scenegraph::RenderContext& sceneCtx = m_ctx;
    m_node->UpdateHierarchy(nullptr, sceneCtx, nullptr);
    // The call still reports success, with the geometry that was kept.
    ASSERT_TRUE(m_node->GenerateTextGeometry(m_ctx));
    EXPECT_EQ(m_node->m_generated[TextNode::kPositions], positions);
    EXPECT_EQ(m_node->m_layout.m_totalVertices, vertices);
    m_node->ReleaseGPUResources();
    EXPECT_EQ(m_node->m_generated[TextNode::kPositions], nullptr);
}

TEST_F(TextNodeGLTest, AGlyphLoadedAfterTheFontBuffersMakesNoGeometry)
{
    if (NoDevice())
        return;
    SetEnvelope(m_node->m_extrudeAmount, 0.5f);
    // This first run builds the font buffers from the glyphs loaded so far, so the glyph loaded on
    // the next line has no entry in them.
    ASSERT_TRUE(m_node->GenerateTextGeometry(m_ctx));
    ASSERT_NE(m_node->GetFontInstance()->GetGlyph(0x100, true), nullptr);
    SetText(L"\u0100H");
    ASSERT_TRUE(m_node->GenerateTextGeometry(m_ctx));
    ASSERT_EQ(m_node->m_layout.m_records.size(), 2u);
    // The second letter starts at vertex 0: the first has a record in the layout but takes up no
    // vertices.
    EXPECT_EQ(m_node->m_layout.m_records[1].m_outputVertexOffset, 0u);
    ExpectPositionsMatchTheCpuRule();
}

TEST_F(TextNodeGLTest, CornerNormalsFollowTheSmoothingAngle)
{
    if (NoDevice())
        return;
    SetEnvelope(m_node->m_extrudeAmount, 0.5f);
    // At 60 degrees the threshold is a cosine of 0.5; at 0 it is the cap of 0.999, and nearly
    // every bend then counts as a hard edge.
    for (float angle : {60.0f, 0.0f})
    {
        SCOPED_TRACE(angle);
        SetEnvelope(m_node->m_normalSmoothingAngle, angle);
        ASSERT_TRUE(m_node->GenerateTextGeometry(m_ctx));
        const std::vector<Float4> positions = Read<Float4>(m_node->m_generated[TextNode::kPositions]);
        const std::vector<Float4> normals = Read<Float4>(m_node->m_generated[TextNode::kVertexNormals]);
        const std::vector<uint32_t> corners = Read<uint32_t>(m_node->m_generated[TextNode::kCornerIndices]);
        const std::vector<Float4> cornerNormals = Read<Float4>(m_node->m_generated[TextNode::kCornerNormals]);
        // The cosine of 0 is 1, and rounding would keep even a flat surface's own normal just
        // below that. The cap of 0.999 leaves room for it.
        const float threshold = std::min(std::cos(angle * 3.14159265358979f / 180.0f), 0.999f);
        int faceNormals = 0;
        for (uint32_t i = 0; i < 3 * m_node->m_layout.m_totalFaces; ++i)
        {
            const uint32_t t = i / 3;
            const Float4& p0 = positions[corners[3 * t]];
            const Float4& p1 = positions[corners[3 * t + 1]];
            const Float4& p2 = positions[corners[3 * t + 2]];
            float e1[3], e2[3], f[3];
            for (int k = 0; k < 3; ++k)
            {
                e1[k] = p1.v[k] - p0.v[k];
                e2[k] = p2.v[k] - p0.v[k];
            }
            f[0] = e1[1] * e2[2] - e1[2] * e2[1];
            f[1] = e1[2] * e2[0] - e1[0] * e2[2];
            f[2] = e1[0] * e2[1] - e1[1] * e2[0];
            const float l = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
            // Degenerate faces have no direction to compare.
            if (l < 1e-6f)
                continue;
            const Float4& n = normals[corners[i]];
            // The cosine between the smoothed vertex normal and the face's own direction. At or
            // above the threshold the corner keeps the smoothed normal, below it the face's.
            const float d = (n.v[0] * f[0] + n.v[1] * f[1] + n.v[2] * f[2]) / l;
            // Corners too near the threshold may fall either way in float.
            if (std::abs(d - threshold) < 1e-3f)
                continue;
            const bool smooth = d >= threshold;
            faceNormals += smooth ? 0 : 1;
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(cornerNormals[i].v[k], smooth ? n.v[k] : f[k] / l, 1e-3f) << "corner " << i;
        }
        // At angle 0 some corners must have taken the face normal; otherwise a generator that
        // always smooths could pass this half of the test.
        if (angle == 0.0f)
        {
            EXPECT_GT(faceNormals, 0);
        }
    }
}

TEST_F(TextNodeGLTest, CornerTangentsFollowTheCornerUvs)
{
    if (NoDevice())
        return;
    SetEnvelope(m_node->m_extrudeAmount, 0.5f);
    ASSERT_TRUE(m_node->GenerateTextGeometry(m_ctx));
    const std::vector<Float4> positions = Read<Float4>(m_node->m_generated[TextNode::kPositions]);
    const std::vector<uint32_t> corners = Read<uint32_t>(m_node->m_generated[TextNode::kCornerIndices]);
    const std::vector<float> uvs = Read<float>(m_node->m_generated[TextNode::kCornerUvs]);
    const std::vector<Float4> normals = Read<Float4>(m_node->m_generated[TextNode::kCornerNormals]);
    const std::vector<Float4> tangents = Read<Float4>(m_node->m_generated[TextNode::kCornerTangents]);
    int compared = 0;
    for (uint32_t i = 0; i < 3 * m_node->m_layout.m_totalFaces; ++i)
    {
        const uint32_t t = i / 3;
        float e1[3], e2[3];
        for (int k = 0; k < 3; ++k)
        {
            e1[k] = positions[corners[3 * t + 1]].v[k] - positions[corners[3 * t]].v[k];
            e2[k] = positions[corners[3 * t + 2]].v[k] - positions[corners[3 * t]].v[k];
        }
        // Texture coordinates are two floats per corner and are looked up by corner number, while
        // positions go through the corner's vertex index.
        const float d1[2] = {uvs[2 * (3 * t + 1)] - uvs[2 * 3 * t], uvs[2 * (3 * t + 1) + 1] - uvs[2 * 3 * t + 1]};
        const float d2[2] = {uvs[2 * (3 * t + 2)] - uvs[2 * 3 * t], uvs[2 * (3 * t + 2) + 1] - uvs[2 * 3 * t + 1]};
        // Twice the signed area of the triangle in texture space. The division below is only
        // meaningful while it is clearly different from zero.
        const float det = d1[0] * d2[1] - d2[0] * d1[1];
        // Near-singular UV triangles amplify float differences.
        if (std::abs(det) < 1e-4f)
            continue;
        float tangent[3], projected[3];
        const float* n = normals[i].v;
        // Solves for the direction in which u grows. With texture steps (1, 0) and (0, 1) the
        // determinant is 1 and the tangent is simply the first edge.
        for (int k = 0; k < 3; ++k)
            tangent[k] = (e1[k] * d2[1] - e2[k] * d1[1]) / det;
        // The part of the tangent that lies along the normal is taken away, so what remains is at
        // right angles to the corner's normal.
        const float along = n[0] * tangent[0] + n[1] * tangent[1] + n[2] * tangent[2];
        for (int k = 0; k < 3; ++k)
            projected[k] = tangent[k] - n[k] * along;
        const float l = std::sqrt(projected[0] * projected[0] + projected[1] * projected[1] +
                                  projected[2] * projected[2]);
        // A tangent almost parallel to the normal leaves next to nothing after the projection, and
        // its direction would be mere rounding.
        if (l < 1e-3f)
            continue;
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(tangents[i].v[k], projected[k] / l, 2e-3f) << "corner " << i;
        // The fourth component carries a sign. Only its size is checked here, not which sign it
        // has.
        EXPECT_EQ(std::abs(tangents[i].v[3]), 1.0f);
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

// An effector of the test's own: it moves clone 1 one unit along x.
class MovingEffector : public Scenegraph::BaseMoEffectorNode
{
public:
    // Writes straight into the GPU buffer of clones in place of a shader, and notes what it was
    // given so that the test can check the call.
    void ApplyToClones(Scenegraph::RenderContext&, D3D11::StructuredBuffer* clones, D3D11::StructuredBuffer* count,
                       D3D11::DrawIndirectArgumentBuffer* arguments, const Core::Matrix&) override
    {
        ++m_calls;
        m_sawCount = count != nullptr;
        m_sawArguments = arguments != nullptr;
        // The position is worked out from the layout and written as an absolute value. It must
        // therefore repeat the letter's plain position, with 1 added to x and the size scale
        // applied as on the straight text.
        const Scenegraph::CharacterStruct& c = m_text->m_layout.m_records[1];
        const float s = m_text->m_sizeScale / 64.0f;
        const float moved[3] = {c.m_offsetX * s + 1.0f, c.m_offsetY * s, 0.0f};
        Platform::Gpu::Box box;
        // For a buffer the box counts bytes: it skips clone 0 whole and then goes to the position
        // field of clone 1, so the clone's other fields stay as they are.
        box.left = sizeof(ShaderStructures::CloneInstance) + offsetof(ShaderStructures::CloneInstance, m_position);
        box.right = box.left + sizeof(moved);
        // A box without height is empty and would copy nothing, so the bottom has to lie below the
        // top even for a buffer.
        box.bottom = 1;
        D3D11::GpuContext()->UpdateSubresource(clones->m_buffer.Get(), 0, &box, moved, 0, 0);
    }

    TextNode* m_text = nullptr;
    int32_t m_calls = 0;
    bool m_sawCount = false;
    bool m_sawArguments = false;
};

TEST_F(TextNodeGLTest, AnEffectorMovesOnlyItsLetter)
{
    if (NoDevice())
        return;
    SetEnvelope(m_node->m_extrudeAmount, 0.5f);
    // Three letters put the moved one between two others, so a write that spills over to either
    // side would show.
    SetText(L"HiH");
    ASSERT_TRUE(m_node->GenerateTextGeometry(m_ctx));
    const std::vector<Float4> plain = Read<Float4>(m_node->m_generated[TextNode::kPositions]);

    MovingEffector effector;
    effector.m_text = m_node.get();
    effector.SetEndTime(100000);
    m_node->m_effectors.AddNode(&effector);
    ASSERT_TRUE(m_node->GenerateTextGeometry(m_ctx));
    EXPECT_EQ(effector.m_calls, 1);
    EXPECT_TRUE(effector.m_sawCount);
    EXPECT_TRUE(effector.m_sawArguments);
    EXPECT_TRUE(m_node->m_usedClones);
    // No clones were kept from the generation before: no previous positions.
    EXPECT_EQ(m_node->m_generated[TextNode::kPreviousPositions], nullptr);
    const std::vector<Float4> moved = Read<Float4>(m_node->m_generated[TextNode::kPositions]);
    const auto& records = m_node->m_layout.m_records;
    for (uint32_t v = 0; v < m_node->m_layout.m_totalVertices; ++v)
    {
        // A vertex belongs to the moved letter from its record's start up to the next record's
        // start. All others must be where they were without the effector.
        const bool second = v >= records[1].m_outputVertexOffset && v < records[2].m_outputVertexOffset;
        EXPECT_NEAR(moved[v].v[0], plain[v].v[0] + (second ? 1.0f : 0.0f), kTolerance) << v;
        EXPECT_NEAR(moved[v].v[1], plain[v].v[1], kTolerance) << v;
        EXPECT_NEAR(moved[v].v[2], plain[v].v[2], kTolerance) << v;
    }

    // The next generation has this one's clones: previous positions exist.
    ASSERT_TRUE(m_node->GenerateTextGeometry(m_ctx));
    ASSERT_NE(m_node->m_generated[TextNode::kPreviousPositions], nullptr);
    const std::vector<Float4> previous = Read<Float4>(m_node->m_generated[TextNode::kPreviousPositions]);
    for (uint32_t v = 0; v < m_node->m_layout.m_totalVertices; ++v)
        ASSERT_NEAR(previous[v].v[0], moved[v].v[0], kTolerance) << v;

    // Inactive: the plain technique and no clones.
    effector.m_enabled = 0;
    ASSERT_TRUE(m_node->GenerateTextGeometry(m_ctx));
    EXPECT_FALSE(m_node->m_usedClones);
    // Still two calls, one for each of the two generations with the effector on; the one with it
    // off adds none.
    EXPECT_EQ(effector.m_calls, 2);
    EXPECT_EQ(m_node->m_generated[TextNode::kPreviousPositions], nullptr);
    m_node->m_effectors.ClearNodes();
}

// Adds a manager and a long end time to the text fixture, so the node can be visited as in a
// frame. The extrusion is preset to 0.5, which gives the text its sides.
class TextNodeRenderGLTest : public TextNodeGLTest
{
protected:
    void SetUp() override
    {
        TextNodeGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_node->SetEndTime(100000);
        SetEnvelope(m_node->m_extrudeAmount, 0.5f);
    }
    void TearDown() override
    {
        if (m_manager)
        {
            m_context->ClearState();
            // The node goes while the manager still exists. The base tear-down resets the pointer
            // again, which does nothing once it is null.
            m_node.reset();
            m_manager->ResetFrame();
            m_manager.reset();
        }
        TextNodeGLTest::TearDown();
    }

    // Plays one frame and returns the queued elements in the order they were submitted. The tests
    // take a fresh list from each call.
    std::vector<EffectRenderElement*> Submit()
    {
        m_manager->ResetFrame();
        Scenegraph::RenderContext& sceneCtx = m_ctx;
        // The hierarchy update has to come before the submit: it is the step that brings linked
        // sources and changed text to the node, and the submit draws what it finds.
        m_node->UpdateHierarchy(nullptr, sceneCtx, m_manager.get());
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        std::vector<EffectRenderElement*> elements;
        for (int32_t i = 0; i < m_manager->m_effectElements.GetCount(); ++i)
            elements.push_back(static_cast<EffectRenderElement*>(m_manager->m_effectElements[i]));
        return elements;
    }

    std::unique_ptr<RenderManager> m_manager;
};

TEST_F(TextNodeRenderGLTest, FrontExtrudedAndLineElements)
{
    if (NoDevice())
        GTEST_SKIP();
    SetEnvelope(m_node->m_lineParameters.m_linesVisible, 1.0f);
    SetEnvelope(m_node->m_alpha, 0.5f);
    const std::vector<EffectRenderElement*> elements = Submit();
    // The tests rely on the order front, extruded, lines.
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0]->m_geometry, m_node->m_frontGeometry.Get());
    EXPECT_EQ(elements[1]->m_geometry, m_node->m_extrudedGeometry.Get());
    EXPECT_EQ(elements[2]->m_geometry, m_node->m_linesGeometry.Get());
    EXPECT_STREQ(elements[2]->m_techniqueName, "LinesDefault");
    EXPECT_EQ(elements[2]->m_transparent, 1) << "lines draw in the forward pass, also in deferred frames";
    EXPECT_EQ(m_node->m_frontGeometry->m_primitiveCount, m_node->m_layout.m_totalFrontFaces);
    // Front and extruded faces are drawn as two geometries, each with its own count, so the sides
    // can have a material of their own.
    EXPECT_EQ(m_node->m_extrudedGeometry->m_primitiveCount, m_node->m_layout.m_totalExtrudedFaces);
    EXPECT_EQ(m_node->m_linesGeometry->m_primitiveCount, m_node->m_layout.m_totalEdges);
    EXPECT_EQ(m_node->m_linesGeometry->m_topology, 2u);
    for (EffectRenderElement* element : elements)
    {
        EXPECT_EQ(element->m_enabled, 1);
        EXPECT_EQ(element->m_node, m_node.get());
        // The element draws this frame's buffers, pulled as deformed geometry.
        EXPECT_EQ(element->m_state.m_deformContext.m_deformedVertices, m_node->m_generated[TextNode::kPositions]);
        EXPECT_EQ(element->m_state.m_deformContext.m_indices, m_node->m_generated[TextNode::kCornerIndices]);
        EXPECT_EQ(element->m_state.m_deformContext.m_gpuDeformed, 1);
        // Corners shade with their own normals and tangents.
        EXPECT_EQ(element->m_state.m_deformContext.m_normals, m_node->m_generated[TextNode::kCornerNormals]);
        EXPECT_EQ(element->m_state.m_deformContext.m_tangents, m_node->m_generated[TextNode::kCornerTangents]);
        EXPECT_EQ(element->m_state.m_deformContext.m_hasVertexNormals, 0);
    }
    // Without an "Extruded Material" the sides keep the front surface.
    EXPECT_EQ(elements[1]->m_state.m_surface.m_colour, elements[0]->m_state.m_surface.m_colour);
    // The node's alpha of 0.5 arrives in the surface colour's fourth component.
    EXPECT_FLOAT_EQ(elements[0]->m_state.m_surface.m_colour.w, 0.5f);
    EXPECT_EQ(elements[2]->m_state.m_deformContext.m_wingedEdges, m_node->m_generated[TextNode::kWingedEdges]);
    // The context's deform bindings are reset afterwards.
    EXPECT_EQ(m_ctx.m_objectDeformContext.m_deformedVertices, nullptr);
}

TEST_F(TextNodeRenderGLTest, InvisibleTextKeepsItsLinesVisible)
{
    if (NoDevice())
        GTEST_SKIP();
    // Hiding the text does not shorten the list. The front and the sides are still submitted, only
    // disabled, while the lines follow their own visibility.
    SetEnvelope(m_node->m_visible, 0.0f);
    SetEnvelope(m_node->m_lineParameters.m_linesVisible, 1.0f);
    const std::vector<EffectRenderElement*> elements = Submit();
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0]->m_enabled, 0);
    EXPECT_EQ(elements[1]->m_enabled, 0);
    EXPECT_EQ(elements[2]->m_enabled, 1);
    EXPECT_EQ(m_ctx.m_drawFlag, 1);
}

TEST_F(TextNodeRenderGLTest, WithoutExtrusionOnlyTheFrontIsDrawn)
{
    if (NoDevice())
        GTEST_SKIP();
    SetEnvelope(m_node->m_extrudeAmount, 0.0f);
    std::vector<EffectRenderElement*> elements = Submit();
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0]->m_geometry, m_node->m_frontGeometry.Get());
    // An inactive node submits nothing; a node without a font neither.
    m_node->m_enabled = 0;
    EXPECT_TRUE(Submit().empty());
    // The node is switched on again so that the empty result below can only come from the null
    // font.
    m_node->m_enabled = 1;
    m_node->SetFontAndText(nullptr, 32, 0, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, L"Hi");
    EXPECT_TRUE(Submit().empty());
}

TEST_F(TextNodeRenderGLTest, TheThirdFrameOfSteadyTextTakesBuffersBackFromTheCache)
{
    if (NoDevice())
        GTEST_SKIP();
    Submit();
    Submit();
    // The counts are taken after two frames, when the cache owns the buffers those frames needed.
    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    const int32_t structured = cache.m_structuredBuffers.GetCount();
    const int32_t indices = cache.m_indexBuffers.GetCount();
    // The third frame even has a longer text than "Hi", yet both counts must stand still: any
    // fresh allocation would raise one of them.
    SetText(L"Other text");
    Submit();
    EXPECT_EQ(cache.m_structuredBuffers.GetCount(), structured);
    EXPECT_EQ(cache.m_indexBuffers.GetCount(), indices);
}

// A deformer of the test's own: it moves vertex 0 of the buffers it gets to
// (9, 9, 9), or answers no buffers at all.
class PokingDeformer : public BaseObjectDeformerNode
{
public:
    PokingDeformer() { SetEndTime(100000); }
    DeformBufferSet DeformObject(RenderContext&, const DeformBufferSet& buffers) override
    {
        ++m_calls;
        // The buffer is remembered so that the test can compare it with the node's own positions
        // and with what the elements draw.
        m_seen = buffers.m_positions;
        // An empty set stands for a deformer that has nothing to hand back; the caller must then
        // go on with the buffers it passed in.
        if (m_answerNothing)
            return DeformBufferSet();
        const float moved[4] = {9.0f, 9.0f, 9.0f, 0.0f};
        Platform::Gpu::Box box;
        // The first 16 bytes are one element of four floats, so just vertex 0 is overwritten.
        box.right = sizeof(moved);
        box.bottom = 1;
        D3D11::GpuContext()->UpdateSubresource(buffers.m_positions->m_buffer.Get(), 0, &box, moved, 0, 0);
        return buffers;
    }

    bool m_answerNothing = false;
    int32_t m_calls = 0;
    D3D11::StructuredBuffer* m_seen = nullptr;
};

TEST_F(TextNodeRenderGLTest, ADeformerChildBendsACopyTheElementsDraw)
{
    if (NoDevice())
        GTEST_SKIP();
    PokingDeformer deformer;
    m_node->AddChild(&deformer);
    std::vector<EffectRenderElement*> elements = Submit();
    // Two elements, the front and the sides; the lines were not switched on.
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(deformer.m_calls, 1);
    D3D11::StructuredBuffer* own = m_node->m_generated[TextNode::kPositions];
    D3D11::StructuredBuffer* drawn = elements[0]->m_state.m_deformContext.m_deformedVertices;
    ASSERT_NE(drawn, nullptr);
    EXPECT_NE(drawn, own);
    EXPECT_EQ(drawn, deformer.m_seen);
    // The bent vertex must appear in the copy only. If the node's own positions were bent too, the
    // next use would start from an already deformed mesh.
    EXPECT_EQ(Read<Float4>(drawn)[0].v[0], 9.0f);
    EXPECT_NE(Read<Float4>(own)[0].v[0], 9.0f);
    // The normals were rebuilt from the bent copy into a buffer of their own.
    EXPECT_NE(elements[0]->m_state.m_deformContext.m_vertexNormals, m_node->m_generated[TextNode::kVertexNormals]);

    // A deformer that answers no buffers leaves the copy as it was.
    deformer.m_answerNothing = true;
    elements = Submit();
    ASSERT_EQ(elements.size(), 2u);
    // The elements draw the copy that was handed to the deformer, not the node's own buffer and
    // not the empty answer.
    EXPECT_EQ(elements[0]->m_state.m_deformContext.m_deformedVertices, deformer.m_seen);
    m_node->RemoveChild(&deformer);
    // Without deformers the node's own positions are drawn.
    elements = Submit();
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0]->m_state.m_deformContext.m_deformedVertices, m_node->m_generated[TextNode::kPositions]);
}

TEST_F(TextNodeRenderGLTest, EditorOutlinesShowTheBoundsAndTheTextBox)
{
    if (NoDevice())
        GTEST_SKIP();
    // A frame has to run first, because the outlines below are drawn from the bounds of generated
    // text.
    Submit();
    m_node->m_fitToBox = 1;
    for (auto [envelope, value] : {std::pair{&m_node->m_boxX0, -2.0f}, std::pair{&m_node->m_boxY0, -1.0f},
                                   std::pair{&m_node->m_boxX1, 4.0f}, std::pair{&m_node->m_boxY1, 3.0f}})
        SetEnvelope(*envelope, value);
    m_node->RenderBoundingBox(m_ctx);
    const auto& draws = m_node->GetBoundingBoxRenderer().GetDraws();
    // Two outlines mark the bounds, one at the nearest and one at the farthest depth, and the
    // third is the text box.
    ASSERT_EQ(draws.GetCount(), 3);
    EXPECT_FLOAT_EQ(draws[0].m_colour.w, 0.8f);
    EXPECT_FLOAT_EQ(draws[0].m_world.m[3][2], m_node->m_bounds.min.z);
    EXPECT_FLOAT_EQ(draws[1].m_world.m[3][2], m_node->m_bounds.max.z);
    // The scale is half the extent, which fits an outline that itself runs from -1 to 1.
    EXPECT_FLOAT_EQ(draws[0].m_world.m[0][0], (m_node->m_bounds.max.x - m_node->m_bounds.min.x) / 2.0f);
    // The text box: 6 x 4 around (1, 1), light blue.
    EXPECT_FLOAT_EQ(draws[2].m_world.m[0][0], 3.0f);
    // From -1 to 3 the box is 4 high: half of that is 2 and its middle is (-1 + 3) / 2 = 1. The
    // width from -2 to 4 gives 3 and 1 in the same way.
    EXPECT_FLOAT_EQ(draws[2].m_world.m[1][1], 2.0f);
    EXPECT_FLOAT_EQ(draws[2].m_world.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(draws[2].m_world.m[3][1], 1.0f);
    EXPECT_FLOAT_EQ(draws[2].m_colour.x, 0.7f);
}

// A text source of the test's own with a fixed text and visibility.
class FixedTextSource : public Scenegraph::TextStringNode
{
public:
    FixedTextSource(const wchar_t* text, float visibility) : m_text(text), m_visibility(visibility)
    {
        SetEndTime(100000);
    }
    // The text is returned by reference to the member, so it is valid only as long as this source
    // lives.
    const std::wstring& GetText() override { return m_text; }
    float GetVisibility() override { return m_visibility; }

    std::wstring m_text;
    float m_visibility;
};

TEST_F(TextNodeRenderGLTest, LinkedSourcesSetTheTextAndFadeIt)
{
    if (NoDevice())
        GTEST_SKIP();
    FixedTextSource first(L"Ho", 0.5f);
    FixedTextSource second(L"Hum", 0.5f);
    m_node->m_textStringNodes.AddNode(&first);
    m_node->m_textStringNodes.AddNode(&second);
    const std::vector<EffectRenderElement*> elements = Submit();
    ASSERT_FALSE(elements.empty());
    // The last active source wins; the factors multiply into the alpha.
    EXPECT_EQ(m_node->GetText(), L"Hum");
    // Three letters and not five: the sources' texts replace one another and are not joined.
    EXPECT_EQ(m_node->m_layout.m_records.size(), 3u);
    // The two visibilities of 0.5 multiply to 0.25, so the first source still fades the text
    // although its own words are not shown.
    EXPECT_FLOAT_EQ(elements[0]->m_state.m_surface.m_colour.w, 0.25f);
    // Both sources are locals and are unlinked before they are destroyed, since the node lives on
    // until TearDown.
    m_node->m_textStringNodes.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
