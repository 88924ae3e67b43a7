/*
 * Checks how a mesh node turns colour, depth, mask and geometry images into vertices, faces,
 * neighbour lists and draw indices, and how its modifiers and its drawing use the result. The
 * tests work at three levels: one shader technique on hand-made buffers, the node's build steps
 * called directly, and whole frames submitted to a render manager. The steps feed one another
 * through the node's buffers: vertices, faces, edges and smoothing, then compaction with the draw
 * indices. Results come back as raw 32-bit words. Shaders append in no fixed order, so vertices
 * are found by texture coordinate or position, and lists are compared sorted or as sets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <map>
#include <set>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/FileStream.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/GeometryII/KinectMeshModifierNodes.h"
#include "Fwd/GeometryII/KinectMeshNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Video/VideoGeometryImageSourceNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

// The depth-image mesh on the software rasteriser: small colour and depth
// images through the node's passes, the buffers read back and compared with
// the values the rules give.
namespace Halvenmark::Fwd {
namespace {

using Format = Platform::Gpu::Format;
// Fills the fourth corner of a triangle in a face of four indices, and fills every corner of a
// face slot that no pass has written.
constexpr uint32_t kNone = KinectMeshNode::kNoVertex;
// The sides differ so that a swapped width and height shows up in the results. A full grid has 16
// x 12 = 192 vertices and 15 x 11 = 165 quads, the numbers behind many expectations below.
constexpr uint32_t kW = 16;
constexpr uint32_t kH = 12;

// Copies a whole buffer, the unused tail included, so callers take the number of live elements
// from a separate count buffer. A null buffer or a failed lock gives an empty vector; a caller
// that indexes the result at once relies on the buffer being there.
std::vector<uint32_t> Words(D3D11::StructuredBuffer* buffer)
{
    std::vector<uint32_t> words;
    if (!buffer)
        return words;
    const void* data = buffer->LockDebugBuffer();
    if (!data)
        return words;
    // The size is in bytes divided by 4: 192 positions of 16 bytes make 768 words, four to a
    // vertex.
    words.resize(size_t(buffer->m_elementCount) * buffer->m_elementSize / 4);
    std::memcpy(words.data(), data, words.size() * 4);
    // The copy is finished before the unlock, because the mapped pointer must not be read after
    // it.
    buffer->m_debugBuffer->Unlock();
    return words;
}

// Copies the bits instead of casting the pointer, which would break the aliasing rules. The word
// 0x3F800000 comes back as 1.0.
float AsFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// The w of a position is not a coordinate here but a flag: 1 for a vertex that smoothing may move,
// 0 for one pinned beside a hole. The colour is packed with red in the lowest byte and alpha in
// the highest.
struct Vertex
{
    float x, y, z, w, u, v;
    uint32_t colour;
};

// The vertices the position counter reports, with their texture
// coordinates and colours.
std::vector<Vertex> ReadVertices(const KinectMeshNode& node)
{
    // Vertices keep the order of the buffers, so an index into this vector is also the index that
    // faces and edges use.
    std::vector<Vertex> out;
    const std::vector<uint32_t> count = Words(node.m_vertexCountBuffer.Get());
    const std::vector<uint32_t> p = Words(node.m_positionBuffer.Get());
    const std::vector<uint32_t> uv = Words(node.m_uvBuffer.Get());
    const std::vector<uint32_t> c = Words(node.m_colourBuffer.Get());
    if (count.empty())
        return out;
    // The loop ends at the reported count or at the end of the position buffer, whichever comes
    // first. Only the positions are checked, so the coordinate and colour buffers must hold at
    // least as many elements.
    for (uint32_t i = 0; i < count[0] && 4 * i + 3 < p.size(); ++i)
        out.push_back({AsFloat(p[4 * i]), AsFloat(p[4 * i + 1]), AsFloat(p[4 * i + 2]), AsFloat(p[4 * i + 3]),
                       AsFloat(uv[2 * i]), AsFloat(uv[2 * i + 1]), c[i]});
    return out;
}

// The place of a vertex in the buffers says nothing about its cell, so the cell is recovered from
// the texture coordinate, x / w and y / h. Cell (4, 3) of the 16 x 12 grid is looked up as (0.25,
// 0.25). The result points into the given vector and lives only as long as it does; null means
// that the cell made no vertex.
const Vertex* AtCell(const std::vector<Vertex>& vertices, uint32_t x, uint32_t y, uint32_t w = kW, uint32_t h = kH)
{
    for (const Vertex& v : vertices)
        if (std::fabs(v.u - float(x) / float(w)) < 1e-6f && std::fabs(v.v - float(y) / float(h)) < 1e-6f)
            return &v;
    return nullptr;
}

// Supplies the small textures and buffers that the tests feed to the node or straight to its
// shader. GoogleTest builds a new fixture for each test, so the context below carries nothing from
// one test to the next.
class KinectMeshGLTest : public Test::FwdDeviceGLTest
{
protected:
    // Every texel has the same colour, (200, 100, 50), three different values so that a swapped
    // channel is noticed. Only the alpha can be chosen, since it takes part in deciding which
    // cells are valid.
    Core::Ref<D3D11::Texture> Colour(uint32_t w, uint32_t h, uint8_t alpha = 255)
    {
        std::vector<uint8_t> texels(size_t(w) * h * 4, 0);
        for (size_t i = 0; i < size_t(w) * h; ++i)
        {
            texels[4 * i] = 200;
            texels[4 * i + 1] = 100;
            texels[4 * i + 2] = 50;
            texels[4 * i + 3] = alpha;
        }
        return Upload(w, h, Format::R8G8B8A8_Unorm, texels.data(), w * 4);
    }

    // Keeps full floats, so a threshold such as 0.8 can be met exactly, which an 8-bit channel
    // could not promise. The vector must hold w x h values, row by row.
    Core::Ref<D3D11::Texture> Floats(uint32_t w, uint32_t h, const std::vector<float>& values)
    {
        return Upload(w, h, Format::R32_Float, values.data(), w * 4);
    }

    Core::Ref<D3D11::Texture> Upload(uint32_t w, uint32_t h, Format format, const void* data, uint32_t pitch)
    {
        // A failed creation is reported with EXPECT, not ASSERT, because GoogleTest's fatal checks
        // can only be used in functions that return void.
        auto texture = Core::MakeRefAdopted(new D3D11::Texture());
        EXPECT_TRUE(texture->Create(w, h, 1, format, false, data, pitch));
        return texture;
    }

    // Element count follows from the data: 16 words with elements of 16 bytes make 4 elements. The
    // words should fill a whole number of elements, since the division drops a remainder.
    Core::Ref<D3D11::StructuredBuffer> Buffer(const std::vector<uint32_t>& words, uint32_t elementBytes,
                                              bool counter = false)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        const uint32_t count = uint32_t(words.size() * 4 / elementBytes);
        EXPECT_TRUE(buffer->Create(count, elementBytes, false, true, words.data()));
        (void)counter;
        return buffer;
    }

    // A node ready to build, sides up to 100 units long.
    void Prepare(KinectMeshNode& node)
    {
        // At a scale of 1 each pixel gives one grid cell, so cell and pixel coordinates are the
        // same in the tests that keep this value.
        node.m_meshResolutionScale.m_currentValue = 1.0f;
        // Far above any side these small meshes can have, so no face is lost to its length unless
        // a test lowers the limit itself.
        node.m_maxEdgeLength.m_currentValue = 100.0f;
        node.m_maxCamerasActive.m_currentValue = 4.0f;
    }

    RenderContext m_ctx;
};

// Uniform depth makes the result easy to work out. Cell (4, 3) lies at a quarter of the width and
// height, so x is (1 - 0.5) x 0.5 x 9.2562151 = 2.3140538, and y follows the same rule with
// 6.94216108. Both are positive left of and above the centre: columns run against the x axis.
TEST_F(KinectMeshGLTest, VerticesFollowTheDepthAndTheSensorScale)
{
    // GTEST_SKIP returns from the test body, so on a machine without a device the test counts as
    // skipped and nothing below it runs.
    if (NoDevice())
        GTEST_SKIP();
    auto colour = Colour(kW, kH);
    auto depth = Floats(kW, kH, std::vector<float>(kW * kH, 0.5f));
    struct Case
    {
        const char* name;
        float pivot;
        int32_t flatten;
        float expectedZ;
    };
    // Depth 0.5 gives z = 0.5 x 20.4793758 = 10.2396879, from which the pivot distance is taken:
    // 8.7396879 in the plain case. The flattened value equals what is left after a pivot of 2,
    // 8.2396879, times 0.02.
    for (const Case& c : {Case{"plain", 1.5f, 0, 10.2396879f - 1.5f}, Case{"flattened", 2.0f, 1, 0.1647938f}})
    {
        SCOPED_TRACE(c.name);
        KinectMeshNode node;
        Prepare(node);
        node.m_pivotDistance.m_currentValue = c.pivot;
        node.m_flattenDepth = c.flatten;
        KinectMeshSources sources;
        sources.m_image = colour.Get();
        sources.m_depth = depth.Get();
        ASSERT_TRUE(node.GenerateVertices(m_ctx, sources));
        const std::vector<Vertex> vertices = ReadVertices(node);
        ASSERT_EQ(vertices.size(), size_t(kW * kH));
        const Vertex* v = AtCell(vertices, 4, 3);
        // Ends the test here if the cell is missing, since the checks that follow read through the
        // pointer.
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(v->x, 2.3140538f, 1e-5f);
        EXPECT_NEAR(v->y, (1.0f - 2.0f * 0.25f) * 0.5f * 6.94216108f, 1e-5f);
        EXPECT_NEAR(v->z, c.expectedZ, 1e-5f);
        // A full grid pins nothing: the map before its start reads as
        // present, and the flattened neighbours of an edge cell exist.
        for (const Vertex& each : vertices)
            ASSERT_EQ(each.w, 1.0f);
        // Colour (200, 100, 50) with alpha 1 x 0.5.
        EXPECT_EQ(v->colour & 0xFFFFFFu, 200u | (100u << 8) | (50u << 16));
        // Half of 255 is 127.5, and the packing truncates it to 127.
        EXPECT_EQ(v->colour >> 24, 127u);
    }
}

// Pairs each validity rule with a value on either side of its threshold. Only the count of
// vertices is compared, as a uniform image makes either every cell valid or none.
TEST_F(KinectMeshGLTest, ValidityOfDepthMaskAndInversion)
{
    if (NoDevice())
        GTEST_SKIP();
    auto colour = Colour(kW, kH);
    auto half = Floats(kW, kH, std::vector<float>(kW * kH, 0.5f));
    // Not zero but small enough to count as no depth: the threshold lies above 0.00005.
    auto none = Floats(kW, kH, std::vector<float>(kW * kH, 0.00005f));
    // Exactly 0.8 must still reject and 0.81 must pass, so the comparison is strict. The float
    // format matters here, as the edge case depends on 0.8 reaching the shader unrounded.
    auto maskAt08 = Floats(kW, kH, std::vector<float>(kW * kH, 0.8f));
    auto maskAbove = Floats(kW, kH, std::vector<float>(kW * kH, 0.81f));
    struct Case
    {
        const char* name;
        D3D11::Texture* depth;
        D3D11::Texture* mask;
        float invert;
        size_t vertices;
    };
    // Inversion swaps the meaning of depth: cells without depth become vertices and cells with
    // depth disappear. It takes a value above 0.1, so exactly 0.1 still counts as off.
    const Case cases[] = {
        {"no depth", none.Get(), nullptr, 0.0f, 0},
        {"no depth, inverted", none.Get(), nullptr, 0.11f, kW * kH},
        {"no depth, 0.1 does not invert", none.Get(), nullptr, 0.1f, 0},
        {"depth, inverted", half.Get(), nullptr, 0.11f, 0},
        {"mask of exactly 0.8", half.Get(), maskAt08.Get(), 0.0f, 0},
        {"mask above 0.8", half.Get(), maskAbove.Get(), 0.0f, kW * kH},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KinectMeshNode node;
        Prepare(node);
        node.m_invertEnabled.m_currentValue = c.invert;
        KinectMeshSources sources;
        sources.m_image = colour.Get();
        sources.m_depth = c.depth;
        sources.m_mask = c.mask;
        ASSERT_TRUE(node.GenerateVertices(m_ctx, sources));
        const std::vector<Vertex> vertices = ReadVertices(node);
        EXPECT_EQ(vertices.size(), c.vertices);
        for (const Vertex& v : vertices)
        {
            if (c.invert > 0.1f)
            {
                // A cell made by inversion has no measured depth to use. Its z equals 0.6 x
                // 20.4793758 = 12.2876255, where the stored 0.00005 would have given about 0.001.
                ASSERT_NEAR(v.z, 12.2876255f, 1e-5f);
            }
        }
    }
}

// One texel of alpha below 0.8 rejects every cell whose seven samples reach
// it; the cells beside the hole are pinned.
TEST_F(KinectMeshGLTest, OneLowAlphaSampleRejectsTheCellsAroundIt)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<uint8_t> texels(kW * kH * 4, 255);
    // Sets the alpha of texel (8, 6) alone. 203 / 255 is about 0.796, the largest byte below the
    // limit of 0.8, since 204 / 255 is exactly 0.8.
    texels[4 * (6 * kW + 8) + 3] = 203;
    auto colour = Upload(kW, kH, Format::R8G8B8A8_Unorm, texels.data(), kW * 4);
    auto depth = Floats(kW, kH, std::vector<float>(kW * kH, 0.5f));
    KinectMeshNode node;
    Prepare(node);
    KinectMeshSources sources;
    sources.m_image = colour.Get();
    sources.m_depth = depth.Get();
    ASSERT_TRUE(node.GenerateVertices(m_ctx, sources));
    const std::vector<Vertex> vertices = ReadVertices(node);
    // A cell looks at itself, at its right, lower and lower-right neighbours, and at its left,
    // upper and upper-left ones. Turned round, the bad texel spoils the seven cells listed. The
    // pattern is not symmetric: (9, 5) and (7, 7) are diagonal to the texel as well, yet they
    // survive, leaving 192 - 7 = 185 vertices.
    const std::set<std::pair<uint32_t, uint32_t>> rejected = {{8, 6}, {7, 6}, {8, 5}, {7, 5}, {9, 7}, {8, 7}, {9, 6}};
    EXPECT_EQ(vertices.size(), kW * kH - rejected.size());
    for (const auto& [x, y] : rejected)
        EXPECT_EQ(AtCell(vertices, x, y), nullptr) << x << "," << y;
    // Cell (6, 6) touches the rejected (7, 6), and (8, 4) touches the rejected (8, 5), so both are
    // pinned with w 0. Cell (4, 4) has no rejected neighbour and stays free.
    ASSERT_NE(AtCell(vertices, 6, 6), nullptr);
    EXPECT_EQ(AtCell(vertices, 6, 6)->w, 0.0f);
    EXPECT_EQ(AtCell(vertices, 8, 4)->w, 0.0f);
    EXPECT_EQ(AtCell(vertices, 4, 4)->w, 1.0f);
}

// The scale divides both sides of the grid, so 16 x 12 pixels give 8 x 6 = 48 vertices. The last
// cell samples pixel (14, 10) and keeps that pixel's texture coordinate, which is why the lookup
// still uses the full image size.
TEST_F(KinectMeshGLTest, ResolutionScaleTwoLeavesTheFarCellsEmpty)
{
    if (NoDevice())
        GTEST_SKIP();
    auto colour = Colour(kW, kH);
    auto depth = Floats(kW, kH, std::vector<float>(kW * kH, 0.5f));
    KinectMeshNode node;
    Prepare(node);
    node.m_meshResolutionScale.m_currentValue = 2.0f;
    KinectMeshSources sources;
    sources.m_image = colour.Get();
    sources.m_depth = depth.Get();
    ASSERT_TRUE(node.GenerateVertices(m_ctx, sources));
    const std::vector<Vertex> vertices = ReadVertices(node);
    EXPECT_EQ(vertices.size(), size_t(8 * 6));
    // Each samples every second pixel: the grid keeps its extent.
    EXPECT_NE(AtCell(vertices, 14, 10), nullptr);
}

TEST_F(KinectMeshGLTest, AFurtherCameraReplacesOnlyNearerSamples)
{
    if (NoDevice())
        GTEST_SKIP();
    auto colour = Colour(kW, kH);
    auto depth = Floats(kW, kH, std::vector<float>(kW * kH, 0.5f));
    for (float second : {0.25f, 0.75f})
    {
        SCOPED_TRACE(second);
        // The further camera sees something at (3, 3) only. Its zeros elsewhere count as no depth
        // and must leave the first camera's 0.5 in place, so all 192 vertices are still expected.
        std::vector<float> values(kW * kH, 0.0f);
        values[3 * kW + 3] = second;
        auto secondDepth = Floats(kW, kH, values);
        KinectMeshNode node;
        Prepare(node);
        // The further camera is the second one, so the limit has to be at least 2 for it to take
        // part.
        node.m_maxCamerasActive.m_currentValue = 2.0f;
        KinectMeshSources sources;
        sources.m_image = colour.Get();
        sources.m_depth = depth.Get();
        sources.m_furtherCameras.push_back({colour.Get(), secondDepth.Get(), Core::Matrix()});
        ASSERT_TRUE(node.GenerateVertices(m_ctx, sources));
        const std::vector<Vertex> vertices = ReadVertices(node);
        ASSERT_EQ(vertices.size(), size_t(kW * kH));
        const Vertex* v = AtCell(vertices, 3, 3);
        ASSERT_NE(v, nullptr);
        // The smaller depth wins: 0.25 replaces 0.5 and gives z of about 5.12, while 0.75 is
        // ignored and z stays at about 10.24.
        EXPECT_NEAR(v->z, std::min(second, 0.5f) * 20.4793758f, 1e-4f);
    }
}

TEST_F(KinectMeshGLTest, GeometryImageHoldsThreeRowsOfFloatsPerGridRow)
{
    if (NoDevice())
        GTEST_SKIP();
    // Each grid row takes three image rows, one for each axis, plus one spare row: 3 x 12 + 1 =
    // 37. The test leaves the spare row at zero.
    const uint32_t rows = 3 * kH + 1;
    std::vector<uint8_t> texels(kW * rows * 4, 0);
    // Spreads the four bytes of a float over one texel: the lowest byte goes to alpha, the next
    // ones to red, green and blue. 3.5 is 0x40600000, so it is stored as green 0x60 and blue 0x40
    // with red and alpha 0. An 8-bit channel keeps its byte, so the float survives the upload bit
    // for bit.
    auto put = [&](uint32_t x, uint32_t row, float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        uint8_t* t = &texels[4 * (row * kW + x)];
        t[3] = uint8_t(bits);
        t[0] = uint8_t(bits >> 8);
        t[1] = uint8_t(bits >> 16);
        t[2] = uint8_t(bits >> 24);
    };
    const uint32_t top = 3 * kH;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
        {
            // Rows are filled from the end of the image backwards. Grid row 0 has its x in row 35,
            // y in row 34 and z in row 33; grid row 11 ends with its z in row 0.
            put(x, top - 1 - 3 * y, float(x) * 0.5f);
            put(x, top - 2 - 3 * y, float(y) * -0.25f);
            // One cell lies at z 4000 and is expected to be dropped as too far away, which leaves
            // 191 of the 192 vertices.
            put(x, top - 3 - 3 * y, (x == 5 && y == 2) ? 4000.0f : 3.0f);
        }
    auto geometry = Upload(kW, rows, Format::R8G8B8A8_Unorm, texels.data(), kW * 4);
    KinectMeshNode node;
    Prepare(node);
    KinectMeshSources sources;
    sources.m_geometryImage = geometry.Get();
    ASSERT_TRUE(node.GenerateVertices(m_ctx, sources));
    EXPECT_EQ(node.GetGridWidth(), kW);
    EXPECT_EQ(node.GetGridHeight(), kH);
    const std::vector<Vertex> vertices = ReadVertices(node);
    EXPECT_EQ(vertices.size(), size_t(kW * kH - 1));
    EXPECT_EQ(AtCell(vertices, 5, 2), nullptr);
    const Vertex* v = AtCell(vertices, 7, 4);
    ASSERT_NE(v, nullptr);
    // These positions are stored, not computed from depth, so they are compared exactly: 7 x 0.5 =
    // 3.5 and 4 x -0.25 = -1.
    EXPECT_EQ(v->x, 3.5f);
    EXPECT_EQ(v->y, -1.0f);
    EXPECT_EQ(v->z, 3.0f);
    // With no colour image the vertices are white, and alpha is halved to 127 just as for coloured
    // ones.
    EXPECT_EQ(v->colour, 0x7FFFFFFFu);
}

// Fake depth reads brightness as depth and accepts a cell only under a mask. Without one the pass
// still reports success but makes no vertex, so the return value alone does not tell whether there
// is a mesh.
TEST_F(KinectMeshGLTest, LuminanceDepthNeedsAMask)
{
    if (NoDevice())
        GTEST_SKIP();
    auto colour = Colour(kW, kH);
    auto luminance = Floats(kW, kH, std::vector<float>(kW * kH, 0.5f));
    auto mask = Floats(kW, kH, std::vector<float>(kW * kH, 1.0f));
    for (bool withMask : {false, true})
    {
        SCOPED_TRACE(withMask);
        KinectMeshNode node;
        Prepare(node);
        node.m_fakeDepth = 1;
        KinectMeshSources sources;
        sources.m_image = colour.Get();
        sources.m_depth = luminance.Get();
        sources.m_mask = withMask ? mask.Get() : nullptr;
        ASSERT_TRUE(node.GenerateVertices(m_ctx, sources));
        const std::vector<Vertex> vertices = ReadVertices(node);
        EXPECT_EQ(vertices.size(), withMask ? size_t(kW * kH) : 0u);
        if (withMask)
        {
            const Vertex* v = AtCell(vertices, 4, 3);
            ASSERT_NE(v, nullptr);
            // Fake depth uses its own scale: x = 10 x (0.5 - 1) = -5 and z = 10 x (1 - 0.2) = 8.
            // Unlike with sensor depth, a cell left of the centre has a negative x here.
            EXPECT_NEAR(v->x, 10.0f * (2.0f * 0.25f - 1.0f), 1e-5f);
            EXPECT_NEAR(v->z, 10.0f * (1.0f - 0.4f * 0.5f), 1e-5f);
        }
    }
}

// The face rule on one cell of a 2 x 2 grid whose positions the test sets.
TEST_F(KinectMeshGLTest, FacesKeepTheSidesBelowTheLimit)
{
    if (NoDevice())
        GTEST_SKIP();
    KinectMeshNode node;
    BaseShader* shader = node.GetGeneratorShader();
    ASSERT_NE(shader, nullptr);
    // One row describes a unit square with up to two corners moved, and the face the shader should
    // write for it.
    struct Case
    {
        const char* name;
        // Corners i0 (0, 0), i1 (1, 0), i2 (1, 1), i3 (0, 1), with i0 and
        // i1 moved.
        float i0;
        float i1y;
        uint32_t alpha;
        std::array<uint32_t, 4> face;
    };
    // Sides: A i0-i1, B i1-i2, C i2-i3, D i3-i0, the limit 1.5.
    const Case cases[] = {
        {"four good sides", 0.0f, 0.0f, 0x80, {0, 1, 2, 3}},
        {"only B too long", 0.0f, -1.0f, 0x80, {0, 1, 3, kNone}},
        {"only B and C good", -5.0f, 0.0f, 0x80, {kNone, kNone, kNone, kNone}},
        {"every corner of alpha 0", 0.0f, 0.0f, 0, {kNone, kNone, kNone, kNone}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const float p[16] = {c.i0, c.i0, 0, 1, 1, c.i1y, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1};
        std::vector<uint32_t> positions(16);
        std::memcpy(positions.data(), p, sizeof(p));
        auto positionBuffer = Buffer(positions, 16);
        auto colours = Buffer(std::vector<uint32_t>(4, c.alpha << 24), 4);
        // Maps grid cells, row by row, to vertices. The vertices run round the square, so the
        // second row of cells holds 3 and then 2.
        auto map = Buffer({0, 1, 3, 2}, 4);
        auto faces = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(faces->CreateWithCounter(4, 16, true));
        // Clearing comes before the dispatch because a rejected cell writes nothing: the first
        // slot must then read as four times kNone. The counter is reset as well so that the first
        // appended face lands in slot 0.
        faces->ClearUAVUint(kNone);
        faces->ResetCounter();
        ASSERT_TRUE(SelectTechnique(*shader, "GenerateIndices"));
        shader->SetUIntParam("IMAGEWIDTH", 2);
        shader->SetUIntParam("IMAGEHEIGHT", 2);
        shader->SetFloatParam("MAXEDGELENGTH", 1.5f);
        shader->SetStructuredBufferParam("POSITIONBUFFER", positionBuffer.Get());
        shader->SetStructuredBufferParam("MESHCOLOURBUFFER", colours.Get());
        shader->SetStructuredBufferParam("INDEXMAPBUFFER", map.Get());
        shader->SetStructuredBufferParam("RWINDEXBUFFER", faces.Get());
        shader->Dispatch(m_ctx, 1, 1, 1);
        // Takes the output off the shader again, so this local buffer is no longer its target when
        // the next case selects the technique.
        shader->SetStructuredBufferParam("RWINDEXBUFFER", nullptr);
        const std::vector<uint32_t> words = Words(faces.Get());
        ASSERT_GE(words.size(), 4u);
        EXPECT_EQ((std::array<uint32_t, 4>{words[0], words[1], words[2], words[3]}), c.face);
    }
}

// The first argument is the number of thread groups at 64 elements each, rounded up: 64 needs 1
// group and 65 needs 2. The limit shows at 2000000, which would need 31250 groups but gets 16384,
// enough for 1048576 elements. A count of 0 gives 0 groups, so such a dispatch does no work.
TEST_F(KinectMeshGLTest, DispatchArgumentsCoverTheCountUpToTheLimit)
{
    if (NoDevice())
        GTEST_SKIP();
    KinectMeshNode node;
    BaseShader* shader = node.GetGeneratorShader();
    ASSERT_NE(shader, nullptr);
    auto arguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    ASSERT_TRUE(arguments);
    for (auto [count, groups] : std::vector<std::pair<uint32_t, uint32_t>>{
             {0, 0}, {64, 1}, {65, 2}, {2000000, 16384}})
    {
        SCOPED_TRACE(count);
        auto counts = Buffer({count, 0, 0, 0}, 4);
        ASSERT_TRUE(SelectTechnique(*shader, "GenerateDispatchArgs"));
        shader->SetUIntParam("MAXCOUNT", KinectMeshNode::kMaxListCount);
        shader->SetStructuredBufferParam("COUNTBUFFER", counts.Get());
        shader->SetStructuredBufferParam("RWARGSBUFFER", arguments->GetWritableBuffer());
        shader->Dispatch(m_ctx, 1, 1, 1);
        shader->SetStructuredBufferParam("RWARGSBUFFER", nullptr);
        const std::vector<uint32_t> words = Words(arguments->GetWritableBuffer());
        ASSERT_GE(words.size(), 3u);
        EXPECT_EQ(words[0], groups);
        EXPECT_EQ(words[1], 1u);
        EXPECT_EQ(words[2], 1u);
    }
}

// A full 4 x 4 grid of quads: an interior vertex lists its four grid
// neighbours once each, and one smoothing pass moves it to their mean with
// itself.
TEST_F(KinectMeshGLTest, NeighbourListsAndSmoothingOnAFullQuadGrid)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<float> depths(16);
    // Sixteen different depths, from 0.3 to 0.6, give each vertex a z of its own.
    for (size_t i = 0; i < depths.size(); ++i)
        depths[i] = 0.3f + 0.02f * float(i);
    auto colour = Colour(4, 4);
    auto depth = Floats(4, 4, depths);
    KinectMeshNode node;
    Prepare(node);
    KinectMeshSources sources;
    sources.m_image = colour.Get();
    sources.m_depth = depth.Get();
    ASSERT_TRUE(node.GenerateVertices(m_ctx, sources));
    // The steps depend on one another: faces need the vertices and their index map, the edges are
    // taken from the faces, and smoothing walks the edges.
    ASSERT_TRUE(node.GenerateFaces(m_ctx));
    EXPECT_EQ(Words(node.m_faceCountBuffer.Get())[0], 9u);
    const std::vector<Vertex> before = ReadVertices(node);
    ASSERT_EQ(before.size(), 16u);
    // Turns a grid cell into a buffer index by subtracting pointers, which works because AtCell
    // points into this very vector. The cell must exist, as it does for all 16 cells here.
    auto indexOf = [&](uint32_t x, uint32_t y) {
        return uint32_t(AtCell(before, x, y, 4, 4) - before.data());
    };
    node.BuildEdges(m_ctx);
    const std::vector<uint32_t> blocks = Words(node.m_edgeOffsetCountBuffer.Get());
    const std::vector<uint32_t> edges = Words(node.m_edgeBuffer.Get());
    const uint32_t centre = indexOf(1, 2);
    // Each vertex has a record of its number of neighbours and then the start of its block in the
    // edge buffer. The polygon records checked in the compaction test hold the offset first and
    // the count second.
    const uint32_t n = blocks[2 * centre], offset = blocks[2 * centre + 1];
    ASSERT_EQ(n, 4u);
    std::set<uint32_t> neighbours;
    for (uint32_t k = 0; k < n; ++k)
    {
        // An edge is a pair of the vertex itself and one neighbour. Each side at an inner vertex
        // belongs to two quads, so the set reaching four different entries out of four proves that
        // shared sides were listed once.
        EXPECT_EQ(edges[2 * (offset + k)], centre);
        neighbours.insert(edges[2 * (offset + k) + 1]);
    }
    EXPECT_EQ(neighbours, (std::set<uint32_t>{indexOf(0, 2), indexOf(2, 2), indexOf(1, 1), indexOf(1, 3)}));
    // A corner has one quad: two neighbours.
    EXPECT_EQ(blocks[2 * indexOf(0, 0)], 2u);

    node.Smooth(m_ctx, 1);
    const std::vector<Vertex> after = ReadVertices(node);
    ASSERT_EQ(after.size(), 16u);
    for (int k = 0; k < 3; ++k)
    {
        // Smoothing keeps the order of the vertices, so the same index names the centre before and
        // after it.
        auto component = [&](uint32_t i) { return k == 0 ? before[i].x : k == 1 ? before[i].y : before[i].z; };
        float sum = component(centre);
        for (uint32_t i : neighbours)
            sum += component(i);
        const float moved = k == 0 ? after[centre].x : k == 1 ? after[centre].y : after[centre].z;
        // The mean covers five points, the four neighbours and the vertex itself, each with the
        // same weight.
        EXPECT_NEAR(moved, sum / 5.0f, 1e-5f) << k;
    }
}

// These counts are plain arithmetic and need no device, hence TEST and not TEST_F. A smoothing
// value of 1 gives no pass at all, while 2.5 is truncated to 2. The camera count is 1 even for 0,
// and a value just short of a whole number, such as 1.995, already counts as 2.
TEST(KinectMeshNodeTest, PassAndCameraCounts)
{
    EXPECT_EQ(KinectMeshNode::SmoothingPassCount(0.0f), 0);
    EXPECT_EQ(KinectMeshNode::SmoothingPassCount(1.0f), 0);
    EXPECT_EQ(KinectMeshNode::SmoothingPassCount(2.5f), 2);
    EXPECT_EQ(KinectMeshNode::CameraCount(0.0f), 1);
    EXPECT_EQ(KinectMeshNode::CameraCount(0.995f), 1);
    EXPECT_EQ(KinectMeshNode::CameraCount(1.995f), 2);
    EXPECT_EQ(KinectMeshNode::CameraCount(4.0f), 4);
}

// Six vertices, a quad (0, 2, 3, 5), a triangle (5, 3, 4) and vertex 1 in
// no face: the compacted mesh keeps five vertices and draws the faces
// reversed, each with its first and its closing side as lines.
TEST_F(KinectMeshGLTest, CompactionKeepsUsedVerticesAndWritesTheDrawIndices)
{
    if (NoDevice())
        GTEST_SKIP();
    KinectMeshNode node;
    std::vector<uint32_t> positions, uvs, colours;
    for (uint32_t i = 0; i < 6; ++i)
    {
        // The x of each vertex is its own old index, which lets the test recognise a vertex after
        // compaction has moved it. The y, the texture coordinate and the colour are derived from
        // the same number, to show that all the attributes moved together.
        const float p[4] = {float(i), 10.0f + float(i), 0.0f, 1.0f};
        const float uv[2] = {0.1f * float(i), 0.0f};
        for (float f : p)
            positions.push_back(*reinterpret_cast<const uint32_t*>(&f));
        for (float f : uv)
            uvs.push_back(*reinterpret_cast<const uint32_t*>(&f));
        colours.push_back(0xFF000000u | i);
    }
    auto positionBuffer = Buffer(positions, 16);
    auto uvBuffer = Buffer(uvs, 8);
    auto colourBuffer = Buffer(colours, 4);
    auto vertexCount = Buffer({6, 0, 0, 0}, 4);
    // Four face slots, of which the count below declares two as live.
    auto faces = Buffer({0, 2, 3, 5, 5, 3, 4, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}, 16);
    auto faceCount = Buffer({2, 0, 0, 0}, 4);
    // Puts the test's own buffers in place of those the build steps would have leased, so
    // compaction can be tested without any image.
    node.m_positionBuffer = D3D11::StructuredBufferLease::Unpooled(positionBuffer.Get());
    node.m_uvBuffer = D3D11::StructuredBufferLease::Unpooled(uvBuffer.Get());
    node.m_colourBuffer = D3D11::StructuredBufferLease::Unpooled(colourBuffer.Get());
    node.m_vertexCountBuffer = D3D11::StructuredBufferLease::Unpooled(vertexCount.Get());
    node.m_faceBuffer = D3D11::StructuredBufferLease::Unpooled(faces.Get());
    node.m_faceCountBuffer = D3D11::StructuredBufferLease::Unpooled(faceCount.Get());
    // The dispatch arguments for vertices and faces are derived from the two counts, so they are
    // made before the compaction that runs on them.
    node.GenerateVertexDispatchArgs(m_ctx);
    node.GenerateFaceDispatchArgs(m_ctx);
    node.ReindexUsedVertices(m_ctx);

    const std::vector<Vertex> vertices = ReadVertices(node);
    ASSERT_EQ(vertices.size(), 5u);
    // The new index of each old vertex, found by its x.
    std::map<uint32_t, uint32_t> m;
    for (uint32_t j = 0; j < vertices.size(); ++j)
    {
        const uint32_t old = uint32_t(vertices[j].x);
        m[old] = j;
        EXPECT_EQ(vertices[j].y, 10.0f + float(old));
        EXPECT_NEAR(vertices[j].u, 0.1f * float(old), 1e-6f);
        EXPECT_EQ(vertices[j].colour, 0xFF000000u | old);
    }
    // No face uses old vertex 1, so nothing may map to it.
    EXPECT_EQ(m.count(1), 0u);

    const std::vector<uint32_t> newFaces = Words(node.m_faceBuffer.Get());
    // The faces keep their order and the order of their corners; only the indices are renamed. The
    // empty fourth corner of the triangle stays kNone and is not looked up as a vertex.
    EXPECT_EQ((std::vector<uint32_t>(newFaces.begin(), newFaces.begin() + 8)),
              (std::vector<uint32_t>{m[0], m[2], m[3], m[5], m[5], m[3], m[4], kNone}));
    EXPECT_EQ(Words(node.m_faceCountBuffer.Get())[0], 2u);

    // Triangles and lines are appended per face in no fixed order.
    const uint32_t renderCount = Words(node.m_renderIndexCountBuffer.Get())[0];
    const uint32_t lineCount = Words(node.m_lineIndexCountBuffer.Get())[0];
    // The quad gives two triangles and the triangle one: 3 x 3 = 9 indices. Each of the two faces
    // gives two lines of two indices, 8 in all.
    EXPECT_EQ(renderCount, 9u);
    EXPECT_EQ(lineCount, 8u);
    const std::vector<uint32_t> list = Words(node.m_renderIndexList.Get());
    // Whole triangles may come in any order, but the order inside each is compared, so a wrong
    // winding fails. The quad (0, 2, 3, 5) becomes (2, 0, 3) and (5, 3, 0), and the triangle (5,
    // 3, 4) becomes (3, 5, 4).
    std::multiset<std::vector<uint32_t>> triangles;
    for (uint32_t t = 0; t < 3; ++t)
        triangles.insert({list[3 * t], list[3 * t + 1], list[3 * t + 2]});
    const std::multiset<std::vector<uint32_t>> expectedTriangles = {
        {m[2], m[0], m[3]}, {m[5], m[3], m[0]}, {m[3], m[5], m[4]}};
    EXPECT_EQ(triangles, expectedTriangles);
    const std::vector<uint32_t> polygons = Words(node.m_polygonOffsetCountBuffer.Get());
    // Each polygon record is an offset followed by a count: the quad starts at corner 0 with 4
    // corners, the triangle follows at 4 with 3.
    EXPECT_EQ((std::vector<uint32_t>(polygons.begin(), polygons.begin() + 4)), (std::vector<uint32_t>{0, 4, 4, 3}));

    auto* drawn = node.m_renderIndexBuffer.Get();
    auto* lines = node.m_lineIndexBuffer.Get();
    ASSERT_NE(drawn, nullptr);
    ASSERT_NE(lines, nullptr);
    (void)drawn;
    (void)lines;
}

// Runs the whole build through GenerateMesh and reads it back as the node's users would. A full
// grid gives 192 vertices, 165 quads and 6 x 165 = 990 render indices.
TEST_F(KinectMeshGLTest, TheBuiltMeshReadsBackWithItsCounts)
{
    if (NoDevice())
        GTEST_SKIP();
    auto colour = Colour(kW, kH);
    auto depth = Floats(kW, kH, std::vector<float>(kW * kH, 0.5f));
    KinectMeshNode node;
    Prepare(node);
    node.m_pivotDistance.m_currentValue = 1.0f;
    KinectMeshSources sources;
    sources.m_image = colour.Get();
    sources.m_depth = depth.Get();
    ASSERT_TRUE(node.GenerateMesh(m_ctx, sources));
    KinectMeshReadBack mesh;
    ASSERT_TRUE(node.ReadBackMesh(mesh));
    EXPECT_EQ(mesh.m_vertexCount, kW * kH);
    EXPECT_EQ(mesh.m_faceCount, (kW - 1) * (kH - 1));
    for (uint32_t i = 0; i < mesh.m_faceCount; ++i)
        for (uint32_t k = 0; k < 4; ++k)
            ASSERT_LT(mesh.m_faces[4 * i + k], mesh.m_vertexCount);
    EXPECT_EQ(Words(node.m_renderIndexCountBuffer.Get())[0], 6 * (kW - 1) * (kH - 1));
    EXPECT_TRUE(node.HasGeometry());
    // The bounds are those of the sensor's range, not of the vertices: the near limit 0.05 less
    // the pivot of 1 gives -0.95, although the mesh itself is flat at about z 9.24.
    EXPECT_NEAR(node.m_geometry.m_bounds.min.z, 0.05f - 1.0f, 1e-6f);
    EXPECT_NEAR(node.m_geometry.m_bounds.max.x, 9.256267f, 1e-6f);

    // Without a depth image the build stops and leaves no mesh.
    sources.m_depth = nullptr;
    // A failed build must also take away the earlier mesh, or the node would go on offering
    // geometry from a source that has gone.
    EXPECT_FALSE(node.GenerateMesh(m_ctx, sources));
    EXPECT_FALSE(node.HasGeometry());
    EXPECT_FALSE(node.ReadBackMesh(mesh));
}

// A source of a colour and a depth image, as a depth camera's node gives
// them: the output and the second output.
struct TestDepthSource
{
    VideoProcessingBaseNode node;
    Core::Ref<D3D11::Texture> colour;
    Core::Ref<D3D11::Texture> depth;
};

// Drives the node as a frame does: images arrive through a connected source node and
// SubmitRenderJobs builds the mesh and queues the draws. The tests of the base fixture call the
// build steps themselves.
class KinectMeshNodeGLTest : public KinectMeshGLTest
{
protected:
    void Connect(KinectMeshNode& node, TestDepthSource& source, uint32_t w, uint32_t h, float depth)
    {
        source.colour = Colour(w, h);
        source.depth = Floats(w, h, std::vector<float>(size_t(w) * h, depth));
        // The first output carries the colour and the second the depth, and both have the same
        // size so that cells and pixels match.
        source.node.m_outputTexture = source.colour.Get();
        source.node.m_secondOutputTexture = source.depth.Get();
        node.m_colourImageInput.AddNode(&source.node);
    }

    // Runs one frame and returns how many elements the node queued. The manager is reset first, so
    // that repeated calls count the elements of one frame and do not add up.
    int32_t Submit(KinectMeshNode& node)
    {
        m_manager->ResetFrame();
        m_ctx.m_renderManager = m_manager.get();
        node.SubmitRenderJobs(m_ctx, m_manager.get());
        return m_manager->m_effectElements.GetCount();
    }

    // The index must be below the count that Submit returned, and the element belongs to the frame
    // of that call. The manager's list holds base pointers, so the cast relies on this node
    // queuing effect elements.
    const EffectRenderElement* Element(int32_t i) const
    {
        return static_cast<const EffectRenderElement*>(m_manager->m_effectElements[i]);
    }

    std::unique_ptr<RenderManager> m_manager = std::make_unique<RenderManager>();
};

TEST_F(KinectMeshNodeGLTest, DrawsTheSurfaceAndTheWireframeInsideTheSensorBox)
{
    if (NoDevice())
        GTEST_SKIP();
    KinectMeshNode node;
    Prepare(node);
    node.m_pivotDistance.m_currentValue = 2.0f;
    node.m_lineAlpha.m_currentValue = 1.0f;
    node.m_visible.m_currentValue = 1.0f;
    TestDepthSource source;
    Connect(node, source, kW, kH, 0.5f);
    ASSERT_EQ(Submit(node), 2);
    // Submitting has to ask the source for its output; otherwise a source that works on demand
    // would have no reason to produce an image.
    EXPECT_EQ(source.node.m_outputNeeded, 1);
    const EffectRenderElement* surface = Element(0);
    const EffectRenderElement* lines = Element(1);
    EXPECT_EQ(surface->m_indirectArguments, node.m_triangleDrawArgs.Get());
    EXPECT_EQ(surface->m_indexCountBuffer, node.m_renderIndexCountBuffer.Get());
    EXPECT_EQ(surface->m_enabled, 1);
    EXPECT_EQ(lines->m_indirectArguments, node.m_lineDrawArgs.Get());
    EXPECT_STREQ(lines->m_techniqueName, "LinesDefault");
    EXPECT_EQ(lines->m_transparent, 1);
    EXPECT_FLOAT_EQ(lines->m_sortLayer, -0.1f);
    // The box is the range of the sensor moved by the pivot: z runs from 0.05 - 2 = -1.95 to 20.48
    // - 2 = 18.48. It does not depend on the uniform depth of 0.5 used here.
    const float expected[6] = {-9.256267f, -6.942374f, 0.05f - 2.0f, 9.256267f, 6.942374f, 20.48f - 2.0f};
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ(surface->m_geometry->m_bounds[k], expected[k]) << k;
    // The draw arguments count the render and the line indices.
    const std::vector<uint32_t> triangleArgs = Words(node.m_triangleDrawArgs->GetWritableBuffer());
    const std::vector<uint32_t> lineArgs = Words(node.m_lineDrawArgs->GetWritableBuffer());
    ASSERT_FALSE(triangleArgs.empty());
    ASSERT_FALSE(lineArgs.empty());
    // There are 165 quads. The surface draws 6 indices for each, 990 in all; the wireframe draws
    // the first and the closing side, 4 indices for each and 660 in all.
    EXPECT_EQ(triangleArgs[0], 6 * (kW - 1) * (kH - 1));
    EXPECT_EQ(lineArgs[0], 4 * (kW - 1) * (kH - 1));
    EXPECT_EQ(m_ctx.m_drawFlag, 1);
}

// A node gathering geometry through an object input gets the built mesh:
// its vertices, render indices, faces with their count and the polygon
// lists the compaction wrote, each list consistent with the others.
TEST_F(KinectMeshNodeGLTest, AnObjectInputReadsTheBuiltMesh)
{
    if (NoDevice())
        GTEST_SKIP();
    KinectMeshNode node;
    Prepare(node);
    // Puts the end of the node well past the scene time set below, so that the input finds the
    // node active.
    node.m_endTime = 100000;
    TestDepthSource source;
    Connect(node, source, kW, kH, 0.5f);
    ObjectNodeInput input("Object", 1);
    ASSERT_TRUE(input.AllowsNodeType(node.GetNodeTypeId()));
    input.AddNode(&node);
    m_ctx.m_sceneTime = m_ctx.m_time = 1.0f;
    ObjectGeometryDesc desc;
    // Before the first build there is nothing to read.
    EXPECT_FALSE(input.ResolveGeometry(desc, m_ctx, false, 0));
    // The line alpha is left at its default here, and only the surface element is queued.
    ASSERT_EQ(Submit(node), 1);
    ASSERT_TRUE(input.ResolveGeometry(desc, m_ctx, true, 0));

    EXPECT_EQ(desc.m_buffers[ObjectGeometryDesc::kPositionSlot], node.m_positionBuffer.Get());
    // The input gets the structured list of render indices, which a shader can read, and not the
    // index buffer used for drawing.
    EXPECT_EQ(desc.m_buffers[ObjectGeometryDesc::kIndexSlot], node.m_renderIndexList.Get());
    EXPECT_EQ(desc.m_faceBuffer, node.m_faceBuffer.Get());
    EXPECT_EQ(desc.m_polygonCountBuffer, node.m_faceCountBuffer.Get());
    EXPECT_EQ(desc.m_vertexCountBuffer, node.m_vertexCountBuffer.Get());
    EXPECT_EQ(desc.m_polygonListBuffer, node.m_polygonOffsetCountBuffer.Get());
    EXPECT_EQ(desc.m_polygonIndexBuffer, node.m_polygonIndexBuffer.Get());
    EXPECT_EQ(desc.m_triangleCountBuffer, nullptr);
    // This is the capacity of the face buffer. The number of live faces is only in the count
    // buffer, which is read further down as 165.
    EXPECT_EQ(desc.m_polygonCount, node.m_faceBuffer->m_elementCount);
    EXPECT_NEAR(desc.m_bounds.max.z, 20.48f, 1e-5f);

    // Read through the description alone: every face of the full grid is a
    // quad whose polygon record names its four vertices, all counted.
    const uint32_t quads = (kW - 1) * (kH - 1);
    const uint32_t vertices = Words(desc.m_vertexCountBuffer)[0];
    EXPECT_EQ(vertices, kW * kH);
    EXPECT_EQ(Words(desc.m_polygonCountBuffer)[0], quads);
    const std::vector<uint32_t> faces = Words(desc.m_faceBuffer);
    const std::vector<uint32_t> polygons = Words(desc.m_polygonListBuffer);
    const std::vector<uint32_t> corners = Words(desc.m_polygonIndexBuffer);
    ASSERT_GE(faces.size(), 4 * size_t(quads));
    ASSERT_GE(polygons.size(), 2 * size_t(quads));
    for (uint32_t f = 0; f < quads; ++f)
    {
        SCOPED_TRACE(f);
        // Checks each face against its polygon record: the record names the start and the length,
        // and the corners found there must be the indices of the face, in the same order.
        const uint32_t first = polygons[2 * f];
        ASSERT_EQ(polygons[2 * f + 1], 4u);
        ASSERT_LE(size_t(first) + 4, corners.size());
        for (uint32_t k = 0; k < 4; ++k)
        {
            EXPECT_LT(faces[4 * f + k], vertices);
            EXPECT_EQ(corners[first + k], faces[4 * f + k]);
        }
    }

    // A frame without a source leaves nothing to read.
    node.m_colourImageInput.ClearNodes();
    Submit(node);
    EXPECT_FALSE(input.ResolveGeometry(desc, m_ctx, false, 0));
}

TEST_F(KinectMeshNodeGLTest, ElementsFollowCamerasAlphaAndVisibility)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        bool connected;
        float cameras;
        float alpha;
        float visible;
        int32_t elements;
        bool built;
    };
    // Building and drawing are decided apart. With no cameras the mesh is built but nothing is
    // queued; alpha 0 drops the surface and leaves the lines; visible 0 still queues both
    // elements, but disabled. Only a missing colour image prevents the build.
    const Case cases[] = {
        {"both", true, 0.995f, 1.0f, 1.0f, 2, true},
        {"no cameras", true, 0.0f, 1.0f, 1.0f, 0, true},
        {"alpha 0", true, 4.0f, 0.0f, 1.0f, 1, true},
        {"visible 0", true, 4.0f, 1.0f, 0.0f, 2, true},
        {"no colour image", false, 4.0f, 1.0f, 1.0f, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KinectMeshNode node;
        Prepare(node);
        node.m_maxCamerasActive.m_currentValue = c.cameras;
        node.m_alpha.m_currentValue = c.alpha;
        node.m_visible.m_currentValue = c.visible;
        node.m_lineAlpha.m_currentValue = 1.0f;
        TestDepthSource source;
        if (c.connected)
            Connect(node, source, kW, kH, 0.5f);
        ASSERT_EQ(Submit(node), c.elements);
        EXPECT_EQ(node.HasGeometry(), c.built);
        // The one case with a single element is the one with alpha 0, so the element left must be
        // the wireframe.
        if (c.elements == 1)
        {
            EXPECT_STREQ(Element(0)->m_techniqueName, "LinesDefault");
        }
        for (int32_t i = 0; i < c.elements; ++i)
            EXPECT_EQ(Element(i)->m_enabled, c.visible > 0.0f ? 1 : 0);
        EXPECT_EQ(m_ctx.m_drawFlag, 1);
    }
}

// The submission itself is allowed to go through; what counts is that there is no mesh to read
// back afterwards.
TEST_F(KinectMeshNodeGLTest, LuminanceDepthWithoutAMaskDrawsNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    KinectMeshNode node;
    Prepare(node);
    node.m_fakeDepth = 1;
    TestDepthSource source;
    Connect(node, source, kW, kH, 0.5f);
    Submit(node);
    KinectMeshReadBack mesh;
    EXPECT_FALSE(node.ReadBackMesh(mesh));
}

TEST_F(KinectMeshNodeGLTest, ASteadySourceAllocatesNothingFromTheThirdFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    KinectMeshNode node;
    Prepare(node);
    // Three passes and the wireframe bring the smoothing and line buffers into play, so that their
    // reuse is tested as well.
    node.m_smoothingIterations.m_currentValue = 3.0f;
    node.m_lineAlpha.m_currentValue = 1.0f;
    TestDepthSource source;
    Connect(node, source, 640, 480, 0.5f);
    D3D11::RenderTargetCache* cache = RenderServices::Current()->Cache();
    ASSERT_NE(cache, nullptr);
    // The first two frames may still fill the cache. From then on both the total size and the
    // number of entries must stand still; checking the entries also catches small buffers that
    // would hardly move the total.
    Submit(node);
    Submit(node);
    const uint64_t settled = cache->GetTotalKilobytes();
    const size_t entries = size_t(cache->m_structuredBuffers.GetCount() + cache->m_indexBuffers.GetCount() + cache->m_rawBuffers.GetCount());
    for (int frame = 3; frame <= 5; ++frame)
    {
        SCOPED_TRACE(frame);
        ASSERT_EQ(Submit(node), 2);
        EXPECT_EQ(cache->GetTotalKilobytes(), settled);
        EXPECT_EQ(size_t(cache->m_structuredBuffers.GetCount() + cache->m_indexBuffers.GetCount() + cache->m_rawBuffers.GetCount()), entries);
    }
}

// One quad and one triangle; a face naming a vertex past the count is left
// out.
TEST(KinectMeshObjTest, WritesTheHeaderVerticesAndFacesWithCrLf)
{
    KinectMeshReadBack mesh;
    mesh.m_vertexCount = 5;
    mesh.m_faceCount = 3;
    mesh.m_positions = {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 2, 0.5f, -1};
    mesh.m_uvs = {0, 0, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, 1, 0.25f};
    // The last face names vertex 5 of a mesh with vertices 0 to 4, so the writer must leave it
    // out. The face before it ends with kNone and is written as a triangle.
    mesh.m_faces = {0, 1, 2, 3, 1, 4, 2, kNone, 2, 5, 1, kNone};
    const std::string path = testing::TempDir() + "kinect_mesh_test.obj";
    {
        Core::FileStream file;
        ASSERT_TRUE(file.OpenForWrite(path, true));
        WriteKinectMeshObj(file, mesh, "Kinect Mesh");
        // The file is closed before it is opened for reading, so that everything written is on
        // disk.
        file.Close();
    }
    // Binary mode keeps each CR LF pair as it is; text mode could turn it into a single character
    // on Windows and hide a wrong line end.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // OBJ counts from 1, so vertex 0 appears as 1/1, with the same number for position and texture
    // coordinate. The quad (0, 1, 2, 3) becomes 1 to 4, and the triangle (1, 4, 2) becomes 2, 5,
    // 3.
    const std::string expected =
        "####\r\n#\r\n#    OBJ File Generated by Halvenmark Tovrick\r\n#\r\n####\r\n"
        "o Kinect Mesh\r\ng layer\r\n"
        "v 0.000000 0.000000 1.000000\r\nv 1.000000 0.000000 1.000000\r\nv 1.000000 1.000000 1.000000\r\n"
        "v 0.000000 1.000000 1.000000\r\nv 2.000000 0.500000 -1.000000\r\n"
        "vt 0.000000 0.000000\r\nvt 0.500000 0.000000\r\nvt 0.500000 0.500000\r\nvt 0.000000 0.500000\r\n"
        "vt 1.000000 0.250000\r\n"
        "f 1/1 2/2 3/3 4/4\r\nf 2/2 5/5 3/3\r\n\r\n";
    EXPECT_EQ(text.str(), expected);
}

// A deformer that lifts every vertex by one unit in z, in place.
class LiftingTestDeformer : public BaseObjectDeformerNode
{
public:
    // Works on the CPU: it reads the position buffer, changes it and writes it back into the same
    // buffer, so the node sees the change without being given a new one. Along the way it records
    // what the node passed in, for the test to check.
    void DeformVertices(RenderContext&, const DeformVertexRecord& vertices,
                        D3D11::DrawIndirectArgumentBuffer& dispatch) override
    {
        ++m_calls;
        D3D11::StructuredBuffer* positions = vertices.m_buffers[DeformVertexRecord::kPositions];
        m_hadNormals = vertices.m_buffers[DeformVertexRecord::kNormals] != nullptr;
        m_dispatch = &dispatch;
        if (!positions)
            return;
        std::vector<uint32_t> words = Words(positions);
        // A position takes four words, with z in the third. The loop covers the whole buffer,
        // including slots past the live vertices.
        for (size_t i = 0; i + 3 < words.size(); i += 4)
        {
            const float z = AsFloat(words[i + 2]) + 1.0f;
            std::memcpy(&words[i + 2], &z, 4);
        }
        // With no box given, the update replaces the whole buffer, which is why the words must
        // hold its full contents and not only the changed ones.
        D3D11::GpuContext()->UpdateSubresource(positions->m_buffer.Get(), 0, nullptr, words.data(), 0, 0);
    }

    int32_t m_calls = 0;
    bool m_hadNormals = false;
    // Kept only to compare the address later; the deformer does not own it.
    D3D11::DrawIndirectArgumentBuffer* m_dispatch = nullptr;
};

TEST_F(KinectMeshGLTest, DeformersMoveTheMeshInPlaceBeforeCompaction)
{
    if (NoDevice())
        GTEST_SKIP();
    auto colour = Colour(kW, kH);
    auto depth = Floats(kW, kH, std::vector<float>(kW * kH, 0.5f));
    KinectMeshNode node;
    Prepare(node);
    LiftingTestDeformer deformer;
    // An end time far ahead keeps the deformer active at the time the context holds.
    deformer.m_endTime = 1 << 30;
    node.AddChild(&deformer);
    KinectMeshSources sources;
    sources.m_image = colour.Get();
    sources.m_depth = depth.Get();
    ASSERT_TRUE(node.GenerateMesh(m_ctx, sources));
    EXPECT_EQ(deformer.m_calls, 1);
    EXPECT_TRUE(deformer.m_hadNormals);
    // The deformer must get the arguments sized for vertices, since its work is counted in
    // vertices and not in faces.
    EXPECT_EQ(deformer.m_dispatch, node.GetVertexDispatchArgs());
    KinectMeshReadBack mesh;
    ASSERT_TRUE(node.ReadBackMesh(mesh));
    ASSERT_EQ(mesh.m_vertexCount, kW * kH);
    // The lift of 1 is added to the z from the depth: 10.2396879 + 1 = 11.2396879. Finding it in
    // the mesh read back shows that the later steps worked on the moved positions.
    for (uint32_t i = 0; i < mesh.m_vertexCount; ++i)
        ASSERT_NEAR(mesh.m_positions[3 * i + 2], 0.5f * 20.4793758f + 1.0f, 1e-4f) << i;
    // The deformer is declared after the node and is destroyed before it, so it is detached while
    // both still exist.
    node.RemoveChild(&deformer);
}

// Iterations are truncated: 0.9 runs none, 2.7 two passes, as the node's
// own smoothing of 2.5 does.
TEST_F(KinectMeshGLTest, TheSmoothModifierRunsItsWholeIterations)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<float> depths(kW * kH);
    for (size_t i = 0; i < depths.size(); ++i)
        depths[i] = 0.3f + 0.4f * float((i * 7919) % 97) / 97.0f;
    auto colour = Colour(kW, kH);
    auto depth = Floats(kW, kH, depths);
    KinectMeshSources sources;
    sources.m_image = colour.Get();
    sources.m_depth = depth.Get();
    // Two builds may append the same vertices in a different order, so the heights are sorted
    // before they are compared one by one.
    auto sortedZ = [&](KinectMeshNode& node) {
        std::vector<float> z;
        for (const Vertex& v : ReadVertices(node))
            z.push_back(v.z);
        std::sort(z.begin(), z.end());
        return z;
    };
    // Each pair should give equal meshes: 0.9 iterations are cut to none, like a node without
    // smoothing, and 2.7 are cut to two, like the node's own 2.5.
    for (auto [iterations, ownSmoothing] : std::vector<std::pair<float, float>>{{0.9f, 0.0f}, {2.7f, 2.5f}})
    {
        SCOPED_TRACE(iterations);
        KinectMeshNode modified;
        Prepare(modified);
        KinectMeshSmoothNode smooth;
        smooth.m_iterations.m_currentValue = iterations;
        modified.AddChild(&smooth);
        ASSERT_TRUE(modified.GenerateMesh(m_ctx, sources));
        KinectMeshNode reference;
        Prepare(reference);
        reference.m_smoothingIterations.m_currentValue = ownSmoothing;
        ASSERT_TRUE(reference.GenerateMesh(m_ctx, sources));
        const std::vector<float> a = sortedZ(modified), b = sortedZ(reference);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(a[i], b[i], 1e-5f) << i;
        modified.RemoveChild(&smooth);
    }
}

// Colour c = 0.5 under a projected grey of 0.5 with "Alpha" 1: the four
// blends and an unknown one.
TEST_F(KinectMeshGLTest, ProjectedColoursBlendInFourWays)
{
    if (NoDevice())
        GTEST_SKIP();
    KinectMeshNode node;
    BaseShader* shader = node.GetGeneratorShader();
    ASSERT_NE(shader, nullptr);
    const uint8_t grey[4] = {128, 128, 128, 255};
    // With a single pixel, the colour does not depend on where in the image the vertex falls.
    auto image = Upload(1, 1, Format::R8G8B8A8_Unorm, grey, 4);
    const float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::vector<uint32_t> position(4);
    std::memcpy(position.data(), p, 16);
    auto positions = Buffer(position, 16);
    // 128 / 255 is about 0.5. Mode 0 gives the projected grey, mode 1 adds and saturates at 255,
    // mode 2 subtracts to 0, and mode 3 multiplies to 0.25, which is 64. The unknown mode 4 has to
    // come out at 128. The check allows a difference of 1 for rounding.
    for (auto [mode, expected] : std::vector<std::pair<int32_t, uint32_t>>{{0, 128}, {1, 255}, {2, 0}, {3, 64}, {4, 128}})
    {
        SCOPED_TRACE(mode);
        // The pass changes the colours in place, so each mode starts with a new buffer. The alpha
        // of 0x40 differs from the grey to show that blending leaves it alone.
        auto colours = Buffer({0x40808080u}, 4);
        ASSERT_TRUE(SelectTechnique(*shader, "ProjectImageColours"));
        shader->SetParam("PROJECTIMAGE", image.Get());
        shader->SetMatrixParam("PROJECTIMAGEINVERSETRANSFORM", Core::Matrix());
        shader->SetFloatParam("PROJECTIMAGEALPHA", 1.0f);
        shader->SetIntParam("PROJECTIMAGEBLENDMODE", mode);
        shader->SetStructuredBufferParam("POSITIONBUFFER", positions.Get());
        shader->SetStructuredBufferParam("RWCOLOURBUFFER", colours.Get());
        shader->Dispatch(m_ctx, 1, 1, 1);
        shader->SetStructuredBufferParam("RWCOLOURBUFFER", nullptr);
        const uint32_t c = Words(colours.Get())[0];
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(double((c >> (8 * k)) & 0xFF), double(expected), 1.0) << k;
        EXPECT_EQ(c >> 24, 0x40u);
    }
}

// The image's mean of 0.5 keeps a face only where it exceeds "Alpha".
TEST_F(KinectMeshGLTest, CutHolesKeepsTheFacesBrighterThanAlpha)
{
    if (NoDevice())
        GTEST_SKIP();
    KinectMeshNode node;
    BaseShader* shader = node.GetGeneratorShader();
    ASSERT_NE(shader, nullptr);
    const uint8_t grey[4] = {128, 128, 128, 255};
    auto image = Upload(1, 1, Format::R8G8B8A8_Unorm, grey, 4);
    auto positions = Buffer(std::vector<uint32_t>(16, 0), 16);
    // Grey is about 0.5, so it does not exceed 1 and both faces go; it exceeds -1 and 0.4, so both
    // stay. The list holds a quad and a triangle, to cover both kinds of face.
    for (auto [alpha, kept] : std::vector<std::pair<float, uint32_t>>{{1.0f, 0}, {-1.0f, 2}, {0.4f, 2}})
    {
        SCOPED_TRACE(alpha);
        auto faces = Buffer({0, 1, 2, 3, 1, 2, 3, kNone}, 16);
        auto cut = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(cut->CreateWithCounter(2, 16, true));
        cut->ClearUAVUint(kNone);
        cut->ResetCounter();
        auto counted = Buffer({0, 0, 0, 0}, 4);
        ASSERT_TRUE(SelectTechnique(*shader, "ProjectImageCutHoles"));
        shader->SetParam("PROJECTIMAGE", image.Get());
        shader->SetMatrixParam("PROJECTIMAGEINVERSETRANSFORM", Core::Matrix());
        shader->SetFloatParam("PROJECTIMAGEALPHA", alpha);
        shader->SetStructuredBufferParam("POSITIONBUFFER", positions.Get());
        shader->SetStructuredBufferParam("MESHINDEXBUFFER", faces.Get());
        shader->SetStructuredBufferParam("RWINDEXBUFFER", cut.Get());
        shader->Dispatch(m_ctx, 1, 1, 1);
        shader->SetStructuredBufferParam("RWINDEXBUFFER", nullptr);
        // The number of appended faces is held in the buffer's own counter, which cannot be read
        // like its elements. It is copied into an ordinary buffer first.
        cut->CopyCountToBuffer(counted.Get());
        EXPECT_EQ(Words(counted.Get())[0], kept);
    }
}

// Without a usable plane the modifier leaves the mesh as it was.
TEST_F(KinectMeshGLTest, AProjectImageModifierWithoutPlanesChangesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    auto colour = Colour(kW, kH);
    auto depth = Floats(kW, kH, std::vector<float>(kW * kH, 0.5f));
    KinectMeshSources sources;
    sources.m_image = colour.Get();
    sources.m_depth = depth.Get();
    // Both modes are tried, as one could harm the colours and the other the faces. The expected
    // colour 0x7F3264C8 is the source's own: alpha 127, blue 50, green 100 and red 200.
    for (int32_t mode : {KinectMeshProjectImageNode::kColours, KinectMeshProjectImageNode::kCutHoles})
    {
        SCOPED_TRACE(mode);
        KinectMeshNode node;
        Prepare(node);
        KinectMeshProjectImageNode project;
        project.m_mode = mode;
        project.m_alpha.m_currentValue = 1.0f;
        node.AddChild(&project);
        ASSERT_TRUE(node.GenerateMesh(m_ctx, sources));
        KinectMeshReadBack mesh;
        ASSERT_TRUE(node.ReadBackMesh(mesh));
        EXPECT_EQ(mesh.m_faceCount, (kW - 1) * (kH - 1));
        for (const Vertex& v : ReadVertices(node))
            ASSERT_EQ(v.colour, 0x7F3264C8u);
        node.RemoveChild(&project);
    }
}

// A geometry-image source on "Colour Image Node": its second output is the
// grid of positions, 16 x 37 pixels making a 16 x 12 grid.
TEST_F(KinectMeshNodeGLTest, AGeometryImageSourceBuildsFromItsSecondOutput)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint32_t rows = 3 * kH + 1;
    std::vector<uint8_t> texels(kW * rows * 4, 0);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            for (uint32_t axis = 0; axis < 3; ++axis)
            {
                const float value = axis == 0 ? float(x) : axis == 1 ? float(y) : 5.0f;
                uint32_t bits;
                std::memcpy(&bits, &value, 4);
                // The same layout as in the direct geometry-image test, in one formula: axis 0, 1
                // and 2 of grid row 0 go to image rows 35, 34 and 33.
                uint8_t* t = &texels[4 * ((3 * kH - 1 - 3 * y - axis) * kW + x)];
                t[3] = uint8_t(bits);
                t[0] = uint8_t(bits >> 8);
                t[1] = uint8_t(bits >> 16);
                t[2] = uint8_t(bits >> 24);
            }
    auto geometry = Upload(kW, rows, Format::R8G8B8A8_Unorm, texels.data(), kW * 4);
    auto colour = Colour(kW, kH);
    VideoGeometryImageSourceNode source;
    source.m_outputTexture = colour.Get();
    // The second output holds depth for an ordinary source but packed positions for this kind of
    // node. The images differ in height, 12 rows against 37, and the grid must still come out as
    // 16 x 12.
    source.m_secondOutputTexture = geometry.Get();
    KinectMeshNode node;
    Prepare(node);
    node.m_lineAlpha.m_currentValue = 1.0f;
    node.m_colourImageInput.AddNode(&source);
    EXPECT_EQ(Submit(node), 2);
    EXPECT_EQ(source.m_outputNeeded, 1);
    KinectMeshReadBack mesh;
    ASSERT_TRUE(node.ReadBackMesh(mesh));
    EXPECT_EQ(mesh.m_vertexCount, kW * kH);
    EXPECT_EQ(mesh.m_faceCount, (kW - 1) * (kH - 1));
    for (uint32_t i = 0; i < mesh.m_vertexCount; ++i)
        ASSERT_EQ(mesh.m_positions[3 * i + 2], 5.0f);
    // The binding for another node's effect needs only the built mesh.
    node.SetMeshShaderParameters(m_ctx, m_manager.get(), *node.GetGeneratorShader());
}

// Iterations 0.9 collapse nothing; 2.7 merge vertices into centres while
// every face keeps its place, and the vertices around the hole, pinned,
// keep theirs.
TEST_F(KinectMeshGLTest, CollapseMergesFreeVerticesAndKeepsTheFaces)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<uint8_t> texels(kW * kH * 4, 255);
    // Alpha 0 at texel (8, 6) punches the same hole of seven cells as the test for low alpha, and
    // so yields the same pinned vertices around it.
    texels[4 * (6 * kW + 8) + 3] = 0;
    auto colour = Upload(kW, kH, Format::R8G8B8A8_Unorm, texels.data(), kW * 4);
    auto depth = Floats(kW, kH, std::vector<float>(kW * kH, 0.5f));
    KinectMeshSources sources;
    sources.m_image = colour.Get();
    sources.m_depth = depth.Get();
    // An untouched build of the same images is the yardstick, because the hole makes the counts
    // less obvious than those of a full grid.
    KinectMeshNode plain;
    Prepare(plain);
    ASSERT_TRUE(plain.GenerateMesh(m_ctx, sources));
    KinectMeshReadBack before;
    ASSERT_TRUE(plain.ReadBackMesh(before));
    for (auto [iterations, collapses] : std::vector<std::pair<float, bool>>{{0.9f, false}, {2.7f, true}})
    {
        SCOPED_TRACE(iterations);
        KinectMeshNode node;
        Prepare(node);
        KinectMeshCollapseNode collapse;
        collapse.m_iterations.m_currentValue = iterations;
        node.AddChild(&collapse);
        ASSERT_TRUE(node.GenerateMesh(m_ctx, sources));
        KinectMeshReadBack after;
        ASSERT_TRUE(node.ReadBackMesh(after));
        // Merging vertices renames the corners of faces but does not remove any face, so the count
        // stays the same even when vertices are lost.
        EXPECT_EQ(after.m_faceCount, before.m_faceCount);
        if (collapses)
        {
            EXPECT_LT(after.m_vertexCount, before.m_vertexCount);
        }
        else
        {
            EXPECT_EQ(after.m_vertexCount, before.m_vertexCount);
        }
        // The pinned cells beside the hole, e.g. (6, 6), are still there.
        const float x = (1.0f - 2.0f * 6.0f / 16.0f) * 0.5f * 9.2562151f;
        // Row 6 is the middle of 12, so y is 0, while x is 0.25 x 0.5 x 9.2562151, about 1.157.
        const float y = (1.0f - 2.0f * 6.0f / 12.0f) * 0.5f * 6.94216108f;
        bool found = false;
        // Collapsing and compaction may renumber the vertices, so the pinned one is searched for
        // by position.
        for (uint32_t i = 0; i < after.m_vertexCount; ++i)
            found = found || (std::fabs(after.m_positions[3 * i] - x) < 1e-4f &&
                              std::fabs(after.m_positions[3 * i + 1] - y) < 1e-4f);
        EXPECT_TRUE(found);
        node.RemoveChild(&collapse);
    }
}

// Under a white projected image every face is chosen, by 0.6 of the
// distance along the transform's z axis: a quad becomes its top and four
// sides on four new vertices; in points mode a triangle becomes three
// around a new apex.
TEST_F(KinectMeshGLTest, ExtrusionMakesBoxesAndSpikes)
{
    if (NoDevice())
        GTEST_SKIP();
    KinectMeshNode node;
    BaseShader* shader = node.GetGeneratorShader();
    ASSERT_NE(shader, nullptr);
    const uint8_t white[4] = {255, 255, 255, 255};
    auto image = Upload(1, 1, Format::R8G8B8A8_Unorm, white, 4);
    struct Case
    {
        const char* name;
        std::vector<uint32_t> faces;
        int32_t points;
        float distance;
        uint32_t newVertices;
        size_t newFaces;
    };
    // Turning a quad into a box replaces one face by five and adds four vertices. A triangle is
    // copied unchanged unless points mode is on, when one apex and three faces take its place. A
    // negative distance changes the direction but not the faces.
    const Case cases[] = {
        {"quad", {0, 1, 2, 3}, 0, 1.0f, 4, 5},
        {"quad pushed back", {0, 1, 2, 3}, 0, -1.0f, 4, 5},
        {"triangle kept", {0, 1, 2, kNone}, 0, 1.0f, 0, 1},
        {"triangle spike", {0, 1, 2, kNone}, 1, 1.0f, 1, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Eight vertex slots, of which the count below declares four as used. The pass appends its
        // new vertices in the zeroed rest, starting at index 4.
        const float p[32] = {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1};
        std::vector<uint32_t> words(32);
        std::memcpy(words.data(), p, sizeof(p));
        auto positions = Buffer(words, 16);
        auto uvs = Buffer(std::vector<uint32_t>(16, 0), 8);
        auto colours = Buffer(std::vector<uint32_t>(8, 0), 4);
        auto count = Buffer({4, 0, 0, 0}, 4);
        auto faces = Buffer(c.faces, 16);
        auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(out->CreateWithCounter(8, 16, true));
        out->ClearUAVUint(kNone);
        out->ResetCounter();
        ASSERT_TRUE(SelectTechnique(*shader, "ExtrudeFacesImage"));
        shader->SetParam("PROJECTIMAGE", image.Get());
        shader->SetMatrixParam("PROJECTIMAGEINVERSETRANSFORM", Core::Matrix());
        shader->SetMatrixParam("EXTRUDETRANSFORM", Core::Matrix());
        shader->SetFloatParam("EXTRUDEDISTANCE", c.distance);
        shader->SetIntParam("EXTRUDEPOINTS", c.points);
        shader->SetParam("EXTRUDECOLOUR", Core::Vector4(1.0f, 0.0f, 0.0f, 1.0f));
        shader->SetFloatParam("MINEXTRUDEPOLYAREA", 0.0f);
        shader->SetStructuredBufferParam("RWPOSITIONBUFFER", positions.Get());
        shader->SetStructuredBufferParam("RWUVBUFFER", uvs.Get());
        shader->SetStructuredBufferParam("RWCOLOURBUFFER", colours.Get());
        shader->SetStructuredBufferParam("RWCOUNTBUFFER", count.Get());
        shader->SetStructuredBufferParam("MESHINDEXBUFFER", faces.Get());
        shader->SetStructuredBufferParam("RWINDEXBUFFER", out.Get());
        shader->Dispatch(m_ctx, 1, 1, 1);
        for (const char* semantic : {"RWPOSITIONBUFFER", "RWUVBUFFER", "RWCOLOURBUFFER", "RWCOUNTBUFFER", "RWINDEXBUFFER"})
            shader->SetStructuredBufferParam(semantic, nullptr);
        auto counted = Buffer({0, 0, 0, 0}, 4);
        out->CopyCountToBuffer(counted.Get());
        EXPECT_EQ(Words(counted.Get())[0], c.newFaces);
        EXPECT_EQ(Words(count.Get())[0], 4 + c.newVertices);
        const std::vector<uint32_t> moved = Words(positions.Get());
        for (uint32_t v = 4; v < 4 + c.newVertices; ++v)
        {
            // White gives three channels times 0.33333, about 1, and taking off 0.4 leaves 0.6 of
            // the distance. The old vertices lie at z 0, so the new ones are at 0.6, or at -0.6
            // when pushed back.
            EXPECT_NEAR(AsFloat(moved[4 * v + 2]), (3.0f * 0.33333f - 0.4f) * c.distance, 1e-5f) << v;
            // The extrusion colour is red with full alpha, which packs to 0xFF0000FF because red
            // is the lowest byte.
            EXPECT_EQ(Words(colours.Get())[v], 0xFF0000FFu) << v;
        }
        if (c.newVertices == 4)
        {
            const std::vector<uint32_t> made = Words(out.Get());
            std::multiset<std::vector<uint32_t>> got;
            for (size_t f = 0; f < c.newFaces; ++f)
                got.insert({made[4 * f], made[4 * f + 1], made[4 * f + 2], made[4 * f + 3]});
            // The top (4, 5, 6, 7) uses the new vertices alone. Each side joins one of its edges
            // to the old edge below it, for example (4, 5, 1, 0). The faces may be appended in any
            // order, so they are compared as a set.
            const std::multiset<std::vector<uint32_t>> expected = {
                {4, 5, 6, 7}, {4, 5, 1, 0}, {5, 6, 2, 1}, {6, 7, 3, 2}, {7, 4, 0, 3}};
            EXPECT_EQ(got, expected);
        }
    }
}

// A distance below 0.001 leaves the mesh alone; a real one adds faces and
// vertices wherever the noise chooses faces, and the face list's tail
// holds no faces.
TEST_F(KinectMeshGLTest, TheExtrudeModifierNeedsADistance)
{
    if (NoDevice())
        GTEST_SKIP();
    auto colour = Colour(kW, kH);
    auto depth = Floats(kW, kH, std::vector<float>(kW * kH, 0.5f));
    KinectMeshSources sources;
    sources.m_image = colour.Get();
    sources.m_depth = depth.Get();
    for (float distance : {0.0009f, 2.0f})
    {
        SCOPED_TRACE(distance);
        KinectMeshNode node;
        Prepare(node);
        KinectMeshExtrudeNode extrude;
        extrude.m_extrudeDistance.m_currentValue = distance;
        node.AddChild(&extrude);
        ASSERT_TRUE(node.GenerateMesh(m_ctx, sources));
        KinectMeshReadBack mesh;
        ASSERT_TRUE(node.ReadBackMesh(mesh));
        if (distance < 0.001f)
        {
            EXPECT_EQ(mesh.m_faceCount, (kW - 1) * (kH - 1));
            EXPECT_EQ(mesh.m_vertexCount, kW * kH);
        }
        else
        {
            EXPECT_GE(mesh.m_faceCount, (kW - 1) * (kH - 1));
            // How many quads the noise picks is not fixed, but each one picked adds four faces and
            // four vertices. So the added faces are a multiple of 4 and equal the added vertices;
            // 10 picked quads would give 205 faces and 232 vertices.
            EXPECT_EQ((mesh.m_faceCount - (kW - 1) * (kH - 1)) % 4, 0u);
            EXPECT_EQ(mesh.m_vertexCount - kW * kH, (mesh.m_faceCount - (kW - 1) * (kH - 1)));
        }
        node.RemoveChild(&extrude);
    }
}

// "Time Offset" 0 copies every frame, each older copy one "Spacing"
// further along z; "Active" 0 copies nothing; a time below 0.05 starts the
// trail again.
TEST_F(KinectMeshGLTest, TheCloneModifierGathersAMovingTrail)
{
    if (NoDevice())
        GTEST_SKIP();
    auto colour = Colour(kW, kH);
    auto depth = Floats(kW, kH, std::vector<float>(kW * kH, 0.5f));
    KinectMeshSources sources;
    sources.m_image = colour.Get();
    sources.m_depth = depth.Get();
    const uint32_t v = kW * kH;
    const float z = 0.5f * 20.4793758f;
    for (float active : {0.0f, 1.0f})
    {
        SCOPED_TRACE(active);
        KinectMeshNode node;
        Prepare(node);
        KinectMeshClonerNode clone;
        clone.m_spacing.m_currentValue = 1.0f;
        clone.m_active.m_currentValue = active;
        node.AddChild(&clone);
        // The time must be at least 0.05 here, since an earlier one would restart the trail on
        // each frame and keep it at a single copy.
        m_ctx.m_time = 1.0f;
        m_ctx.m_timeStep = 0.1f;
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(node.GenerateMesh(m_ctx, sources));
        if (active == 0.0f)
        {
            // An inactive cloner does not even allocate its buffers.
            EXPECT_FALSE(clone.m_accumulatedPositions);
            node.RemoveChild(&clone);
            continue;
        }
        ASSERT_TRUE(clone.m_accumulatedPositions);
        // Three frames gather three whole meshes: 576 vertices and 495 faces.
        EXPECT_EQ(Words(clone.m_accumulatedVertexCount.Get())[0], 3 * v);
        EXPECT_EQ(Words(clone.m_accumulatedFaceCount.Get())[0], 3 * (kW - 1) * (kH - 1));
        const std::vector<uint32_t> trail = Words(clone.m_accumulatedPositions.Get());
        // Each block of 192 vertices is one copy. The first has moved by one spacing and the third
        // by three, so z is about 11.24, 12.24 and 13.24. Every 37th vertex is checked, starting
        // again at the beginning of each block.
        for (uint32_t copy = 0; copy < 3; ++copy)
            for (uint32_t i = copy * v; i < (copy + 1) * v; i += 37)
                ASSERT_NEAR(AsFloat(trail[4 * i + 2]), z + float(copy + 1), 1e-4f) << i;
        m_ctx.m_time = 0.0f;
        ASSERT_TRUE(node.GenerateMesh(m_ctx, sources));
        // At time 0 the earlier copies are thrown away and the current mesh becomes the first of a
        // new trail, so the count falls from 576 to 192.
        EXPECT_EQ(Words(clone.m_accumulatedVertexCount.Get())[0], v);
        node.RemoveChild(&clone);
    }
    m_ctx.m_time = 0.0f;
    m_ctx.m_timeStep = 0.0f;
}

} // namespace
} // namespace Halvenmark::Fwd
