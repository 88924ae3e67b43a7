/*
 * Builds small meshes with each generator and checks counts, index order, positions, UVs and
 * tangents against values worked out by hand. Some tests go through BuildPrimitive3DShape, which
 * clamps the parameters first; others call a generator directly and so reach sizes that the clamps
 * would change. Expected results rest on two layouts: arrays with one entry per vertex, and arrays
 * with one entry per triangle corner, which let a shared vertex carry different UVs on either side
 * of a seam. A mesh object is often reused, so each build must replace the previous contents.
 */
#include "Fwd/GeometryII/Primitive3DShapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport/ReportCapture.h"

// The Shape 3D generators on the CPU: counts, layout invariants, the
// geometry rules of each shape, the size limit and the neighbour lists.

namespace Halvenmark::Fwd {
namespace {

using Core::Vector2;
using Core::Vector3;
using Core::Vector4;

// An absolute tolerance, suited to shapes a few units in size.
constexpr float kTolerance = 1e-5f;

// Fields not set here keep their defaults, so a case built from this depends on the default
// radius, sizes and angles too.
Primitive3DShapeParameters Shape(Primitive3DShapeType type, int32_t x = 20, int32_t y = 20)
{
    Primitive3DShapeParameters p;
    p.m_shapeType = static_cast<int32_t>(type);
    p.m_subdivisionsX = x;
    p.m_subdivisionsY = y;
    return p;
}

// Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. After a
// failed build the caller still gets the mesh, and its own checks then run on whatever it holds.
Primitive3DShapeMesh Build(const Primitive3DShapeParameters& p)
{
    Primitive3DShapeMesh mesh;
    std::string error;
    EXPECT_TRUE(BuildPrimitive3DShape(p, mesh, &error)) << error;
    return mesh;
}

void ExpectNear3(const Vector3& actual, const Vector3& expected, float tolerance = kTolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The fourth component is compared as well: it is 0 for positions and normals and the handedness
// for tangents.
void ExpectNear4(const Vector4& actual, const Vector4& expected, float tolerance = kTolerance)
{
    ExpectNear3(actual.XYZ(), expected.XYZ(), tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

void ExpectNear2(const Vector2& actual, const Vector2& expected, float tolerance = kTolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// Returns a copy, which stays valid when the mesh is rebuilt. The polygon number is not checked
// against the mesh.
std::vector<uint32_t> PolygonAt(const Primitive3DShapeMesh& mesh, size_t polygon)
{
    const auto& p = mesh.m_polygons[polygon];
    return {mesh.m_polygonIndices.begin() + p.m_first, mesh.m_polygonIndices.begin() + p.m_first + p.m_count};
}

// Triangle t owns corners 3t to 3t + 2. In a line list the indices go in pairs, so these slices
// would not match its segments.
std::vector<uint32_t> TriangleAt(const Primitive3DShapeMesh& mesh, size_t triangle)
{
    return {mesh.m_triangleIndices.begin() + 3 * triangle, mesh.m_triangleIndices.begin() + 3 * triangle + 3};
}

// What every mesh must satisfy for the node to upload and draw it.
void ExpectSoundLayout(const Primitive3DShapeMesh& mesh)
{
    const size_t v = mesh.m_positions.size();
    const size_t corners = mesh.m_triangleIndices.size();
    // A fatal failure here leaves this helper only, not the test that called it.
    ASSERT_EQ(corners % 3, 0u);
    EXPECT_EQ(mesh.m_vertexNormals.size(), v);
    EXPECT_EQ(mesh.m_vertexUvs.size(), v);
    EXPECT_EQ(mesh.m_normals.size(), corners);
    EXPECT_EQ(mesh.m_uvs.size(), corners);
    EXPECT_EQ(mesh.m_tangents.size(), corners);
    // Polygon runs must lie back to back with no gap or overlap: two quads start at 0 and 4, and
    // the total of 8 must equal the index count.
    uint32_t running = 0;
    for (const auto& polygon : mesh.m_polygons)
    {
        EXPECT_EQ(polygon.m_first, running);
        running += polygon.m_count;
    }
    EXPECT_EQ(running, mesh.m_polygonIndices.size());
    for (uint32_t index : mesh.m_polygonIndices)
        ASSERT_LT(index, v);
    for (uint32_t index : mesh.m_triangleIndices)
        ASSERT_LT(index, v);
    for (size_t i = 0; i < v; ++i)
    {
        ASSERT_EQ(mesh.m_positions[i].w, 0.0f) << "vertex " << i;
        ASSERT_EQ(mesh.m_vertexNormals[i].w, 0.0f) << "vertex " << i;
        ASSERT_NEAR(mesh.m_vertexNormals[i].XYZ().Length(), 1.0f, 1e-4f) << "vertex " << i;
    }
    // A line list reserves three corners per segment but fills two, so 6 corners hold 4 meaningful
    // ones. The rest are zero and would fail the handedness check below.
    const size_t filled = mesh.m_lineList ? corners / 3 * 2 : corners;
    for (size_t c = 0; c < filled; ++c)
    {
        const Vector4& t = mesh.m_tangents[c];
        ASSERT_TRUE(t.w == 1.0f || t.w == -1.0f) << "corner " << c;
        const float length = t.XYZ().Length();
        // A zero tangent is allowed because corners whose UVs span no area have no direction to
        // follow; any other tangent must have unit length.
        ASSERT_TRUE(length == 0.0f || std::fabs(length - 1.0f) < 1e-4f) << "corner " << c;
        ASSERT_TRUE(std::isfinite(mesh.m_uvs[c].x) && std::isfinite(mesh.m_uvs[c].y)) << "corner " << c;
    }
}

TEST(Primitive3DShapesTest, CountsAndLayoutPerShape)
{
    struct Case
    {
        const char* name;
        Primitive3DShapeParameters p;
        // Expected vertices, triangles and polygons, in that order.
        uint32_t v, t, p_;
    };
    // Takes the parameters by value, edits the copy and returns it, so one field can be changed
    // inside the table.
    auto with = [](Primitive3DShapeParameters p, auto edit) {
        edit(p);
        return p;
    };
    using T = Primitive3DShapeType;
    // The counts follow from the grids. A sphere has X * Y + 2 vertices, 402 for 20 x 20, and 2X
    // cap triangles plus X * (Y - 1) quads, 420 polygons. A rounded box has 8 + 4XY vertices, 24
    // for 2 x 2. The rounded cylinder has 2 cap polygons and 20 * 39 side quads, 782, so Y of 20
    // becomes 40 rows. An open ring needs one more vertex pair than a closed one.
    const Case cases[] = {
        {"sphere 2 x 2", Shape(T::Sphere, 2, 2), 6, 8, 6},
        {"default sphere", Shape(T::Sphere), 402, 800, 420},
        {"sphere X 0 builds 2", Shape(T::Sphere, 0, 2), 6, 8, 6},
        {"box", Shape(T::Box), 8, 12, 6},
        {"cylinder 3 x 1", Shape(T::Cylinder, 3, 1), 8, 12, 9},
        {"curved plane 1", Shape(T::CurvedPlane, 1), 4, 2, 1},
        {"rounded box 2 x 2", Shape(T::RoundedBox, 2, 2), 24, 44, 26},
        {"rounded box 3 x 3 (odd rows)", Shape(T::RoundedBox, 3, 3), 44, 84, 50},
        {"capsule 20 x 20", Shape(T::Capsule), 1608, 3212, 1682},
        {"torus 4 x 3", with(Shape(T::Torus, 4, 3), [](auto& p) { p.m_innerRadius = 0.25f; }), 12, 24, 12},
        {"rounded cylinder 20 x 20", Shape(T::RoundedCylinder), 802, 1600, 782},
        {"plane 2 x 1", Shape(T::Plane, 2, 1), 6, 4, 2},
        {"circle 4", Shape(T::Circle, 4), 5, 4, 4},
        {"closed ring 4", Shape(T::Ring, 4), 8, 8, 4},
        {"open ring 4", with(Shape(T::Ring, 4), [](auto& p) { p.m_endAngle = 180.0f; }), 10, 8, 4},
        {"plain line 2", Shape(T::Line, 2, 0), 3, 2, 2},
        {"ribbon line 2", Shape(T::Line, 2, 1), 6, 4, 2},
        {"thick line array 2 x 3", Shape(T::LineArray, 2, 3), 18, 12, 6},
        {"thin line array 2 x 3", with(Shape(T::LineArray, 2, 3), [](auto& p) { p.m_lineThickness = 0.0f; }), 9, 6, 6},
        {"radial line array 0 lines", with(Shape(T::LineArray, 4, 0), [](auto& p) { p.m_lineArrayRadial = 1; }), 10, 8, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Primitive3DShapeMesh mesh = Build(c.p);
        EXPECT_EQ(mesh.GetVertexCount(), c.v);
        EXPECT_EQ(mesh.GetTriangleCount(), c.t);
        EXPECT_EQ(mesh.GetPolygonCount(), c.p_);
        ExpectSoundLayout(mesh);
        // Among these shapes only the plane carries neighbour lists.
        EXPECT_EQ(mesh.m_neighbourRuns.empty(), c.p.m_shapeType != static_cast<int32_t>(T::Plane));
        // Bounds hold the shape, except where thick lines spill past them.
        if (c.p.m_shapeType == static_cast<int32_t>(T::LineArray))
            continue;
        // This is containment only; a box that is too large would pass. The exact bounds are
        // checked in the tests of the single shapes.
        for (const Vector4& q : mesh.m_positions)
        {
            EXPECT_GE(q.x, mesh.m_boundsMin.x - kTolerance);
            EXPECT_GE(q.y, mesh.m_boundsMin.y - kTolerance);
            EXPECT_GE(q.z, mesh.m_boundsMin.z - kTolerance);
            EXPECT_LE(q.x, mesh.m_boundsMax.x + kTolerance);
            EXPECT_LE(q.y, mesh.m_boundsMax.y + kTolerance);
            EXPECT_LE(q.z, mesh.m_boundsMax.z + kTolerance);
        }
    }
}

TEST(Primitive3DShapesTest, UnknownShapeTypesBuildNothing)
{
    for (int32_t type : {13, -1, 1000})
    {
        Primitive3DShapeMesh mesh;
        // Leftover vertices and a stale message show that the call clears both even when it builds
        // nothing. A false result with an empty message thus means an unknown type, whereas a
        // refused size fills the message.
        mesh.m_positions.resize(3);
        std::string error = "stale";
        Primitive3DShapeParameters p;
        p.m_shapeType = type;
        EXPECT_FALSE(BuildPrimitive3DShape(p, mesh, &error)) << type;
        EXPECT_TRUE(mesh.m_positions.empty());
        EXPECT_TRUE(error.empty());
    }
}

TEST(Primitive3DShapesTest, SizesPastThirtyTwoBitsAreRefusedBeforeAllocation)
{
    Primitive3DShapeMesh mesh;
    std::string error;
    // 16385 x 16385 vertices at 16 bytes each are 4295491600 bytes, just above the 4294967296 that
    // 32 bits can count.
    EXPECT_FALSE(BuildPlane(16384, 16384, 1, 1.0f, 1.0f, mesh, &error));
    EXPECT_TRUE(mesh.m_positions.empty());
    EXPECT_TRUE(mesh.m_triangleIndices.empty());
    // The message must name the shape, the vertex count and the array that is too large.
    EXPECT_NE(error.find("Plane"), std::string::npos) << error;
    EXPECT_NE(error.find("268468225 vertices"), std::string::npos) << error;
    EXPECT_NE(error.find("4295491600 position bytes"), std::string::npos) << error;

    // Through the entry point the clamps apply first: X 100000 is 16384.
    Primitive3DShapeParameters p = Shape(Primitive3DShapeType::Plane, 100000, 100000);
    EXPECT_FALSE(BuildPrimitive3DShape(p, mesh, &error));
    EXPECT_NE(error.find("4295491600 position bytes"), std::string::npos) << error;

    p.m_subdivisionsY = 20;
    ASSERT_TRUE(BuildPrimitive3DShape(p, mesh, &error)) << error;
    // X is still clamped to 16384, so 16385 * 21 vertices, and a neighbour run for each of them.
    EXPECT_EQ(mesh.GetVertexCount(), 344085u);
    EXPECT_EQ(mesh.GetTriangleCount(), 2u * 16384 * 20);
    EXPECT_EQ(mesh.m_neighbourRuns.size(), 344085u);

    // Many long thin lines: the corner arrays outgrow 32 bits first.
    EXPECT_FALSE(BuildLineArray(65536, 2000, false, 1, 0.0f, false, mesh, &error));
    // The positions would fit: 65537 * 2000 * 16 bytes is about 2.1 billion. With three corners
    // per segment the normals need 65536 * 2000 * 3 * 16, about 6.3 billion.
    EXPECT_NE(error.find("corner normal bytes"), std::string::npos) << error;
    EXPECT_TRUE(mesh.m_positions.empty());

    p = Shape(Primitive3DShapeType::Line, 100000, 0);
    // The error argument is optional. X is clamped to 65536 segments here, a higher limit than the
    // plane's, and that gives 65537 points.
    ASSERT_TRUE(BuildPrimitive3DShape(p, mesh));
    EXPECT_EQ(mesh.GetVertexCount(), 65537u);
}

TEST(Primitive3DShapesTest, SphereSeamPolesAndRings)
{
    Primitive3DShapeMesh mesh;
    ASSERT_TRUE(BuildSphere(4, 3, 2.0f, mesh));
    const uint32_t X = 4, Y = 3;
    // Vertices 0 and 1 are the poles, then each segment stores its Y ring vertices together. The
    // modulo closes the seam: ring(4, 0) is ring(0, 0), vertex 2.
    const auto ring = [&](uint32_t j, uint32_t i) { return 2 + (j % X) * Y + i; };
    ExpectNear4(mesh.m_positions[0], {0, 2, 0, 0});
    ExpectNear4(mesh.m_positions[1], {0, -2, 0, 0});
    // North cap: the pole corner of segment j has UV (j / X, 0) and the
    // tangent of v(j + 1, 0).
    for (uint32_t j = 0; j < X; ++j)
    {
        SCOPED_TRACE(j);
        // Corner 3j belongs to the next segment's vertex and corner 3j + 2 to the pole, which is
        // why the checks below use those offsets.
        EXPECT_EQ(TriangleAt(mesh, j), (std::vector<uint32_t>{ring(j + 1, 0), ring(j, 0), 0}));
        ExpectNear2(mesh.m_uvs[3 * j + 2], {static_cast<float>(j) / X, 0.0f});
        // Ring i lies at v = (i + 1) / (Y + 1), so the first of three rings is at 0.25.
        ExpectNear2(mesh.m_uvs[3 * j], {static_cast<float>(j + 1) / X, 0.25f});
        ExpectNear4(mesh.m_tangents[3 * j + 2], mesh.m_tangents[3 * j]);
        const float phi = 2.0f * 3.14159265f * static_cast<float>(j + 1) / X;
        ExpectNear4(mesh.m_tangents[3 * j], {-std::sin(phi), 0, std::cos(phi), 1});
        // South cap pole corner: v = 1.
        ExpectNear2(mesh.m_uvs[3 * (X + j)], {static_cast<float>(j) / X, 1.0f});
    }
    // Seam: every corner of the last segment's bands on segment 0's
    // vertices carries u = 1 while those vertices keep u = 0.
    int seamCorners = 0;
    // The two caps take the first 6X = 24 corners. Each segment then owns 6 * (Y - 1) = 12 corners
    // in a row, so corners 60 to 71 form the last segment.
    for (size_t c = 6 * X; c < mesh.m_triangleIndices.size(); ++c)
    {
        const uint32_t v = mesh.m_triangleIndices[c];
        const bool lastSegment = (c - 6 * X) / (6 * (Y - 1)) == X - 1;
        if (lastSegment && v >= 2 && v < 2 + Y)
        {
            ++seamCorners;
            EXPECT_NEAR(mesh.m_uvs[c].x, 1.0f, kTolerance);
            // The vertex UV stays 0 although the corner UV is 1, so UVs read by vertex would run
            // backwards across the last segment.
            EXPECT_EQ(mesh.m_vertexUvs[v].x, 0.0f);
        }
        else
        {
            EXPECT_EQ(mesh.m_uvs[c].x, mesh.m_vertexUvs[v].x) << c;
        }
    }
    // Three of the six corners in each band quad lie on the next segment, so two bands give 6.
    EXPECT_EQ(seamCorners, 6 * (Y - 1) / 2);
    // The first band quad and its two triangles.
    EXPECT_EQ(PolygonAt(mesh, 2 * X), (std::vector<uint32_t>{ring(1, 0), ring(1, 1), ring(0, 1), ring(0, 0)}));
    // Both triangles share the diagonal from ring(1, 0) to ring(0, 1).
    EXPECT_EQ(TriangleAt(mesh, 2 * X), (std::vector<uint32_t>{ring(0, 0), ring(1, 0), ring(0, 1)}));
    EXPECT_EQ(TriangleAt(mesh, 2 * X + 1), (std::vector<uint32_t>{ring(0, 1), ring(1, 0), ring(1, 1)}));

    // Two segments put every ring vertex in the plane x = 0.
    ASSERT_TRUE(BuildSphere(2, 2, 1.0f, mesh));
    for (const Vector4& p : mesh.m_positions)
        EXPECT_NEAR(p.x, 0.0f, kTolerance);
}

TEST(Primitive3DShapesTest, BoxCornersUvsAndMirroredTangents)
{
    Primitive3DShapeMesh mesh;
    ASSERT_TRUE(BuildBox(1.0f, 2.0f, 3.0f, mesh));
    // The three sizes are half extents, so each corner sits at the full value on either side of
    // the origin.
    for (const Vector4& p : mesh.m_positions)
    {
        EXPECT_EQ(std::fabs(p.x), 1.0f);
        EXPECT_EQ(std::fabs(p.y), 2.0f);
        EXPECT_EQ(std::fabs(p.z), 3.0f);
    }
    for (const Vector4& n : mesh.m_vertexNormals)
    {
        // 0.5773503 is 1 / sqrt(3): vertex normals point along the cube diagonal whatever the
        // box's proportions.
        EXPECT_NEAR(std::fabs(n.x), 0.5773503f, 1e-6f);
        EXPECT_NEAR(std::fabs(n.y), 0.5773503f, 1e-6f);
        EXPECT_NEAR(std::fabs(n.z), 0.5773503f, 1e-6f);
    }
    // The bottom face (triangles 0 and 1): u = 0.5 + z / 2, v = 0.5 - x / 2.
    float uMin = 10, uMax = -10, vMin = 10, vMax = -10;
    for (size_t c = 0; c < 6; ++c)
    {
        const Vector3 p = mesh.m_positions[mesh.m_triangleIndices[c]].XYZ();
        ExpectNear2(mesh.m_uvs[c], {0.5f + 0.5f * p.z, 0.5f - 0.5f * p.x});
        ExpectNear4(mesh.m_normals[c], {0, -1, 0, 0});
        uMin = std::min(uMin, mesh.m_uvs[c].x);
        uMax = std::max(uMax, mesh.m_uvs[c].x);
        vMin = std::min(vMin, mesh.m_uvs[c].y);
        vMax = std::max(vMax, mesh.m_uvs[c].y);
    }
    // UVs grow with the size instead of being fitted to 0..1: z runs from -3 to 3, so u runs from
    // 0.5 - 1.5 to 0.5 + 1.5.
    EXPECT_FLOAT_EQ(uMin, -1.0f);
    EXPECT_FLOAT_EQ(uMax, 2.0f);
    EXPECT_FLOAT_EQ(vMin, 0.0f);
    EXPECT_FLOAT_EQ(vMax, 1.0f);
    // Faces -Y, +Y, -X, +X, +Z, -Z, two triangles each: the mirrored ones
    // (-Y, -X, +Z) have handedness -1, and every tangent lies in its face.
    const float handedness[6] = {-1, 1, -1, 1, -1, 1};
    for (size_t c = 0; c < 36; ++c)
    {
        // Six corners per face, so corner 13 belongs to face 2, -X, and expects -1.
        EXPECT_EQ(mesh.m_tangents[c].w, handedness[c / 6]) << c;
        EXPECT_NEAR(Core::Vector3Dot(mesh.m_tangents[c].XYZ(), mesh.m_normals[c].XYZ()), 0.0f, kTolerance);
        EXPECT_NEAR(mesh.m_tangents[c].XYZ().Length(), 1.0f, kTolerance);
    }
    ExpectNear3(mesh.m_boundsMax, {1, 2, 3});
}

TEST(Primitive3DShapesTest, CylinderCapsRadiiAndSeam)
{
    Primitive3DShapeMesh mesh;
    ASSERT_TRUE(BuildCylinder(3, 1, 0.5f, 1, 2.0f, 0.5f, mesh));
    // The caps' UVs have no area: their corners get (0, 0, 0, +1).
    for (size_t c = 3 * 6; c < mesh.m_tangents.size(); ++c)
        ExpectNear4(mesh.m_tangents[c], {0, 0, 0, 1});
    // The side comes first, one quad of 6 corners for each of the 3 segments; the cap triangles
    // follow it.
    for (size_t c = 0; c < 3 * 6; ++c)
        EXPECT_NEAR(mesh.m_tangents[c].XYZ().Length(), 1.0f, kTolerance) << c;
    // The two cap centres follow the 6 side vertices, bottom before top.
    ExpectNear4(mesh.m_positions[6], {0, -2, 0, 0});
    ExpectNear4(mesh.m_positions[7], {0, 2, 0, 0});
    ExpectNear3(mesh.m_boundsMin, {-0.5f, -2.0f, -0.5f});
    // The last segment closes at u = 1 on column 0.
    for (size_t c = 12; c < 18; ++c)
    {
        // Vertices 0 and 1 are the bottom and top of column 0, which the last segment reuses to
        // close the side.
        if (mesh.m_triangleIndices[c] < 2)
        {
            EXPECT_EQ(mesh.m_uvs[c].x, 1.0f);
        }
    }

    // A cone frustum: the middle ring has the mean radius, bounds the larger.
    ASSERT_TRUE(BuildCylinder(8, 2, 0.5f, 2, 1.0f, 1.0f, mesh));
    // Vertex 1 is the second of the three rows in column 0. The radius there is (0.5 + 1) / 2 =
    // 0.75, measured in x and y because the axis is Z.
    const Vector4 middle = mesh.m_positions[1];
    EXPECT_NEAR(std::hypot(middle.x, middle.y), 0.75f, kTolerance);
    EXPECT_NEAR(middle.z, 0.0f, kTolerance);
    ExpectNear3(mesh.m_boundsMax, {1.0f, 1.0f, 1.0f});

    // An axis out of range is reported and built clamped.
    TestSupport::ReportCapture capture;
    ASSERT_TRUE(BuildCylinder(3, 1, 1.0f, 7, 1.0f, 1.0f, mesh));
    const auto reports = capture.Take();
    // Exactly one report is expected, so checking the axis twice during a build would fail here.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, Core::Assert);
    EXPECT_EQ(reports[0].file, "Primitive3DNode");
    EXPECT_EQ(reports[0].line, 3124);
    EXPECT_EQ(reports[0].condition, "axis >= 0 && axis <= 2");
    ExpectNear3(mesh.m_boundsMax, {1.0f, 1.0f, 1.0f});
    // The last vertex is the top cap's centre; finding it on Z shows that axis 7 was clamped to 2.
    EXPECT_NEAR(mesh.m_positions[mesh.GetVertexCount() - 1].z, 1.0f, kTolerance);
}

TEST(Primitive3DShapesTest, CurvedPlaneSpansTheChord)
{
    Primitive3DShapeMesh mesh;
    ASSERT_TRUE(BuildCurvedPlane(1, 2.0f, mesh));
    // Both ends of the chord share the same z, the cosine of 1 radian.
    ExpectNear4(mesh.m_positions[0], {1, -1, 0.5403023f, 0});
    ExpectNear4(mesh.m_positions[1], {1, 1, 0.5403023f, 0});
    ExpectNear4(mesh.m_positions[2], {-1, -1, 0.5403023f, 0});
    ExpectNear4(mesh.m_positions[3], {-1, 1, 0.5403023f, 0});
    // The quad follows the outline. Taking the vertices as 0, 1, 2, 3 would cross over itself,
    // because they are numbered column by column.
    EXPECT_EQ(PolygonAt(mesh, 0), (std::vector<uint32_t>{0, 2, 3, 1}));
    // The bounds are the full -1 to 1 even though this coarse mesh has vertices only at z = 0.54.
    ExpectNear3(mesh.m_boundsMin, {-1, -1, -1});
    ExpectNear3(mesh.m_boundsMax, {1, 1, 1});
    for (const Vector4& t : mesh.m_tangents)
        ExpectNear4(t, {1, 0, 0, 1});
}

TEST(Primitive3DShapesTest, PlaneLayoutAndAxisFrames)
{
    Primitive3DShapeMesh mesh;
    ASSERT_TRUE(BuildPlane(2, 1, 1, 3.0f, 4.0f, mesh));
    // Vertices run along the first direction, then the second: 0 to 2 in one row, 3 to 5 in the
    // next. The sizes 3 and 4 are half extents.
    ExpectNear4(mesh.m_positions[0], {-3, 0, -4, 0});
    ExpectNear4(mesh.m_positions[5], {3, 0, 4, 0});
    EXPECT_EQ(PolygonAt(mesh, 0), (std::vector<uint32_t>{3, 4, 1, 0}));
    EXPECT_EQ(PolygonAt(mesh, 1), (std::vector<uint32_t>{4, 5, 2, 1}));
    EXPECT_EQ(mesh.m_triangleIndices, (std::vector<uint32_t>{4, 0, 3, 1, 0, 4, 5, 1, 4, 2, 1, 5}));
    // The flat direction gets a half thickness of 0.001, so the bounds never collapse to zero
    // height.
    ExpectNear3(mesh.m_boundsMin, {-3, -0.001f, -4});
    ExpectNear3(mesh.m_boundsMax, {3, 0.001f, 4});
    ExpectNear2(mesh.m_vertexUvs[4], {0.5f, 1.0f});

    // Per axis: the first vertex, the normal, the tangent and the thin axis.
    struct Case
    {
        int32_t axis;
        Vector3 first, normal, tangent, halfExtents;
    };
    // The sign changes per axis keep the frames equally oriented, so one index order can serve all
    // three and still face along the positive axis.
    const Case cases[] = {
        {0, {0, -3, 4}, {1, 0, 0}, {0, 0, 1}, {0.001f, 3, 4}},
        {1, {-3, 0, -4}, {0, 1, 0}, {1, 0, 0}, {3, 0.001f, 4}},
        {2, {3, -4, 0}, {0, 0, 1}, {0, 1, 0}, {3, 4, 0.001f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.axis);
        ASSERT_TRUE(BuildPlane(2, 1, c.axis, 3.0f, 4.0f, mesh));
        ExpectNear3(mesh.m_positions[0].XYZ(), c.first);
        ExpectNear3(mesh.m_boundsMax, c.halfExtents);
        for (size_t k = 0; k < mesh.m_normals.size(); ++k)
        {
            ExpectNear4(mesh.m_normals[k], {c.normal, 0});
            ExpectNear4(mesh.m_tangents[k], {c.tangent, 1});
            // A plane has no seam, so the corner UVs must be exact copies of the vertex UVs.
            EXPECT_EQ(mesh.m_uvs[k], mesh.m_vertexUvs[mesh.m_triangleIndices[k]]);
        }
        // The triangles face along the axis normal.
        const Vector3 p0 = mesh.m_positions[mesh.m_triangleIndices[0]].XYZ();
        // The cross product of the first triangle's two edges gives the side it faces,
        // independently of the stored normals.
        const Vector3 face = Core::Vector3Cross(mesh.m_positions[mesh.m_triangleIndices[1]].XYZ() - p0,
                                                mesh.m_positions[mesh.m_triangleIndices[2]].XYZ() - p0);
        EXPECT_GT(Core::Vector3Dot(face, c.normal), 0.0f);
    }
}

TEST(Primitive3DShapesTest, CircleRimAndDegenerateFan)
{
    Primitive3DShapeMesh mesh;
    ASSERT_TRUE(BuildCircle(4, 1, 1.0f, mesh));
    // The rim starts on +Z and turns towards +X. UVs follow as 0.5 + 0.5 * (x, z), so (1, 0, 0)
    // maps to (1, 0.5).
    const Vector3 rim[4] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}};
    const Vector2 uvs[4] = {{0.5f, 1}, {1, 0.5f}, {0.5f, 0}, {0, 0.5f}};
    ExpectNear2(mesh.m_vertexUvs[0], {0.5f, 0.5f});
    for (int j = 0; j < 4; ++j)
    {
        ExpectNear3(mesh.m_positions[1 + j].XYZ(), rim[j]);
        ExpectNear2(mesh.m_vertexUvs[1 + j], uvs[j]);
    }
    // The last triangle returns to rim vertex 1 rather than adding a duplicate.
    EXPECT_EQ(mesh.m_triangleIndices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1}));

    ASSERT_TRUE(BuildCircle(1, 1, 1.0f, mesh));
    // With a single segment the next rim vertex wraps to the same one, which leaves a triangle
    // without area but a valid layout.
    EXPECT_EQ(mesh.m_triangleIndices, (std::vector<uint32_t>{0, 1, 1}));
}

TEST(Primitive3DShapesTest, RingClosureAndRadii)
{
    struct Case
    {
        const char* name;
        float start, end, outer, inner;
        uint32_t pairs;
        float innerExpected, ratio;
    };
    // A start up to 0.001 and an end from 359.999 still count as a full turn. The inner radius
    // stays 0.000099 below the outer one, so 3 against an outer 2 becomes 1.999901; a NaN ends at
    // that same limit. Negative radii become 0.
    const Case cases[] = {
        {"closed at the tolerances", 0.001f, 359.999f, 1.0f, 0.5f, 4, 0.5f, 0.5f},
        {"open start", 0.0011f, 360.0f, 1.0f, 0.5f, 5, 0.5f, 0.5f},
        {"open end", 0.0f, 359.998f, 1.0f, 0.5f, 5, 0.5f, 0.5f},
        {"inner at the outer radius", 0.0f, 360.0f, 1.0f, 1.0f, 4, 1.0f - 0.000099f, 1.0f - 0.000099f},
        {"inner past the outer radius", 0.0f, 360.0f, 2.0f, 3.0f, 4, 2.0f - 0.000099f, (2.0f - 0.000099f) / 2.0f},
        {"negative inner", 0.0f, 360.0f, 1.0f, -0.5f, 4, 0.0f, 0.0f},
        {"outer 0", 0.0f, 360.0f, 0.0f, 0.5f, 4, 0.0f, 0.0f},
        {"negative outer", 0.0f, 360.0f, -1.0f, 0.5f, 4, 0.0f, 0.0f},
        {"NaN inner", 0.0f, 360.0f, 1.0f, std::nanf(""), 4, 1.0f - 0.000099f, 1.0f - 0.000099f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Primitive3DShapeMesh mesh;
        ASSERT_TRUE(BuildRing(4, 1, c.outer, c.start, c.end, c.inner, mesh));
        // A closed ring reuses its first pair, so 4 segments have 4 pairs; an open one needs a
        // fifth. The assertion guards the indexing below.
        ASSERT_EQ(mesh.GetVertexCount(), 2 * c.pairs);
        ExpectSoundLayout(mesh);
        const float outer = c.outer > 0 ? c.outer : 0.0f;
        for (uint32_t i = 0; i < c.pairs; ++i)
        {
            EXPECT_NEAR(mesh.m_positions[2 * i].XYZ().Length(), outer, kTolerance);
            EXPECT_NEAR(mesh.m_positions[2 * i + 1].XYZ().Length(), c.innerExpected, kTolerance);
            // Even vertices are on the outer edge, odd ones on the inner. Measured from the UV
            // centre, the inner offset is the outer one scaled by the ratio of the radii, or 0
            // when the outer radius is 0.
            const Vector2 o = mesh.m_vertexUvs[2 * i] - Vector2(0.5f, 0.5f);
            const Vector2 n = mesh.m_vertexUvs[2 * i + 1] - Vector2(0.5f, 0.5f);
            EXPECT_NEAR(n.x, o.x * c.ratio, kTolerance);
            EXPECT_NEAR(n.y, o.y * c.ratio, kTolerance);
        }
        ExpectNear3(mesh.m_boundsMax, {outer, 0.001f, outer});
    }

    // A half ring: five pairs at 0, 45, ..., 180 degrees, the last quad
    // ending on the last pair.
    Primitive3DShapeMesh mesh;
    ASSERT_TRUE(BuildRing(4, 1, 1.0f, 0.0f, 180.0f, 0.5f, mesh));
    for (uint32_t i = 0; i < 5; ++i)
    {
        const float phi = 3.14159265f * i / 4.0f;
        ExpectNear3(mesh.m_positions[2 * i].XYZ(), {std::sin(phi), 0, std::cos(phi)});
    }
    // The open ring's last quad uses pair 4, vertices 8 and 9. The full turn below uses pair 0 in
    // its place.
    EXPECT_EQ(PolygonAt(mesh, 3), (std::vector<uint32_t>{8, 9, 7, 6}));
    ASSERT_TRUE(BuildRing(4, 1, 1.0f, 0.0f, 360.0f, 0.5f, mesh));
    EXPECT_EQ(PolygonAt(mesh, 3), (std::vector<uint32_t>{0, 1, 7, 6}));
}

TEST(Primitive3DShapesTest, LinesAndLineArrays)
{
    Primitive3DShapeMesh mesh;
    ASSERT_TRUE(BuildLine(2, false, 1, 0.1f, mesh));
    EXPECT_TRUE(mesh.m_lineList);
    const float z[3] = {-1, 0, 1};
    const float u[3] = {0, 0.5f, 1};
    for (int i = 0; i < 3; ++i)
    {
        ExpectNear4(mesh.m_positions[i], {0, 0, z[i], 0});
        ExpectNear2(mesh.m_vertexUvs[i], {u[i], -1});
    }
    // Two segments drawn from the first four corners; the last X entries of
    // every corner array are zero.
    EXPECT_EQ(mesh.m_triangleIndices, (std::vector<uint32_t>{0, 1, 1, 2, 0, 0}));
    // The count is the index count over three. Because each segment reserves three entries it
    // still equals the number of segments, although the mesh is drawn as lines.
    EXPECT_EQ(mesh.GetTriangleCount(), 2u);
    for (size_t c = 4; c < 6; ++c)
    {
        ExpectNear4(mesh.m_normals[c], {0, 0, 0, 0});
        ExpectNear4(mesh.m_tangents[c], {0, 0, 0, 0});
        ExpectNear2(mesh.m_uvs[c], {0, 0});
    }
    // Corner 3 refers to vertex 2, the end of the line, hence u = 1.
    ExpectNear2(mesh.m_uvs[3], {1, -1});
    EXPECT_EQ(PolygonAt(mesh, 1), (std::vector<uint32_t>{1, 2}));
    ExpectNear3(mesh.m_boundsMax, {0, 0.001f, 1});

    ASSERT_TRUE(BuildLine(1, true, 1, 0.1f, mesh));
    EXPECT_FALSE(mesh.m_lineList);
    // The ribbon stores two vertices per point, one on each side, with v = -1 and +1 telling them
    // apart.
    ExpectNear4(mesh.m_positions[0], {-0.1f, 0, -1, 0});
    ExpectNear4(mesh.m_positions[1], {0.1f, 0, -1, 0});
    ExpectNear2(mesh.m_vertexUvs[0], {0, -1});
    ExpectNear2(mesh.m_vertexUvs[1], {0, 1});
    ExpectNear3(mesh.m_boundsMax, {0.1f, 0.001f, 1});

    // Two straight lines sit at across -1 and +1.
    ASSERT_TRUE(BuildLineArray(1, 2, false, 1, 0.0f, false, mesh));
    // Each line has two points here, so vertex 2 starts the second line.
    ExpectNear4(mesh.m_positions[0], {-1, 0, -1, 0});
    ExpectNear4(mesh.m_positions[2], {1, 0, -1, 0});
    // Unlike a single plain line, a thin array stays a triangle list: each segment is a triangle
    // that repeats its end point, such as 0, 1, 1.
    EXPECT_EQ(mesh.m_triangleIndices, (std::vector<uint32_t>{0, 1, 1, 2, 3, 3}));
    EXPECT_EQ(PolygonAt(mesh, 1), (std::vector<uint32_t>{2, 3}));
    EXPECT_FALSE(mesh.m_lineList);

    // Radial: both of two lines point along +along, from the origin out.
    ASSERT_TRUE(BuildLineArray(1, 2, false, 1, 0.0f, true, mesh));
    // The two radial lines keep their own vertices although they coincide.
    for (uint32_t m = 0; m < 2; ++m)
    {
        ExpectNear3(mesh.m_positions[2 * m].XYZ(), {0, 0, 0});
        ExpectNear3(mesh.m_positions[2 * m + 1].XYZ(), {0, 0, 1});
    }

    // Thick: quads over the two sides of each line, half width l x thickness.
    ASSERT_TRUE(BuildLineArray(1, 3, true, 1, 0.2f, false, mesh));
    EXPECT_EQ(PolygonAt(mesh, 0), (std::vector<uint32_t>{2, 3, 1, 0}));
    // A thick line with one segment has 4 vertices and 2 triangles, so triangle 2 is the first of
    // the middle line, vertices 4 to 7.
    EXPECT_EQ(TriangleAt(mesh, 2), (std::vector<uint32_t>{7, 4, 6}));
    ExpectNear4(mesh.m_positions[4], {-0.1f, 0, -1, 0});
    ExpectNear4(mesh.m_positions[5], {0.1f, 0, -1, 0});
    // The bounds end at the outer lines' centres, with no allowance for their width.
    ExpectNear3(mesh.m_boundsMax, {1, 0.001f, 1});
}

TEST(Primitive3DShapesTest, RoundedBoxProfileAndBevel)
{
    Primitive3DShapeMesh mesh;
    ASSERT_TRUE(BuildRoundedBox(8, 4, 1.0f, 1.0f, 1.0f, 0.25f, mesh));
    // Rows at 45, 90, 90 and 135 degrees; the upper two offset by +ey.
    const float v[4] = {0.25f, 0.5f, 0.5f, 0.75f};
    // The sharp core is the half size less the bevel, 1 - 0.25 = 0.75. A row's height is that
    // offset plus the bevel times the normal's y: row 0 at 45 degrees lies at 0.75 + 0.25 *
    // 0.7071, about 0.927. The two rows at 90 degrees bound the straight side.
    const float offset[4] = {0.75f, 0.75f, -0.75f, -0.75f};
    for (uint32_t i = 0; i < 8; ++i)
    {
        for (uint32_t j = 0; j < 4; ++j)
        {
            // The 8 cap corners come first, then the outline column by column with 4 rows in each.
            const uint32_t k = 8 + i * 4 + j;
            EXPECT_NEAR(mesh.m_vertexUvs[k].y, v[j], kTolerance);
            EXPECT_NEAR(mesh.m_vertexNormals[k].y, std::cos(v[j] * 3.14159265f), kTolerance);
            EXPECT_NEAR(mesh.m_positions[k].y, offset[j] + 0.25f * mesh.m_vertexNormals[k].y, kTolerance);
        }
    }
    // The outline starts on +Z at x = -ex.
    ExpectNear4(mesh.m_positions[8], {-0.75f, 0.75f + 0.25f * std::sqrt(0.5f), 0.75f + 0.25f * std::sqrt(0.5f), 0});
    // Odd row counts split at c / 2 with the even rule.
    ASSERT_TRUE(BuildRoundedBox(8, 3, 1.0f, 1.0f, 1.0f, 0.25f, mesh));
    // With 3 rows, 3 / 2 = 1 row belongs to the upper half. The rows sit at 60, 60 and 120
    // degrees, at heights 0.875, -0.625 and -0.875.
    EXPECT_NEAR(mesh.m_vertexUvs[8].y, 1.0f / 3.0f, kTolerance);
    EXPECT_NEAR(mesh.m_vertexUvs[9].y, 1.0f / 3.0f, kTolerance);
    EXPECT_NEAR(mesh.m_vertexUvs[10].y, 2.0f / 3.0f, kTolerance);
    EXPECT_GT(mesh.m_positions[8].y, 0.0f);
    EXPECT_LT(mesh.m_positions[9].y, 0.0f);

    // A bevel past the smallest size becomes that size.
    ASSERT_TRUE(BuildRoundedBox(8, 2, 2.0f, 1.0f, 0.5f, 5.0f, mesh));
    for (uint32_t k = 0; k < 8; ++k)
    {
        // The bevel of 5 is cut to 0.5, the smallest size. The core is then 1.5 in x and 0 in z,
        // so cap corners that differ only in z coincide.
        EXPECT_NEAR(std::fabs(mesh.m_positions[k].x), 1.5f, kTolerance);
        EXPECT_NEAR(std::fabs(mesh.m_positions[k].z), 0.0f, kTolerance);
    }
    float maxZ = 0;
    for (const Vector4& p : mesh.m_positions)
        maxZ = std::max(maxZ, std::fabs(p.z));
    // The bevel alone still carries the surface out to the requested z size.
    EXPECT_NEAR(maxZ, 0.5f, kTolerance);

    // The Capsule along X, radius 0.5 and Size Y 1.
    Primitive3DShapeParameters p = Shape(Primitive3DShapeType::Capsule);
    p.m_axis = 0;
    p.m_radius = 0.5f;
    p.m_sizeY = 1.0f;
    mesh = Build(p);
    ExpectNear3(mesh.m_boundsMin, {-1.5f, -0.5f, -0.5f});
    // Size Y is half the straight part, so the radius of 0.5 is added to it at each end.
    ExpectNear3(mesh.m_boundsMax, {1.5f, 0.5f, 0.5f});
    float maxX = 0;
    for (const Vector4& q : mesh.m_positions)
        maxX = std::max(maxX, std::fabs(q.x));
    EXPECT_NEAR(maxX, 1.5f, kTolerance);
    // Along Y the eight cap corners coincide at the poles.
    p.m_axis = 1;
    mesh = Build(p);
    // Bit 1 of the corner number selects the top: corners 2, 3, 6 and 7 are at +1.5.
    for (uint32_t k = 0; k < 8; ++k)
        ExpectNear3(mesh.m_positions[k].XYZ(), {0, k & 2 ? 1.5f : -1.5f, 0});
}

TEST(Primitive3DShapesTest, RoundedCylinderProfileSeamAndAxes)
{
    struct Case
    {
        int32_t axis;
        Vector3 up;
        Vector3 centreTangent;
    };
    const Case cases[] = {
        {0, {1, 0, 0}, {0, 1, 0}},
        {1, {0, 1, 0}, {1, 0, 0}},
        {2, {0, 0, 1}, {1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.axis);
        Primitive3DShapeMesh mesh;
        // Four rows: profile angles 0, 90, 90 and 180 degrees.
        ASSERT_TRUE(BuildRoundedCylinder(4, 4, c.axis, 1.0f, 2.0f, 0.5f, mesh));
        ExpectSoundLayout(mesh);
        ExpectNear3(mesh.m_positions[1].XYZ(), c.up * 2.0f);
        ExpectNear3(mesh.m_positions[0].XYZ(), c.up * -2.0f);
        // Column 0 runs from bottom to top. The straight side ends at 2 - 0.5 = 1.5, where both
        // rows at 90 degrees lie.
        const float heights[4] = {-2.0f, -1.5f, 1.5f, 2.0f};
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_NEAR(Core::Vector3Dot(mesh.m_positions[2 + k].XYZ(), c.up), heights[k], kTolerance);
        // The cap centres' corners carry a unit tangent with w = +1.
        ExpectNear4(mesh.m_tangents[0], {c.centreTangent, 1});
        // Each cap is a fan of 4 triangles with the centre as first corner, so the second cap
        // starts at corner 12.
        ExpectNear4(mesh.m_tangents[3 * 4], {c.centreTangent, 1});
        // The bounds reach 2 along the axis and the radius of 1 across it; subtracting the axis
        // leaves ones in the other two directions.
        ExpectNear3(mesh.m_boundsMax, c.up * 2.0f + (Vector3(1, 1, 1) - c.up));
        // Side corners of the last segment on segment 0 take u = 1.
        for (size_t k = 6 * 4 + 6 * 3 * 3; k < mesh.m_triangleIndices.size(); ++k)
        {
            // Segment 0 owns vertices 2 to 5. The other corners of the last segment lie on segment
            // 3, where u is 3 / 4.
            const uint32_t v = mesh.m_triangleIndices[k];
            EXPECT_EQ(mesh.m_uvs[k].x, v < 6 ? 1.0f : 0.75f) << k;
        }
    }
    Primitive3DShapeMesh mesh;
    ASSERT_TRUE(BuildRoundedCylinder(4, 4, 1, 1.0f, 2.0f, 0.5f, mesh));
    // Each cap is one polygon, even though it is drawn as a fan. The two run in opposite
    // directions, so that they face opposite ways.
    EXPECT_EQ(PolygonAt(mesh, 0), (std::vector<uint32_t>{14, 10, 6, 2}));
    EXPECT_EQ(PolygonAt(mesh, 1), (std::vector<uint32_t>{5, 9, 13, 17}));
    // A bevel past the radius leaves the caps as points.
    ASSERT_TRUE(BuildRoundedCylinder(4, 4, 1, 1.0f, 2.0f, 3.0f, mesh));
    // The bevel is limited to the radius of 1, which brings the bottom ring onto the axis.
    ExpectNear3(mesh.m_positions[2].XYZ(), {0, -2, 0});
}

TEST(Primitive3DShapesTest, TorusSeamsAndBounds)
{
    Primitive3DShapeMesh mesh;
    ASSERT_TRUE(BuildTorus(4, 3, 0.25f, 1.0f, mesh));
    // The tube radius of 0.25 adds to the main radius of 1 in the ring's plane and is the whole
    // extent across it.
    ExpectNear3(mesh.m_boundsMin, {-1.25f, -0.25f, -1.25f});
    ExpectNear3(mesh.m_boundsMax, {1.25f, 0.25f, 1.25f});
    ExpectNear4(mesh.m_positions[0], {1.25f, 0, 0, 0});
    // Quad (i, j) = (3, 2), the last of both: B and D wrap in u, C and D in v.
    const size_t quad = 3 * 3 + 2;
    // Vertex numbers are i * 3 + j. A is 11; B steps i from 3 to 0, giving 2; C steps j from 2 to
    // 0, giving 9; D does both, giving 0.
    EXPECT_EQ(PolygonAt(mesh, quad), (std::vector<uint32_t>{2, 0, 9, 11}));
    const size_t c = 6 * quad;
    // Corners take the unwrapped coordinate, 1 instead of 0, so the texture does not run backwards
    // over the last quad.
    ExpectNear2(mesh.m_uvs[c + 0], {0.75f, 2.0f / 3.0f}); // A
    ExpectNear2(mesh.m_uvs[c + 1], {1.0f, 2.0f / 3.0f});  // B
    ExpectNear2(mesh.m_uvs[c + 2], {0.75f, 1.0f});        // C
    ExpectNear2(mesh.m_uvs[c + 5], {1.0f, 1.0f});         // D
}

TEST(Primitive3DShapesTest, NeighbourListsOfOneQuad)
{
    const std::vector<Primitive3DShapeMesh::Polygon> polygons = {{0, 4}};
    const std::vector<uint32_t> indices = {0, 1, 2, 3};
    Primitive3DShapeMesh mesh;
    BuildNeighbourLists(polygons, indices, 1, 4, mesh);
    // Each vertex: its two edge neighbours and the opposite vertex, the most
    // recently added first; the second ring adds nothing new.
    const std::vector<std::vector<uint32_t>> expected = {{2, 3, 1}, {3, 2, 0}, {0, 3, 1}, {1, 0, 2}};
    ASSERT_EQ(mesh.m_neighbourRuns.size(), 4u);
    for (uint32_t v = 0; v < 4; ++v)
    {
        const auto run = mesh.m_neighbourRuns[v];
        // Runs are packed in vertex order, three entries each.
        EXPECT_EQ(run.m_offset, 3 * v);
        EXPECT_EQ(std::vector<uint32_t>(mesh.m_neighbourIndices.begin() + run.m_offset,
                                        mesh.m_neighbourIndices.begin() + run.m_offset + run.m_count),
                  expected[v]);
    }

    // A strip of two quads: the far column is a second-ring neighbour.
    Primitive3DShapeMesh plane;
    ASSERT_TRUE(BuildPlane(2, 1, 1, 1.0f, 1.0f, plane));
    const auto run = plane.m_neighbourRuns[0];
    std::vector<uint32_t> of0(plane.m_neighbourIndices.begin() + run.m_offset,
                              plane.m_neighbourIndices.begin() + run.m_offset + run.m_count);
    // Sorted because only membership matters here. Vertex 4 is the diagonal of the first quad, and
    // 2 is reached through 1. Vertex 5 is absent: it is only a diagonal of 1, and diagonals are
    // not followed further.
    std::sort(of0.begin(), of0.end());
    EXPECT_EQ(of0, (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST(Primitive3DShapesTest, VertexLinkTableKeepsOneLinkPerPair)
{
    VertexLinkTable table;
    table.Init(4);
    // A link is stored for the first vertex only: vertex 2 later lists 0 but not 1, although 1 was
    // linked to 2.
    table.AddLink(0, 1, 0);
    table.AddLink(0, 1, 1); // already linked, whatever the flag
    table.AddLink(1, 2, 0);
    table.AddLink(1, 3, 1);
    table.AddSecondRing(0, 1); // 2 joins both ways; 3 is a diagonal of 1
    const auto list = [&](uint32_t v) {
        std::vector<std::pair<int32_t, int32_t>> out;
        // The links of a vertex form a chain with the newest at its head; a negative number ends
        // it.
        for (int32_t l = table.GetHead(v); l >= 0; l = table.GetLink(l).m_next)
            out.push_back({table.GetLink(l).m_other, table.GetLink(l).m_flag});
        return out;
    };
    using Links = std::vector<std::pair<int32_t, int32_t>>;
    // The link added by the second ring carries flag 2 and comes first because it is the newest.
    EXPECT_EQ(list(0), (Links{{2, 2}, {1, 0}}));
    EXPECT_EQ(list(2), (Links{{0, 2}}));
    EXPECT_EQ(list(3), Links{});
    // Twenty links grow the table past its first sixteen.
    for (uint32_t k = 0; k < 20; ++k)
        table.AddLink(3, 100 + k, 0);
    EXPECT_EQ(list(3).size(), 20u);
    // The last of the twenty is 100 + 19 = 119. The linked number is stored as given and may
    // exceed the vertex count passed to Init.
    EXPECT_EQ(list(3).front().first, 119);
    table.Free();
}

TEST(Primitive3DShapesTest, CornerTangentsFollowTheUvGradient)
{
    const Vector4 positions[3] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 2, 0}};
    const uint32_t corners[3] = {0, 1, 2};
    const Vector4 normals[3] = {{0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}};
    struct Case
    {
        const char* name;
        Vector2 uvs[3];
        Vector4 tangent;
    };
    // With the normal along +Y, w = +1 means that the cross product of tangent and normal points
    // where v grows. Mirroring u reverses the tangent, so w turns to -1 to keep that direction.
    // Without UV area there is no gradient, and the fixed value (0, 0, 0, 1) results.
    const Case cases[] = {
        {"u along x", {{0, 0}, {1, 0}, {0, 1}}, {1, 0, 0, 1}},
        {"u mirrored", {{1, 0}, {0, 0}, {1, 1}}, {-1, 0, 0, -1}},
        {"no UV area", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vector4 tangents[3];
        ComputeCornerTangents(c.uvs, normals, positions, corners, 1, tangents);
        for (const Vector4& t : tangents)
            ExpectNear4(t, c.tangent);
    }
}

TEST(Primitive3DShapesTest, FramesPlaceInPlaneCoordinates)
{
    struct Case
    {
        int32_t axis;
        Vector3 plane, line, roundedCylinder;
    };
    // F(2, 3), L(2, 3) and the Rounded Cylinder map of (1, 2, 3).
    const Case cases[] = {
        {0, {0, 2, -3}, {0, 2, -3}, {2, 1, -3}},
        {1, {2, 0, 3}, {2, 0, 3}, {1, 2, 3}},
        {2, {-2, 3, 0}, {3, 2, 0}, {1, -3, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.axis);
        ExpectNear3(MapPlaneFrame(c.axis, 2, 3), c.plane);
        ExpectNear3(MapLineFrame(c.axis, 2, 3), c.line);
        // The height, here 2, moves onto the chosen axis. One negated component for axes 0 and 2
        // keeps the map a rotation; without it the shape would be mirrored.
        ExpectNear3(MapRoundedCylinderAxis(c.axis, {1, 2, 3}), c.roundedCylinder);
        // The tolerance is 0 because both vectors lie along coordinate axes, so their product is
        // exact.
        EXPECT_NEAR(Core::Vector3Dot(GetFlatAxisNormal(c.axis), GetFlatAxisTangent(c.axis)), 0.0f, 0.0f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
