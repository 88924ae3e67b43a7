/*
 * Runs the mesher's GPU passes on small meshes, either generated from a sphere volume or typed in
 * by hand, then reads the buffers back and compares them with values worked out on the CPU. The
 * smoothing, collapse and morph tests change positions inside the mesher, so they read the mesh
 * first and keep that copy as the baseline. Connectivity is read back through ReadNeighbours and
 * serves as input to the CPU versions of smoothing and collapse. Every test ends early as skipped
 * when the fixture has no device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MarchingCubes.h"
#include "Fwd/Meshing/MarchingCubesReference.h"
#include "Fwd/Meshing/MarchingCubesTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"

// The mesher's passes over a generated mesh: connectivity, smoothing, edge
// collapse, normals, morphing, colours, capture and the scene-triangle
// records, each checked against the same rule run on the read-back mesh.
namespace Halvenmark::Fwd {
namespace {

using namespace MeshTest;
using MeshReference::ReferenceVolume;
using MarchingCubesPassesGLTest = MarchingCubesFixture;

using Neighbours = std::vector<std::vector<uint32_t>>;

// The neighbour lists as the connectivity pass stored them.
Neighbours ReadNeighbours(const MarchingCubes& mesher, size_t vertices)
{
    // Each vertex owns 16 words: a count, then room for 15 neighbour indices. Vertex 2, for
    // example, has its count in word 32 and its indices from word 33 to at most word 47.
    const std::vector<uint32_t> words = ReadWords(mesher.GetConnectedVertices());
    Neighbours out(vertices);
    for (size_t v = 0; v < vertices; ++v)
    {
        // The clamp keeps the copied range inside the vertex's own 16 words; a larger stored count
        // would otherwise pull in the next vertex's count and indices as if they were neighbours.
        const uint32_t n = std::min(words[16 * v], 15u);
        out[v].assign(words.begin() + 16 * v + 1, words.begin() + 16 * v + 1 + n);
    }
    return out;
}

// One smoothing pass on the CPU. Results go into a separate array, so each vertex averages
// positions from before the pass and the visiting order has no effect.
std::vector<Vertex> SmoothOnce(const std::vector<Vertex>& p, const Neighbours& neighbours, float weight)
{
    std::vector<Vertex> out(p.size());
    for (size_t v = 0; v < p.size(); ++v)
    {
        // The vertex counts twice in its own mean. On one axis, a vertex at 0 with neighbours at 1
        // and 3 gives (0 + 0 + 1 + 3) / 4 = 1, and a weight of 0.5 then moves it to 0.5. Without
        // neighbours the sum is 2p over 2, so the vertex stays put and the divisor can't be zero.
        float sum[3] = {2 * p[v][0], 2 * p[v][1], 2 * p[v][2]};
        for (uint32_t u : neighbours[v])
            for (int k = 0; k < 3; ++k)
                sum[k] += p[u][k];
        for (int k = 0; k < 3; ++k)
        {
            const float mean = sum[k] / (2.0f + float(neighbours[v].size()));
            out[v][k] = p[v][k] + weight * (mean - p[v][k]);
        }
        // The smoothing test compares all four components, so w must be 1 here to match what the
        // pass writes.
        out[v][3] = 1.0f;
    }
    return out;
}

// Rebuilds the neighbour lists from the triangle list alone. The match depends on no vertex having
// more than 15 distinct neighbours, since ReadNeighbours returns no more than that.
TEST_F(MarchingCubesPassesGLTest, ConnectivityListsTheOtherCornersOfEachVertexsTriangles)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubes mesher;
    const GpuMesh mesh = Generate(mesher, MeshReference::SphereVolume(16), MarchingCubes::kMarchingCubes);
    ASSERT_GT(mesh.vertices.size(), 0u);
    const Neighbours neighbours = ReadNeighbours(mesher, mesh.vertices.size());
    std::vector<std::set<uint32_t>> expected(mesh.vertices.size());
    // Takes every ordered pair of different corners, six per triangle. An edge shared by two
    // triangles yields the same neighbour twice, and the set keeps it once.
    for (const auto& t : mesh.triangles)
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                if (j != k)
                    expected[t[k]].insert(t[j]);
    // Comparing as sets leaves the order of the stored list, and any repeats in it, out of the
    // check.
    for (size_t v = 0; v < mesh.vertices.size(); ++v)
        EXPECT_EQ(std::set<uint32_t>(neighbours[v].begin(), neighbours[v].end()), expected[v]) << v;
}

// 2.5 runs three passes of weights 1, 1 and 0.5 over the neighbour means.
TEST_F(MarchingCubesPassesGLTest, SmoothingRunsItsPassesWithTheirWeights)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubes mesher;
    const GpuMesh mesh = Generate(mesher, MeshReference::SphereVolume(16), MarchingCubes::kMarchingCubes);
    const Neighbours neighbours = ReadNeighbours(mesher, mesh.vertices.size());
    std::vector<Vertex> expected = mesh.vertices;
    // Each round starts from the previous round's result but uses the same neighbour lists,
    // because smoothing moves vertices without changing the triangles.
    for (float weight : {1.0f, 1.0f, 0.5f})
        expected = SmoothOnce(expected, neighbours, weight);
    mesher.m_smoothingAmount = 2.5f;
    mesher.SmoothVertices(m_ctx);
    const GpuMesh smoothed = ReadMesh(mesher);
    ASSERT_EQ(smoothed.vertices.size(), expected.size());
    for (size_t v = 0; v < expected.size(); ++v)
        for (int k = 0; k < 4; ++k)
            ASSERT_NEAR(smoothed.vertices[v][k], expected[v][k], 1e-5f) << v;
}

// Weights of 0 everywhere (noise sampled at the origin only) make every
// neighbour inadmissible: 40 iterations leave every position in place.
// With weights, each vertex either stays or takes a neighbour's position.
TEST_F(MarchingCubesPassesGLTest, CollapseNeverChoosesANeighbourOfWeightZero)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubes mesher;
    const GpuMesh mesh = Generate(mesher, MeshReference::SphereVolume(16), MarchingCubes::kMarchingCubes);
    mesher.CollapseEdges(m_ctx, 1000.0f, 40, Core::Vector3(1, 1, 1), 0.0f);
    const GpuMesh still = ReadMesh(mesher);
    ASSERT_EQ(still.vertices.size(), mesh.vertices.size());
    for (size_t v = 0; v < mesh.vertices.size(); ++v)
    {
        // Exact equality is intended: a vertex that isn't collapsed must keep its position bit for
        // bit, with no rounding from a recomputation.
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(still.vertices[v][k], mesh.vertices[v][k]) << v;
        // After a collapse, w carries the vertex's weight instead of 1, which is why it must be 0
        // here.
        EXPECT_EQ(still.vertices[v][3], 0.0f);
    }

    // The first collapse left all positions in place, so the original mesh is still a valid
    // baseline for the second one.
    const Neighbours neighbours = ReadNeighbours(mesher, mesh.vertices.size());
    // A single iteration matters here. After two, a vertex could hold the position of a
    // neighbour's neighbour, and the search through its direct neighbours below would miss it.
    mesher.CollapseEdges(m_ctx, 1000.0f, 1, Core::Vector3(1, 1, 1), 30.0f);
    const GpuMesh collapsed = ReadMesh(mesher);
    size_t moved = 0;
    for (size_t v = 0; v < mesh.vertices.size(); ++v)
    {
        // Leaves w out, since the collapse has replaced it with a weight and it would differ from
        // the baseline even for a vertex that stayed.
        auto same = [&](const Vertex& a, const Vertex& b) {
            return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
        };
        bool found = same(collapsed.vertices[v], mesh.vertices[v]);
        for (uint32_t u : neighbours[v])
            found = found || same(collapsed.vertices[v], mesh.vertices[u]);
        EXPECT_TRUE(found) << v;
        moved += same(collapsed.vertices[v], mesh.vertices[v]) ? 0 : 1;
        EXPECT_TRUE(collapsed.vertices[v][3] >= 0.0f && collapsed.vertices[v][3] <= 1.0f);
    }
    // A pass that did nothing would satisfy every check in the loop, so at least one vertex has to
    // have moved.
    EXPECT_GT(moved, 0u);
}

// Each face adds a unit normal to its three corners, so a large triangle counts no more than a
// small one. The CPU sums use doubles to keep their own rounding well below the tolerance.
TEST_F(MarchingCubesPassesGLTest, NormalsAreTheNormalisedSumOfEqualFaceNormals)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubes mesher;
    const GpuMesh mesh = Generate(mesher, MeshReference::SphereVolume(16), MarchingCubes::kMarchingCubes);
    mesher.GenerateNormals(m_ctx);
    const std::vector<uint32_t> words = ReadWords(mesher.GetNormals());
    std::vector<std::array<double, 3>> sums(mesh.vertices.size(), {0, 0, 0});
    // Divides by the length without a zero test, so callers must pass a non-zero vector; the face
    // check in the loop below ensures this for the edges.
    auto normalise = [](std::array<double, 3> a) {
        const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        return std::array<double, 3>{a[0] / l, a[1] / l, a[2] / l};
    };
    auto crossOf = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    for (const auto& t : mesh.triangles)
    {
        std::array<double, 3> e1, e2;
        for (int k = 0; k < 3; ++k)
        {
            e1[k] = double(mesh.vertices[t[1]][k]) - mesh.vertices[t[0]][k];
            e2[k] = double(mesh.vertices[t[2]][k]) - mesh.vertices[t[0]][k];
        }
        const std::array<double, 3> face = crossOf(e1, e2);
        // The threshold applies to the raw cross product, before any normalising, so it depends on
        // the triangle's size as well as its shape. Skipping here also keeps zero-length edges
        // away from the division.
        if (std::fabs(face[0]) + std::fabs(face[1]) + std::fabs(face[2]) <= 1e-7)
            continue;
        const std::array<double, 3> n = normalise(crossOf(normalise(e1), normalise(e2)));
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                sums[t[k]][j] += n[j];
    }
    for (size_t v = 0; v < mesh.vertices.size(); ++v)
    {
        const std::array<double, 3> n = normalise(sums[v]);
        float got[4];
        // Normals take four words per vertex. Copying the bytes reinterprets the words as floats
        // without converting their values.
        std::memcpy(got, &words[4 * v], 16);
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(got[k], n[k], 1e-4) << v;
        EXPECT_EQ(got[3], 0.0f);
        // The sphere's outward direction, for the winding.
        const double out[3] = {mesh.vertices[v][0] - 0.5, mesh.vertices[v][1] - 0.5, mesh.vertices[v][2] - 0.5};
        // The expected normals follow the mesh's own winding, so a reversed winding would flip
        // both sides and still agree. The dot product with the direction from the centre (0.5,
        // 0.5, 0.5) catches that case.
        EXPECT_GT(got[0] * out[0] + got[1] * out[1] + got[2] * out[2], 0.0) << v;
    }
}

// A fan of 13 triangles round vertex 0, each tilted its own way: the
// vertex's lists hold 12 of them (its count says 13), so its normal is the
// sum of 12 face normals, never of all 13.
TEST_F(MarchingCubesPassesGLTest, AVertexOfThirteenTrianglesUsesTwelve)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kFan = 13;
    std::vector<float> positions = {0.0f, 0.0f, 0.0f, 1.0f};
    for (uint32_t i = 0; i < kFan; ++i)
    {
        const float a = 2.0f * 3.14159265f * float(i) / float(kFan);
        // Rim heights that differ, so the faces' normals all differ.
        positions.insert(positions.end(), {std::cos(a), std::sin(a), 0.1f * float(i % 5), 1.0f});
    }
    std::vector<uint32_t> triangles;
    // The modulo closes the ring: the last triangle, i = 12, uses rim vertices 13 and 1.
    for (uint32_t i = 0; i < kFan; ++i)
        triangles.insert(triangles.end(), {0u, 1 + i, 1 + (i + 1) % kFan});
    MarchingCubes mesher;
    ASSERT_TRUE(mesher.LoadMesh(m_ctx, positions.data(), kFan + 1, triangles.data(), kFan));
    // The counter goes on past the twelve stored entries, so code that walks the list can't take
    // it as the list's length.
    EXPECT_EQ(ReadWords(mesher.GetTrianglesPerVertex())[0], kFan);
    const Neighbours neighbours = ReadNeighbours(mesher, kFan + 1);
    EXPECT_LE(neighbours[0].size(), 15u);
    EXPECT_GE(neighbours[0].size(), 12u);
    mesher.GenerateNormals(m_ctx);
    float got[4];
    std::memcpy(got, ReadWords(mesher.GetNormals()).data(), 16);

    // Dividing the cross product by both edge lengths equals crossing the unit edges; the final
    // division then makes the result unit length, so every face weighs the same.
    auto faceNormal = [&](uint32_t t) {
        const float* a = &positions[4 * triangles[3 * t]];
        const float* b = &positions[4 * triangles[3 * t + 1]];
        const float* c = &positions[4 * triangles[3 * t + 2]];
        double e1[3], e2[3];
        for (int k = 0; k < 3; ++k)
        {
            e1[k] = b[k] - a[k];
            e2[k] = c[k] - a[k];
        }
        const double l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
        const double l2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
        std::array<double, 3> n = {(e1[1] * e2[2] - e1[2] * e2[1]) / (l1 * l2),
                                   (e1[2] * e2[0] - e1[0] * e2[2]) / (l1 * l2),
                                   (e1[0] * e2[1] - e1[1] * e2[0]) / (l1 * l2)};
        const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        return std::array<double, 3>{n[0] / l, n[1] / l, n[2] / l};
    };
    // Passing kFan skips nothing, because no triangle has that index, and so gives the sum of all
    // 13.
    auto sumWithout = [&](uint32_t skipped) {
        std::array<double, 3> sum = {0, 0, 0};
        for (uint32_t t = 0; t < kFan; ++t)
            if (t != skipped)
                for (int k = 0; k < 3; ++k)
                    sum[k] += faceNormal(t)[k];
        const double l = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        return std::array<double, 3>{sum[0] / l, sum[1] / l, sum[2] / l};
    };
    auto close = [&](const std::array<double, 3>& n) {
        return std::fabs(got[0] - n[0]) < 1e-5 && std::fabs(got[1] - n[1]) < 1e-5 && std::fabs(got[2] - n[2]) < 1e-5;
    };
    // Any one of the 13 triangles may be the one left out, so the test doesn't depend on the order
    // in which the lists were filled.
    bool twelve = false;
    for (uint32_t skipped = 0; skipped < kFan; ++skipped)
        twelve = twelve || close(sumWithout(skipped));
    EXPECT_TRUE(twelve);
    EXPECT_FALSE(close(sumWithout(kFan)));
}

// A face whose edge cross product sums to 1e-8 across its components adds
// nothing, though its normalised normal would point along x.
TEST_F(MarchingCubesPassesGLTest, ADegenerateFaceAddsNothingToTheNormal)
{
    if (NoDevice())
        GTEST_SKIP();
    // The second triangle has edges (0, 1e-4, 0) and (0, 0, 1e-4), whose cross product is (1e-8,
    // 0, 0). If it counted, vertex 0 would get about (0.707, 0, 0.707) instead of (0, 0, 1).
    const float positions[] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1e-4f, 0, 1, 0, 0, 1e-4f, 1};
    const uint32_t triangles[] = {0, 1, 2, 0, 3, 4};
    MarchingCubes mesher;
    ASSERT_TRUE(mesher.LoadMesh(m_ctx, positions, 5, triangles, 2));
    mesher.GenerateNormals(m_ctx);
    const std::vector<uint32_t> words = ReadWords(mesher.GetNormals());
    float n[4];
    std::memcpy(n, words.data(), 16);
    EXPECT_NEAR(n[0], 0.0f, 1e-6f);
    EXPECT_NEAR(n[1], 0.0f, 1e-6f);
    EXPECT_NEAR(n[2], 1.0f, 1e-6f);
    // Its own corners have only the degenerate face: a zero normal.
    std::memcpy(n, &words[12], 16);
    // Word 12 starts the normal of vertex 3. Exact zero also rules out NaN, which is what
    // normalising an empty sum by plain division would give.
    EXPECT_EQ(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 0.0f);
}

// A plane field x = 0.5 in the field's space: each of the ten passes moves a
// vertex a fifth of the way onto it, whatever blend amount is given.
TEST_F(MarchingCubesPassesGLTest, MorphMovesAFifthOfTheWayEachPass)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubes mesher;
    const GpuMesh mesh = Generate(mesher, MeshReference::SphereVolume(16), MarchingCubes::kMarchingCubes);
    constexpr int kField = 64;
    std::vector<float> field(size_t(kField) * kField * kField);
    // Stores the signed distance to the plane at texel centres, with x varying fastest: texel 0
    // holds 0.5 / 64 - 0.5 = -0.4921875. The field changes along x only, so y and z must stay as
    // they were.
    for (int z = 0; z < kField; ++z)
        for (int y = 0; y < kField; ++y)
            for (int x = 0; x < kField; ++x)
                field[size_t(x) + kField * (size_t(y) + kField * z)] = (float(x) + 0.5f) / kField - 0.5f;
    auto volume = Core::MakeRefAdopted(new D3D11::VolumeTexture());
    ASSERT_TRUE(volume->Create(kField, kField, kField, 1, Platform::Gpu::Format::R32_Float, field.data(), kField * 4,
                               Platform::Gpu::Format::Unknown, false));
    Core::Matrix identity;
    identity.SetIdentity();
    mesher.MorphToSdf(m_ctx, volume.Get(), identity, identity, 1.0f);
    const GpuMesh morphed = ReadMesh(mesher);
    ASSERT_EQ(morphed.vertices.size(), mesh.vertices.size());
    // Each pass leaves 0.8 of the distance, so ten leave about 0.107. A vertex at x = 0.9 ends
    // near 0.5 + 0.4 * 0.107 = 0.543.
    const float keep = std::pow(0.8f, 10.0f);
    for (size_t v = 0; v < mesh.vertices.size(); ++v)
    {
        EXPECT_NEAR(morphed.vertices[v][0], 0.5f + (mesh.vertices[v][0] - 0.5f) * keep, 1e-4f) << v;
        EXPECT_NEAR(morphed.vertices[v][1], mesh.vertices[v][1], 1e-5f);
        EXPECT_NEAR(morphed.vertices[v][2], mesh.vertices[v][2], 1e-5f);
    }
}

TEST_F(MarchingCubesPassesGLTest, ColoursPackTheColourVolumeAtEachVertex)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubes mesher;
    const ReferenceVolume v = MeshReference::SphereVolume(16);
    std::vector<float> colour(size_t(16) * 16 * 16 * 4);
    // One colour fills the whole volume, so the sampled value is the same wherever a vertex lies
    // and a single packed word can be expected for all of them.
    for (size_t i = 0; i < colour.size(); i += 4)
    {
        colour[i] = 1.0f;
        colour[i + 1] = 0.5f;
        colour[i + 2] = 0.25f;
        colour[i + 3] = 1.0f;
    }
    auto colourVolume = Core::MakeRefAdopted(new D3D11::VolumeTexture());
    ASSERT_TRUE(colourVolume->Create(16, 16, 16, 1, Platform::Gpu::Format::R32G32B32A32_Float, colour.data(), 16 * 16,
                                     Platform::Gpu::Format::Unknown, false));
    Core::Ref<D3D11::VolumeTexture> distance = Upload(v);
    mesher.GenerateMarchingCubesGeometry(m_ctx, 0.0f, distance.Get(), colourVolume.Get());
    const GpuMesh mesh = ReadMesh(mesher);
    ASSERT_GT(mesh.vertices.size(), 0u);
    const std::vector<uint32_t> colours = ReadWords(mesher.GetColours());
    // Red sits in the lowest byte and alpha in the highest. Channels are truncated, not rounded:
    // 0.5 * 255 = 127.5 becomes 0x7F, and 0.25 * 255 = 63.75 becomes 0x3F, where rounding would
    // give 0x40.
    for (size_t i = 0; i < mesh.vertices.size(); ++i)
        ASSERT_EQ(colours[i], 0xFF3F7FFFu) << i;
}

TEST_F(MarchingCubesPassesGLTest, TwoMeshesCapturedIntoOneAddUpWithOffsetIndices)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubes first, second, capture;
    const GpuMesh a = Generate(first, MeshReference::SphereVolume(16, 0.4f, -0.3f), MarchingCubes::kMarchingCubes);
    const GpuMesh b = Generate(second, MeshReference::SphereVolume(16, 0.3f, 0.4f), MarchingCubes::kSurfaceNets);
    first.GenerateNormals(m_ctx);
    ASSERT_GT(a.triangles.size(), 0u);
    ASSERT_GT(b.triangles.size(), 0u);
    capture.AllocateCapture(16, 16, 16);
    // The capture order fixes the layout: the first mesh's vertices and triangles come first and
    // the second's are appended. FinishCapture runs after both, so the draw arguments cover the
    // total.
    first.CaptureVertices(m_ctx, capture);
    second.CaptureVertices(m_ctx, capture);
    capture.FinishCapture(m_ctx);

    EXPECT_EQ(ReadWords(capture.GetVertexCountBuffer())[0], a.vertices.size() + b.vertices.size());
    EXPECT_EQ(ReadWords(capture.GetTriangleCountBuffer())[0], a.triangles.size() + b.triangles.size());
    // The five words are those of an indexed indirect draw: index count, instance count, first
    // index, base vertex and first instance. The base vertex stays 0 because the offset is already
    // in the indices.
    EXPECT_EQ(Arguments(capture.GetIndexDrawArguments(), 5),
              (std::vector<uint32_t>{3 * uint32_t(a.triangles.size() + b.triangles.size()), 1, 0, 0, 0}));
    // The index buffer, copied out.
    auto copy = Core::MakeRefAdopted(new D3D11::RawBuffer());
    // CopyResource needs source and destination of the same size, so the copy gets the capture
    // index buffer's full byte size, not just the part in use.
    ASSERT_TRUE(copy->Create(MarchingCubes::kCaptureIndexBytes, true, false));
    ASSERT_NE(capture.GetIndexBuffer(), nullptr);
    m_context->CopyResource(copy->m_buffer.Get(), capture.GetIndexBuffer()->m_indexBuffer.Get());
    const std::vector<uint32_t> indices = ReadWords(copy.Get());
    const uint32_t offset = uint32_t(a.vertices.size());
    for (size_t t = 0; t < a.triangles.size(); ++t)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(indices[3 * t + k], a.triangles[t][k]);
    // The second mesh's indices are shifted by the first mesh's vertex count: with 100 vertices in
    // the first, index 7 of the second is stored as 107.
    for (size_t t = 0; t < b.triangles.size(); ++t)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(indices[3 * (a.triangles.size() + t) + k], b.triangles[t][k] + offset);
    const std::vector<uint32_t> positions = ReadWords(capture.GetPositions());
    for (size_t v = 0; v < b.vertices.size(); ++v)
    {
        float p[4];
        std::memcpy(p, &positions[4 * (offset + v)], 16);
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(p[k], b.vertices[v][k]);
    }
}

// The triangle-capture pass dispatches over the triangles and writes one
// 96-byte record each, material index in word 15, object index in word 23.
TEST_F(MarchingCubesPassesGLTest, TriangleCapturePassWritesSceneTriangleRecords)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubes mesher;
    const GpuMesh mesh = Generate(mesher, MeshReference::SphereVolume(16), MarchingCubes::kMarchingCubes);
    mesher.GenerateNormals(m_ctx);
    mesher.GenerateIndexBuffer(m_ctx);
    const uint32_t n = uint32_t(mesh.triangles.size());
    auto records = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    // Two more records than triangles, to leave room for the index offset of 2 set below.
    ASSERT_TRUE(records->Create(n + 2, MarchingCubes::kSceneTriangleBytes, false, true, nullptr));
    // Clearing first gives the skipped records a known content, so a write into them would show
    // up.
    records->ClearUAVUint(0);
    m_ctx.m_sceneTriangleBuffer = records.Get();
    m_ctx.m_sceneTriangleIndexOffset = 2;
    m_ctx.m_objectIndex = 7;
    m_ctx.m_objectRenderState.m_words[ObjectStateWord::kMaterialIndex] = 5;
    // With an identity transform, the recorded positions can be compared directly with the mesh's
    // own.
    m_ctx.m_worldViewProjection.SetIdentity();
    EXPECT_EQ(mesher.RenderGeometry(m_ctx, nullptr, nullptr, 0.0f, -15, 1.0f), 1);
    const std::vector<uint32_t> words = ReadWords(records.Get());
    // The first two records are left to others.
    for (uint32_t w = 0; w < 48; ++w)
        ASSERT_EQ(words[w], 0u);
    for (uint32_t t = 0; t < n; ++t)
    {
        // A 96-byte record is 24 words, and triangle t lands in record t + 2; triangle 0 therefore
        // starts at word 48, right after the range checked for zeros.
        const uint32_t* r = &words[(t + 2) * 24];
        ASSERT_EQ(r[15], 5u) << t;
        // Word 16 holds the triangle's index within its own mesh, without the offset of 2.
        ASSERT_EQ(r[16], t);
        ASSERT_EQ(r[23], 7u) << t;
        float p0[3];
        std::memcpy(p0, r, 12);
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(p0[k], mesh.vertices[mesh.triangles[t][0]][k], 1e-6f);
    }
    // The context belongs to the fixture while the record buffer is local to this test, so the
    // pointer is taken out before the buffer goes out of scope.
    m_ctx.m_sceneTriangleBuffer = nullptr;
}

} // namespace
} // namespace Halvenmark::Fwd
