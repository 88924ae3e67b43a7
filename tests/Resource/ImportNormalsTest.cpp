/*
 * Exercises the tangent and normal calculations of the importer on small hand-built meshes whose
 * answers can be worked out on paper. ImportRecords holds the points, and corners and instances
 * are hung on them. Corners carry the texture coordinates and per-triangle tangents that go in,
 * while instances receive the finished frames. Control runs in that order: positions, corners,
 * triangle tangents, instances, then the function that combines the corners of a point. Some tests
 * skip the early steps and write corner tangents directly, to isolate the combining step.
 */
#include "Resource/ImportNormals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Core/Math/MathExpect.h"
#include "Resource/LightWave/LWObject.h"
#include "Resource/ObjectLoaderElements.h"
#include "Resource/Testing/ImportRecords.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

using Core::Vector3;
using MathExpect::ExpectNear;
using Test::FillPolygonList;
using Test::ImportRecords;

// Drops the fourth component, which holds the handedness and is checked separately where it
// matters.
Vector3 TangentOf(const VertexInstance& instance)
{
    return {instance.m_tangent[0], instance.m_tangent[1], instance.m_tangent[2]};
}

// Adds one polygon as the list-filling step does: a corner per point with
// the polygon's normal and the given texture coordinates, the fan's
// triangle tangents, then normalised tangents.
void AddPolygon(ImportRecords& records, const std::vector<uint32_t>& points, const std::vector<float>& uvs,
                const Vector3& normal, const LWObjectPolygon* source = nullptr)
{
    // These pointers are used after further AddCorner calls, so adding a corner must not move the
    // earlier ones.
    std::vector<PolygonCorner*> corners;
    for (size_t k = 0; k < points.size(); ++k)
    {
        PolygonCorner& corner = records.AddCorner(points[k], normal);
        corner.m_uv[0][0] = uvs[2 * k];
        corner.m_uv[0][1] = uvs[2 * k + 1];
        corner.m_sourcePolygon = source;
        corners.push_back(&corner);
    }
    // The triangles share points[0]: the quad 0, 1, 4, 3 gives (0, 1, 4) and (0, 4, 3).
    // SetTriangleTangents receives points and reaches the texture coordinates through their
    // corners, so the corners must be in place before this loop. Fewer than three points give no
    // triangle.
    for (size_t k = 1; k + 1 < points.size(); ++k)
        SetTriangleTangents(&records.Point(points[0]), &records.Point(points[k]), &records.Point(points[k + 1]));
    // Triangle tangents have the length of the texture step in space, not 1, so they are
    // normalised only once the whole fan is done.
    for (PolygonCorner* corner : corners)
    {
        corner->m_tangent.Normalise();
        corner->m_bitangent.Normalise();
    }
}

// The planar layout u = x, v = -y: texture v runs down the picture.
std::vector<float> PlanarUvs(ImportRecords& records, const std::vector<uint32_t>& points, float uSign = 1.0f)
{
    // Positions must be set before this is called. The point (1, 1, 0) gives (1, -1), or (-1, -1)
    // when uSign is -1, which mirrors the picture.
    std::vector<float> uvs;
    for (uint32_t p : points)
    {
        uvs.push_back(uSign * records.Point(p).m_position.x);
        uvs.push_back(-records.Point(p).m_position.y);
    }
    return uvs;
}

// u grows by 1 over 2 units of x and v by 1 over 3 units of y, so the tangent is (2, 0, 0) and the
// bitangent (0, 3, 0). The lengths show that SetTriangleTangents itself does not normalise.
TEST(ImportNormalsTest, TriangleTangentsFollowTheTextureAxes)
{
    ImportRecords records(3);
    records.Point(1).m_position = {2.0f, 0.0f, 0.0f};
    records.Point(2).m_position = {0.0f, 3.0f, 0.0f};
    const std::vector<float> uvs = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};
    for (uint32_t p = 0; p < 3; ++p)
    {
        PolygonCorner& corner = records.AddCorner(p, {0, 0, 1});
        corner.m_uv[0][0] = uvs[2 * p];
        corner.m_uv[0][1] = uvs[2 * p + 1];
    }
    SetTriangleTangents(&records.Point(0), &records.Point(1), &records.Point(2));
    for (uint32_t p = 0; p < 3; ++p)
    {
        ExpectNear(records.Point(p).m_corners->m_tangent, {2.0f, 0.0f, 0.0f});
        ExpectNear(records.Point(p).m_corners->m_bitangent, {0.0f, 3.0f, 0.0f});
    }
}

TEST(ImportNormalsTest, DegenerateTextureCoordinatesStillGiveATangent)
{
    ImportRecords records(3);
    records.Point(1).m_position = {2.0f, 0.0f, 0.0f};
    records.Point(2).m_position = {0.0f, 3.0f, 0.0f};
    for (uint32_t p = 0; p < 3; ++p)
        records.AddCorner(p, {0, 0, 1});
    SetTriangleTangents(&records.Point(0), &records.Point(1), &records.Point(2));
    // All coordinates equal: det 0, r = 1, and every difference is 0.
    ExpectNear(records.Point(0).m_corners->m_tangent, {0.0f, 0.0f, 0.0f});

    // Now u is 0, 1, 2 while v stays 0. The determinant is still 0, so r is 1 again, and the
    // bitangent is (0, 3, 0) - 2 (2, 0, 0) = (-4, 3, 0).
    records.Point(1).m_corners->m_uv[0][0] = 1.0f;
    records.Point(2).m_corners->m_uv[0][0] = 2.0f;
    SetTriangleTangents(&records.Point(0), &records.Point(1), &records.Point(2));
    // dv = 0 everywhere: tangent 0, bitangent = (Pc - Pa) - 2 (Pb - Pa).
    ExpectNear(records.Point(0).m_corners->m_bitangent, {-4.0f, 3.0f, 0.0f});
}

TEST(ImportNormalsTest, RepeatedPointLeavesCornersAlone)
{
    ImportRecords records(2);
    // The 7 is a marker that the geometry could not produce, so finding it unchanged proves that
    // the corner was not written.
    records.AddCorner(0, {0, 0, 1}).m_tangent = {7.0f, 0.0f, 0.0f};
    records.AddCorner(1, {0, 0, 1});
    // Point 0 is both first and third, which leaves only two distinct points and no triangle to
    // take a direction from.
    SetTriangleTangents(&records.Point(0), &records.Point(1), &records.Point(0));
    EXPECT_EQ(records.Point(0).m_corners->m_tangent, Vector3(7.0f, 0.0f, 0.0f));
}

// Two unit quads side by side in the xy plane, sharing points 1 and 4.
TEST(ImportNormalsTest, CoplanarQuadsShareTheFrameOnTheirEdge)
{
    // Points form a grid of three columns and two rows. The integer division and remainder happen
    // before the conversion to float, so point 4 lands on (1, 1, 0).
    ImportRecords records(6);
    for (uint32_t i = 0; i < 6; ++i)
        records.Point(i).m_position = {float(i % 3), float(i / 3), 0.0f};
    const std::vector<uint32_t> a = {0, 1, 4, 3};
    const std::vector<uint32_t> b = {1, 2, 5, 4};
    AddPolygon(records, a, PlanarUvs(records, a), {0, 0, 1});
    AddPolygon(records, b, PlanarUvs(records, b), {0, 0, 1});
    // Points 1 and 4 have two corners but one instance, so the frames of both quads must meet in
    // that single instance.
    for (uint32_t i = 0; i < 6; ++i)
        records.AddInstance(i, {0, 0, 1});
    ComputeTangentFrames(records.Points(), 6);
    for (uint32_t i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        const VertexInstance& instance = *records.Point(i).m_instances;
        ExpectNear(instance.m_normal, {0, 0, 1});
        ExpectNear(TangentOf(instance), {1, 0, 0});
        // Here n x t is (0, 1, 0) while v grows towards -y, so a bitangent opposite to n x t
        // counts as +1.
        EXPECT_EQ(instance.m_tangent[3], 1.0f);
    }
}

TEST(ImportNormalsTest, MirroredLayoutGivesNegativeHandedness)
{
    struct Case
    {
        float uSign;
        Vector3 tangent;
        float handedness;
    };
    // Negating u turns the tangent to (-1, 0, 0) but leaves the bitangent at (0, -1, 0). Now n x t
    // equals the bitangent, and the handedness becomes -1.
    for (const Case& c : {Case{1.0f, {1, 0, 0}, 1.0f}, Case{-1.0f, {-1, 0, 0}, -1.0f}})
    {
        SCOPED_TRACE(c.uSign);
        ImportRecords records(4);
        for (uint32_t i = 0; i < 4; ++i)
            records.Point(i).m_position = {float(i % 2), float(i / 2), 0.0f};
        // Point 3 is (1, 1, 0) and point 2 is (0, 1, 0), so 3 must precede 2 for the quad to
        // follow its outline instead of crossing itself.
        const std::vector<uint32_t> quad = {0, 1, 3, 2};
        AddPolygon(records, quad, PlanarUvs(records, quad, c.uSign), {0, 0, 1});
        for (uint32_t i = 0; i < 4; ++i)
            records.AddInstance(i, {0, 0, 1});
        ComputeTangentFrames(records.Points(), 4);
        ExpectNear(TangentOf(*records.Point(0).m_instances), c.tangent);
        EXPECT_EQ(records.Point(0).m_instances->m_tangent[3], c.handedness);
    }
}

// The cube's eight points, each with the corners of its three faces.
struct CubeRecords
{
    ImportRecords records{8};
    ImportPolygonList list;

    CubeRecords()
    {
        // Bits 0, 1 and 2 of the number are x, y and z: point 5, binary 101, sits at (1, 0, 1).
        for (uint32_t i = 0; i < 8; ++i)
            records.Point(i).m_position = {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)};
        // Faces and normals are matched by position, and the winding agrees with them. Face 0
        // starts along +y and then +x, whose cross product is -z, the first normal. Reordering a
        // face or an entry of one array breaks that match.
        const std::vector<std::vector<uint32_t>> faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                          {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        const Vector3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
        // The same faces also go into the polygon list, because ComputeVertexNormals takes its
        // polygons from there.
        FillPolygonList(list, {faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]});
        for (size_t f = 0; f < faces.size(); ++f)
        {
            AddPolygon(records, faces[f], {0, 0, 1, 0, 1, 1, 0, 1}, normals[f]);
            // Three faces meet at a point, so it ends up with three instances chained through
            // m_next, one for each face normal.
            for (uint32_t p : faces[f])
                records.AddInstance(p, normals[f]);
        }
    }
};

TEST(ImportNormalsTest, CubeOfOneGroupKeepsHardNormals)
{
    CubeRecords cube;
    ComputeTangentFrames(cube.records.Points(), 8);
    for (uint32_t i = 0; i < 8; ++i)
    {
        for (const VertexInstance* instance = cube.records.Point(i).m_instances; instance; instance = instance->m_next)
        {
            // Each instance kept its own face's normal, and its tangent lies
            // in that face.
            const float n2 = instance->m_normal.LengthSquared();
            EXPECT_NEAR(n2, 1.0f, 1e-5f);
            // Unit length together with an absolute sum of 1 is possible only along an axis. A
            // normal averaged over three faces would have a sum of about 1.732.
            EXPECT_NEAR(std::fabs(instance->m_normal.x) + std::fabs(instance->m_normal.y) +
                            std::fabs(instance->m_normal.z),
                        1.0f, 1e-5f);
            EXPECT_NEAR(Core::Vector3Dot(TangentOf(*instance), instance->m_normal), 0.0f, 1e-5f);
        }
    }
}

TEST(ImportNormalsTest, VertexNormalsWeighEveryPolygonAlike)
{
    CubeRecords cube;
    // The three outward normals at point 0 add up to (-1, -1, -1), of length sqrt(3), so each
    // component becomes -s. Point 7 is the opposite corner, with the signs reversed.
    ComputeVertexNormals(8, cube.records.Points(), cube.list);
    const float s = 1.0f / std::sqrt(3.0f);
    ExpectNear(cube.records.Point(0).m_vertexNormal, {-s, -s, -s});
    ExpectNear(cube.records.Point(7).m_vertexNormal, {s, s, s});
}

TEST(ImportNormalsTest, SmoothingGroupsKeepCornersApart)
{
    // Two corners of one point facing the same way but in different groups.
    ImportRecords records(1);
    // The corner keeps a pointer to this polygon, so it has to outlive the calls below.
    LWObjectPolygon groupTwo;
    groupTwo.smoothingGroup = 2;
    records.AddCorner(0, {0, 0, 1}).m_tangent = {1, 0, 0};
    PolygonCorner& other = records.AddCorner(0, {0, 0, 1});
    other.m_tangent = {0, 1, 0};
    other.m_sourcePolygon = &groupTwo;
    VertexInstance& instance = records.AddInstance(0, {0, 0, 1});
    Vector3 normal, tangent, bitangent;
    // The first corner has no source polygon and matches an instance whose group was never set.
    // Mixing in the other corner would turn the tangent to about (0.707, 0.707, 0).
    SmoothCornerFrame(normal, records.Point(0).m_corners, instance, tangent, bitangent);
    ExpectNear(tangent, {1, 0, 0});
    // Only the group changes between the two calls, so the switch to the other corner's tangent
    // can come from nothing else.
    instance.m_smoothingGroup = 2;
    SmoothCornerFrame(normal, records.Point(0).m_corners, instance, tangent, bitangent);
    ExpectNear(tangent, {0, 1, 0});
}

TEST(ImportNormalsTest, AccumulatedFramesKeepTheInstanceNormalAndIgnoreTheAngle)
{
    ImportRecords records(1);
    // Corners at 90 degrees: the angle limit would keep them apart.
    PolygonCorner& up = records.AddCorner(0, {0, 0, 1});
    up.m_tangent = {1, 0, 0};
    up.m_bitangent = {0, 1, 0};
    PolygonCorner& side = records.AddCorner(0, {1, 0, 0});
    side.m_tangent = {0, 0, -1};
    side.m_bitangent = {0, 1, 0};
    VertexInstance& instance = records.AddInstance(0, {0, 0, 1});
    AccumulateTangentFrames(records.Points(), 1);
    // Blending the two corner normals would have given about (0.707, 0, 0.707).
    ExpectNear(instance.m_normal, {0, 0, 1});
    // T = normalise((1, 0, -1)), made orthogonal to n: (1, 0, 0).
    ExpectNear(TangentOf(instance), {1, 0, 0});
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
