/*
 * Checks the parts of mesh geometry that work without a graphics device: the format and semantic
 * looked up for a stream kind, the dispatch size, the unique ids and the choice of subdivision
 * level. The lookups are static calls compared with a table, while the level choice reads a mesh's
 * levels and the offset in a render context. A ReportCapture in scope collects the reports raised
 * by the calls after it, so the tests can demand silence for known input and an exact report for
 * bad input.
 */
#include "Fwd/Objects/MeshGeometry.h"

#include <gtest/gtest.h>

#include <string>

#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/SubdivisionLevel.h"
#include "Fwd/Render/RenderContext.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using TestSupport::ReportCapture;

TEST(MeshGeometryStreamTest, FormatAndSemanticOfEveryKind)
{
    struct Row
    {
        Format format;
        const char* semantic; // null: none
        uint32_t index;
    };
    // The row number is the stream kind, so the order matters. Semantics repeat: kinds 12, 15, 16,
    // 18 and 20 share TEXCOORD 6, so a semantic does not identify a kind.
    const Row rows[25] = {
        {Format::R32G32B32_Float, "POSITION", 0},    {Format::B8G8R8A8_Unorm, "NORMAL", 0},
        {Format::R8G8B8A8_Unorm, "COLOR", 0},        {Format::R32G32_Float, "TEXCOORD", 0},
        {Format::R32G32_Float, "TEXCOORD", 4},       {Format::R32_Float, "TEXCOORD", 2},
        {Format::R8G8B8A8_Unorm, "TEXCOORD", 3},     {Format::R8G8B8A8_Unorm, "TANGENT", 0},
        {Format::R32G32B32_Float, nullptr, 0},       {Format::R8G8B8A8_Unorm, nullptr, 0},
        {Format::R8G8B8A8_Unorm, nullptr, 0},        {Format::R16G16B16A16_Uint, "COLOR", 1},
        {Format::R32G32B32A32_Float, "TEXCOORD", 6}, {Format::R32G32B32_Float, "TEXCOORD", 7},
        {Format::R32G32B32A32_Float, "TEXCOORD", 5}, {Format::R32G32B32A32_Float, "TEXCOORD", 6},
        {Format::R32G32B32_Float, "TEXCOORD", 6},    {Format::R32G32B32_Float, "TEXCOORD", 7},
        {Format::R32G32B32A32_Float, "TEXCOORD", 6}, {Format::R32G32B32A32_Float, "TEXCOORD", 5},
        {Format::R32G32B32A32_Float, "TEXCOORD", 6}, {Format::R32G32B32A32_Float, "TEXCOORD", 7},
        {Format::R8G8B8A8_Unorm, "TEXCOORD", 1},     {Format::R32G32B32_Float, "POSITION", 0},
        {Format::R32_Uint, "TEXCOORD", 7},
    };
    for (uint32_t kind = 0; kind < 25; ++kind)
    {
        SCOPED_TRACE("kind " + std::to_string(kind));
        ReportCapture capture;
        EXPECT_EQ(MeshGeometry::GetStreamFormat(kind), rows[kind].format);
        EXPECT_EQ(capture.Count(), 0u);
        if (!rows[kind].semantic)
            continue;
        EXPECT_STREQ(MeshGeometry::GetStreamSemanticName(kind), rows[kind].semantic);
        EXPECT_EQ(MeshGeometry::GetStreamSemanticIndex(kind), rows[kind].index);
        EXPECT_EQ(capture.Count(), 0u);
    }

    // Kind 25 has a size but no format; 8 to 10 and 25 up have no semantic.
    auto unknown = [](ReportCapture& capture) {
        // Both semantic lookups below are checked on one capture for exactly one report each,
        // which works because Take also empties it.
        auto reports = capture.Take();
        return reports.size() == 1 && reports[0].condition == "0" && reports[0].text == "unknown stream";
    };
    for (uint32_t kind : {25u, 26u, 40u})
    {
        ReportCapture capture;
        EXPECT_EQ(MeshGeometry::GetStreamFormat(kind), Format::Unknown) << kind;
        EXPECT_TRUE(unknown(capture)) << kind;
    }
    for (uint32_t kind : {8u, 9u, 10u, 25u, 26u, 31u})
    {
        ReportCapture capture;
        EXPECT_STREQ(MeshGeometry::GetStreamSemanticName(kind), "") << kind;
        EXPECT_TRUE(unknown(capture)) << kind;
        EXPECT_EQ(MeshGeometry::GetStreamSemanticIndex(kind), 0u) << kind;
        EXPECT_TRUE(unknown(capture)) << kind;
    }
}

TEST(MeshGeometryTest, PerTriangleDispatchRunsOneGroupPerSixtyFourTriangles)
{
    // Rounds up: 65 triangles need 2 groups. The last row guards against overflow, as adding 63 to
    // 0xFFFFFFFF in 32 bits wraps to 62 and would give 0 groups.
    const uint32_t cases[][2] = {{0, 0}, {1, 1}, {64, 1}, {65, 2}, {128, 2}, {129, 3}, {0xFFFFFFFFu, 67108864u}};
    for (const auto& c : cases)
        EXPECT_EQ(MeshGeometry::GetDispatchGroupCount(c[0]), c[1]) << c[0];
}

TEST(MeshGeometryTest, EveryGeometryTakesTheNextUniqueId)
{
    MeshGeometry first;
    MeshGeometry second;
    EXPECT_GE(first.m_uniqueId, 1u);
    // Compared with the first id, not a fixed number, because other tests in the process may have
    // made geometries already.
    EXPECT_EQ(second.m_uniqueId, first.m_uniqueId + 1);
}

TEST(MeshLevelChoiceTest, OffsetsCountDownFromTheFinestLevel)
{
    Mesh mesh;
    for (int i = 0; i < 3; ++i)
        mesh.m_levels.Add(new SubdivisionLevel);
    RenderContext ctx;
    struct Case
    {
        float offset;
        int32_t level;
        int32_t indirect;
    };
    // With three levels the offset is truncated and clamped to 0..2, then counted down from level
    // 2: 1.5 gives level 1 and indirect level 1. An offset of 1e30 does not fit an int32_t, so it
    // has to be clamped before the conversion.
    const Case cases[] = {{0.0f, 2, 0}, {0.9f, 2, 0}, {1.0f, 1, 1}, {1.5f, 1, 1}, {2.0f, 0, 2},
                          {5.0f, 0, 2}, {-1.0f, 2, 0}, {1e30f, 0, 2}, {-1e30f, 2, 0}};
    for (const Case& c : cases)
    {
        ctx.m_subdivisionLevelOffset = c.offset;
        EXPECT_EQ(mesh.ChooseLevel(ctx), c.level) << c.offset;
        EXPECT_EQ(mesh.ChooseIndirectLevel(ctx), c.indirect) << c.offset;
    }

    Mesh empty;
    ReportCapture capture;
    EXPECT_EQ(empty.ChooseLevel(ctx), -1);
    EXPECT_EQ(empty.ChooseIndirectLevel(ctx), -1);
    // The level check comes before the shader is used, so a null shader is enough here. Each of
    // the three calls adds one report.
    empty.Render(nullptr, ctx);
    auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 3u);
    for (const auto& report : reports)
        EXPECT_EQ(report.condition, "m_levels.size() > 0");
}

} // namespace
} // namespace Halvenmark::Fwd
