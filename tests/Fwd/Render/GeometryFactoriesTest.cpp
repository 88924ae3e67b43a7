/*
 * Checks what the geometry factories hand back when they cannot build anything, and how normals
 * are averaged. The table-driven tests run factories through `Case` entries, adopt each result
 * into a reference, capture the reports raised meanwhile and pass the geometry to `ExpectEmpty`.
 * Bad counts, a missing render device and oversized counts must all end the same way: a real
 * object with no buffers, a kept topology and a draw that refuses. The last test needs no geometry
 * and calls `ComputeVertexNormals` on plain arrays.
 */
#include "Fwd/Render/GeometryFactories.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "D3D11/RenderDevice.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/GeometryTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

using Test::Adopt;
using TestSupport::ReportCapture;

struct Case
{
    const char* name;
    // Returns a raw pointer whose reference the caller must take over, which the loops do with
    // `Adopt`.
    std::function<BaseGeometry*()> make;
    // The topology must survive a failed build, so each case states the value it expects.
    uint32_t topology;
};

// What a geometry that must never draw looks like.
void ExpectEmpty(const BaseGeometry& geometry, uint32_t topology)
{
    EXPECT_EQ(geometry.m_primitiveCount, 0u);
    EXPECT_EQ(geometry.m_vertexCount, 0u);
    EXPECT_EQ(geometry.m_streams.GetCount(), 0);
    EXPECT_EQ(geometry.m_indexBuffer, nullptr);
    EXPECT_EQ(geometry.m_topology, topology);
    RenderContext ctx;
    // `Draw` is not const, hence the cast. The null shader is deliberate: an empty geometry has to
    // return false whatever it is given.
    EXPECT_FALSE(const_cast<BaseGeometry&>(geometry).Draw(ctx, nullptr));
}

TEST(GeometryFactoriesTest, ZeroCountsGiveAReportAndAGeometryThatNeverDraws)
{
    const std::vector<Case> cases = {
        {"circle lines", [] { return CreateCircleLinesGeometry(0); }, 2},
        {"cylinder lines", [] { return CreateCylinderLinesGeometry(0); }, 2},
        {"sphere lines without segments", [] { return CreateSphereLinesGeometry(0, 4); }, 2},
        {"sphere lines without circles", [] { return CreateSphereLinesGeometry(50, 0); }, 2},
        {"slice stack", [] { return CreateQuadListGeometry(0); }, 4},
        {"sphere without segments", [] { return CreateSphereGeometry(0, 10, 1); }, 4},
        {"sphere without rings", [] { return CreateSphereGeometry(10, 0, 1); }, 4},
        {"cylinder", [] { return CreateCylinderGeometry(0, true, true, 1, 1, 1, 1); }, 4},
        {"grid lines without columns", [] { return CreateGridLinesGeometry(0, 5, 2); }, 2},
        {"grid lines without rows", [] { return CreateGridLinesGeometry(5, 0, 1); }, 2},
        {"plane grid without columns", [] { return CreatePlaneGridGeometry(0, 1, 1, 1, 1); }, 4},
        {"plane grid without rows", [] { return CreatePlaneGridGeometry(1, 0, 2, 1, 1); }, 4},
        {"disc", [] { return CreateDiscGeometry(0, 1); }, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case keeps the count below from including an earlier factory's
        // report.
        ReportCapture reports;
        Core::Ref<BaseGeometry> geometry = Adopt(c.make());
        ASSERT_TRUE(geometry);
        ExpectEmpty(*geometry, c.topology);
        // Taken after `ExpectEmpty`, so the single report expected here also means that the
        // refused draw added none.
        const auto taken = reports.Take();
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].severity, Core::Assert);
        EXPECT_NE(taken[0].text.find("counts must be at least 1"), std::string::npos) << taken[0].text;
    }
}

TEST(GeometryFactoriesTest, BuffersTheDeviceCannotMakeGiveAReportAndAGeometryThatNeverDraws)
{
    // No render device: every buffer creation fails.
    ASSERT_EQ(D3D11::g_renderDevice, nullptr);
    const std::vector<Case> cases = {
        {"box lines", [] { return CreateBoxLinesGeometry(); }, 2},
        {"split box", [] { return CreateBoxGeometry(true, true, true, 1, 1, 1); }, 4},
        {"quad", [] { return CreateQuadGeometry(true, true, true); }, 4},
        {"full-screen triangle", [] { return CreateFullScreenTriangleGeometry(); }, 4},
        {"point", [] { return CreatePointGeometry(); }, 1},
        {"sphere", [] { return CreateSphereGeometry(4, 4, 1); }, 4},
        {"plane grid", [] { return CreatePlaneGridGeometry(2, 2, 1, 1, 1); }, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReportCapture reports;
        Core::Ref<BaseGeometry> geometry = Adopt(c.make());
        ExpectEmpty(*geometry, c.topology);
        EXPECT_TRUE(reports.Contains("unable to create the"));
        // The bounds are set all the same.
        EXPECT_LT(geometry->m_bounds[3], 1e30f);
    }
}

TEST(GeometryFactoriesTest, CountsTooLargeForABufferAreRefused)
{
    ReportCapture reports;
    // Multiplying these counts in 32 bits would wrap, as 0xFFFFFFFF squared leaves 1, and could
    // pass for a tiny buffer. The report has to come from a size check that notices the overflow.
    Core::Ref<BaseGeometry> sphere = Adopt(CreateSphereGeometry(0xFFFFFFFFu, 0xFFFFFFFFu, 1));
    ExpectEmpty(*sphere, 4);
    EXPECT_TRUE(reports.Contains("more than a buffer holds"));
}

TEST(GeometryFactoriesTest, VertexNormalsAddOneUnitVectorPerTriangle)
{
    // A large and a tiny triangle sharing vertex 0 count alike, and a
    // degenerate one adds nothing.
    const Core::Vector3 positions[6] = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 0.001f}, {0, 0.001f, 0}, {5, 5, 5}};
    // The first triangle's normal is +z and the second's is +x, so vertex 0 sums to (1, 0, 1) and
    // normalises to (0.7071, 0, 0.7071). Weighting by area would leave almost pure +z.
    const uint32_t indices[9] = {0, 1, 2, 0, 4, 3, 5, 5, 5};
    Core::Vector3 normals[6];
    ComputeVertexNormals(positions, normals, indices, 6, 3);
    const float half = std::sqrt(0.5f);
    EXPECT_NEAR(normals[0].x, half, 1e-6f);
    EXPECT_NEAR(normals[0].y, 0.0f, 1e-6f);
    EXPECT_NEAR(normals[0].z, half, 1e-6f);
    EXPECT_NEAR(normals[1].z, 1.0f, 1e-6f);
    EXPECT_NEAR(normals[3].x, 1.0f, 1e-6f);
    // Exact zeros also rule out NaN, which dividing the degenerate triangle's zero-length normal
    // by its length would give.
    EXPECT_EQ(normals[5].x, 0.0f);
    EXPECT_EQ(normals[5].y, 0.0f);
    EXPECT_EQ(normals[5].z, 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
