/*
 * Runs a layer topology's subdivision, smoothing, normal and tangent passes and holds what they
 * write against reference results worked out here in plain loops. The fixture's Load turns a small
 * test shape into a layer, a topology and input buffers, and keeps CPU copies of the same values.
 * A test then calls a pass, which binds its result in the deform context of the shared render
 * context, and Read copies that buffer back for comparison. Order matters because later passes
 * pick up what earlier ones bound: a second subdivision step continues from the first, and the
 * indexed passes need an index buffer in the context.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Objects/LayerTestShapes.h"
#include "Fwd/Objects/LayerTopology.h"
#include "Fwd/Objects/ObjectLayerShaders.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/EdgeTable.h"
#include "TestSupport/ReportCapture.h"

// The object layer's compute passes on the software rasteriser, read back
// and compared with CPU versions of the same per-element rules: averages and
// colours to the bit, normals and tangents within 1e-5.

namespace Halvenmark::Fwd {
namespace {

using HalvenmarkResource::EdgeTable;
using HalvenmarkResource::SubdivisionElement;
using HalvenmarkResource::SubdivisionTopology;
using LayerShapes::LayerShape;

// Four tightly packed floats, the 16 bytes of one element in the position and normal buffers.
// Average takes its component count from this size, so an added member would break both.
struct Float4
{
    float v[4] = {0, 0, 0, 0};
    // Comparing bytes is what makes a match exact to the bit: 0.0 and -0.0 count as different
    // here, though the float operator would call them equal.
    bool operator==(const Float4& o) const { return std::memcmp(v, o.v, sizeof(v)) == 0; }
};
struct Float2
{
    float v[2] = {0, 0};
    bool operator==(const Float2& o) const { return std::memcmp(v, o.v, sizeof(v)) == 0; }
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Float4.
void PrintTo(const Float4& f, std::ostream* os)
{
    *os << "(" << f.v[0] << ", " << f.v[1] << ", " << f.v[2] << ", " << f.v[3] << ")";
}
void PrintTo(const Float2& f, std::ostream* os)
{
    *os << "(" << f.v[0] << ", " << f.v[1] << ")";
}

// The multiplier the passes average with.
float InverseCount(uint32_t count)
{
    // Multiplying by a rounded third can differ from dividing by 3 in the last bit, so a division
    // here could break the exact comparisons. A count of 1 gives 1.0.
    return count == 4 ? 0.25f : (count == 3 ? 0.33333334f : (count == 2 ? 0.5f : 1.0f));
}

// One refinement step of a polygon set on the CPU.
struct CpuLevel
{
    // Number of vertices after the step, which is also the length of parents.
    uint32_t vertices = 0;
    // For a new vertex, the old vertices it is averaged from. A negative entry is an empty slot.
    std::vector<SubdivisionElement> parents;
    // Polygon sizes and, one after another, the polygons' corner vertices: the same form Refine
    // takes, so one level's output is the next level's input.
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> corners;
    // Per fan-triangle corner of the new polygons: parent polygon's first
    // triangle corner and the corner codes.
    std::vector<uint32_t> cornerBase;
    // Four codes of 8 bits packed into a value, lowest byte first. 255 marks an unused one.
    std::vector<uint32_t> cornerCodes;
};

// Builds the edge table first, since both the element table and the new topology are derived from
// it, then flattens the new polygons into fan triangles so corner data can be compared in buffer
// order. The cube's 8 vertices, 12 edges and 6 faces become 8 + 12 + 6 = 26 vertices.
CpuLevel Refine(const std::vector<uint32_t>& sizes, const std::vector<uint32_t>& corners, uint32_t vertices)
{
    CpuLevel out;
    const uint32_t polygons = uint32_t(sizes.size());
    EdgeTable edges;
    HalvenmarkResource::BuildEdgeTable(edges, corners.data(), sizes.data(), polygons, vertices);
    out.vertices =
        HalvenmarkResource::BuildElementTable(out.parents, corners.data(), sizes.data(), polygons, vertices, edges);
    SubdivisionTopology topology;
    HalvenmarkResource::BuildSubdivisionTopology(topology, corners.data(), sizes.data(), polygons, vertices, edges);
    out.sizes = topology.m_faceSizes;
    out.corners = topology.m_indices;
    std::vector<uint32_t> offsets;
    // A polygon of n corners makes n - 2 fan triangles, or 3n - 6 triangle corners. Two quads
    // followed by a third polygon therefore start at 0, 6 and 12. The offset is stored before it
    // is advanced.
    for (uint32_t p = 0, offset = 0; p < polygons; offset += 3 * sizes[p] - 6, ++p)
        offsets.push_back(offset);
    // A new quad gives the triangles 0, 1, 2 and 0, 2, 3, counted from its first corner. This has
    // to be the order in which Load lays out corner coordinates, because the next step uses this
    // step's output as its input.
    for (uint32_t q = 0, first = 0; q < out.sizes.size(); first += out.sizes[q], ++q)
        for (uint32_t j = 2; j < out.sizes[q]; ++j)
            for (uint32_t c : {first, first + j - 1, first + j})
            {
                // The base belongs to the parent polygon, not the new one: the codes select among
                // the old corner values.
                out.cornerBase.push_back(offsets[topology.m_parentPolygons[q]]);
                out.cornerCodes.push_back(topology.m_cornerCodes[c]);
            }
    return out;
}

// Averages a per-vertex stream of floats. The parents are added in slot order and scaled once at
// the end, because float addition in another order can round differently and fail the bit
// comparison.
template <typename T>
std::vector<T> Average(const std::vector<T>& input, const CpuLevel& level)
{
    std::vector<T> out(level.vertices);
    constexpr int kWidth = sizeof(T) / 4;
    for (uint32_t i = 0; i < level.vertices; ++i)
    {
        const SubdivisionElement& e = level.parents[i];
        // Slot 0 is read without a sign test, so an element must have a parent there. Starting
        // from its value also sets the count to 1.
        T sum = input[e.vertices[0]];
        uint32_t count = 1;
        for (int k = 1; k < 4; ++k)
        {
            // An empty slot is passed over and the search goes on, so a gap before a filled slot
            // does no harm.
            if (e.vertices[k] < 0)
                continue;
            for (int c = 0; c < kWidth; ++c)
                sum.v[c] += input[e.vertices[k]].v[c];
            ++count;
        }
        for (int c = 0; c < kWidth; ++c)
            out[i].v[c] = sum.v[c] * InverseCount(count);
    }
    return out;
}

// Averages packed colours in whole numbers, one byte channel at a time. The division drops the
// remainder: 255 and 254 sum to 509 and give 254, not 255. An element needs at least one parent,
// as the count is the divisor.
std::vector<uint32_t> AverageColours(const std::vector<uint32_t>& input, const CpuLevel& level)
{
    std::vector<uint32_t> out(level.vertices);
    for (uint32_t i = 0; i < level.vertices; ++i)
    {
        uint32_t sum[4] = {0, 0, 0, 0};
        uint32_t count = 0;
        for (int32_t parent : level.parents[i].vertices)
        {
            if (parent < 0)
                continue;
            for (int c = 0; c < 4; ++c)
                sum[c] += (input[parent] >> (8 * c)) & 0xFF;
            ++count;
        }
        for (int c = 0; c < 4; ++c)
            out[i] |= std::min(sum[c] / count, 255u) << (8 * c);
    }
    return out;
}

// Averages texture coordinates per triangle corner rather than per vertex, so polygons that meet
// at a vertex with different coordinates keep their seam.
std::vector<Float2> AverageCornerUvs(const std::vector<Float2>& input, const CpuLevel& level)
{
    std::vector<Float2> out(level.cornerBase.size());
    for (size_t i = 0; i < out.size(); ++i)
    {
        Float2 sum;
        uint32_t count = 0;
        for (int k = 0; k < 4; ++k)
        {
            uint32_t code = (level.cornerCodes[i] >> (8 * k)) & 0xFF;
            if (code == 255)
                continue;
            // Corner 3 of a quad is the last of its six fan corners 0, 1, 2, 0, 2, 3, hence place
            // 5. With a base of 6, code 3 reads input 11, while codes 0 to 2 read 6 to 8.
            code = code == 3 ? 5 : code;
            for (int c = 0; c < 2; ++c)
                sum.v[c] += input[level.cornerBase[i] + code].v[c];
            ++count;
        }
        // A corner with no used code becomes zero. InverseCount would return 1.0 for a count of 0,
        // so the case is settled here.
        for (int c = 0; c < 2; ++c)
            out[i].v[c] = count ? sum.v[c] * InverseCount(count) : 0.0f;
    }
    return out;
}

// The normal and tangent references are computed in double precision, which keeps their own
// rounding far below the 1e-5 tolerance.
struct Vec3
{
    double x = 0, y = 0, z = 0;
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
};
double Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Normalise(const Vec3& a)
{
    const double l = std::sqrt(Dot(a, a));
    // A zero vector is returned as it is. Dividing by its length would put NaN into the sums that
    // follow.
    return l > 0 ? a * (1.0 / l) : a;
}
Vec3 At(const std::vector<Float4>& p, uint32_t i)
{
    return {p[i].v[0], p[i].v[1], p[i].v[2]};
}
// The order of the points sets the sign: swapping p1 and p2 turns the normal round. Points on one
// line give a zero or near-zero cross product and so no meaningful direction.
Vec3 FaceNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2)
{
    return Normalise(Cross(Normalise(p1 - p0), Normalise(p2 - p0)));
}

// The vertex normal rule: area-weighted unit normals of the polygons around
// the vertex, those facing away from `face` beyond the threshold left out.
Vec3 VertexNormal(const std::vector<Float4>& p, const IndexLists& lists, uint32_t v, const Vec3* face,
                  float threshold)
{
    // Stays zero if every polygon is skipped below, which leads to the fallback direction at the
    // end.
    Vec3 sum;
    for (uint32_t k = 0; k < lists.GetCount(v); ++k)
    {
        // A list entry is a pair, the polygon's two other vertices used with v, so entry k starts
        // at place 2k although GetCount counts pairs.
        const uint32_t* entry = lists.GetEntries(v) + 2 * k;
        const Vec3 e1 = At(p, entry[0]) - At(p, v);
        const Vec3 e2 = At(p, entry[1]) - At(p, v);
        const Vec3 c = Cross(e1, e2);
        // The weight is the sum of the absolute components, not the vector's length. A cross
        // product of (0, 0, 1) weighs 1 either way, but (1, 1, 0) weighs 2 where its length is
        // about 1.41. Using the length would shift normals wherever differently tilted polygons
        // meet.
        const double m = std::abs(c.x) + std::abs(c.y) + std::abs(c.z);
        // A corner whose edges are nearly parallel or of no length has no reliable direction and
        // is left out.
        if (m <= 1e-8)
            continue;
        const Vec3 u = Normalise(Cross(Normalise(e1), Normalise(e2)));
        // With a null face the threshold is not looked at and the polygons all count.
        if (face && Dot(u, *face) < threshold)
            continue;
        sum = sum + u * m;
    }
    // If nothing was added, or the contributions cancel out, the normal points straight up along y
    // instead of being a zero vector.
    return std::sqrt(Dot(sum, sum)) > 1e-8 ? Normalise(sum) : Vec3{0, 1, 0};
}

// The direction may be off by the tolerance, but the fourth component has to match exactly: 0 for
// normals, and 1 or -1 for the handedness of tangents.
void ExpectNear(const Float4& actual, const Vec3& expected, float w, const char* what, size_t index)
{
    EXPECT_NEAR(actual.v[0], expected.x, 1e-5) << what << " " << index;
    EXPECT_NEAR(actual.v[1], expected.y, 1e-5) << what << " " << index;
    EXPECT_NEAR(actual.v[2], expected.z, 1e-5) << what << " " << index;
    EXPECT_EQ(actual.v[3], w) << what << " " << index;
}

class LayerPassesGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // The base fixture may already have skipped the test or found no device, and then no
        // shaders are created. The tests ask NoDevice again before they touch anything built here.
        if (IsSkipped() || NoDevice())
            return;
        m_shaders = std::make_unique<ObjectLayerShaders>();
        // Looking the techniques up here reports a broken one by name with the shader's error
        // text. A fatal failure in SetUp keeps the test body from running.
        for (const char* technique :
             {"SubdivideVertices", "SubdivideVertices2Indices", "SubdivideVertices2", "SubdivideColours"})
            ASSERT_NE(m_shaders->GetSubdivisionShader()->GetTechniqueByName(technique), nullptr)
                << technique << ": " << m_shaders->GetSubdivisionShader()->GetLastError();
        for (const char* technique : {"SmoothVertices", "GenerateNormals", "GenerateFlatNormals",
                                      "GenerateIndexedNormals", "GenerateIndexedTangents"})
            ASSERT_NE(m_shaders->GetDeformShader()->GetTechniqueByName(technique), nullptr)
                << technique << ": " << m_shaders->GetDeformShader()->GetLastError();
    }
    void TearDown() override
    {
        // The deform context points at buffers held by the topology and this fixture, so it is
        // cleared before they go. The shaders and buffers are let go before the base fixture is
        // torn down.
        m_ctx.m_objectDeformContext.Reset();
        m_topology.reset();
        m_layer.reset();
        m_positionBuffer = m_colourBuffer = m_vertexUvBuffer = m_cornerUvBuffer = m_cornerIndexBuffer = nullptr;
        m_shaders.reset();
        D3D11GLTest::TearDown();
    }

    BaseShader* Subdivision() const { return m_shaders->GetSubdivisionShader(); }
    BaseShader* DeformShader() const { return m_shaders->GetDeformShader(); }

    // Loads the shape as a layer with its topology and its own streams:
    // positions with w 0.005, a colour and texture coordinates per vertex and
    // texture coordinates per fan-triangle corner.
    void Load(const LayerShape& shape)
    {
        m_shape = shape;
        m_layer = std::make_unique<LayerShapes::TestLayer>(shape);
        m_topology = std::make_unique<LayerTopology>();
        m_topology->CreateGeometryBuffers(m_layer->m_layer);
        ASSERT_NE(m_topology->m_vertexPolygonListBuffer, nullptr);

        const uint32_t n = uint32_t(shape.positions.size());
        // The vectors are refilled from scratch because some tests call Load once per shape in a
        // loop.
        m_positions.assign(n, Float4());
        m_colours.assign(n, 0u);
        m_vertexUvs.assign(n, Float2());
        for (uint32_t i = 0; i < n; ++i)
        {
            const Core::Vector3& p = shape.positions[i];
            m_positions[i] = Float4{{p.x, p.y, p.z, 0.005f}};
            // The low three channels vary with the vertex, so swapped vertices or channels show
            // up. Vertex 1 gets 37, 255 - 11 = 244 and 91, with 0xF0 on top: 0xF05BF425.
            m_colours[i] = (i * 37u % 256u) | ((255u - i * 11u % 256u) << 8) | ((i * 91u % 256u) << 16) | (0xF0u << 24);
            m_vertexUvs[i] = Float2{{p.x * 0.1f + 0.03f, p.z * 0.2f - p.y * 0.05f}};
        }
        m_cornerUvs.clear();
        m_cornerIndices.clear();
        for (size_t q = 0; q < shape.polygons.size(); ++q)
        {
            const auto& polygon = shape.polygons[q];
            for (size_t j = 2; j < polygon.size(); ++j)
                for (size_t c : {size_t(0), j - 1, j})
                {
                    m_cornerIndices.push_back(polygon[c]);
                    // Every third polygon's coordinates are mirrored.
                    const float mirror = q % 3 == 0 ? -1.0f : 1.0f;
                    // The first coordinate depends on the polygon, so a shared vertex has
                    // different values around it. Cube vertex 2 is corner 1 of polygon 0 with
                    // (0.25, -1/3) and corner 0 of polygon 3 with (0.03, -1/3).
                    m_cornerUvs.push_back(Float2{{float(c) * 0.25f + float(q) * 0.01f, mirror / float(polygon[c] + 1)}});
                }
        }
        m_positionBuffer = MakeLayerBuffer(n, 16, m_positions.data());
        m_colourBuffer = MakeLayerBuffer(n, 4, m_colours.data());
        m_vertexUvBuffer = MakeLayerBuffer(n, 8, m_vertexUvs.data());
        m_cornerUvBuffer = MakeLayerBuffer(uint32_t(m_cornerUvs.size()), 8, m_cornerUvs.data());
        m_cornerIndexBuffer = MakeLayerBuffer(uint32_t(m_cornerIndices.size()), 4, m_cornerIndices.data());
        // Bindings and the subdivision level left by an earlier shape must not carry over, or the
        // next shape would not start from its own streams at level 0.
        m_ctx.m_objectDeformContext.Reset();
    }

    // Plain pointers to the fixture's buffers. They hold only until the next Load, which replaces
    // those buffers, so they are fetched anew for each pass.
    LayerStreams Streams() const
    {
        return {m_positionBuffer.Get(), m_colourBuffer.Get(), m_vertexUvBuffer.Get(), m_cornerUvBuffer.Get()};
    }
    // Takes one step further from the level recorded in the context, so two calls in a row reach
    // level 2.
    void Subdivide() { m_topology->Subdivide(m_layer->m_layer, m_ctx, Subdivision(), Streams()); }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        // The failure is recorded without leaving the test, since GoogleTest's fatal assertions
        // cannot be used in a function that returns a value. The caller gets an empty vector.
        if (!buffer)
        {
            ADD_FAILURE() << "no buffer";
            return {};
        }
        std::vector<T> out = Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
        // The length follows from the buffer's own description, cutting off anything the readback
        // holds beyond it. Nine elements of 16 bytes become 9 Float4 or 36 uint32_t.
        out.resize(size_t(buffer->m_elementCount) * buffer->m_elementSize / sizeof(T));
        return out;
    }

    ObjectDeformContext& Deform() { return m_ctx.m_objectDeformContext; }

    std::unique_ptr<ObjectLayerShaders> m_shaders;
    std::unique_ptr<LayerShapes::TestLayer> m_layer;
    std::unique_ptr<LayerTopology> m_topology;
    LayerShape m_shape;
    // CPU copies of what the input buffers were filled with. The references are computed from
    // these, so a change to one side needs the same change to the other.
    std::vector<Float4> m_positions;
    std::vector<uint32_t> m_colours;
    std::vector<Float2> m_vertexUvs;
    std::vector<Float2> m_cornerUvs;
    std::vector<uint32_t> m_cornerIndices;
    BufferRef m_positionBuffer, m_colourBuffer, m_vertexUvBuffer, m_cornerUvBuffer, m_cornerIndexBuffer;
    // Outlives a single pass: results are bound in its deform context, where the next pass and the
    // tests find them.
    RenderContext m_ctx;
};

TEST_F(LayerPassesGLTest, SubdivisionStepsMatchTheCpuAveragesToTheBit)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        LayerShape shape;
        int levels;
        std::vector<uint32_t> vertexCounts;
    };
    // The counts are old vertices plus edges plus faces. The open quad goes 4 + 4 + 1 = 9, then 9
    // + 12 + 4 = 25; the grid goes 100 + 180 + 81 = 361. Written out by hand, they also check
    // Refine itself.
    const Case cases[] = {
        {"cube", LayerShapes::Cube(), 2, {26, 98}},
        {"open quad", LayerShapes::OpenQuad(), 2, {9, 25}},
        {"grid", LayerShapes::Grid(), 1, {361}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Load(c.shape);
        std::vector<uint32_t> sizes = LayerShapes::Sizes(c.shape);
        std::vector<uint32_t> corners = LayerShapes::Corners(c.shape);
        uint32_t vertices = uint32_t(c.shape.positions.size());
        std::vector<Float4> positions = m_positions;
        std::vector<uint32_t> colours = m_colours;
        std::vector<Float2> vertexUvs = m_vertexUvs;
        std::vector<Float2> cornerUvs = m_cornerUvs;
        for (int level = 0; level < c.levels; ++level)
        {
            SCOPED_TRACE(testing::Message() << "level " << level + 1);
            const CpuLevel cpu = Refine(sizes, corners, vertices);
            // The averages replace their own input, so level 2 is checked against averages of
            // averages, just as the passes build on their previous output.
            positions = Average(positions, cpu);
            colours = AverageColours(colours, cpu);
            vertexUvs = Average(vertexUvs, cpu);
            cornerUvs = AverageCornerUvs(cornerUvs, cpu);

            Subdivide();
            ObjectDeformContext& deform = Deform();
            ASSERT_EQ(deform.m_subdivisionLevel, level + 1);
            ASSERT_EQ(m_topology->m_subdivisionLevels.GetCount(), level + 1);
            const LayerSubdivisionLevel& gpu = *m_topology->m_subdivisionLevels[level];
            EXPECT_EQ(cpu.vertices, c.vertexCounts[level]);
            EXPECT_EQ(gpu.m_vertexCount, cpu.vertices);
            // Three corner entries make a triangle. The cube's first step gives 24 quads, hence 48
            // triangles.
            EXPECT_EQ(Read<uint32_t>(gpu.m_triangleCountBuffer.Get())[0], cpu.cornerBase.size() / 3);
            EXPECT_EQ(Read<uint32_t>(deform.m_extraBuffers[ObjectDeformContext::kVertexCountSlot])[0], cpu.vertices);
            EXPECT_EQ(deform.m_indices, gpu.m_indexBuffer.Get());
            EXPECT_EQ(deform.m_wingedEdges, gpu.m_edgeBuffer.Get());

            // No deformation runs in this test, so the deformed and the undeformed slot must hold
            // the same positions.
            EXPECT_EQ(Read<Float4>(deform.m_deformedVertices), positions);
            EXPECT_EQ(Read<Float4>(deform.m_undeformedVertices), positions);
            EXPECT_EQ(Read<uint32_t>(deform.m_colours), colours);
            EXPECT_EQ(Read<Float2>(deform.m_vertexUvs), vertexUvs);
            EXPECT_EQ(Read<Float2>(deform.m_uvs[0]), cornerUvs);

            // The topology moves on only after the comparisons, since they still need this level's
            // counts.
            sizes = cpu.sizes;
            corners = cpu.corners;
            vertices = cpu.vertices;
        }
    }
}

TEST_F(LayerPassesGLTest, GeometryBuffersHoldTheLayersTopologyAndEmptyLayersGetNone)
{
    if (NoDevice())
        GTEST_SKIP();
    Load(LayerShapes::Cube());
    LayerTopology& t = *m_topology;
    // The count comes first, followed by three zeros.
    EXPECT_EQ(Read<uint32_t>(t.m_edgeCountBuffer.Get()), (std::vector<uint32_t>{12, 0, 0, 0}));
    EXPECT_EQ(Read<uint32_t>(t.m_polygonCountBuffer.Get()), (std::vector<uint32_t>{6, 0, 0, 0}));
    EXPECT_EQ(Read<uint32_t>(t.m_chunkIndexBuffer.Get()), std::vector<uint32_t>(8, 0u));
    EXPECT_EQ(t.m_edgeBuffer->m_elementCount, 12u);
    EXPECT_EQ(t.m_polygonEdgeBuffer->m_elementCount, 24u);
    EXPECT_EQ(t.m_vertexPolygonVertexBuffer->m_elementCount, 24u);
    // Pairs of first corner and size for the six faces: face q of the cube starts at corner 4q and
    // has 4 corners.
    EXPECT_EQ(Read<uint32_t>(t.m_polygonListBuffer.Get()), (std::vector<uint32_t>{0, 4, 4, 4, 8, 4, 12, 4, 16, 4, 20, 4}));
    ASSERT_NE(t.m_edgeGeometry, nullptr);
    EXPECT_EQ(t.m_edgeGeometry->m_primitiveCount, 12u);
    EXPECT_EQ(t.m_edgeGeometry->m_topology, 2u);
    EXPECT_EQ(t.m_edgeGeometry->m_vertexCount, 8u);
    EXPECT_EQ(t.m_edgeGeometry->m_bounds[3], 1.0f);

    // A second build replaces every buffer; growth data is made once.
    D3D11::StructuredBuffer* first = t.m_edgeBuffer.Get();
    t.CreateGeometryBuffers(m_layer->m_layer);
    EXPECT_NE(t.m_edgeBuffer.Get(), first);
    t.CreateGrowthData(m_layer->m_layer);
    EXPECT_EQ(t.m_vertexGrowthRecord, std::vector<int32_t>(8, -1));

    // Vertices without polygons, or no vertices at all: no buffer of no
    // elements is ever asked for.
    HalvenmarkResource::ObjectLayer loose;
    loose.m_retainedVertices.resize(3);
    HalvenmarkResource::ObjectLayer nothing;
    for (HalvenmarkResource::ObjectLayer* layer : {&loose, &nothing})
    {
        LayerTopology empty;
        empty.CreateGeometryBuffers(*layer);
        empty.EnsureSubdivisionLevels(*layer, 2);
        empty.CreateGrowthData(*layer);
        EXPECT_EQ(empty.m_edgeBuffer, nullptr);
        EXPECT_EQ(empty.m_vertexPolygonListBuffer, nullptr);
        EXPECT_EQ(empty.m_subdivisionLevels.GetCount(), 0);
    }
}

TEST_F(LayerPassesGLTest, SubdivisionStopsAtSixLevelsAndLeavesTheContextAlone)
{
    if (NoDevice())
        GTEST_SKIP();
    Load(LayerShapes::OpenQuad());
    // Setting the level by hand reaches the limit without running six steps. The null slot and the
    // empty level list below show that the call did nothing.
    Deform().m_subdivisionLevel = 6;
    Subdivide();
    EXPECT_EQ(Deform().m_subdivisionLevel, 6);
    EXPECT_EQ(Deform().m_deformedVertices, nullptr);
    EXPECT_EQ(m_topology->m_subdivisionLevels.GetCount(), 0);

    Deform().m_subdivisionLevel = 0;
    // Without a shader the step is not taken, and the level stays at 0.
    m_topology->Subdivide(m_layer->m_layer, m_ctx, nullptr, Streams());
    EXPECT_EQ(Deform().m_subdivisionLevel, 0);
}

TEST_F(LayerPassesGLTest, SubdividedBoneWeightsAverageBySlotAndDropSlotsPastTheTable)
{
    if (NoDevice())
        GTEST_SKIP();
    Load(LayerShapes::OpenQuad());
    HalvenmarkResource::ObjectLayer& layer = m_layer->m_layer;
    layer.m_boneNames = {"root", "arm"};
    // Vertex 0: slot 3 at 1.0; vertex 1: slot 3 at 0.5 and slot 2000 at 0.5.
    layer.m_boneWeightRanges = {1, 0, 2, 1, 0, 3, 0, 3};
    // The ranges above are pairs of count and first weight, one per vertex. Vertex 1 has {2, 1}:
    // two weights from place 1. Vertices 2 and 3 have none.
    layer.m_boneWeights = {{3, 1.0f}, {3, 0.5f}, {2000, 0.5f}};
    // The capture has to exist before the levels are built, because the report on the dropped slot
    // is made during that call.
    TestSupport::ReportCapture reports;
    m_topology->EnsureSubdivisionLevels(layer, 1);
    ASSERT_EQ(m_topology->m_subdivisionLevels.GetCount(), 1);
    EXPECT_TRUE(reports.Contains("1024"));
    const LayerSubdivisionLevel& level = *m_topology->m_subdivisionLevels[0];
    const std::vector<uint32_t> lists = Read<uint32_t>(level.m_weightMapListBuffer.Get());
    const std::vector<HalvenmarkResource::LayerBoneWeight> weights =
        Read<HalvenmarkResource::LayerBoneWeight>(level.m_weightMapValueBuffer.Get());
    // Nine vertices after one step, two values each: the count and the first weight. Vertex 4
    // therefore sits at places 8 and 9.
    ASSERT_EQ(lists.size(), 18u);
    // New vertex 4 is the quad's face point: slot 3 from two of its parents.
    EXPECT_EQ(lists[8], 1u);
    const HalvenmarkResource::LayerBoneWeight& face = weights[lists[9]];
    EXPECT_EQ(face.slot, 3u);
    // (1.0 + 0.5) / 2 = 0.75. Only the parents that carry the slot are counted; dividing by all
    // four would give 0.375.
    EXPECT_FLOAT_EQ(face.weight, 0.75f);
    for (const auto& weight : weights)
        EXPECT_LT(weight.slot, LayerTopology::kMaxBoneSlots);
}

TEST_F(LayerPassesGLTest, SmoothingRunsWholeThenPartialIterationsAndKeepsPinnedVertices)
{
    if (NoDevice())
        GTEST_SKIP();
    Load(LayerShapes::Grid());
    const IndexLists smoothing = [&] {
        const std::vector<uint32_t> sizes = LayerShapes::Sizes(m_shape);
        const std::vector<uint32_t> corners = LayerShapes::Corners(m_shape);
        EdgeTable edges;
        HalvenmarkResource::BuildEdgeTable(edges, corners.data(), sizes.data(), uint32_t(sizes.size()), 100);
        return BuildSmoothingNeighbours(edges, 100);
    }();
    // Vertex 55 is pinned; vertex 44 half so.
    m_layer->m_layer.m_retainedVertices[55].subpatchWeight = 1.0f;
    m_layer->m_layer.m_retainedVertices[44].subpatchWeight = 0.5f;
    // Load built the buffers before the two weights were set, so they are built again to take them
    // in.
    m_topology->CreateGeometryBuffers(m_layer->m_layer);

    std::vector<Float4> expected = m_positions;
    // An amount of 2.5 means two whole iterations and one that goes half way.
    for (float interpolation : {1.0f, 1.0f, 0.5f})
    {
        // An iteration reads only the positions from before it began. Updating in place would let
        // earlier vertices influence later ones.
        const std::vector<Float4> p = expected;
        for (uint32_t i = 0; i < 100; ++i)
        {
            const float weight = m_layer->m_layer.m_retainedVertices[i].subpatchWeight;
            // The fourth power makes pinning set in late: 0.5 gives 0.0625, so vertex 44 still
            // moves almost freely, while 1 stays 1 and holds vertex 55.
            const float w = weight * weight * weight * weight;
            for (int c = 0; c < 4; ++c)
            {
                // A vertex counts four times against once for a neighbour. With four neighbours
                // its own value makes up half of the average.
                float sum = 4.0f * p[i].v[c];
                for (uint32_t k = 0; k < smoothing.GetCount(i); ++k)
                    sum += p[smoothing.GetEntries(i)[k]].v[c];
                const float average = sum / (4.0f + float(smoothing.GetCount(i)));
                const float r = average + w * (p[i].v[c] - average);
                expected[i].v[c] = p[i].v[c] + interpolation * (r - p[i].v[c]);
            }
        }
    }
    m_topology->SmoothVertices(m_ctx, DeformShader(), 2.5f, Streams());
    const std::vector<Float4> smoothed = Read<Float4>(Deform().m_deformedVertices);
    ASSERT_EQ(smoothed.size(), 100u);
    // A pinned vertex has to come back unchanged to the bit, not merely close to it.
    EXPECT_EQ(smoothed[55], m_positions[55]);
    for (uint32_t i = 0; i < 100; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(smoothed[i].v[c], expected[i].v[c], 1e-5f) << "vertex " << i << " component " << c;

    // No amount runs nothing and binds the layer's own positions.
    Deform().Reset();
    // The context was reset just before, so the buffer found afterwards was bound by this call and
    // is not left over from the smoothing above.
    m_topology->SmoothVertices(m_ctx, DeformShader(), 0.0f, Streams());
    EXPECT_EQ(Deform().m_deformedVertices, m_positionBuffer.Get());
}

TEST_F(LayerPassesGLTest, VertexNormalsMatchTheCpuRule)
{
    if (NoDevice())
        GTEST_SKIP();
    for (const LayerShape& shape : {LayerShapes::Grid(), LayerShapes::Cube(), LayerShapes::OpenQuad()})
    {
        Load(shape);
        const std::vector<uint32_t> sizes = LayerShapes::Sizes(shape);
        const std::vector<uint32_t> corners = LayerShapes::Corners(shape);
        const uint32_t n = uint32_t(shape.positions.size());
        const IndexLists lists = BuildVertexPolygonLists(sizes.data(), corners.data(), uint32_t(sizes.size()), n);
        m_topology->GenerateNormals(m_ctx, DeformShader(), Streams());
        const std::vector<Float4> normals = Read<Float4>(Deform().m_vertexNormals);
        ASSERT_EQ(normals.size(), n);
        // The null face switches the angle test off, so the polygons around a vertex all
        // contribute, even at the cube's sharp edges.
        for (uint32_t v = 0; v < n; ++v)
            ExpectNear(normals[v], VertexNormal(m_positions, lists, v, nullptr, 0.0f), 0.0f, "vertex", v);
    }
}

TEST_F(LayerPassesGLTest, FlatNormalsFollowEachPolygonAndOnlyAtTheLayersOwnLevel)
{
    if (NoDevice())
        GTEST_SKIP();
    // The two triangles share no vertex, so a vertex can hold its polygon's normal without
    // conflict. Both triangles face (0, 0, -1).
    Load(LayerShapes::TwoTriangles());
    m_topology->GenerateFlatNormals(m_ctx, DeformShader(), Streams());
    const std::vector<Float4> normals = Read<Float4>(Deform().m_vertexNormals);
    ASSERT_EQ(normals.size(), 6u);
    for (const auto& polygon : m_shape.polygons)
    {
        const Vec3 face = FaceNormal(At(m_positions, polygon[0]), At(m_positions, polygon[1]), At(m_positions, polygon[2]));
        for (uint32_t v : polygon)
            ExpectNear(normals[v], face, 0.0f, "vertex", v);
    }

    // After a subdivision step the pass only empties the slot.
    Subdivide();
    ASSERT_EQ(Deform().m_subdivisionLevel, 1);
    // The slot must be filled before the next call; otherwise finding it null afterwards would
    // prove nothing.
    ASSERT_NE(Deform().m_vertexNormals, nullptr);
    m_topology->GenerateFlatNormals(m_ctx, DeformShader(), Streams());
    EXPECT_EQ(Deform().m_vertexNormals, nullptr);
}

TEST_F(LayerPassesGLTest, IndexedNormalsSmoothOnlyAcrossFacesWithinTheAngle)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        LayerShape shape;
        float angle;
    };
    for (const Case& c : {Case{LayerShapes::Cube(), 60.0f}, Case{LayerShapes::Cube(), 100.0f}, Case{LayerShapes::Grid(), 20.0f},
                          Case{LayerShapes::Grid(), 0.0f}})
    {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle);
        Load(c.shape);
        const std::vector<uint32_t> sizes = LayerShapes::Sizes(c.shape);
        const std::vector<uint32_t> corners = LayerShapes::Corners(c.shape);
        const IndexLists lists = BuildVertexPolygonLists(sizes.data(), corners.data(), uint32_t(sizes.size()),
                                                         uint32_t(c.shape.positions.size()));
        // No subdivision step has run to bind an index buffer, and the indexed pass finds its
        // corners through the context.
        Deform().m_indices = m_cornerIndexBuffer.Get();
        m_topology->GenerateIndexedNormals(m_ctx, c.angle, DeformShader(), Streams());
        const std::vector<Float4> normals = Read<Float4>(Deform().m_normals);
        ASSERT_EQ(normals.size(), m_cornerIndices.size());
        const float threshold = LayerTopology::SmoothingThreshold(c.angle);
        for (size_t i = 0; i < normals.size(); ++i)
        {
            // Three corners in a row form a triangle: corner 7 lies in triangle 2, which uses
            // entries 6, 7 and 8.
            const size_t t = i / 3;
            // The reference direction is that of the fan triangle, not of the whole polygon. The
            // grid's quads are uneven, so the two triangles of one quad can face differently.
            const Vec3 face = FaceNormal(At(m_positions, m_cornerIndices[3 * t]), At(m_positions, m_cornerIndices[3 * t + 1]),
                                         At(m_positions, m_cornerIndices[3 * t + 2]));
            const Vec3 expected = VertexNormal(m_positions, lists, m_cornerIndices[i], &face, threshold);
            ExpectNear(normals[i], expected, 0.0f, "corner", i);
            // Of the shapes used here only the cube has 8 vertices.
            if (c.shape.positions.size() == 8)
            {
                // A cube corner is its face's normal below 90 degrees and the
                // diagonal above.
                const double d = Dot(expected, face);
                // The faces at a cube corner are at right angles and weigh the same. At 60 degrees
                // only the corner's own face counts, giving 1; at 100 all three do, and the
                // diagonal meets each face at 1 / sqrt(3), about 0.577.
                EXPECT_NEAR(d, c.angle < 90.0f ? 1.0 : 1.0 / std::sqrt(3.0), 1e-6) << "corner " << i;
            }
        }
    }
}

TEST_F(LayerPassesGLTest, IndexedTangentsFollowTheTextureCoordinatesAroundTheCornerNormals)
{
    if (NoDevice())
        GTEST_SKIP();
    Load(LayerShapes::Grid());
    Deform().m_indices = m_cornerIndexBuffer.Get();
    Deform().m_uvs[0] = m_cornerUvBuffer.Get();
    // The tangents are set against the corner normals, so those have to be in the context first.
    // Reading them back and using them below keeps the tangent check independent of small errors
    // in the normals.
    m_topology->GenerateIndexedNormals(m_ctx, 30.0f, DeformShader(), Streams());
    const std::vector<Float4> normals = Read<Float4>(Deform().m_normals);
    m_topology->GenerateIndexedTangents(m_ctx, DeformShader(), Streams());
    const std::vector<Float4> tangents = Read<Float4>(Deform().m_tangents);
    ASSERT_EQ(tangents.size(), m_cornerIndices.size());
    int leftHanded = 0;
    for (size_t i = 0; i < tangents.size(); ++i)
    {
        const size_t t = i / 3;
        const Vec3 p0 = At(m_positions, m_cornerIndices[3 * t]);
        const Vec3 e1 = At(m_positions, m_cornerIndices[3 * t + 1]) - p0;
        const Vec3 e2 = At(m_positions, m_cornerIndices[3 * t + 2]) - p0;
        // Differences of the texture coordinates along the same two edges as e1 and e2. They must
        // use the same corner order, or the tangent changes direction.
        const double d1x = m_cornerUvs[3 * t + 1].v[0] - m_cornerUvs[3 * t].v[0];
        const double d1y = m_cornerUvs[3 * t + 1].v[1] - m_cornerUvs[3 * t].v[1];
        const double d2x = m_cornerUvs[3 * t + 2].v[0] - m_cornerUvs[3 * t].v[0];
        const double d2y = m_cornerUvs[3 * t + 2].v[1] - m_cornerUvs[3 * t].v[1];
        const double det = d1x * d2y - d2x * d1y;
        // A triangle with almost no area in texture space would make the division blow up, so the
        // factor becomes 1 there. Its sign otherwise matters: a mirrored triangle has a negative
        // determinant, which turns both vectors.
        const double r = std::abs(det) > 0.00001 ? 1.0 / det : 1.0;
        const Vec3 tangent = (e1 * d2y - e2 * d1y) * r;
        const Vec3 bitangent = (e2 * d1x - e1 * d2x) * r;
        const Vec3 n{normals[i].v[0], normals[i].v[1], normals[i].v[2]};
        // The sign records on which side of the tangent and normal the bitangent lies, so it can
        // be rebuilt from those two. Exactly zero counts as 1.
        const float w = Dot(Cross(tangent, n), bitangent) < 0 ? -1.0f : 1.0f;
        leftHanded += w < 0;
        // The part of the tangent along the normal is taken out before scaling to unit length,
        // leaving it at right angles to the corner normal.
        ExpectNear(tangents[i], Normalise(tangent - n * Dot(n, tangent)), w, "corner", i);
    }
    // The test coordinates mirror some triangles: both handednesses occur.
    EXPECT_GT(leftHanded, 0);
    EXPECT_LT(leftHanded, int(tangents.size()));
}

TEST_F(LayerPassesGLTest, PassesWithoutTheirInputsEmptyTheirSlotAndStop)
{
    if (NoDevice())
        GTEST_SKIP();
    Load(LayerShapes::OpenQuad());
    // No index buffer bound: the indexed passes have no corners to work on.
    m_topology->GenerateNormals(m_ctx, DeformShader(), Streams());
    ASSERT_NE(Deform().m_vertexNormals, nullptr);
    // An existing buffer is put in the slot so that the null found after the pass shows that the
    // pass emptied it.
    Deform().m_normals = Deform().m_vertexNormals;
    Deform().m_vertexNormals = nullptr;
    m_topology->GenerateIndexedNormals(m_ctx, 30.0f, DeformShader(), Streams());
    EXPECT_EQ(Deform().m_normals, nullptr);
    m_topology->GenerateIndexedTangents(m_ctx, DeformShader(), Streams());
    EXPECT_EQ(Deform().m_tangents, nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
