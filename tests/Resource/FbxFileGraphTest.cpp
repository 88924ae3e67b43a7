/*
 * Writes FBX scenes record by record, loads each through FBXReader and compares the result with
 * values worked out by hand. Every scene has a builder returning the file's bytes and a test that
 * opens them as a memory stream. Objects are written first under chosen ids, and the Connections
 * record then ties them together by those ids, child before parent, with 0 as the scene root. A
 * wrong id therefore changes the graph without breaking the file. The scenes cover transforms,
 * textures, templates, animation curves, blend shapes and cameras.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/File/MemStream.h"
#include "FbxTestScenes.h"
#include "Resource/FBX/FBXReader.h"

namespace Halvenmark::HalvenmarkFBX::Test {
namespace {

// One three-component entry for a Properties70 record; name is the FBX property it sets.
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
    // -1 leaves the RotationOrder property out of the file, which differs from writing order 0.
    // The cases are filled in by position, so the order of these fields must stay as it is.
    int32_t rotationOrder = -1;
    // Where the local matrix takes the y axis and the origin.
    Core::Vector3 yAxis;
    Core::Vector3 origin;
};

// Models get ids from 10 and their attributes from 100, so the two ranges stay apart for up to 90
// cases. The models are written and connected in case order, which the test relies on when it
// matches node i with case i.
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
            // A property entry holds its name, type, label and flags before the value, so the two
            // empty strings are needed to put the number in fifth place.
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
        // The attribute hangs under its model, not under the root; this link is what gives the
        // model a node of its own.
        Connect(w, 100 + static_cast<int64_t>(i), 10 + static_cast<int64_t>(i));
    }
    w.End();
    return w.Finish();
}

// Points are row vectors here: rows 0 to 2 say where the x, y and z axes go, and row 3 holds the
// translation. The fourth column is left out.
Core::Vector3 Row(const Core::Matrix& m, int32_t row)
{
    return {m.m[row][0], m.m[row][1], m.m[row][2]};
}

// Quarter turns computed with floating-point sines and cosines miss exact zeros and ones slightly,
// hence a tolerance instead of equality.
void ExpectNear(const Core::Vector3& actual, const Core::Vector3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// Pivot case: the origin lies at (-1, 0, 0) from the pivot, a quarter turn takes that to (0, -1,
// 0), and adding the pivot back gives (1, -1, 0); the offset case adds 2 to x. Scaling case: the
// origin is (0, -1, 0) from its pivot, doubled to (0, -2, 0), back to (0, -1, 0), then moved by
// the offset and translation to (1, -1, 3).
TEST(FbxTransform, OrdersPivotsAndOffsetsShapeTheLocalMatrix)
{
    const std::vector<TransformCase> cases = {
        // x then y: y turns onto z, then z onto x.
        {"xyz", {{"Lcl Rotation", 90, 90, 0}}, 0, {1, 0, 0}, {0, 0, 0}},
        // y then x: y stays, then turns onto z.
        {"yxz", {{"Lcl Rotation", 90, 90, 0}}, 3, {0, 0, 1}, {0, 0, 0}},
        {"zyx", {{"Lcl Rotation", 90, 90, 0}}, 5, {0, 0, 1}, {0, 0, 0}},
        // The spherical order interpolates differently but composes as XYZ.
        {"spheric", {{"Lcl Rotation", 90, 90, 0}}, 6, {1, 0, 0}, {0, 0, 0}},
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
    // One node per case shows that no model was folded away; the loop below also needs it to index
    // both lists alike.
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

// Writes a record of its own with a single string, the form used for file names, in contrast to
// entries inside Properties70.
void StringEntry(FbxBinaryWriter& w, const char* record, const std::string& value)
{
    w.Begin(record);
    w.String(value);
    w.End();
}

// A triangle node with one material: a file texture on its diffuse colour,
// a layered texture of two on its ambient colour.
std::vector<uint8_t> TexturedFile()
{
    FbxBinaryWriter w(7400);
    w.Begin("Objects");
    Object(w, "Model", 10, "tri", "Mesh");
    w.End(true);
    Object(w, "Geometry", 20, "tri", "Mesh");
    w.Begin("Vertices");
    w.Array<double>('d', {0, 0, 0, 1, 0, 0, 0, 1, 0});
    w.End();
    w.Begin("PolygonVertexIndex");
    w.Array<int32_t>('i', {0, 1, -3});
    w.End();
    w.End();
    Object(w, "Material", 30, "Metal", "");
    w.Begin("Properties70");
    VectorProperty(w, "DiffuseColor", 1, 1, 1);
    VectorProperty(w, "AmbientColor", 0.1, 0.1, 0.1);
    w.End();
    w.End();
    Object(w, "Texture", 40, "wood", "");
    // Only this texture has a FileName; the two layer textures further down carry just a
    // RelativeFilename, so the test can tell where the reader takes each name from.
    StringEntry(w, "FileName", "C:\\maps\\wood.png");
    w.Begin("Properties70");
    StringProperty(w, "UVSet", "map2");
    VectorProperty(w, "Scaling", 2, 3, 1);
    VectorProperty(w, "Translation", 0.5, 0.25, 0);
    w.End();
    w.End();
    Object(w, "LayeredTexture", 50, "stack", "");
    w.End(true);
    for (int64_t i = 0; i < 2; ++i)
    {
        Object(w, "Texture", 60 + i, i == 0 ? "dirt" : "moss", "");
        StringEntry(w, "RelativeFilename", i == 0 ? "dirt.png" : "moss.png");
        w.End();
    }
    w.End();
    w.Begin("Connections");
    Connect(w, 10, 0);
    Connect(w, 20, 10);
    Connect(w, 30, 10);
    // A property connection names the material channel that the texture feeds; a plain connection
    // would not say which one.
    ConnectProperty(w, 40, 30, "DiffuseColor");
    // The order of these two links makes "dirt" the first layer, and the test expects exactly that
    // one.
    Connect(w, 60, 50);
    Connect(w, 61, 50);
    ConnectProperty(w, 50, 30, "AmbientColor");
    w.End();
    return w.Finish();
}

// The diffuse channel must carry the texture's file path unchanged, with its UV set, scale and
// offset. The specular channel, which nothing is connected to, must stay without a texture.
TEST(FbxFileGraph, FileAndLayeredTexturesReachTheirMaterialChannels)
{
    std::vector<uint8_t> bytes = TexturedFile();
    Core::MemStream stream;
    stream.Open(bytes.data(), bytes.size(), 0);
    FBXReader reader;
    ASSERT_TRUE(reader.Load("textured.fbx", stream, false));
    ASSERT_EQ(reader.m_materials.size(), 1u);
    const FBXMaterialRecord& metal = *reader.m_materials[0];
    EXPECT_EQ(metal.m_diffuse.m_textureFile, "C:\\maps\\wood.png");
    EXPECT_EQ(metal.m_diffuse.m_uvSet, "map2");
    EXPECT_FLOAT_EQ(metal.m_diffuse.m_uvScale[1], 3.0f);
    EXPECT_FLOAT_EQ(metal.m_diffuse.m_uvOffset[0], 0.5f);
    // A layered texture gives its first texture, named by its object.
    EXPECT_EQ(metal.m_ambient.m_textureFile, "dirt");
    EXPECT_TRUE(metal.m_specular.m_textureFile.empty());
}

// Model and material templates; "own" overrides the template's scaling.
std::vector<uint8_t> TemplatedFile()
{
    FbxBinaryWriter w(7400);
    w.Begin("Definitions");
    // The number is the red of a material template's DiffuseColor and is ignored for the other
    // types. Material and NodeAttribute list two templates each, so the reader has to choose: the
    // camera needs the second one, and taking the first would lose its field of view.
    const struct
    {
        const char* type;
        std::vector<std::pair<const char*, double>> templates;
    } types[] = {{"Model", {{"FbxNode", 0}}},
                 {"Material", {{"FbxSurfacePhong", 0.5}, {"FbxSurfaceLambert", 0.75}}},
                 {"NodeAttribute", {{"FbxNull", 0}, {"FbxCamera", 0}}}};
    for (const auto& type : types)
    {
        w.Begin("ObjectType");
        w.String(type.type);
        for (const auto& [templateName, red] : type.templates)
        {
            w.Begin("PropertyTemplate");
            w.String(templateName);
            w.Begin("Properties70");
            // Comparing through std::string compares the characters; two const char pointers would
            // be compared by address.
            if (std::string(type.type) == "Model")
                VectorProperty(w, "Lcl Scaling", 2, 2, 2);
            else if (std::string(type.type) == "Material")
                VectorProperty(w, "DiffuseColor", red, 0.25, 0.125);
            else if (std::string(templateName) == "FbxCamera")
            {
                w.Begin("P");
                w.String("FieldOfView");
                w.String("Number");
                w.String("");
                w.String("A");
                w.Double(30.0);
                w.End();
            }
            w.End();
            w.End();
        }
        w.End();
    }
    w.End();
    w.Begin("Objects");
    Object(w, "Model", 10, "plain", "Mesh");
    w.End(true);
    Object(w, "Model", 11, "own", "Null");
    w.Begin("Properties70");
    // Scaling 1 is written out on purpose: if the template won over the object's own value, the
    // test would read 2.
    VectorProperty(w, "Lcl Scaling", 1, 1, 1);
    w.End();
    w.End();
    Object(w, "NodeAttribute", 12, "", "Null");
    w.End(true);
    Object(w, "Geometry", 20, "tri", "Mesh");
    w.Begin("Vertices");
    w.Array<double>('d', {0, 0, 0, 1, 0, 0, 0, 1, 0});
    w.End();
    w.Begin("PolygonVertexIndex");
    w.Array<int32_t>('i', {0, 1, -3});
    w.End();
    w.End();
    Object(w, "Material", 30, "Plain", "");
    w.End(true);
    Object(w, "Material", 31, "Matte", "");
    // Only this material names a shading model, which must lead to FbxSurfaceLambert and its red
    // of 0.75. Material 30 has none and ends up with 0.5.
    w.Begin("ShadingModel");
    w.String("Lambert");
    w.End();
    w.End();
    Object(w, "Model", 40, "camera", "Camera");
    w.End(true);
    Object(w, "NodeAttribute", 41, "", "Camera");
    w.End(true);
    w.End();
    w.Begin("Connections");
    Connect(w, 10, 0);
    Connect(w, 11, 0);
    Connect(w, 12, 11);
    // The geometry serves as the attribute of "plain", which therefore needs no NodeAttribute
    // object.
    Connect(w, 20, 10);
    Connect(w, 30, 10);
    Connect(w, 31, 10);
    Connect(w, 40, 0);
    Connect(w, 41, 40);
    w.End();
    return w.Finish();
}

TEST(FbxFileGraph, TemplatesGiveTheValuesObjectsLeaveOut)
{
    std::vector<uint8_t> bytes = TemplatedFile();
    Core::MemStream stream;
    stream.Open(bytes.data(), bytes.size(), 0);
    FBXReader reader;
    ASSERT_TRUE(reader.Load("templated.fbx", stream, false));
    ASSERT_EQ(reader.m_nodes.size(), 3u);
    // With no rotation, the first diagonal element is the x scale: 2 from the template here, 1
    // from the object's own value on the next node.
    EXPECT_FLOAT_EQ(reader.m_nodes[0]->m_localMatrix.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(reader.m_nodes[1]->m_localMatrix.m[0][0], 1.0f);
    // A material without a shading model takes the first template; a
    // Lambert one the Lambert template.
    ASSERT_EQ(reader.m_materials.size(), 2u);
    // The file gives three components per colour while the record keeps four; the last one is
    // expected to be 1.
    const float* colour = reader.m_materials[0]->m_diffuse.m_colour;
    EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{0.5f, 0.25f, 0.125f, 1.0f}));
    EXPECT_FLOAT_EQ(reader.m_materials[1]->m_diffuse.m_colour[0], 0.75f);
    // The camera's template field of view (vertical aperture mode by default).
    ASSERT_EQ(reader.m_nodes[2]->GetKind(), FBXBaseNode::kCamera);
    EXPECT_DOUBLE_EQ(static_cast<const FBXCameraNode&>(*reader.m_nodes[2]).m_fieldOfView, 30.0);
}

// One take of a second at 24 frames per second moving "mover": x on a cubic
// curve from 0 back to 0 with slopes 1 and -1, y held at 3 by a constant
// group covering both keys.
std::vector<uint8_t> CubicFile()
{
    FbxBinaryWriter w(7400);
    w.Begin("GlobalSettings");
    w.Begin("Properties70");
    w.Begin("P");
    w.String("TimeMode");
    w.String("enum");
    w.String("");
    w.String("");
    w.Int(11);
    w.End();
    w.End();
    w.End();
    w.Begin("Objects");
    Object(w, "Model", 10, "mover", "Null");
    w.End(true);
    Object(w, "NodeAttribute", 11, "", "Null");
    w.End(true);
    Object(w, "AnimationStack", 100, "take", "");
    w.Begin("Properties70");
    TimeProperty(w, "LocalStart", 0);
    // The stop lies exactly one second after the start and is not sampled itself: the test expects
    // 24 matrices, frames 0 to 23, so frame 12 stands at half a second.
    TimeProperty(w, "LocalStop", kFbxTicksPerSecond);
    w.End();
    w.End();
    Object(w, "AnimationLayer", 110, "layer", "");
    w.End(true);
    Object(w, "AnimationCurveNode", 120, "T", "");
    w.End(true);
    // Flag 8 marks cubic keys and 2 constant ones. For the cubic group the data starts with the
    // slope leaving a key, 1, and the slope arriving at the next key, -1.
    const struct
    {
        int64_t id;
        std::vector<float> values;
        int32_t flags;
        std::vector<float> data;
    } curves[] = {{130, {0, 0}, 8, {1, -1, 0, 0}}, {131, {3, 7}, 2, {0, 0, 0, 0}}};
    for (const auto& c : curves)
    {
        Object(w, "AnimationCurve", c.id, "", "");
        w.Begin("KeyTime");
        w.Array<int64_t>('l', {0, kFbxTicksPerSecond});
        w.End();
        w.Begin("KeyValueFloat");
        w.Array<float>('f', c.values);
        w.End();
        w.Begin("KeyAttrFlags");
        w.Array<int32_t>('i', {c.flags});
        w.End();
        w.Begin("KeyAttrDataFloat");
        w.Array<float>('f', c.data);
        w.End();
        // One group of attributes stands for both keys. The flags array has a single entry, so
        // without this count the second key would have no attributes.
        w.Begin("KeyAttrRefCount");
        w.Array<int32_t>('i', {2});
        w.End();
        w.End();
    }
    w.End();
    w.Begin("Connections");
    Connect(w, 10, 0);
    Connect(w, 11, 10);
    // The chain runs from curve to curve node to layer to stack. The curve node is linked twice:
    // to its layer, which puts it in the take, and to the model property it drives.
    Connect(w, 110, 100);
    Connect(w, 120, 110);
    ConnectProperty(w, 120, 10, "Lcl Translation");
    ConnectProperty(w, 130, 120, "d|X");
    ConnectProperty(w, 131, 120, "d|Y");
    w.End();
    return w.Finish();
}

// Both x keys are 0, so only the slope terms remain: 1 * (t^3 - 2t^2 + t) - 1 * (t^3 - t^2). The
// keys are one second apart, so slopes per second need no rescaling. The y curve must still read 3
// at frame 23, since its 7 belongs to the key at one second.
TEST(FbxFileGraph, CubicKeysFollowTheirSlopesAndGroupsCoverTheirKeys)
{
    std::vector<uint8_t> bytes = CubicFile();
    Core::MemStream stream;
    stream.Open(bytes.data(), bytes.size(), 0);
    FBXReader reader;
    ASSERT_TRUE(reader.Load("cubic.fbx", stream, false));
    ASSERT_EQ(reader.m_nodes.size(), 1u);
    const FBXTakeSamples* samples = reader.m_nodes[0]->FindTakeSamples(0);
    ASSERT_NE(samples, nullptr);
    ASSERT_EQ(samples->m_matrices.size(), 24u);
    // Halfway the Hermite curve stands at (1 - (-1)) / 8 = 0.25.
    EXPECT_NEAR(samples->m_matrices[12].m[3][0], 0.25f, 1e-5f);
    // A quarter of the way: 0.140625 from the right slope, 0.046875 from the left.
    EXPECT_NEAR(samples->m_matrices[6].m[3][0], 0.1875f, 1e-5f);
    EXPECT_FLOAT_EQ(samples->m_matrices[23].m[3][1], 3.0f);
}

// A triangle with a blend shape "smile" of one channel "up", whose shape
// lifts point 1 by 1 and names point 9, which the triangle lacks.
std::vector<uint8_t> BlendShapeFile()
{
    FbxBinaryWriter w(7400);
    w.Begin("Objects");
    Object(w, "Model", 10, "face", "Mesh");
    w.End(true);
    Object(w, "Geometry", 20, "tri", "Mesh");
    w.Begin("Vertices");
    w.Array<double>('d', {0, 0, 0, 1, 0, 0, 0, 1, 0});
    w.End();
    w.Begin("PolygonVertexIndex");
    w.Array<int32_t>('i', {0, 1, -3});
    w.End();
    w.End();
    Object(w, "Deformer", 40, "smile", "BlendShape");
    w.End(true);
    Object(w, "Deformer", 41, "up", "BlendShapeChannel");
    w.End(true);
    Object(w, "Geometry", 42, "upShape", "Shape");
    w.Begin("Indexes");
    // Shapes are sparse: Indexes names the points and Vertices gives one offset for each, not a
    // position. Point 1 moves from (1, 0, 0) by (0, 1, 0) to (1, 1, 0); the (5, 5, 5) belongs to
    // the absent point 9.
    w.Array<int32_t>('i', {1, 9});
    w.End();
    w.Begin("Vertices");
    w.Array<double>('d', {0, 1, 0, 5, 5, 5});
    w.End();
    w.End();
    w.End();
    w.Begin("Connections");
    Connect(w, 10, 0);
    Connect(w, 20, 10);
    // The deformer hangs under the geometry rather than the model, with its channel below it and
    // the shape below the channel.
    Connect(w, 40, 20);
    Connect(w, 41, 40);
    Connect(w, 42, 41);
    w.End();
    return w.Finish();
}

TEST(FbxFileGraph, BlendShapeChannelsTargetTheirShapesPoints)
{
    std::vector<uint8_t> bytes = BlendShapeFile();
    Core::MemStream stream;
    stream.Open(bytes.data(), bytes.size(), 0);
    FBXReader reader;
    ASSERT_TRUE(reader.Load("shapes.fbx", stream, false));
    ASSERT_EQ(reader.m_meshes.size(), 1u);
    const FBXMeshRecord& mesh = *reader.m_meshes[0];
    ASSERT_EQ(mesh.m_blendShapes.size(), 1u);
    EXPECT_EQ(mesh.m_blendShapes[0].m_name, "smile");
    ASSERT_EQ(mesh.m_blendShapes[0].m_channels.size(), 1u);
    const FBXBlendShapeChannelRecord& up = mesh.m_blendShapes[0].m_channels[0];
    EXPECT_EQ(up.m_name, "up");
    // Three points with four floats each make 12, so index 9 must not enlarge the list. The fourth
    // float is 1 for point 1, which the shape names, and 0 for point 0, which it leaves alone.
    ASSERT_EQ(up.m_targets.size(), 12u);
    EXPECT_EQ(std::vector<float>(up.m_targets.begin() + 4, up.m_targets.begin() + 8),
              (std::vector<float>{1, 1, 0, 1}));
    EXPECT_EQ(std::vector<float>(up.m_targets.begin(), up.m_targets.begin() + 4), (std::vector<float>{0, 0, 0, 0}));
}

// A camera in focal-length mode whose focal length runs from 35 mm at 0 s to
// 70 mm at 1 s (24 frames per second), over a 36 mm film.
std::vector<uint8_t> ZoomFile()
{
    FbxBinaryWriter w(7400);
    w.Begin("GlobalSettings");
    w.Begin("Properties70");
    w.Begin("P");
    w.String("TimeMode");
    w.String("enum");
    w.String("");
    w.String("");
    w.Int(11);
    w.End();
    w.End();
    w.End();
    w.Begin("Objects");
    Object(w, "Model", 10, "camera", "Camera");
    w.End(true);
    Object(w, "NodeAttribute", 11, "", "Camera");
    w.Begin("Properties70");
    // Only the first entry spells out its type, from which the list's element type is deduced. The
    // film width is stored in inches, hence 36 mm divided by 25.4.
    for (const auto& [name, value] : {std::pair<const char*, double>{"ApertureMode", 3.0}, {"FocalLength", 35.0},
                                      {"FilmWidth", 36.0 / 25.4}})
    {
        w.Begin("P");
        w.String(name);
        w.String("Number");
        w.String("");
        w.String("A");
        w.Double(value);
        w.End();
    }
    w.End();
    w.End();
    Object(w, "AnimationStack", 100, "zoom", "");
    w.Begin("Properties70");
    TimeProperty(w, "LocalStart", 0);
    // The extra frame is needed because the stop itself is not sampled: it makes the key at one
    // second the last frame.
    TimeProperty(w, "LocalStop", kFbxTicksPerSecond + kFbxTicksPerSecond / 24);
    w.End();
    w.End();
    Object(w, "AnimationLayer", 110, "layer", "");
    w.End(true);
    Object(w, "AnimationCurveNode", 120, "FocalLength", "");
    w.End(true);
    Object(w, "AnimationCurve", 130, "", "");
    w.Begin("KeyTime");
    w.Array<int64_t>('l', {0, kFbxTicksPerSecond});
    w.End();
    w.Begin("KeyValueFloat");
    w.Array<float>('f', {35, 70});
    w.End();
    w.Begin("KeyAttrFlags");
    w.Array<int32_t>('i', {4});
    w.End();
    w.End();
    w.End();
    w.Begin("Connections");
    Connect(w, 10, 0);
    Connect(w, 11, 10);
    Connect(w, 110, 100);
    Connect(w, 120, 110);
    // The curve node drives a property of the camera attribute, object 11, not of the model that
    // places the camera.
    ConnectProperty(w, 120, 11, "FocalLength");
    ConnectProperty(w, 130, 120, "d|FocalLength");
    w.End();
    return w.Finish();
}

TEST(FbxFileGraph, AnimatedCameraPropertiesFollowTheirCurves)
{
    std::vector<uint8_t> bytes = ZoomFile();
    Core::MemStream stream;
    stream.Open(bytes.data(), bytes.size(), 0);
    FBXReader reader;
    ASSERT_TRUE(reader.Load("zoom.fbx", stream, false));
    ASSERT_EQ(reader.m_nodes.size(), 1u);
    ASSERT_EQ(reader.m_nodes[0]->GetKind(), FBXBaseNode::kCamera);
    // The last sampled frame is 1 s: 70 mm over 36 mm.
    const auto& camera = static_cast<const FBXCameraNode&>(*reader.m_nodes[0]);
    // The sampled 70 mm gives about 28.84 degrees. Had the static 35 mm stayed in force, the
    // result would be about 54.43, so the check tells the two apart. The last frame falls on a
    // key, so interpolation plays no part.
    EXPECT_NEAR(camera.m_fieldOfView, 2.0 * std::atan(36.0 / 140.0) * 180.0 / 3.14159265358979323846, 1e-3);
    EXPECT_EQ(camera.m_horizontal, 1);
}

// A camera at (0, 0, -10) aimed at a null at the origin.
std::vector<uint8_t> TargetedCameraFile()
{
    FbxBinaryWriter w(7400);
    w.Begin("Objects");
    Object(w, "Model", 10, "camera", "Camera");
    w.Begin("Properties70");
    VectorProperty(w, "Lcl Translation", 0, 0, -10);
    w.End();
    w.End();
    Object(w, "NodeAttribute", 11, "", "Camera");
    w.End(true);
    Object(w, "Model", 20, "target", "Null");
    w.End(true);
    Object(w, "NodeAttribute", 21, "", "Null");
    w.End(true);
    w.End();
    w.Begin("Connections");
    Connect(w, 10, 0);
    Connect(w, 11, 10);
    Connect(w, 20, 0);
    Connect(w, 21, 20);
    // The target is linked to a property of the camera's model, and also to the root below its own
    // id, so it remains an ordinary node in the scene.
    ConnectProperty(w, 20, 10, "LookAtProperty");
    w.End();
    return w.Finish();
}

// The direction from (0, 0, -10) to the target at the origin is (0, 0, 10), which normalizes to
// (0, 0, 1). Aiming may change only the rotation, so the position is checked as well.
TEST(FbxFileGraph, ACameraWithATargetLooksAtIt)
{
    std::vector<uint8_t> bytes = TargetedCameraFile();
    Core::MemStream stream;
    stream.Open(bytes.data(), bytes.size(), 0);
    FBXReader reader;
    ASSERT_TRUE(reader.Load("aimed.fbx", stream, false));
    ASSERT_EQ(reader.m_nodes.size(), 2u);
    const FBXBaseNode& camera = *reader.m_nodes[0];
    ASSERT_EQ(camera.GetKind(), FBXBaseNode::kCamera);
    // Untargeted it would look along x; aimed, its forward row is +z.
    ExpectNear(Row(camera.m_localMatrix, 2), {0, 0, 1});
    ExpectNear(Row(camera.m_localMatrix, 3), {0, 0, -10});
}

} // namespace
} // namespace Halvenmark::HalvenmarkFBX::Test
