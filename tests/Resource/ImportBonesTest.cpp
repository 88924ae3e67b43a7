/*
 * Checks how the weights of imported points become bone data: four packed influences per vertex of
 * a chunk, the table of bone names, and a layer's retained vertices and weightmap lists.
 * ImportFixture supplies the points, and bones are matched by name. Order matters in the layer
 * tests, because a bone first used after BuildMeshes is unknown to the layer. A ReportCapture has
 * to exist before the call whose warnings it collects.
 */
#include <gtest/gtest.h>

#include "ImportFixture.h"
#include "Resource/Mesh.h"
#include "Resource/MeshGeometry.h"
#include "Resource/SubdivisionLevel.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkResource::Test {
namespace {

// A mesh with the root and bones "a".."e" and a chunk whose palette names
// them all.
class VertexBonesTest : public ::testing::Test
{
protected:
    // The palette maps slot n to bone n, the root at 0 and "a" to "e" at 1 to 5, so expected
    // indices read as letters.
    VertexBonesTest() : m_fixture(1), m_mesh(nullptr)
    {
        m_mesh.m_bones.Add(MeshBone());
        m_chunk.m_bonePalette.Add(0);
        for (const char* name : {"a", "b", "c", "d", "e"})
        {
            MeshBone bone;
            bone.m_secondName = name;
            m_mesh.m_bones.Add(bone);
            m_chunk.m_bonePalette.Add(m_mesh.m_bones.GetCount() - 1);
        }
    }

    bool Compute(VertexBones& out) { return ComputeVertexBones(m_mesh, m_chunk, Point(), m_table, out); }
    ObjectLoadVertex& Point() { return m_fixture.m_points[0]; }
    void Weigh(const char* bone, float weight) { m_fixture.AddWeight(0, m_fixture.Bone(bone), weight); }

    ImportFixture m_fixture;
    Mesh m_mesh;
    Fwd::MeshGeometry m_chunk;
    BoneNameTable m_table;
};

TEST_F(VertexBonesTest, FiveInfluencesKeepFourLargestNormalised)
{
    Weigh("a", 0.1f);
    Weigh("b", 0.5f);
    Weigh("c", 0.2f);
    Weigh("d", 0.4f);
    Weigh("e", 0.3f);
    VertexBones bones;
    EXPECT_TRUE(Compute(bones));
    // Sorted by falling weight: b, d, e and c stay, and a, the smallest, is dropped.
    EXPECT_EQ(std::vector<uint16_t>(bones.m_indices, bones.m_indices + 4), (std::vector<uint16_t>{2, 4, 5, 3}));
    // The divisor is the sum of the four that stay, 1.4 and not 1.5, so the stored weights add up
    // to 1.
    const float sum = 0.5f + 0.4f + 0.3f + 0.2f;
    EXPECT_FLOAT_EQ(bones.m_weights[0], 0.5f / sum);
    EXPECT_FLOAT_EQ(bones.m_weights[3], 0.2f / sum);
    // Counted before the cut to four.
    EXPECT_EQ(m_table.m_maxInfluences, 5);
    EXPECT_EQ(bones.m_packedWeights, PackBoneWeights(bones.m_weights));
}

TEST_F(VertexBonesTest, WeightsThatSumToNothingFallOnTheFirstBone)
{
    Weigh("c", 0.0f);
    Weigh("d", -0.5f);
    VertexBones bones;
    // 0 and -0.5 give no positive sum to divide by, so the indices stay, the first weight becomes
    // 1 and the call returns false.
    EXPECT_FALSE(Compute(bones));
    EXPECT_EQ(bones.m_indices[0], 3);
    EXPECT_EQ(bones.m_indices[1], 4);
    EXPECT_EQ(std::vector<float>(bones.m_weights, bones.m_weights + 4), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(bones.m_packedWeights, 0x00FF0000u);
}

TEST_F(VertexBonesTest, NoBucketGivesRootOnly)
{
    VertexBones bones;
    EXPECT_FALSE(Compute(bones));
    EXPECT_EQ(std::vector<uint16_t>(bones.m_indices, bones.m_indices + 4), (std::vector<uint16_t>{0, 0, 0, 0}));
    EXPECT_EQ(bones.m_weights[0], 1.0f);
}

TEST_F(VertexBonesTest, UnnamedBoneTakesSlotZeroWithWarning)
{
    Weigh("", 0.75f);
    Weigh("b", 0.25f);
    TestSupport::ReportCapture capture;
    VertexBones bones;
    Compute(bones);
    // The nameless bone keeps its place as the heaviest influence but points at slot 0, and the
    // miss is reported once.
    EXPECT_EQ(bones.m_indices[0], 0);
    EXPECT_EQ(bones.m_indices[1], 2);
    const auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, Core::Warning);
    EXPECT_EQ(reports[0].text, "Missing Bone");
}

TEST_F(VertexBonesTest, OverrideReplacesFourthIndexUnlessBounce)
{
    struct Case
    {
        int32_t override;
        uint16_t fourth;
    };
    for (const Case& c : {Case{7, 7}, Case{-1, 0}, Case{0, 0}})
    {
        SCOPED_TRACE(c.override);
        // Without weights the fourth index would be 0. An override of 7 goes in as it is, with no
        // palette lookup, while -1 must not turn into 65535.
        Point().m_boneOverride = c.override;
        VertexBones bones;
        Compute(bones);
        EXPECT_EQ(bones.m_indices[3], c.fourth);
    }
}

TEST(PackBoneWeightsTest, ByteLayout)
{
    const float weights[4] = {1.0f, 0.5f, 0.25f, 2.0f};
    // From the top byte down the weights lie in the order 3, 0, 1, 2. Each is held to 1, scaled by
    // 255 and cut: 2.0 gives FF, 0.5 gives 127 or 7F, 0.25 gives 63 or 3F.
    EXPECT_EQ(PackBoneWeights(weights), 0xFFFF7F3Fu);
}

TEST(RegisterBoneNamesTest, AddsOnceAndStopsAtTheLimit)
{
    ImportFixture fixture(300);
    for (uint32_t p = 0; p < 300; ++p)
        fixture.AddWeight(p, fixture.Bone("bone" + std::to_string(p % 260)), 1.0f);
    fixture.AddWeight(0, nullptr, 0.5f);
    BoneNameTable table;
    TestSupport::ReportCapture capture;
    RegisterBoneNames(300, fixture.m_points.data(), table);
    // The empty name at index 0 counts towards the limit, which leaves room for 255 bones. bone255
    // to bone259 find no place, yet just one error is reported.
    EXPECT_EQ(table.m_names.size(), 256u);
    EXPECT_EQ(table.m_names[0], "");
    EXPECT_EQ(table.m_names[1], "bone0");
    EXPECT_EQ(table.m_names[255], "bone254");
    const auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "Error: max bones allowed per object exceeded");
}

TEST(RegisterBoneNamesTest, MissingNameIsReportedWhenNotAdding)
{
    ImportFixture fixture(1);
    fixture.AddWeight(0, fixture.Bone("known"), 1.0f);
    fixture.AddWeight(0, fixture.Bone("unknown"), 1.0f);
    BoneNameTable table;
    table.m_names.push_back("known");
    table.m_addMissing = 0;
    TestSupport::ReportCapture capture;
    RegisterBoneNames(1, fixture.m_points.data(), table);
    EXPECT_EQ(table.m_names.size(), 2u);
    const auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "Missing Bone");
}

// A layer whose one mesh has the bones "a" and "b", and two points with
// instances.
class RetainedBonesTest : public ::testing::Test
{
protected:
    RetainedBonesTest() : m_fixture(3)
    {
        m_fixture.AddWeight(0, m_fixture.Bone("b"), 0.2f);
        m_fixture.AddWeight(0, m_fixture.Bone("a"), 0.9f);
        m_fixture.AddWeight(0, m_fixture.Bone("a"), 1.7f);
        m_fixture.AddWeight(1, m_fixture.Bone("a"), 0.0f);
        m_fixture.MakeList({{{0, 1, 2}}});
        const float colour[4] = {0.5f, 1.0f, 2.0f, 1.0f};
        m_fixture.InstanceOf(0)->SetColour(colour);
        m_fixture.m_points[0].m_fertilizerValue = 0.75f;
        m_fixture.m_points[2].m_xWeight = 0.5f;
        m_fixture.BuildMeshes();
    }

    // One call fills both the retained vertices and the weightmap data.
    void Build()
    {
        BuildRetainedVertexData(*m_fixture.m_layer, 3, m_fixture.m_points.data(), m_fixture.m_handler);
    }

    ImportFixture m_fixture;
};

TEST_F(RetainedBonesTest, KeepsFirstFourEntriesUnsortedAndUnnormalised)
{
    Build();
    const ObjectLayer& layer = *m_fixture.m_layer;
    ASSERT_EQ(layer.GetNumRetainedVertices(), 3);
    const RetainedVertex& first = layer.GetRetainedVertices()[0];
    // The layer's bones: the root, then "b" and "a" in first-use order.
    EXPECT_EQ(first.bones[0], 1);
    EXPECT_EQ(first.bones[1], 2);
    EXPECT_EQ(first.bones[2], 2);
    // Weights are held to 1 one by one, so 1.7 becomes 1.0, and the two entries for "a" are not
    // merged. The unused fourth slot holds 0.
    EXPECT_EQ(first.weights[0], 0.2f);
    EXPECT_EQ(first.weights[1], 0.9f);
    EXPECT_EQ(first.weights[2], 1.0f);
    EXPECT_EQ(first.weights[3], 0.0f);
    // Alpha, red, green and blue from the top byte: 0.5 is cut to 7F and 2.0 is held to FF.
    EXPECT_EQ(first.colour, 0xFF7FFFFFu);
    EXPECT_EQ(first.fertilizer, 0.75f);
    const RetainedVertex& second = layer.GetRetainedVertices()[1];
    EXPECT_EQ(second.weights[0], 1.0f);
    EXPECT_EQ(layer.GetRetainedVertices()[2].xWeight, 0.5f);
}

TEST_F(RetainedBonesTest, WeightmapDataListsEveryNamedInfluence)
{
    Build();
    const ObjectLayer& layer = *m_fixture.m_layer;
    EXPECT_EQ(layer.m_numWeightedVertices, 3);
    EXPECT_EQ(layer.m_numBones, 2);
    EXPECT_EQ(layer.m_boneNames, (std::vector<std::string>{"b", "a"}));
    ASSERT_EQ(layer.m_numBoneWeights, 4);
    // Two numbers a point, its count of influences and the index of its first: 3 from 0, 1 from 3,
    // and none from 4 for the point without weights.
    EXPECT_EQ(layer.m_boneWeightRanges, (std::vector<int32_t>{3, 0, 1, 3, 0, 4}));
    // Slots count in m_boneNames, which leaves out the root, so "a" is 1 here but 2 in the
    // retained vertices.
    EXPECT_EQ(layer.m_boneWeights[1].slot, 1u);
    // Unlike the retained copy, this list keeps 1.7 as it is.
    EXPECT_EQ(layer.m_boneWeights[2].weight, 1.7f);

    TestSupport::ReportCapture capture;
    // A layer that already has its data is reported and left alone, even when the new call brings
    // no points.
    BuildWeightmapData(*m_fixture.m_layer, 0, nullptr);
    EXPECT_TRUE(capture.Contains("Weightmap data already inited?"));
    EXPECT_EQ(layer.m_numBoneWeights, 4);
    EXPECT_EQ(layer.m_numWeightedVertices, 3);
}

TEST_F(RetainedBonesTest, UnknownBoneIsStoredAsMinusOne)
{
    // Added after BuildMeshes, so the layer has no bone of this name.
    m_fixture.AddWeight(2, m_fixture.Bone("elsewhere"), 0.5f);
    TestSupport::ReportCapture capture;
    Build();
    EXPECT_EQ(m_fixture.m_layer->GetRetainedVertices()[2].bones[0], -1);
    EXPECT_TRUE(capture.Contains("Missing Bone"));
}

TEST_F(RetainedBonesTest, NothingWithoutRetainOption)
{
    m_fixture.m_properties.m_retainVertexData = 0;
    Build();
    EXPECT_EQ(m_fixture.m_layer->GetNumRetainedVertices(), 0);
}

TEST(WeightmapDataTest, BonesPastTheListAreDroppedWithReport)
{
    constexpr uint32_t kPoints = 1030;
    ImportFixture fixture(kPoints);
    for (uint32_t p = 0; p < kPoints; ++p)
        fixture.AddWeight(p, fixture.Bone("w" + std::to_string(p)), 1.0f);
    TestSupport::ReportCapture capture;
    BuildWeightmapData(*fixture.m_layer, kPoints, fixture.m_points.data());
    // The list holds 1024 bones. The last six points lose both bone and weight, so point 1029 has
    // a count of 0, and one report covers them all.
    EXPECT_EQ(fixture.m_layer->m_numBones, 1024);
    EXPECT_EQ(fixture.m_layer->m_numBoneWeights, 1024);
    EXPECT_EQ(fixture.m_layer->m_boneWeightRanges[2 * 1029], 0);
    EXPECT_EQ(capture.Take().size(), 1u);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource::Test
