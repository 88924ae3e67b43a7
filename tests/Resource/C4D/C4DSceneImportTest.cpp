#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Resource/C4D/AlienDef.h"
#include "Resource/C4D/KitC4DFile.h"
#include "Resource/C4D/MemoryKit.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectNode.h"
#include "Resource/Testing/RecordingObjectLoader.h"
#include "Scenegraph/Objects/BaseMoEffectorNode.h"
#include "Scenegraph/Objects/LightNode.h"
#include "Scenegraph/Objects/SplineNode.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkC4D {
namespace {

namespace Mem = TestSupport::C4DMemory;
namespace Res = HalvenmarkResource;

// A loader that also makes object nodes and keeps the added object.
class SceneLoader : public Res::Testing::RecordingObjectLoader
{
public:
    Res::ObjectNode* CreateObjectNode() override { return new Res::ObjectNode(); }
    ObjectHandle AddLoadedObject(Res::Object* object, const std::string&) override
    {
        m_loaded = object;
        return &m_loaded;
    }
    Res::Object* m_loaded = nullptr;
};

struct ImportFixture
{
    ImportFixture() { loader->SetImportProperties(&properties); }
    ~ImportFixture() { loader->SetImportProperties(nullptr); }

    // Loads the document and imports it; the file stays for the checks.
    KitC4DFile& Import(Mem::MemoryKit::Builder builder, bool withProperties = true)
    {
        kit.Register("doc", std::move(builder));
        file = std::make_unique<KitC4DFile>(kit, counters);
        Core::MemStream stream;
        char bytes[] = {'d', 'o', 'c'};
        stream.Open(bytes, 3, 0);
        EXPECT_TRUE(file->Load("scene.c4d", stream));
        if (!withProperties)
            loader->SetImportProperties(nullptr);
        file->Import(*loader);
        return *file;
    }

    // The engine node whose unique identifier is id.
    Scenegraph::Node* Find(const std::string& id) const
    {
        for (const auto& node : file->GetNodes())
            if (auto* transformable = dynamic_cast<Scenegraph::Node*>(node.get()))
                if (transformable->m_importId == id)
                    return transformable;
        return nullptr;
    }

    Mem::MemoryKit kit;
    AlienCounters counters;
    Res::ObjectImportProperties properties;
    Core::Ref<SceneLoader> loader{new SceneLoader(), Core::AdoptRef};
    std::unique_ptr<KitC4DFile> file;
};

void AddTriangle(Mem::MemObject& object)
{
    object.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    object.polygons = {{0, 1, 2, 2}};
}

TEST(C4DSceneImport, UniqueIdentifiersArePathsMadeUnique)
{
    ImportFixture f;
    f.Import([](Mem::MemDocument& doc) {
        Mem::MemObject& group = doc.AddObject(5140, "Group");
        group.AddChild(5140, "Cube");
        group.AddChild(5140, "Cube");
        group.AddChild(5140, "Cube");
        doc.AddObject(5102, "Light").AddId(1, {0x0A});
    });
    EXPECT_NE(f.Find("_Group"), nullptr);
    EXPECT_NE(f.Find("_Group_Cube"), nullptr);
    EXPECT_NE(f.Find("_Group_Cube_1"), nullptr);
    EXPECT_NE(f.Find("_Group_Cube_2"), nullptr);
    Scenegraph::Node* light = f.Find("_Light");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->m_importName, "Light");
    EXPECT_EQ(light->m_sourceId, "0a");
    EXPECT_NE(dynamic_cast<Scenegraph::LightNode*>(light), nullptr);
    EXPECT_EQ(f.file->GetRoot().GetNumChildren(), 2);
}

TEST(C4DSceneImport, NumberingSkipsOnlyTheNumbersItWouldWrite)
{
    // Siblings whose own names look like numbered forms: only "_Cube_2" is
    // one, so the repeated "Cube"s take 1, 3 and 4.
    ImportFixture f;
    f.Import([](Mem::MemDocument& doc) {
        for (const char* name : {"Cube", "Cube_2", "Cube_01", "Cube_", "Cube", "Cube", "Cube"})
            doc.AddObject(5140, name);
    });
    for (const char* id : {"_Cube", "_Cube_2", "_Cube_01", "_Cube_", "_Cube_1", "_Cube_3", "_Cube_4"})
        EXPECT_NE(f.Find(id), nullptr) << id;
    EXPECT_EQ(f.Find("_Cube_5"), nullptr);
    const std::pair<const char*, const char*> cases[] = {
        {"_Cube", "_Cube_5"}, {"_Cub", "_Cub"}, {"_Cube_0", "_Cube_0"}, {"_Cube_2", "_Cube_2_1"}};
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(f.file->MakeUniqueName(name), expected) << name;
}

TEST(C4DSceneImport, ChannelsBecomeScaledKeysWithHoldAndLinearInterpolation)
{
    ImportFixture f;
    f.properties.m_sceneScale = 0.01f;
    f.Import([](Mem::MemDocument& doc) {
        Mem::MemObject& null = doc.AddObject(5140, "Null");
        null.position = {100, 0, 0};
        Mem::MemTrack& track = null.AddTrack("Position . X");
        track.AddKey(0.5, 200.0, 3);
        track.AddKey(2.5, 300.0, 1);
        null.AddTrack("Rotation . H").AddKey(1.0, 0.5, 2);
    });
    Scenegraph::Node* node = f.Find("_Null");
    ASSERT_NE(node, nullptr);
    Scenegraph::Envelope& x = *node->GetTransformEnvelope(Scenegraph::Node::PositionX);
    EXPECT_FLOAT_EQ(x.GetValue(), 1.0f);
    ASSERT_NE(x.GetKeyframes(), nullptr);
    ASSERT_EQ(x.GetKeyframes()->GetNumKeys(), 2u);
    EXPECT_FLOAT_EQ(x.GetKeyframes()->GetKey(1)->GetValue(0), 3.0f);
    EXPECT_EQ(x.GetKeyframes()->GetKey(0)->GetInterpolation(), Core::kInterpolationStepped);
    EXPECT_EQ(x.GetKeyframes()->GetKey(1)->GetInterpolation(), Core::kInterpolationLinear);
    Scenegraph::Envelope& h = *node->GetTransformEnvelope(Scenegraph::Node::RotationHeading);
    EXPECT_FLOAT_EQ(h.GetKeyframes()->GetKey(0)->GetValue(0), -0.5f);
    EXPECT_GE(f.file->GetLastKeyTime(), 2.5f);
}

TEST(C4DSceneImport, SymmetryShowsItsChildrenUnderBothSides)
{
    ImportFixture f;
    f.Import([](Mem::MemDocument& doc) {
        Mem::MemObject& symmetry = doc.AddObject(5142, "Symmetry");
        symmetry.AddId(1, {0x5E});
        symmetry.SetInt(1000, 1);
        AddTriangle(symmetry.AddChild(5100, "Cube"));
    });
    Scenegraph::Node* left = f.Find("5e_left");
    Scenegraph::Node* right = f.Find("5e_right");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    ASSERT_EQ(left->GetNumChildren(), 1);
    ASSERT_EQ(right->GetNumChildren(), 1);
    EXPECT_EQ(left->GetChild(0), right->GetChild(0));
    EXPECT_NE(dynamic_cast<Res::ObjectNode*>(left->GetChild(0)), nullptr);
    EXPECT_FLOAT_EQ(right->GetTransformEnvelope(Scenegraph::Node::ScaleX)->GetValue(), -1.0f);
    EXPECT_FLOAT_EQ(left->GetTransformEnvelope(Scenegraph::Node::ScaleX)->GetValue(), 1.0f);
}

TEST(C4DSceneImport, ObjectNodesShowTheirRecordsLayer)
{
    ImportFixture f;
    f.Import([](Mem::MemDocument& doc) {
        AddTriangle(doc.AddObject(5100, "First"));
        AddTriangle(doc.AddObject(5100, "Second"));
    });
    ASSERT_NE(f.loader->m_loaded, nullptr);
    EXPECT_EQ(f.loader->m_loaded->GetNumLayers(), 2);
    auto* second = dynamic_cast<Res::ObjectNode*>(f.Find("_Second"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_layerIndex, 2);
}

// The spline handler of the recording loader makes none.
class SplineLoader : public SceneLoader
{
public:
    Scenegraph::SplineNode* CreateSplineNode() override { return new Scenegraph::SplineNode(); }
};

TEST(C4DSceneImport, SplinesGiveOneRecordPerPointWithScaledTangents)
{
    struct Case
    {
        int32_t type;
        float k;
    };
    for (const Case& c : {Case{0, 0.0f}, Case{3, 4.0f}, Case{4, 4.0f}, Case{1, 3.333333f}})
    {
        ImportFixture f;
        f.loader = Core::MakeRefAdopted<SceneLoader>(new SplineLoader());
        f.loader->SetImportProperties(&f.properties);
        f.Import([&](Mem::MemDocument& doc) {
            Mem::MemObject& spline = doc.AddObject(5101, "Spline");
            spline.SetInt(1000, c.type);
            spline.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
            spline.tangents = {{{0, 0, 0}, {1, 0, 0}}, {{-1, 0, 0}, {0, 2, 0}}};
        });
        auto* node = dynamic_cast<Scenegraph::SplineNode*>(f.Find("_Spline"));
        ASSERT_NE(node, nullptr) << c.type;
        ASSERT_EQ(node->GetNumPoints(), 3) << c.type;
        const Scenegraph::SplinePoint& last = node->GetPoint(2);
        EXPECT_EQ(last.m_nextPosition.x, last.m_position.x) << c.type;
        EXPECT_FLOAT_EQ(node->GetPoint(0).m_tangent.x, c.k) << c.type;
        EXPECT_FLOAT_EQ(node->GetPoint(0).m_nextTangent.x, c.k) << c.type;
        EXPECT_FLOAT_EQ(node->GetPoint(1).m_tangent.y, 2.0f * c.k) << c.type;
        EXPECT_FLOAT_EQ(last.m_tangent.x, c.k) << c.type;
        EXPECT_EQ(node->GetPoint(1).m_endParameter, 2.0f) << c.type;
        f.loader->SetImportProperties(nullptr);
    }
}

// A cloner of the engine as far as the import sees it: its effector input
// and its clone count.
class TestCloner : public Scenegraph::Node
{
public:
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override
    {
        int32_t count = Node::GetInputs(out, capacity);
        if (count < capacity)
            out[count++] = &m_effectors;
        return count;
    }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        int32_t count = Node::GetEnvelopes(out, capacity);
        if (count < capacity)
            out[count++] = &m_numClones;
        return count;
    }
    Scenegraph::NodeInput m_effectors{"Effectors", Core::kManyLinkInput};
    Scenegraph::Envelope m_numClones{"Num Clones", 0.0f};
};

class ClonerLoader : public SceneLoader
{
public:
    Scenegraph::Node* CreateClonerNode() override { return new TestCloner(); }
    Scenegraph::Node* CreatePlainEffectorNode() override { return new Scenegraph::BaseMoEffectorNode(); }
};

TEST(C4DSceneImport, ClonersConnectTheirListedEffectorsOnce)
{
    ImportFixture f;
    f.loader = Core::MakeRefAdopted<SceneLoader>(new ClonerLoader());
    f.loader->SetImportProperties(&f.properties);
    C4DKit::ObjectList list;
    Mem::MemObject missing;
    missing.AddId(1, {0x99});
    f.Import([&](Mem::MemDocument& doc) {
        Mem::MemObject& effector = doc.AddObject(1021337, "Plain");
        effector.AddId(1, {0xEF});
        effector.SetBool(1060, true);
        effector.SetBool(1061, true);
        effector.SetBool(1062, true);
        effector.SetInt(5105, 1019545);
        list.objects = {&effector, &missing, &effector};
        Mem::MemObject& cloner = doc.AddObject(1018544, "Cloner");
        cloner.AddId(1, {0xC1});
        cloner.SetInt(1270, 5);
        cloner.SetCustom(2009, C4DKit::kTypeObjectList, &list);
    });
    auto* cloner = dynamic_cast<TestCloner*>(f.Find("_Cloner"));
    auto* effector = dynamic_cast<Scenegraph::BaseMoEffectorNode*>(f.Find("_Plain"));
    ASSERT_NE(cloner, nullptr);
    ASSERT_NE(effector, nullptr);
    ASSERT_EQ(cloner->m_effectors.GetNumNodes(), 1);
    EXPECT_EQ(cloner->m_effectors.GetNode(0), effector);
    EXPECT_FLOAT_EQ(cloner->m_numClones.GetValue(), 5.5f);
    EXPECT_EQ(effector->m_applyMask, 7);
    EXPECT_EQ(effector->m_falloffMode, 6);
    f.loader->SetImportProperties(nullptr);
}

TEST(C4DSceneImport, MissingImportPropertiesBuildNothing)
{
    ImportFixture f;
    TestSupport::ReportCapture reports;
    f.Import([](Mem::MemDocument& doc) { doc.AddObject(5140, "Null"); }, false);
    EXPECT_TRUE(f.file->GetNodes().empty());
    EXPECT_TRUE(reports.Contains("Error: import properties must be supplied."));
}

} // namespace
} // namespace Halvenmark::HalvenmarkC4D
