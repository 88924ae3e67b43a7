#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Deformers/SplineDeformerNode.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/GpuTestDevice.h"

// The spline deformer turns a vertex's normal and tangent with the frame
// that places the vertex: a cylinder bent round a corner keeps normals that
// stand out of its bent surface.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::SplineDeformerNormalsGLTests {
namespace {

using BufferRef = Core::Ref<D3D11::StructuredBuffer>;

struct Direction
{
    float v[4] = {0, 0, 0, 0};
};

constexpr float kRadius = 0.25f;
constexpr int kSides = 8;
// Ring places along the cylinder (its z, a fraction of the spline's
// length): two on the first leg of the spline, two on the second.
constexpr float kRings[] = {0.1f, 0.3f, 0.7f, 0.9f};
constexpr float kTolerance = 1e-4f;

// A cylinder of radius 0.25 along z, kSides vertices a ring: positions,
// outward normals (w 0) and tangents along the axis (w 1, a handedness).
struct Cylinder
{
    std::vector<Direction> positions;
    std::vector<Direction> normals;
    std::vector<Direction> tangents;
};

Cylinder MakeCylinder()
{
    Cylinder c;
    for (float z : kRings)
        for (int s = 0; s < kSides; ++s)
        {
            const float a = 2.0f * 3.14159265358979f * float(s) / float(kSides);
            c.positions.push_back(Direction{{kRadius * std::cos(a), kRadius * std::sin(a), z, 1.0f}});
            c.normals.push_back(Direction{{std::cos(a), std::sin(a), 0.0f, 0.0f}});
            c.tangents.push_back(Direction{{0.0f, 0.0f, 1.0f, 1.0f}});
        }
    return c;
}

class SplineDeformerNormalsGLTest : public Test::FwdDeviceGLTest
{
protected:
    static BufferRef Make(const std::vector<Direction>& data)
    {
        BufferRef buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(uint32_t(data.size()), sizeof(Direction), false, true, data.data()));
        return buffer;
    }
    std::vector<Direction> Read(D3D11::StructuredBuffer* buffer)
    {
        std::vector<Direction> out =
            Platform::Gpu::Test::ReadBufferAs<Direction>(m_device, m_context, buffer->m_buffer.Get());
        out.resize(buffer->m_elementCount);
        return out;
    }
    // The deformer's own points: up the z axis 5 units, then 5 along x
    // and z at once, each point with the identity rotation (up +y).
    static void BendRoundTheCorner(SplineDeformerNode& deformer)
    {
        const float points[3][3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 5.0f}, {5.0f, 0.0f, 10.0f}};
        for (const auto& p : points)
        {
            HalvenmarkResource::SplineDeformerNode::SplinePoint point;
            for (int c = 0; c < 3; ++c)
                point.m_position[c] = p[c];
            deformer.AddPoint(point);
        }
    }

    RenderContext m_ctx;
};

TEST_F(SplineDeformerNormalsGLTest, NormalsAndTangentsOfABentCylinderFollowTheBend)
{
    if (NoDevice())
        GTEST_SKIP();
    const Cylinder start = MakeCylinder();
    BufferRef positions = Make(start.positions);
    BufferRef normals = Make(start.normals);
    BufferRef tangents = Make(start.tangents);
    {
        SplineDeformerNode deformer;
        BendRoundTheCorner(deformer);
        deformer.BendAlongSpline(m_ctx, positions.Get(), normals.Get(), tangents.Get());
    }
    const std::vector<Direction> bentPositions = Read(positions.Get());
    const std::vector<Direction> bentNormals = Read(normals.Get());
    const std::vector<Direction> bentTangents = Read(tangents.Get());
    ASSERT_EQ(bentNormals.size(), start.normals.size());
    ASSERT_EQ(bentTangents.size(), start.tangents.size());

    // The second leg's frame: along (1, 0, 1) / sqrt 2, side up x tangent,
    // up unchanged; the first leg's is the identity.
    const float h = std::sqrt(0.5f);
    const float legs[2][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{h, 0, -h}, {0, 1, 0}, {h, 0, h}}};
    for (size_t ring = 0; ring < std::size(kRings); ++ring)
    {
        const auto& frame = legs[ring < 2 ? 0 : 1];
        for (int s = 0; s < kSides; ++s)
        {
            const size_t i = ring * kSides + size_t(s);
            SCOPED_TRACE(testing::Message() << "ring " << ring << " side " << s);
            const Direction& n = start.normals[i];
            for (int c = 0; c < 3; ++c)
            {
                EXPECT_NEAR(bentNormals[i].v[c], n.v[0] * frame[0][c] + n.v[1] * frame[1][c], kTolerance)
                    << "normal " << c;
                EXPECT_NEAR(bentTangents[i].v[c], frame[2][c], kTolerance) << "tangent " << c;
            }
            EXPECT_EQ(bentNormals[i].v[3], 0.0f);
            EXPECT_EQ(bentTangents[i].v[3], 1.0f);
            // The normal stands out of the bent surface: it points from the
            // opposite vertex of the ring to this one.
            const size_t opposite = ring * kSides + size_t((s + kSides / 2) % kSides);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(bentNormals[i].v[c],
                            (bentPositions[i].v[c] - bentPositions[opposite].v[c]) / (2.0f * kRadius), 1e-3f)
                    << "against the surface, channel " << c;
        }
    }
    positions = nullptr;
    normals = nullptr;
    tangents = nullptr;
}

// Normals that are not one a vertex (corner normals) are not the
// deformer's to turn; without normals the positions still bend.
TEST_F(SplineDeformerNormalsGLTest, DirectionsNotOneAVertexAreLeftAlone)
{
    if (NoDevice())
        GTEST_SKIP();
    const Cylinder start = MakeCylinder();
    std::vector<Direction> corners(start.normals);
    corners.push_back(Direction{{1.0f, 0.0f, 0.0f, 0.0f}});
    BufferRef positions = Make(start.positions);
    BufferRef cornerNormals = Make(corners);
    BufferRef alone = Make(start.positions);
    {
        SplineDeformerNode deformer;
        BendRoundTheCorner(deformer);
        deformer.Deform(m_ctx, positions.Get(), cornerNormals.Get());
        deformer.Deform(m_ctx, alone.Get(), nullptr);
    }
    const std::vector<Direction> got = Read(cornerNormals.Get());
    ASSERT_EQ(got.size(), corners.size());
    for (size_t i = 0; i < got.size(); ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(got[i].v[c], corners[i].v[c]) << "corner " << i << " component " << c;
    const std::vector<Direction> bent = Read(positions.Get());
    const std::vector<Direction> bentAlone = Read(alone.Get());
    for (size_t i = 0; i < bent.size(); ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(bent[i].v[c], bentAlone[i].v[c], kTolerance) << "vertex " << i << " component " << c;
    EXPECT_GT(bent.back().v[0], 1.0f) << "the last ring is round the corner";
    positions = nullptr;
    cornerNormals = nullptr;
    alone = nullptr;
}

} // namespace
} // namespace Halvenmark::Fwd::SplineDeformerNormalsGLTests
