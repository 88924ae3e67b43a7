#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "TestPaths.h"
#include "TestSupport/CorpusReplay.h"
#include "fuzz/FbxFileFuzzTarget.h"

namespace Halvenmark::Fuzz {
namespace {

std::vector<uint8_t> ReadFbxSeed(const char* file)
{
    std::ifstream in(std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "fbx" / file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every stored fuzzing input of the FBX reader is read again, so a fault
// found once stays fixed: no crash, no sanitizer report, consistent records.
TEST(FbxFileCorpusTest, EveryStoredFbxFileIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(
        TestSupport::ReplayCorpus("fbx", [](const uint8_t* data, size_t size) { FeedFbxFile(data, size); }, files));
    EXPECT_GE(files, 8);
}

TEST(FbxFileCorpusTest, TheSeedsReadOrFailAsWritten)
{
    const struct
    {
        const char* file;
        bool reads;
    } seeds[] = {{"scene-7400.fbx", true},           {"scene-7500-deflated.fbx", true},
                 {"end-offset-past-file.fbx", false}, {"truncated.fbx", false},
                 {"nested-too-deep.fbx", false},      {"ascii.fbx", true},
                 {"ascii-unbalanced.fbx", false},     {"animated-skinned-7500.fbx", true}};
    for (const auto& seed : seeds)
    {
        const std::vector<uint8_t> bytes = ReadFbxSeed(seed.file);
        ASSERT_FALSE(bytes.empty()) << seed.file;
        TestSupport::ReportCapture capture;
        EXPECT_EQ(FeedFbxFile(bytes.data(), bytes.size()), seed.reads) << seed.file;
    }
}

// Damaged copies of the readable seeds: single bytes set to 0, 0xFF or a
// neighbour's value at evenly spread positions. Each must read or fail
// cleanly.
TEST(FbxFileCorpusTest, DamagedSeedsReadOrFailCleanly)
{
    for (const char* file : {"scene-7400.fbx", "scene-7500-deflated.fbx", "ascii.fbx", "animated-skinned-7500.fbx"})
    {
        const std::vector<uint8_t> seed = ReadFbxSeed(file);
        ASSERT_FALSE(seed.empty()) << file;
        TestSupport::ReportCapture capture;
        const size_t step = std::max<size_t>(seed.size() / 300, 1);
        for (size_t at = 0; at < seed.size(); at += step)
        {
            for (uint8_t value : {uint8_t(0), uint8_t(0xFF), seed[(at + 1) % seed.size()]})
            {
                std::vector<uint8_t> damaged = seed;
                damaged[at] = value;
                FeedFbxFile(damaged.data(), damaged.size());
            }
        }
    }
}

TEST(FbxFileCorpusTest, AsciiFilesReadLikeBinaryOnes)
{
    std::vector<uint8_t> bytes = ReadFbxSeed("ascii.fbx");
    Core::MemStream stream;
    ASSERT_TRUE(stream.Open(bytes.data(), bytes.size(), 0));
    HalvenmarkFBX::FBXReader reader;
    ASSERT_TRUE(reader.Load("ascii.fbx", stream, false));
    ASSERT_EQ(reader.m_nodes.size(), 1u);
    EXPECT_EQ(reader.m_nodes[0]->m_name, "quadMesh");
    ASSERT_EQ(reader.m_meshes.size(), 1u);
    EXPECT_EQ(reader.m_meshes[0]->m_name, "quad");
    EXPECT_EQ(reader.m_meshes[0]->m_polygonSizes, (std::vector<int32_t>{4}));
    EXPECT_EQ(reader.m_meshes[0]->m_points[3], 1.0f);
    ASSERT_EQ(reader.m_materials.size(), 1u);
    EXPECT_EQ(reader.m_materials[0]->m_name, "Metal");
    EXPECT_NEAR(reader.m_materials[0]->m_diffuse.m_colour[1], 0.3f, 1e-6f);
    // One take of ten frames at 24 per second; the group's translation is
    // folded into the mesh's local matrix.
    EXPECT_EQ(reader.m_takeNames, (std::vector<std::string>{"walk"}));
    ASSERT_EQ(reader.m_nodes[0]->FindTakeSamples(0)->m_matrices.size(), 10u);
    EXPECT_EQ(reader.m_nodes[0]->FindTakeSamples(0)->m_matrices[0].GetTranslation(), Core::Vector3(0, 5, 0));
}

TEST(FbxFileCorpusTest, TheAnimatedSeedCarriesTakesCamerasPosesAndSkins)
{
    std::vector<uint8_t> bytes = ReadFbxSeed("animated-skinned-7500.fbx");
    Core::MemStream stream;
    ASSERT_TRUE(stream.Open(bytes.data(), bytes.size(), 0));
    HalvenmarkFBX::FBXReader reader;
    ASSERT_TRUE(reader.Load("animated.fbx", stream, true));
    EXPECT_EQ(reader.m_takeNames, (std::vector<std::string>{"walk", "run"}));
    // root, skinned, bone, cam.
    ASSERT_EQ(reader.m_nodes.size(), 4u);
    EXPECT_EQ(reader.m_nodes[2]->GetKind(), HalvenmarkFBX::FBXBaseNode::kBone);
    EXPECT_EQ(reader.m_nodes[3]->GetKind(), HalvenmarkFBX::FBXBaseNode::kCamera);
    // The bone is in the rest pose, so its rotation curve does not move it.
    const auto& bone = *reader.m_nodes[2];
    ASSERT_EQ(bone.FindTakeSamples(1)->m_matrices.size(), 12u);
    EXPECT_EQ(bone.FindTakeSamples(1)->m_matrices[11].GetTranslation(), Core::Vector3(0, 2, 0));
    ASSERT_EQ(reader.m_meshes.size(), 1u);
    ASSERT_EQ(reader.m_meshes[0]->m_clusters.size(), 1u);
    EXPECT_EQ(reader.m_meshes[0]->m_clusters[0].m_bone, &bone);
    EXPECT_EQ(reader.m_meshes[0]->m_clusters[0].m_bindMatrix.GetTranslation(), Core::Vector3(-1, 0, 0));
}

} // namespace
} // namespace Halvenmark::Fuzz
