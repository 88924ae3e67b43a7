#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/File/MemStream.h"
#include "FbxTestScenes.h"
#include "Resource/FBX/FBXReader.h"

namespace Halvenmark::HalvenmarkFBX::Test {
namespace {

struct VectorEntry
{
    const char* name;
    double x, y, z;
};

// One null model per case under the root, each with its attribute, so that
// no model folds into another.
struct TransformCase
{
    const char* label;
    std::vector<VectorEntry> vectors;
    int32_t rotationOrder = -1;
    // Where the local matrix takes the y axis and the origin.
    Core::Vector3 yAxis;
    Core::Vector3 origin;
};

std::vector<uint8_t> TransformFile(const std::vector<TransformCase>& cases)
{
    FbxBinaryWriter w(7400);
    w.Begin("Objects");
    for (size_t i = 0; i < cases.size(); ++i)
    {
        Object(w, "Model", 10 + static_cast<int64_t>(i), cases[i].label, "Null");
        w.Begin("Properties70");
        for (const VectorEntry& v : cases[i].vectors)
            VectorProperty(w, v.name, v.x, v.y, v.z);
        if (cases[i].rotationOrder >= 0)
        {
            w.Begin("P");
            w.String("RotationOrder");
            w.String("enum");
            w.String("");
            w.String("");
            w.Int(cases[i].rotationOrder);
            w.End();
        }
        w.End();
        w.End();
        Object(w, "NodeAttribute", 100 + static_cast<int64_t>(i), "", "Null");
        w.End(true);
    }
    w.End();
    w.Begin("Connections");
    for (size_t i = 0; i < cases.size(); ++i)
    {
        Connect(w, 10 + static_cast<int64_t>(i), 0);
        Connect(w, 100 + static_cast<int64_t>(i), 10 + static_cast<int64_t>(i));
    }
    w.End();
    return w.Finish();
}

Core::Vector3 Row(const Core::Matrix& m, int32_t row)
{
    return {m.m[row][0], m.m[row][1], m.m[row][2]};
}

void ExpectNear(const Core::Vector3& actual, const Core::Vector3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

TEST(FbxTransform, OrdersPivotsAndOffsetsShapeTheLocalMatrix)
{
    const std::vector<TransformCase> cases = {
        // x then y: y turns onto z, then z onto x.
        {"xyz", {{"Lcl Rotation", 90, 90, 0}}, 0, {1, 0, 0}, {0, 0, 0}},
        // y then x: y stays, then turns onto z.
        {"yxz", {{"Lcl Rotation", 90, 90, 0}}, 3, {0, 0, 1}, {0, 0, 0}},
        {"zyx", {{"Lcl Rotation", 90, 90, 0}}, 5, {0, 0, 1}, {0, 0, 0}},
        // A quarter turn about z around (1, 0, 0), moved on by the offset.
        {"pivot", {{"Lcl Rotation", 0, 0, 90}, {"RotationPivot", 1, 0, 0}}, -1, {-1, 0, 0}, {1, -1, 0}},
        {"offset",
         {{"Lcl Rotation", 0, 0, 90}, {"RotationPivot", 1, 0, 0}, {"RotationOffset", 2, 0, 0}},
         -1,
         {-1, 0, 0},
         {3, -1, 0}},
        // Doubled about (0, 1, 0), moved by (0, 0, 3), then translated.
        {"scaling",
         {{"Lcl Scaling", 2, 2, 2}, {"ScalingPivot", 0, 1, 0}, {"ScalingOffset", 0, 0, 3}, {"Lcl Translation", 1, 0, 0}},
         -1,
         {0, 2, 0},
         {1, -1, 3}},
    };
    std::vector<uint8_t> bytes = TransformFile(cases);
    Core::MemStream stream;
    stream.Open(bytes.data(), bytes.size(), 0);
    FBXReader reader;
    ASSERT_TRUE(reader.Load("pivots.fbx", stream, false));
    ASSERT_EQ(reader.m_nodes.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].label);
        const FBXBaseNode& node = *reader.m_nodes[i];
        EXPECT_EQ(node.m_name, cases[i].label);
        ExpectNear(Row(node.m_localMatrix, 1), cases[i].yAxis);
        ExpectNear(Row(node.m_localMatrix, 3), cases[i].origin);
    }
}

} // namespace
} // namespace Halvenmark::HalvenmarkFBX::Test
