#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Core/File/MemStream.h"
#include "FbxTestScenes.h"
#include "Resource/FBX/FBXReader.h"

namespace Halvenmark::HalvenmarkFBX::Test {
namespace {

// A null model with its attribute, under the given parent.
void NullModel(FbxBinaryWriter& w, int64_t id, const char* name, double y)
{
    Object(w, "Model", id, name, "Null");
    w.Begin("Properties70");
    VectorProperty(w, "Lcl Translation", 0, y, 0);
    w.End();
    w.End();
    Object(w, "NodeAttribute", id + 100, "", "Null");
    w.End(true);
}

void PoseNode(FbxBinaryWriter& w, int64_t node, double x, int32_t local)
{
    w.Begin("PoseNode");
    w.Begin("Node");
    w.Long(node);
    w.End();
    w.Begin("Matrix");
    w.Array<double>('d', {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1});
    w.End();
    if (local >= 0)
    {
        w.Begin("Local");
        w.Int(local);
        w.End();
    }
    w.End();
}

const FBXBaseNode* NodeNamed(const FBXReader& reader, const char* name)
{
    for (const auto& node : reader.m_nodes)
    {
        if (node->m_name == name)
            return node.get();
    }
    return nullptr;
}

// A rest pose entry marked local is placed against its parent's world
// matrix; unmarked or marked 0, it is the node's world matrix.
TEST(FbxPoseLocalFlag, LocalEntriesFollowTheParentWorldEntriesDoNot)
{
    struct Case
    {
        const char* name;
        int32_t local; // -1: no "Local" record
        float localX, localY;
    };
    const Case cases[] = {
        {"marked", 1, 2.0f, 0.0f},
        {"zero", 0, 2.0f, -5.0f},
        {"unmarked", -1, 2.0f, -5.0f},
    };
    FbxBinaryWriter w(7400);
    w.Begin("Objects");
    NullModel(w, 10, "parent", 5.0);
    for (int64_t i = 0; i < 3; ++i)
        NullModel(w, 11 + i, cases[i].name, 0.0);
    Object(w, "Pose", 200, "pose", "RestPose");
    w.Begin("Type");
    w.String("RestPose");
    w.End();
    for (int64_t i = 0; i < 3; ++i)
        PoseNode(w, 11 + i, 2.0, cases[i].local);
    w.End();
    w.End();
    w.Begin("Connections");
    Connect(w, 10, 0);
    Connect(w, 110, 10);
    for (int64_t i = 0; i < 3; ++i)
    {
        Connect(w, 11 + i, 10);
        Connect(w, 111 + i, 11 + i);
    }
    w.End();
    std::vector<uint8_t> bytes = w.Finish();

    Core::MemStream stream;
    stream.Open(bytes.data(), bytes.size(), 0);
    FBXReader reader;
    ASSERT_TRUE(reader.Load("pose.fbx", stream, false));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const FBXBaseNode* node = NodeNamed(reader, c.name);
        ASSERT_NE(node, nullptr);
        EXPECT_NEAR(node->m_localMatrix.m[3][0], c.localX, 1e-5f);
        EXPECT_NEAR(node->m_localMatrix.m[3][1], c.localY, 1e-5f);
    }
}

} // namespace
} // namespace Halvenmark::HalvenmarkFBX::Test
