/*
 * Builds the shapes the geometry factories offer and checks the resulting BaseGeometry objects
 * from the outside. One table-driven test covers stream layout, counts, ownership, bounds and the
 * GPU copy of the buffers; another compares small shapes with hand-written vertices and indices.
 * The remaining tests go deeper into box normals and winding, the rounding of accumulated angles,
 * and one large grid. Each factory result goes through Adopt into a Ref that releases it at the
 * end of its scope, and the vertex and index data is mostly read back as flat float and index
 * lists through StreamFloats and IndexList.
 */
#include "Fwd/Render/GeometryFactories.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/FloatBits.h"
#include "Fwd/Render/GeometryTestSupport.h"
#include "Platform/Gpu/GpuTestDevice.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Test::Adopt;
using Test::Bits;
using Test::FindStream;
using Test::IndexList;
using Test::StreamFloats;

// Compared directly with m_topology, and handed to IndicesPerPrimitive to turn a primitive count
// into an index count. The values are those Direct3D 11 uses for these topologies.
constexpr uint32_t kPointList = 1;
constexpr uint32_t kLineList = 2;
constexpr uint32_t kTriangleList = 4;

using Factory = std::function<BaseGeometry*()>;

// Adds nothing to the device fixture; it only gives these tests a suite name of their own.
// m_device and m_context, needed to read buffers back, come from the base.
class GeometryFactoriesGLTest : public D3D11::Test::D3D11GLTest
{
};

// What one vertex stream is expected to look like. Its place in a case's list matters too, because
// stream i must also be bound to input slot i.
struct Stream
{
    const char* semantic;
    uint32_t index;
    Format format;
    // Bytes per vertex, which has to agree with the format: three 32-bit floats make 12, four
    // normalised bytes make 4.
    uint32_t stride;
};
const Stream kPosition{"POSITION", 0, Format::R32G32B32_Float, 12};
const Stream kNormal{"NORMAL", 0, Format::R32G32B32_Float, 12};
const Stream kTex0{"TEXCOORD", 0, Format::R32G32_Float, 8};
// Same format and stride as kTex0 because both name one shared buffer.
const Stream kTex4{"TEXCOORD", 4, Format::R32G32_Float, 8};
// Three components under TEXCOORD 0. Shapes using this or kPointParameter have no TEXCOORD 4, so
// the shared-buffer checks do not apply to them.
const Stream kSlice{"TEXCOORD", 0, Format::R32G32B32_Float, 12};
const Stream kPointParameter{"TEXCOORD", 0, Format::R32_Float, 4};
const Stream kTangent{"TANGENT", 0, Format::R32G32B32A32_Float, 16};
const Stream kColour{"COLOR", 0, Format::R8G8B8A8_Unorm, 4};

// The largest finite float. Running minimums start at it and running maximums at its negative, so
// the first finite position replaces both.
constexpr float kBig = 3.4028235e38f;

// Checks everything about a shape that does not depend on its exact coordinates, so larger segment
// counts can be used here than in the table of exact vertices.
TEST_F(GeometryFactoriesGLTest, EveryFactoryFillsItsStreamsCountsTopologyAndBounds)
{
    struct Case
    {
        const char* name;
        Factory make;
        uint32_t topology;
        std::vector<Stream> streams;
        uint32_t vertices;
        uint32_t primitives;
        bool indexed;
        std::vector<float> bounds; // empty: computed, checked against the positions
    };
    // Minimum x, y, z, then maximum x, y, z. Many shapes carry these bounds without filling them:
    // the circle is flat in z, and the full-screen triangle reaches out to 9 yet still reports 1.
    const std::vector<float> unit = {-1, -1, -1, 1, 1, 1};
    // The counts follow from the arguments. A 20 x 20 sphere repeats its seam, giving 21 * 21 =
    // 441 vertices and 2 * 20 * 20 = 800 triangles. A capped cylinder of 4 segments has 2 * 4 ring
    // vertices plus 2 cap centres, and 8 side plus 8 cap triangles. Cylinder lines of 50 segments
    // have two rings of 50 lines plus 4 lines joining them, 104 in all. Tangents asked for without
    // normals add no stream to a quad.
    const std::vector<Case> cases = {
        {"box lines", [] { return CreateBoxLinesGeometry(); }, kLineList, {kPosition}, 8, 12, true, unit},
        {"arrow", [] { return CreateArrowGeometry(); }, kLineList, {kPosition}, 9, 16, true, unit},
        {"circle lines", [] { return CreateCircleLinesGeometry(64); }, kLineList, {kPosition}, 64, 64, true, unit},
        {"cylinder lines", [] { return CreateCylinderLinesGeometry(50); }, kLineList, {kPosition}, 100, 104, true,
         unit},
        {"sphere lines", [] { return CreateSphereLinesGeometry(50, 4); }, kLineList, {kPosition}, 200, 200, true,
         unit},
        {"eight-corner box", [] { return CreateBoxGeometry(false, false, false, 1, 1, 1); }, kTriangleList,
         {kPosition, kColour}, 8, 12, true, unit},
        {"eight-corner box with normals", [] { return CreateBoxGeometry(false, true, true, 1, 1, 1); },
         kTriangleList, {kPosition, kNormal, kColour}, 8, 12, true, unit},
        {"split box without normals", [] { return CreateBoxGeometry(true, false, true, 2, 1, 0.5f); },
         kTriangleList, {kPosition, kColour}, 24, 12, true, {-2, -1, -0.5f, 2, 1, 0.5f}},
        {"split box with everything", [] { return CreateBoxGeometry(true, true, true, 1, 1, 1); }, kTriangleList,
         {kPosition, kNormal, kTex0, kTex4, kTangent, kColour}, 24, 12, true, unit},
        {"plain quad", [] { return CreateQuadGeometry(false, false, false); }, kTriangleList,
         {kPosition, kTex0, kTex4}, 4, 2, true, unit},
        {"quad with everything", [] { return CreateQuadGeometry(true, true, true); }, kTriangleList,
         {kPosition, kTex0, kTex4, kNormal, kTangent, kColour}, 4, 2, true, unit},
        {"quad with tangents but no normals", [] { return CreateQuadGeometry(false, true, true); }, kTriangleList,
         {kPosition, kTex0, kTex4, kColour}, 4, 2, true, unit},
        {"full-screen triangle", [] { return CreateFullScreenTriangleGeometry(); }, kTriangleList,
         {kPosition, kTex0}, 3, 1, false, unit},
        {"point", [] { return CreatePointGeometry(); }, kPointList, {kPointParameter}, 1, 1, false, unit},
        {"slice stack", [] { return CreateQuadListGeometry(16); }, kTriangleList, {kPosition, kSlice}, 64, 32, true,
         unit},
        {"sphere", [] { return CreateSphereGeometry(20, 20, 1); }, kTriangleList, {kPosition, kTex0, kTex4, kColour},
         441, 800, true, {}},
        {"capped cylinder with normals", [] { return CreateCylinderGeometry(4, true, true, 1, 0.1f, 2, 1); },
         kTriangleList, {kPosition, kNormal, kTex0, kTex4, kColour}, 10, 16, true, {}},
        {"open cylinder", [] { return CreateCylinderGeometry(50, false, false, 1, 1, 1, 1); }, kTriangleList,
         {kPosition, kTex0, kTex4, kColour}, 100, 100, true, {}},
        {"cone", [] { return CreateConeGeometry(); }, kTriangleList, {kPosition}, 18, 32, true, {}},
        {"cone lines", [] { return CreateConeLinesGeometry(); }, kLineList, {kPosition}, 18, 32, true, {}},
        {"grid lines", [] { return CreateGridLinesGeometry(5, 5, 2); }, kLineList, {kPosition}, 36, 60, true, unit},
        {"floor grid", [] { return CreatePlaneGridGeometry(64, 64, 1, 1, 1); }, kTriangleList,
         {kPosition, kNormal, kTex0, kTex4, kTangent, kColour}, 65 * 65, 2 * 64 * 64, true,
         {-1, -0.001f, -1, 1, 0.001f, 1}},
        {"wall grid", [] { return CreatePlaneGridGeometry(1, 512, 2, 3, 1); }, kTriangleList,
         {kPosition, kNormal, kTex0, kTex4, kTangent, kColour}, 2 * 513, 2 * 512, true,
         {-3, -1, -0.001f, 3, 1, 0.001f}},
        {"disc", [] { return CreateDiscGeometry(16, 2); }, kTriangleList, {kPosition, kNormal, kTex0, kTex4, kColour},
         17, 16, true, {-2, -2, -0.001f, 2, 2, 0.001f}},
        {"frustum lines", [] { return CreateFrustumLinesGeometry(); }, kLineList, {kPosition}, 5, 8, true, unit},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Core::Ref<BaseGeometry> geometry = Adopt(c.make());
        // The factory hands over exactly one reference, which the Ref now holds. A higher count
        // would mean something else still holds the geometry and it would outlive this loop pass.
        ASSERT_EQ(geometry->GetRefCount(), 1);
        EXPECT_EQ(geometry->m_topology, c.topology);
        EXPECT_EQ(geometry->m_vertexCount, c.vertices);
        EXPECT_EQ(geometry->m_primitiveCount, c.primitives);
        EXPECT_EQ(geometry->m_startVertex, 0u);
        // Stops the test on a mismatch, because the loop below indexes the expected list by the
        // geometry's own stream number.
        ASSERT_EQ(geometry->m_streams.GetCount(), int32_t(c.streams.size()));
        for (int32_t i = 0; i < geometry->m_streams.GetCount(); ++i)
        {
            const BaseGeometry::VertexStream& stream = geometry->m_streams[i];
            const Stream& expected = c.streams[size_t(i)];
            EXPECT_STREQ(stream.m_element.semanticName, expected.semantic) << "stream " << i;
            EXPECT_EQ(stream.m_element.semanticIndex, expected.index) << "stream " << i;
            EXPECT_EQ(stream.m_element.format, expected.format) << "stream " << i;
            // Streams are not interleaved: each has a slot of its own and starts at offset 0
            // within it.
            EXPECT_EQ(stream.m_element.inputSlot, uint32_t(i));
            EXPECT_EQ(stream.m_element.alignedByteOffset, 0u);
            EXPECT_EQ(stream.m_element.inputSlotClass, Platform::Gpu::InputClassification::PerVertexData);
            EXPECT_EQ(stream.m_stride, expected.stride);
            EXPECT_EQ(stream.m_offset, 0u);
            ASSERT_TRUE(stream.m_vertexBuffer);
            // Exactly one element per vertex with no padding, for example 24 * 12 = 288 bytes of
            // positions for a split box.
            EXPECT_EQ(stream.m_vertexBuffer->GetSize(), c.vertices * expected.stride);
            // Static buffers made once from the CPU copy they keep.
            EXPECT_EQ(stream.m_vertexBuffer->m_desc.usage, Platform::Gpu::Usage::Default);
            const std::vector<uint8_t> gpu =
                Platform::Gpu::Test::ReadBuffer(m_device, m_context, stream.m_vertexBuffer->m_vertexBuffer.Get());
            // The sizes must agree before the comparison below, which reads gpu.size() bytes from
            // the CPU copy as well.
            ASSERT_EQ(gpu.size(), stream.m_vertexBuffer->GetSize());
            EXPECT_EQ(std::memcmp(gpu.data(), stream.m_vertexBuffer->GetSystemMemoryData(), gpu.size()), 0);
        }
        EXPECT_EQ(geometry->m_indexBuffer != nullptr, c.indexed);
        if (geometry->m_indexBuffer)
        {
            // The index buffer belongs to this geometry alone: it is flagged as owned and has no
            // second holder.
            EXPECT_TRUE(geometry->m_ownsIndexBuffer);
            EXPECT_EQ(geometry->m_indexBuffer->GetRefCount(), 1);
            const std::vector<uint32_t> indices = IndexList(*geometry);
            // Ties the primitive count to the data: 12 lines need 24 indices, 12 triangles need
            // 36.
            EXPECT_EQ(indices.size(), size_t(c.primitives) * BaseGeometry::IndicesPerPrimitive(c.topology));
            // An index equal to or above the vertex count would make the draw read past the end of
            // the vertex buffers.
            for (uint32_t index : indices)
                ASSERT_LT(index, c.vertices);
            const std::vector<uint8_t> gpu =
                Platform::Gpu::Test::ReadBuffer(m_device, m_context, geometry->m_indexBuffer->m_indexBuffer.Get());
            // A raw byte comparison against a list of uint32_t, so it also requires the GPU buffer
            // to hold 32-bit indices.
            EXPECT_EQ(std::memcmp(gpu.data(), indices.data(), gpu.size()), 0);
        }

        // Colours are opaque white, every byte.
        const int32_t colour = FindStream(*geometry, "COLOR", 0);
        // A negative result means the geometry has no such stream, which is normal for many of the
        // shapes.
        if (colour >= 0)
        {
            const D3D11::VertexBuffer* buffer = geometry->m_streams[colour].m_vertexBuffer.Get();
            for (uint32_t b = 0; b < buffer->GetSize(); ++b)
                ASSERT_EQ(buffer->GetSystemMemoryData()[b], 0xFF);
        }

        // Two-component coordinates: one buffer, held by the geometry alone,
        // bound as TEXCOORD 0 and 4.
        const int32_t tex0 = FindStream(*geometry, "TEXCOORD", 0);
        const int32_t tex4 = FindStream(*geometry, "TEXCOORD", 4);
        // The slice stack and the point have a TEXCOORD 0 but no TEXCOORD 4 and skip this block.
        if (tex4 >= 0)
        {
            ASSERT_GE(tex0, 0);
            EXPECT_EQ(tex4, tex0 + 1);
            EXPECT_EQ(geometry->m_streams[tex0].m_vertexBuffer.Get(), geometry->m_streams[tex4].m_vertexBuffer.Get());
            // One reference for each of the two streams that bind the buffer. A third would be a
            // reference the factory failed to give up.
            EXPECT_EQ(geometry->m_streams[tex0].m_vertexBuffer->GetRefCount(), 2);
        }
        for (int32_t i = 0; i < geometry->m_streams.GetCount(); ++i)
        {
            // Any other stream has a buffer to itself. Where no TEXCOORD 4 exists, tex4 is
            // negative and excludes nothing.
            if (i != tex0 && i != tex4)
            {
                EXPECT_EQ(geometry->m_streams[i].m_vertexBuffer->GetRefCount(), 1) << "stream " << i;
            }
        }

        // Bounds: as stated, or the extent of the positions.
        std::vector<float> bounds = c.bounds;
        // Spheres, solid cylinders and cones leave their bounds empty in the table; for these the
        // bounds must equal the exact extent of the generated vertices.
        if (bounds.empty())
        {
            const std::vector<float> positions = StreamFloats(*geometry, FindStream(*geometry, "POSITION", 0));
            bounds = {kBig, kBig, kBig, -kBig, -kBig, -kBig};
            for (uint32_t v = 0; v < c.vertices; ++v)
                for (uint32_t k = 0; k < 3; ++k)
                {
                    bounds[k] = std::min(bounds[k], positions[3 * v + k]);
                    bounds[k + 3] = std::max(bounds[k + 3], positions[3 * v + k]);
                }
        }
        for (int k = 0; k < 6; ++k)
            EXPECT_FLOAT_EQ(geometry->m_bounds[k], bounds[size_t(k)]) << "bound " << k;
    }
}

// Uses the smallest segment counts, where each number can be worked out by hand and where
// wrap-around and degenerate cases show up.
TEST_F(GeometryFactoriesGLTest, ShapesHaveTheirExactVerticesAndIndices)
{
    struct Case
    {
        const char* name;
        Factory make;
        // Left empty where only the indices matter, as for the cylinder lines of six segments.
        // Indices have no such exemption: an empty list there asserts that the shape is not
        // indexed.
        std::vector<float> positions;
        std::vector<uint32_t> indices;
        std::vector<float> coordinates; // the first TEXCOORD 0 stream, when given
    };
    // Expected as x of the 1 x 1 sphere's lower pole, where cos(theta) * sin(phi) is evaluated at
    // the float pi and so misses 0 slightly.
    const float tiny = std::sin(3.1415927f); // the float pi's sine, about -8.7e-8
    // Some patterns worth knowing. Ring shapes close by wrapping to their first vertex, so with
    // one segment they give degenerate primitives such as 0, 0 or 0, 1, 1. The uprights of the
    // cylinder lines stand at i * 6 / 4 in whole numbers, giving 0, 1, 3 and 4 for six segments,
    // and all at 0 for one. Slice i of n lies at z = -1 + 2i / n with third coordinate i / n, so
    // the second of two slices has z = 0 and 0.5.
    const std::vector<Case> cases = {
        {"box lines", [] { return CreateBoxLinesGeometry(); },
         {-1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1, -1},
         {0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7, 7, 6, 6, 4, 0, 4, 1, 5, 2, 6, 3, 7},
         {}},
        {"arrow", [] { return CreateArrowGeometry(); },
         {0, 0, 1, -0.4f, 0.4f, 0.25f, -0.4f, -0.4f, 0.25f, 0.4f, -0.4f, 0.25f, 0.4f, 0.4f, 0.25f, -0.1f, 0.1f, -1,
          -0.1f, -0.1f, -1, 0.1f, -0.1f, -1, 0.1f, 0.1f, -1},
         {0, 1, 0, 2, 0, 3, 0, 4, 1, 2, 2, 3, 3, 4, 4, 1, 0, 5, 0, 6, 0, 7, 0, 8, 5, 6, 6, 7, 7, 8, 8, 5},
         {}},
        {"circle lines of one segment", [] { return CreateCircleLinesGeometry(1); }, {0, 1, 0}, {0, 0}, {}},
        {"circle lines of four segments", [] { return CreateCircleLinesGeometry(4); },
         {0, 1, 0, 1, 0, 0, 0, -1, 0, -1, 0, 0},
         {0, 1, 1, 2, 2, 3, 3, 0},
         {}},
        {"cylinder lines of one segment", [] { return CreateCylinderLinesGeometry(1); }, {0, -1, 1, 0, 1, 1},
         {0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1}, {}},
        {"cylinder lines of six segments", [] { return CreateCylinderLinesGeometry(6); }, {},
         {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 0, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 6, 0, 6, 1, 7, 3, 9, 4, 10}, {}},
        {"sphere lines of two circles", [] { return CreateSphereLinesGeometry(4, 2); },
         {1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 1, 0, 0, 0, 1, 0, -1, 0},
         {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4},
         {}},
        {"slice stack of one slice", [] { return CreateQuadListGeometry(1); },
         {-1, 1, -1, -1, -1, -1, 1, 1, -1, 1, -1, -1},
         {0, 1, 2, 2, 1, 3},
         {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0}},
        {"slice stack of two slices", [] { return CreateQuadListGeometry(2); },
         {-1, 1, -1, -1, -1, -1, 1, 1, -1, 1, -1, -1, -1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0},
         {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7},
         {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0.5f, 0, 1, 0.5f, 1, 0, 0.5f, 1, 1, 0.5f}},
        {"plane grid 1 x 1 on the floor", [] { return CreatePlaneGridGeometry(1, 1, 1, 1, 1); },
         {-1, 0, -1, 1, 0, -1, -1, 0, 1, 1, 0, 1},
         {3, 0, 2, 1, 0, 3},
         {0, 0, 1, 0, 0, 1, 1, 1}},
        {"plane grid 2 x 1 on the wall", [] { return CreatePlaneGridGeometry(2, 1, 2, 2, 3); },
         {-2, -3, 0, 0, -3, 0, 2, -3, 0, -2, 3, 0, 0, 3, 0, 2, 3, 0},
         {4, 0, 3, 1, 0, 4, 5, 1, 4, 2, 1, 5},
         {0, 0, 0.5f, 0, 1, 0, 0, 1, 0.5f, 1, 1, 1}},
        {"grid lines 1 x 1", [] { return CreateGridLinesGeometry(1, 1, 1); },
         {-1, 0, -1, 1, 0, -1, -1, 0, 1, 1, 0, 1},
         {0, 2, 0, 1, 1, 3, 2, 3},
         {}},
        {"grid lines 1 x 1 upright", [] { return CreateGridLinesGeometry(1, 1, 2); },
         {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0},
         {0, 2, 0, 1, 1, 3, 2, 3},
         {}},
        {"sphere 1 x 1", [] { return CreateSphereGeometry(1, 1, 1); },
         {0, 1, 0, tiny, -1, 0, 0, 1, 0, tiny, -1, 0},
         {0, 2, 1, 1, 2, 3},
         {0, 0, 0, 1, 1, 0, 1, 1}},
        {"disc of one segment", [] { return CreateDiscGeometry(1, 1); }, {0, 0, 0, 0, 1, 0}, {0, 1, 1},
         {0.5f, 0.5f, 0.5f, 1}},
        {"disc of four segments", [] { return CreateDiscGeometry(4, 2); },
         {0, 0, 0, 0, 2, 0, 2, 0, 0, 0, -2, 0, -2, 0, 0},
         {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1},
         {0.5f, 0.5f, 0.5f, 1, 1, 0.5f, 0.5f, 0, 0, 0.5f}},
        {"frustum lines", [] { return CreateFrustumLinesGeometry(); },
         {0, 0, 0, -1, 1, 1, 1, 1, 1, 1, -1, 1, -1, -1, 1},
         {0, 1, 0, 2, 0, 3, 0, 4, 1, 2, 2, 3, 3, 4, 4, 1},
         {}},
        {"quad", [] { return CreateQuadGeometry(false, false, false); },
         {-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0},
         {2, 1, 0, 3, 1, 2},
         {0, 0, 0, 1, 1, 0, 1, 1}},
        {"full-screen triangle", [] { return CreateFullScreenTriangleGeometry(); }, {-3, 3, 0, -3, -9, 0, 9, 3, 0},
         {}, {-1, -1, -1, 3, 3, -1}},
        {"point", [] { return CreatePointGeometry(); }, {}, {}, {0}},
        {"capped cylinder of four segments along z",
         [] { return CreateCylinderGeometry(4, true, false, 1, 0.5f, 2, 2); },
         {1, 0, -2, 0.5f, 0, 2, 0, 1, -2, 0, 0.5f, 2, -1, 0, -2, -0.5f, 0, 2, 0, -1, -2, 0, -0.5f, 2, 0, 0, -2, 0, 0, 2},
         {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6, 6, 5, 7, 6, 7, 0, 0, 7, 1,
          8, 0, 2, 3, 1, 9, 8, 2, 4, 5, 3, 9, 8, 4, 6, 7, 5, 9, 8, 6, 0, 1, 7, 9},
         {0, 1, 0, 0, 0.25f, 1, 0.25f, 0, 0.5f, 1, 0.5f, 0, 0.75f, 1, 0.75f, 0, 0, 1, 0, 0}},
        {"cylinder with a top radius of 0", [] { return CreateCylinderGeometry(2, false, false, 1, 0, 1, 1); },
         {1, -1, 0, 0, 1, 0, -1, -1, 0, 0, 1, 0},
         {0, 1, 2, 2, 1, 3, 2, 3, 0, 0, 3, 1},
         {0, 1, 0, 0, 0.5f, 1, 0.5f, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Core::Ref<BaseGeometry> geometry = Adopt(c.make());
        // Compared exactly and in order, since the order decides both the winding and the sequence
        // of primitives.
        EXPECT_EQ(IndexList(*geometry), c.indices);
        if (!c.positions.empty())
        {
            const std::vector<float> positions = StreamFloats(*geometry, FindStream(*geometry, "POSITION", 0));
            // Must hold before the loop, which walks both lists by the same index.
            ASSERT_EQ(positions.size(), c.positions.size());
            for (size_t i = 0; i < positions.size(); ++i)
                EXPECT_NEAR(positions[i], c.positions[i], 1e-6f) << "component " << i;
        }
        if (!c.coordinates.empty())
        {
            // Compared as flat floats, so the two-component coordinates and the slice stack's
            // three-component ones pass through the same code.
            const std::vector<float> coordinates = StreamFloats(*geometry, FindStream(*geometry, "TEXCOORD", 0));
            ASSERT_EQ(coordinates.size(), c.coordinates.size());
            for (size_t i = 0; i < coordinates.size(); ++i)
                EXPECT_NEAR(coordinates[i], c.coordinates[i], 1e-6f) << "component " << i;
        }
    }
}

// Covers the box in both layouts: 24 vertices with one normal per face, and 8 shared corners with
// blended normals.
TEST_F(GeometryFactoriesGLTest, SplitBoxFacesCarryTheirNormalTangentAndHandedness)
{
    struct Face
    {
        const char* name;
        float normal[3];  // decoded
        // Directions are stored as (x + 1) / 2, so 0.5 stands for 0 and 1 for 1. The fourth
        // component is the handedness and is stored unencoded as -1 or 1.
        float tangent[4]; // as stored
        // Left empty for the second face of each pair, whose coordinates are then not compared.
        std::vector<float> coordinates;
    };
    // The order is part of the expectation: face k owns vertices 4k to 4k + 3, so the face z = 1
    // at k = 4 covers vertices 16 to 19.
    const Face faces[6] = {
        {"y = -1", {0, -1, 0}, {1, 0.5f, 0.5f, -1}, {1, 1, 0, 1, 1, 0, 0, 0}},
        {"y = 1", {0, 1, 0}, {1, 0.5f, 0.5f, 1}, {}},
        {"x = -1", {-1, 0, 0}, {1, 0.5f, 0.5f, -1}, {1, 0, 0, 0, 1, 1, 0, 1}},
        {"x = 1", {1, 0, 0}, {1, 0.5f, 0.5f, 1}, {}},
        {"z = 1", {0, 0, 1}, {0.5f, 0.5f, 1, -1}, {0, 0, 1, 0, 0, 1, 1, 1}},
        {"z = -1", {0, 0, -1}, {0.5f, 0.5f, 1, 1}, {}},
    };
    // Half sizes of 1 put each face at -1 or 1 on its axis, so a corner's coordinate can be
    // compared directly with the normal's component.
    Core::Ref<BaseGeometry> box = Adopt(CreateBoxGeometry(true, true, true, 1, 1, 1));
    const std::vector<float> positions = StreamFloats(*box, FindStream(*box, "POSITION", 0));
    const std::vector<float> normals = StreamFloats(*box, FindStream(*box, "NORMAL", 0));
    const std::vector<float> tangents = StreamFloats(*box, FindStream(*box, "TANGENT", 0));
    const std::vector<float> coordinates = StreamFloats(*box, FindStream(*box, "TEXCOORD", 0));
    for (uint32_t k = 0; k < 6; ++k)
    {
        SCOPED_TRACE(faces[k].name);
        for (uint32_t v = 4 * k; v < 4 * k + 4; ++v)
        {
            for (int c = 0; c < 3; ++c)
            {
                // Undoes the storage encoding: 0 becomes -1, 0.5 becomes 0 and 1 becomes 1.
                EXPECT_FLOAT_EQ(normals[3 * v + c] * 2 - 1, faces[k].normal[c]) << "vertex " << v;
                // Every corner of the face lies on the face's plane.
                if (faces[k].normal[c] != 0)
                {
                    EXPECT_EQ(positions[3 * v + c], faces[k].normal[c]) << "vertex " << v;
                }
            }
            for (int c = 0; c < 4; ++c)
                EXPECT_FLOAT_EQ(tangents[4 * v + c], faces[k].tangent[c]) << "vertex " << v << " component " << c;
        }
        // A face has four vertices of two floats, so its coordinates start at 8 * k.
        for (size_t i = 0; i < faces[k].coordinates.size(); ++i)
            EXPECT_FLOAT_EQ(coordinates[8 * k + i], faces[k].coordinates[i]) << "component " << i;
    }

    // Both layouts wind the same twelve triangles outwards over the same corners.
    Core::Ref<BaseGeometry> corners = Adopt(CreateBoxGeometry(false, false, false, 1, 1, 1));
    const std::vector<float> cornerPositions = StreamFloats(*corners, 0);
    const std::vector<uint32_t> split = IndexList(*box);
    const std::vector<uint32_t> shared = IndexList(*corners);
    ASSERT_EQ(split.size(), 36u);
    ASSERT_EQ(shared.size(), 36u);
    // Vertex numbers differ between the layouts, so the positions they lead to are compared, index
    // by index. This fixes the triangles, their order and their winding at once.
    for (size_t i = 0; i < 36; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(positions[3 * split[i] + c], cornerPositions[3 * shared[i] + c]) << "index " << i;
    for (size_t t = 0; t < 12; ++t)
    {
        float p[3][3];
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                p[k][c] = cornerPositions[3 * shared[3 * t + k] + c];
        const float e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const float e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        // The cross product of two edges, whose direction depends on the winding of the triangle.
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        // The sum of the corners, three times the centroid. Only the sign of the dot product
        // matters, so it is not divided. The box is centred on the origin, so this vector points
        // outwards.
        const float centre[3] = {p[0][0] + p[1][0] + p[2][0], p[0][1] + p[1][1] + p[2][1],
                                 p[0][2] + p[1][2] + p[2][2]};
        EXPECT_GT(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2], 0.0f) << "triangle " << t;
    }

    // The eight corners get blended normals: every triangle at a corner
    // adds its face's unit normal once, whatever its size.
    Core::Ref<BaseGeometry> blended = Adopt(CreateBoxGeometry(false, true, false, 1, 1, 1));
    const std::vector<float> blendedNormals = StreamFloats(*blended, 1);
    // Expected normals before scaling, built from the indices and positions alone rather than from
    // the factory's own normals.
    float sums[8][3] = {};
    for (size_t t = 0; t < 12; ++t)
        for (int axis = 0; axis < 3; ++axis)
        {
            // A triangle lies on a face when all three corners share one coordinate. That
            // coordinate is -1 or 1 here, so it doubles as the face normal's component on this
            // axis.
            const float side = cornerPositions[3 * shared[3 * t] + axis];
            if (cornerPositions[3 * shared[3 * t + 1] + axis] == side &&
                cornerPositions[3 * shared[3 * t + 2] + axis] == side)
                for (int k = 0; k < 3; ++k)
                    sums[shared[3 * t + k]][axis] += side;
        }
    for (uint32_t v = 0; v < 8; ++v)
    {
        // Corners can have different sums, because the diagonal of a face gives two triangles to
        // some corners and one to others. Each sum therefore needs its own length.
        const float length = std::sqrt(sums[v][0] * sums[v][0] + sums[v][1] * sums[v][1] + sums[v][2] * sums[v][2]);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(blendedNormals[3 * v + c] * 2 - 1, sums[v][c] / length, 1e-6f) << "corner " << v;
    }
    // Corner 1 lies in two triangles of each of its faces x = -1 and
    // y = -1, and in one of z = -1.
    EXPECT_NEAR(blendedNormals[3] * 2 - 1, -2.0f / 3.0f, 1e-6f);
    // Element 5 is z of corner 1. Its sum is (-2, -2, -1) with length 3, which gives -2/3 for x
    // and -1/3 for z.
    EXPECT_NEAR(blendedNormals[5] * 2 - 1, -1.0f / 3.0f, 1e-6f);

    // Half sizes scale the corners in both layouts.
    for (bool splitFaces : {false, true})
    {
        Core::Ref<BaseGeometry> scaled = Adopt(CreateBoxGeometry(splitFaces, false, false, 2, 1, 0.5f));
        const std::vector<float> p = StreamFloats(*scaled, 0);
        // Only the extent is checked, which works for 8 and 24 vertices alike. The three half
        // sizes differ, so swapped axes would show.
        float lo[3] = {kBig, kBig, kBig}, hi[3] = {-kBig, -kBig, -kBig};
        for (size_t v = 0; v < p.size() / 3; ++v)
            for (int c = 0; c < 3; ++c)
                lo[c] = std::min(lo[c], p[3 * v + c]), hi[c] = std::max(hi[c], p[3 * v + c]);
        EXPECT_EQ(lo[0], -2.0f);
        EXPECT_EQ(lo[1], -1.0f);
        EXPECT_EQ(lo[2], -0.5f);
        EXPECT_EQ(hi[0], 2.0f);
        EXPECT_EQ(hi[1], 1.0f);
        EXPECT_EQ(hi[2], 0.5f);
    }
}

// The reference: sines and cosines in double precision on the float angle.
float RefSin(float a) { return float(std::sin(double(a))); }
// The angle is already rounded to float before it is widened, so these give the reference bits
// only when the caller has accumulated the angle in the same steps as the factory.
float RefCos(float a) { return float(std::cos(double(a))); }

// Compares bit patterns, not values. Replacing the repeated addition by i * step, or regrouping a
// product, can change the last bit and fail here even though the shape looks the same.
TEST_F(GeometryFactoriesGLTest, AccumulatedAnglesAreBitIdenticalToASinglePrecisionReference)
{
    const float twoPi = 6.283185307179586f;
    const float pi = 3.1415927f;
    {
        SCOPED_TRACE("sphere 30 x 30");
        const uint32_t n = 30, m = 30;
        const float radius = 1.5f;
        Core::Ref<BaseGeometry> sphere = Adopt(CreateSphereGeometry(n, m, radius));
        const std::vector<float> p = StreamFloats(*sphere, 0);
        const std::vector<float> uv = StreamFloats(*sphere, 1);
        float theta = 0.0f;
        bool anyDiffersFromMultiplied = false;
        // The step is added after each column, so the closing column i = n uses an angle reached
        // by 30 additions rather than 2 pi itself. Phi starts again at 0 in each column.
        for (uint32_t i = 0; i <= n; ++i, theta += twoPi / float(n))
        {
            float phi = 0.0f;
            for (uint32_t j = 0; j <= m; ++j, phi += pi / float(m))
            {
                // Columns hold m + 1 = 31 vertices: i = 1, j = 0 is vertex 31, and the last one is
                // 30 * 31 + 30 = 960.
                const uint32_t v = i * (m + 1) + j;
                // The coordinate comes from the accumulated angle and not from i / n, so it
                // carries the same drift as the position.
                ASSERT_EQ(Bits(uv[2 * v]), Bits(theta / twoPi)) << v;
                ASSERT_EQ(Bits(uv[2 * v + 1]), Bits(phi / pi)) << v;
                // The order of the multiplications counts: the radius comes last, and another
                // grouping may round differently.
                ASSERT_EQ(Bits(p[3 * v]), Bits(RefCos(theta) * RefSin(phi) * radius)) << v;
                ASSERT_EQ(Bits(p[3 * v + 1]), Bits(RefCos(phi) * radius)) << v;
                ASSERT_EQ(Bits(p[3 * v + 2]), Bits(RefSin(theta) * RefSin(phi) * radius)) << v;
                // Remembers whether adding and multiplying ever disagreed. Without one such case
                // the checks above could not tell the two methods apart.
                anyDiffersFromMultiplied |= Bits(theta) != Bits(float(i) * (twoPi / float(n)));
            }
        }
        // The accumulation is what the test pins down: it drifts from i * step.
        EXPECT_TRUE(anyDiffersFromMultiplied);
    }
    {
        SCOPED_TRACE("cylinder of 200 segments");
        const uint32_t n = 200;
        Core::Ref<BaseGeometry> cylinder = Adopt(CreateCylinderGeometry(n, true, false, 0.3f, 1, 2, 1));
        const std::vector<float> p = StreamFloats(*cylinder, 0);
        const std::vector<float> uv = StreamFloats(*cylinder, 1);
        float theta = 0.0f;
        // Stops before n, unlike the sphere: the cylinder has no seam column and its last segment
        // wraps to the first vertices. Each step owns two vertices, lower ring at 6 * i and upper
        // ring at 6 * i + 3, with radii 0.3 and 1.
        for (uint32_t i = 0; i < n; ++i, theta += twoPi / float(n))
        {
            ASSERT_EQ(Bits(p[6 * i]), Bits(RefCos(theta) * 0.3f)) << i;
            ASSERT_EQ(Bits(p[6 * i + 1]), Bits(RefSin(theta) * 0.3f)) << i;
            ASSERT_EQ(Bits(p[6 * i + 3]), Bits(RefCos(theta) * 1.0f)) << i;
            ASSERT_EQ(Bits(p[6 * i + 4]), Bits(RefSin(theta) * 1.0f)) << i;
            ASSERT_EQ(Bits(uv[4 * i]), Bits(theta / twoPi)) << i;
            ASSERT_EQ(Bits(uv[4 * i + 2]), Bits(theta / twoPi)) << i;
        }
    }
    {
        SCOPED_TRACE("cone");
        // The solid and the line cone must have the same vertices; only their indices differ.
        for (auto make : {&CreateConeGeometry, &CreateConeLinesGeometry})
        {
            Core::Ref<BaseGeometry> cone = Adopt(make());
            const std::vector<float> p = StreamFloats(*cone, 0);
            float theta = 0.0f;
            for (uint32_t k = 0; k < 16; ++k, theta += twoPi * 0.0625f)
            {
                // The 16 rim vertices follow two others, so rim vertex k is vertex k + 2, from 2
                // to 17.
                ASSERT_EQ(Bits(p[3 * (k + 2)]), Bits(RefCos(theta))) << k;
                ASSERT_EQ(Bits(p[3 * (k + 2) + 1]), Bits(RefSin(theta))) << k;
                ASSERT_EQ(p[3 * (k + 2) + 2], 1.0f);
            }
        }
        Core::Ref<BaseGeometry> cone = Adopt(CreateConeGeometry());
        const std::vector<uint32_t> triangles = IndexList(*cone);
        // Each segment gives two triangles over the same rim edge, one to vertex 0 and one to
        // vertex 1, wound in opposite directions along that edge.
        EXPECT_EQ(std::vector<uint32_t>(triangles.begin(), triangles.begin() + 6),
                  (std::vector<uint32_t>{3, 2, 0, 1, 2, 3}));
        // The last segment joins rim vertex 17 back to 2, so no rim vertex is repeated.
        EXPECT_EQ(std::vector<uint32_t>(triangles.end() - 6, triangles.end()),
                  (std::vector<uint32_t>{2, 17, 0, 1, 17, 2}));
        Core::Ref<BaseGeometry> lines = Adopt(CreateConeLinesGeometry());
        const std::vector<uint32_t> pairs = IndexList(*lines);
        // Each rim vertex gives a line to vertex 0 and one to its neighbour; the last neighbour
        // wraps to vertex 2.
        EXPECT_EQ(std::vector<uint32_t>(pairs.end() - 4, pairs.end()), (std::vector<uint32_t>{17, 0, 17, 2}));
    }
}

// 639 x 479 cells have 640 * 480 = 307,200 vertices and 2 * 639 * 479 = 612,162 triangles. Vertex
// numbers this large do not fit in 16 bits, so a narrowed index would show in the last cell.
TEST_F(GeometryFactoriesGLTest, DepthCameraGridHasItsFullSize)
{
    Core::Ref<BaseGeometry> grid = Adopt(CreatePlaneGridGeometry(639, 479, 1, 1, 1));
    EXPECT_EQ(grid->m_vertexCount, 307200u);
    EXPECT_EQ(grid->m_primitiveCount, 612162u);
    const std::vector<uint32_t> indices = IndexList(*grid);
    ASSERT_EQ(indices.size(), 3u * 612162u);
    // The last cell's two triangles, row 478, column 638.
    const uint32_t a = 478 * 640 + 638, w = 479 * 640;
    // The same pattern as the 1 x 1 grid's 3, 0, 2, 1, 0, 3, with a as the cell's first vertex and
    // w + 639 as the last vertex of the grid.
    EXPECT_EQ(std::vector<uint32_t>(indices.end() - 6, indices.end()),
              (std::vector<uint32_t>{w + 639, a, w + 638, a + 1, a, w + 639}));
    const std::vector<float> positions = StreamFloats(*grid, 0);
    // Compared exactly, so the far corner must land on 1 without rounding error even after
    // hundreds of cells.
    EXPECT_EQ(std::vector<float>(positions.end() - 3, positions.end()), (std::vector<float>{1, 0, 1}));
    EXPECT_EQ(std::vector<float>(positions.begin(), positions.begin() + 3), (std::vector<float>{-1, 0, -1}));
    const std::vector<float> normals = StreamFloats(*grid, 1);
    // Stream 4 follows position, normal and the two bindings of the texture coordinates.
    const std::vector<float> tangents = StreamFloats(*grid, 4);
    // Decoded, the normal is (0, 1, 0), straight up from the floor.
    EXPECT_EQ(std::vector<float>(normals.begin(), normals.begin() + 3), (std::vector<float>{0.5f, 1, 0.5f}));
    // Decoded, the tangent is (0, 0, 1), followed by a handedness of 1.
    EXPECT_EQ(std::vector<float>(tangents.begin(), tangents.begin() + 4), (std::vector<float>{0.5f, 0.5f, 1, 1}));
}

} // namespace
} // namespace Halvenmark::Fwd
