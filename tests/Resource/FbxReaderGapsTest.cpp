/*
 * Writes small binary scenes in memory, loads them with FBXReader and checks the values it works
 * out from pose flags, layer weights and property templates. Each scene lists its objects first
 * and its connections after them. The two are tied together by ids, so an id in Connections must
 * match an object written earlier, apart from 0, the scene root. Every Begin, and every Object,
 * needs its own End.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/File/MemStream.h"
#include "FbxTestScenes.h"
#include "Resource/FBX/FBXReader.h"
#include "Resource/FBX/FBXRecords.h"

namespace Halvenmark::HalvenmarkFBX::Test {
namespace {

// A null model with its attribute, under the given parent.
void NullModel(FbxBinaryWriter& w, int64_t id, const char* name, double y)
{
    // Object leaves its record open, so the caller adds the content and closes it. The attribute's
    // id is the model's plus 100, and the test has to connect both: the attribute to the model and
    // the model to its parent.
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
    // The matrix is written row by row with the translation in elements 12 to 14, so x is the only
    // part that can differ from the identity. A negative local leaves the Local record out, which
    // is not the same input as writing 0.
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

// Returns the first match, still owned by the reader, or null.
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
    // The parent stands at y = 5 and every entry has the translation (2, 0, 0). Marked local, that
    // is the local result as it stands. Otherwise it is a world position, and taking the parent
    // off gives y = 0 - 5 = -5.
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
    // Models 11 to 13 hang under model 10, and attributes 110 to 113 under the model whose id is
    // 100 lower.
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

// A single constant key holding the value over the whole take.
void HeldCurve(FbxBinaryWriter& w, int64_t id, float value)
{
    Object(w, "AnimationCurve", id, "", "");
    w.Begin("KeyTime");
    w.Array<int64_t>('l', {0});
    w.End();
    w.Begin("KeyValueFloat");
    w.Array<float>('f', {value});
    w.End();
    w.Begin("KeyAttrFlags");
    w.Array<int32_t>('i', {2});
    w.End();
    w.End();
}

// Must be called inside the Definitions record. The callback writes the defaults that objects of
// this type fall back on; as a plain function pointer, it takes only lambdas without captures.
void Template(FbxBinaryWriter& w, const char* type, const char* name, void (*properties)(FbxBinaryWriter&))
{
    w.Begin("ObjectType");
    w.String(type);
    w.Begin("PropertyTemplate");
    w.String(name);
    w.Begin("Properties70");
    properties(w);
    w.End();
    w.End();
    w.End();
}

// One take of three layers: the base at weight 50, an additive layer whose
// weight 20 comes from the layer template, and an override layer at 25.
// Each model is driven on x by held curves in some of the layers.
TEST(FbxLayerWeights, LayersBlendByWeightAndModeInStackOrder)
{
    struct Drive
    {
        int64_t layer;
        const char* property;
        float value;
    };
    struct Case
    {
        const char* name;
        std::vector<Drive> drives;
        float translationX, scalingX;
    };
    const std::vector<Case> cases = {
        // Half of the base layer's 10 over the static 0.
        {"base", {{500, "Lcl Translation", 10}}, 5.0f, 1.0f},
        // The additive layer adds 5 x 0.2, even when connected first.
        {"added", {{501, "Lcl Translation", 5}, {500, "Lcl Translation", 10}}, 6.0f, 1.0f},
        // The override layer moves 5 a quarter of the way to 2.
        {"overridden", {{500, "Lcl Translation", 10}, {502, "Lcl Translation", 2}}, 4.25f, 1.0f},
        // Additive scaling multiplies: 1 x (1 + (3 - 1) x 0.2).
        {"scaled", {{501, "Lcl Scaling", 3}}, 0.0f, 1.4f},
    };
    FbxBinaryWriter w(7400);
    w.Begin("Definitions");
    Template(w, "AnimationLayer", "FbxAnimLayer", [](FbxBinaryWriter& t) { NumberProperty(t, "Weight", 20.0); });
    w.End();
    w.Begin("Objects");
    Object(w, "AnimationStack", 100, "take", "");
    w.Begin("Properties70");
    TimeProperty(w, "LocalStart", 0);
    TimeProperty(w, "LocalStop", 2 * (kFbxTicksPerSecond / 24));
    w.End();
    w.End();
    Object(w, "AnimationLayer", 500, "base", "");
    w.Begin("Properties70");
    NumberProperty(w, "Weight", 50.0);
    w.End();
    w.End();
    Object(w, "AnimationLayer", 501, "add", "");
    // With no properties of its own, this layer takes weight 20 from the template and, with no
    // blend mode set, is additive. Layers 500 and 502 write their own weights, which win over the
    // template's.
    w.End(true);
    Object(w, "AnimationLayer", 502, "over", "");
    w.Begin("Properties70");
    NumberProperty(w, "Weight", 25.0);
    // The mode is an enum property written out by hand: name, type, two empty strings, then the
    // value, where 1 makes the layer override.
    w.Begin("P");
    w.String("BlendMode");
    w.String("enum");
    w.String("");
    w.String("");
    w.Int(1);
    w.End();
    w.End();
    w.End();
    // Each drive takes two ids, the curve node's and, one above it, its curve's. The connection
    // loop further down starts again at 1000 and walks the cases in the same order, so both loops
    // must step alike or curves end up on the wrong models.
    int64_t driveId = 1000;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        NullModel(w, 10 + static_cast<int64_t>(i), cases[i].name, 0.0);
        for (const Drive& drive : cases[i].drives)
        {
            Object(w, "AnimationCurveNode", driveId, "T", "");
            w.End(true);
            HeldCurve(w, driveId + 1, drive.value);
            driveId += 2;
        }
    }
    w.End();
    w.Begin("Connections");
    // The layers are written and connected in the same order, base, add, over, and they blend in
    // it whatever order a model's drives are listed in. The overridden model needs this, since it
    // must reach 5 before it moves towards 2.
    for (int64_t layer = 500; layer <= 502; ++layer)
        Connect(w, layer, 100);
    driveId = 1000;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const int64_t model = 10 + static_cast<int64_t>(i);
        Connect(w, model, 0);
        Connect(w, model + 100, model);
        for (const Drive& drive : cases[i].drives)
        {
            // The curve node joins a layer to a model's property, and the curve feeds its x
            // component through d|X.
            Connect(w, driveId, drive.layer);
            ConnectProperty(w, driveId, model, drive.property);
            ConnectProperty(w, driveId + 1, driveId, "d|X");
            driveId += 2;
        }
    }
    w.End();
    std::vector<uint8_t> bytes = w.Finish();

    Core::MemStream stream;
    stream.Open(bytes.data(), bytes.size(), 0);
    FBXReader reader;
    ASSERT_TRUE(reader.Load("layers.fbx", stream, false));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const FBXBaseNode* node = NodeNamed(reader, c.name);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->m_takeSamples.size(), 1u);
        ASSERT_FALSE(node->m_takeSamples[0]->m_matrices.empty());
        // The keys are held, so each sampled frame must show the same blended values.
        for (const Core::Matrix& m : node->m_takeSamples[0]->m_matrices)
        {
            EXPECT_NEAR(m.m[3][0], c.translationX, 1e-5f);
            EXPECT_NEAR(m.m[0][0], c.scalingX, 1e-5f);
        }
    }
}

// The texture template gives the UV set and scaling a texture leaves out;
// a texture's own UV set still wins.
TEST(FbxTextureTemplate, TexturesTakeWhatTheyLeaveOutFromTheTemplate)
{
    // The fallback works property by property: the plain texture has neither value and takes both,
    // while the other keeps its own UV set and still takes the scaling of 2 and 3.
    FbxBinaryWriter w(7400);
    w.Begin("Definitions");
    Template(w, "Texture", "FbxFileTexture", [](FbxBinaryWriter& t) {
        StringProperty(t, "UVSet", "map2");
        VectorProperty(t, "Scaling", 2, 3, 1);
    });
    w.End();
    w.Begin("Objects");
    Object(w, "Model", 10, "tri", "Mesh");
    w.End(true);
    Object(w, "Geometry", 20, "tri", "Mesh");
    w.Begin("Vertices");
    w.Array<double>('d', {0, 0, 0, 1, 0, 0, 0, 1, 0});
    w.End();
    w.Begin("PolygonVertexIndex");
    // The last index of a polygon is stored as its bitwise complement, so -3 is ~2 and the
    // triangle is 0, 1, 2.
    w.Array<int32_t>('i', {0, 1, -3});
    w.End();
    w.End();
    Object(w, "Material", 30, "Painted", "");
    w.Begin("Properties70");
    VectorProperty(w, "DiffuseColor", 1, 1, 1);
    VectorProperty(w, "AmbientColor", 1, 1, 1);
    w.End();
    w.End();
    Object(w, "Texture", 50, "plain", "");
    w.Begin("FileName");
    w.String("plain.png");
    w.End();
    w.End();
    Object(w, "Texture", 51, "own", "");
    w.Begin("FileName");
    w.String("own.png");
    w.End();
    w.Begin("Properties70");
    StringProperty(w, "UVSet", "mine");
    w.End();
    w.End();
    w.End();
    w.Begin("Connections");
    Connect(w, 10, 0);
    Connect(w, 20, 10);
    Connect(w, 30, 10);
    ConnectProperty(w, 50, 30, "DiffuseColor");
    ConnectProperty(w, 51, 30, "AmbientColor");
    w.End();
    std::vector<uint8_t> bytes = w.Finish();

    Core::MemStream stream;
    stream.Open(bytes.data(), bytes.size(), 0);
    FBXReader reader;
    ASSERT_TRUE(reader.Load("textures.fbx", stream, false));
    ASSERT_EQ(reader.m_materials.size(), 1u);
    const FBXMaterialRecord& material = *reader.m_materials[0];
    EXPECT_EQ(material.m_diffuse.m_textureFile, "plain.png");
    EXPECT_EQ(material.m_diffuse.m_uvSet, "map2");
    EXPECT_FLOAT_EQ(material.m_diffuse.m_uvScale[0], 2.0f);
    EXPECT_FLOAT_EQ(material.m_diffuse.m_uvScale[1], 3.0f);
    EXPECT_EQ(material.m_ambient.m_uvSet, "mine");
    EXPECT_FLOAT_EQ(material.m_ambient.m_uvScale[1], 3.0f);
}

// A take that names no span of its own takes it from the stack template:
// frames 0 to 10 at 24 per second.
TEST(FbxStackTemplate, ATakeWithoutItsOwnSpanTakesTheTemplates)
{
    // The template's span of 10 frames ends at 10 / 24 = 0.4167 seconds. Sampling leaves out the
    // end frame, so there are 10 matrices, not 11. The take has no layers, yet the model is still
    // sampled for it.
    const int64_t frame = kFbxTicksPerSecond / 24;
    FbxBinaryWriter w(7400);
    w.Begin("Definitions");
    Template(w, "AnimationStack", "FbxAnimStack", [](FbxBinaryWriter& t) {
        TimeProperty(t, "LocalStart", 0);
        TimeProperty(t, "LocalStop", 10 * (kFbxTicksPerSecond / 24));
    });
    w.End();
    w.Begin("Objects");
    Object(w, "AnimationStack", 500, "take", "");
    w.End(true);
    NullModel(w, 10, "still", 1.0);
    w.End();
    w.Begin("Connections");
    Connect(w, 10, 0);
    Connect(w, 110, 10);
    w.End();
    std::vector<uint8_t> bytes = w.Finish();

    Core::MemStream stream;
    stream.Open(bytes.data(), bytes.size(), 0);
    FBXReader reader;
    ASSERT_TRUE(reader.Load("stack.fbx", stream, false));
    ASSERT_EQ(reader.m_takeNames, std::vector<std::string>{"take"});
    EXPECT_NEAR(reader.m_endTime, static_cast<double>(10 * frame) / static_cast<double>(kFbxTicksPerSecond), 1e-9);
    const FBXBaseNode* node = NodeNamed(reader, "still");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->m_takeSamples.size(), 1u);
    EXPECT_EQ(node->m_takeSamples[0]->m_matrices.size(), 10u);
}

} // namespace
} // namespace Halvenmark::HalvenmarkFBX::Test
