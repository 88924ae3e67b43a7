/*
 * Checks how a LightWave scene turns into a tree of nodes, from its text form and from its
 * compiled form. The fixture feeds text or bytes to the parser through a memory stream, while a
 * recording loader supplies two-layer objects without reading the object files. Tests then look at
 * the nodes, the item data kept beside them and the messages collected by the loader. Contents are
 * released through the loader before another scene is read. Later tests go on to damaged bytes,
 * plug-in sections, a mounted zip archive and stored fuzzing inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/BaseFileStream.h"
#include "Core/File/MemStream.h"
#include "Core/Zip/ZipUtils.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Resource/LightWave/LwsItem.h"
#include "Resource/LightWave/LwsParser.h"
#include "Resource/LightWave/LwsScene.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "Resource/MDDNode.h"
#include "Resource/MorphNode.h"
#include "Resource/ObjectNode.h"
#include "Resource/SplineDeformerNode.h"
#include "Resource/Testing/RecordingObjectLoader.h"
#include "Scenegraph/Objects/Bone.h"
#include "TestPaths.h"
#include "TestSupport/CorpusReplay.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "fuzz/LwsSceneFuzzTargets.h"

namespace Halvenmark {
namespace {

// Makes real object nodes and loads every object file as one object with
// two named layers, counting the loads.
class SceneLoader : public HalvenmarkResource::Testing::RecordingObjectLoader
{
public:
    ~SceneLoader() override
    {
        // A slot's unique_ptr frees just the cell holding the object pointer, so the object itself
        // has to be released here.
        for (auto& slot : m_slots)
            (*slot)->Release();
    }
    HalvenmarkResource::ObjectNode* CreateObjectNode() override { return new HalvenmarkResource::ObjectNode(); }
    Scenegraph::Node* CreateMorphNode() override { return new HalvenmarkResource::MorphNode(); }
    Scenegraph::Node* CreateMDDNode() override { return new HalvenmarkResource::MDDNode(); }
    Scenegraph::Node* CreateSplineDeformerNode() override
    {
        return m_makeDeformers ? new HalvenmarkResource::SplineDeformerNode() : nullptr;
    }
    MDDHandle LoadMDD(const std::string& path) override
    {
        m_mddLoads.push_back(path);
        return nullptr;
    }
    bool m_makeDeformers = true;
    std::vector<std::string> m_mddLoads;
    ObjectHandle LoadObject(const std::string& path, int32_t) override
    {
        m_loads.push_back(path);
        auto* object = new HalvenmarkResource::Object();
        for (int32_t n = 0; n < 2; ++n)
        {
            auto* layer = new HalvenmarkResource::ObjectLayer(object);
            // Numbers count from 0 and names from 1: the scene line LoadObjectLayer 2 ends at the
            // layer numbered 1, named Layer2.
            layer->m_layerNumber = n;
            layer->m_name = "Layer" + std::to_string(n + 1);
            auto* smile = new HalvenmarkResource::Testing::TestMorph();
            smile->m_name = "Smile";
            layer->m_morphs.Add(smile);
            object->AddLayer(layer);
        }
        // The handle is the address of a pointer cell. Each cell is a heap allocation of its own,
        // so earlier handles stay valid when the vector grows.
        m_slots.push_back(std::make_unique<HalvenmarkResource::Object*>(object));
        return m_slots.back().get();
    }
    std::vector<std::string> m_loads;
    std::vector<std::unique_ptr<HalvenmarkResource::Object*>> m_slots;
};

// Members go in reverse order of declaration: parser and scene first, then the fixture's loader
// reference, and after it the options whose address SetUp handed to the loader.
class LwsSceneTest : public ::testing::Test
{
protected:
    void SetUp() override { m_loader->SetImportProperties(&m_options); }
    void TearDown() override { m_scene.ReleaseContents(m_loader.Get()); }

    bool Parse(const std::string& text)
    {
        // One test may parse several scenes. The previous nodes are given up here, so pointers
        // taken from NodeAt earlier must be fetched again.
        m_scene.ReleaseContents(m_loader.Get());
        m_parser = std::make_unique<LwsParser>();
        m_text = text;
        Core::MemStream stream;
        stream.Open(m_text.data(), m_text.size(), 0);
        const std::string sceneName = m_folder.Path() + "/scene.lws";
        m_scene.SetFilename(sceneName);
        return m_parser->Parse(m_scene, stream, sceneName, m_loader.Get());
    }
    Scenegraph::Node* NodeAt(int32_t index) const
    {
        // Gives null for an entry that is no Scenegraph::Node. The index is not checked and has to
        // be below Count().
        return dynamic_cast<Scenegraph::Node*>(m_scene.GetSceneNodes()[index]);
    }
    const LwsItemData& Data(int32_t index) { return m_scene.GetItemData(m_scene.GetSceneNodes()[index]); }
    int32_t Count() const { return m_scene.GetSceneNodes().GetCount(); }
    std::vector<uint8_t> Compile()
    {
        Core::MemStream out;
        out.Open(nullptr, 0, 1);
        EXPECT_TRUE(m_scene.WriteCompiled(out));
        return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
    }
    bool ReadCompiled(std::vector<uint8_t> bytes)
    {
        // An argument such as Compile() is evaluated before this body runs, so the old scene is
        // already written out when it is released here.
        m_scene.ReleaseContents(m_loader.Get());
        m_parser = std::make_unique<LwsParser>();
        m_compiled = std::move(bytes);
        Core::MemStream stream;
        stream.Open(m_compiled.data(), m_compiled.size(), 0);
        m_scene.SetFilename(m_folder.Path() + "/scene.lws");
        return m_parser->ReadCompiled(stream, m_scene, m_loader.Get());
    }

    TestSupport::TempFolder m_folder;
    HalvenmarkResource::ObjectImportProperties m_options;
    Core::Ref<SceneLoader> m_loader = Core::MakeRefAdopted(new SceneLoader());
    LwsScene m_scene;
    std::unique_ptr<LwsParser> m_parser;
    std::string m_text;
    std::vector<uint8_t> m_compiled;
};

TEST_F(LwsSceneTest, IdentifierHelpersFollowTheirRules)
{
    // The number sits in the last digits, as in 10000003 for 3, or in the middle ones, as in
    // 10010000 for 1. A leading 5 and a length of seven digits both give -1.
    struct Case
    {
        const char* text;
        int32_t index;
    } cases[] = {{"10000003", 3}, {"10010000", 1}, {"20000003", 3}, {"50000003", -1}, {"1000003", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(LwsParser::ParseItemIndex(c.text), c.index) << c.text;
    EXPECT_EQ(LwsParser::ParseHex("10000003"), 0x10000003);
    EXPECT_EQ(LwsParser::ParseDecimal("x"), 0);
}

TEST_F(LwsSceneTest, DeclarationLinesMakeItems)
{
    EXPECT_TRUE(Parse(""));
    EXPECT_EQ(Count(), 0);

    // Three bones share the name Hip, so the later two get a number. The last AddBone line starts
    // with a tab and makes no item, which leaves four, and the null keeps just the first word of
    // its name.
    ASSERT_TRUE(Parse("AddNullObject 10000001 My Null\nAddBone 40010000\nBoneName Hip\nAddBone 40000003\n"
                      "BoneName Hip\nAddBone 40000004\nBoneName Hip\n\tAddBone 40000005\n"));
    ASSERT_EQ(Count(), 4);
    EXPECT_EQ(NodeAt(0)->m_name, "My");
    EXPECT_EQ(Data(0).m_itemIndex, 1);
    EXPECT_EQ(Data(1).m_itemIndex, 1);
    EXPECT_EQ(Data(2).m_itemIndex, 3);
    EXPECT_EQ(NodeAt(1)->m_name, "Hip");
    EXPECT_EQ(NodeAt(2)->m_name, "Hip(2)");
    EXPECT_EQ(NodeAt(3)->m_name, "Hip(3)");
}

TEST_F(LwsSceneTest, ObjectLayersShareOneFileRecord)
{
    m_folder.Write("Objects/ball.lwo", "x");
    // The first number is the layer, the second an optional identifier. The second line leaves it
    // out, so its item has index -1 and no identifier text, yet it still shares the file record.
    ASSERT_TRUE(Parse("LoadObjectLayer 2 10000004 Objects/ball.lwo\nLoadObjectLayer 1 Objects/ball.lwo\n"));
    ASSERT_EQ(Count(), 2);
    EXPECT_EQ(Data(0).m_itemIndex, 4);
    EXPECT_EQ(Data(1).m_itemIndex, -1);
    EXPECT_EQ(Data(1).m_identifier, "");
    EXPECT_EQ(m_parser->GetObjectFileCount(), 1);
    // One load for both layers; the nodes are renamed after their layers.
    EXPECT_EQ(m_loader->m_loads.size(), 1u);
    EXPECT_EQ(NodeAt(0)->m_name, "ball: Layer2");
    EXPECT_EQ(NodeAt(1)->m_name, "ball: Layer1");
    EXPECT_EQ(Data(0).m_itemNumber, "0");
    EXPECT_EQ(Data(1).m_itemNumber, "1");
}

// The item number is each node's unique identifier too, as text and after
// a compiled round trip: a copy of the scene links its children by it.
TEST_F(LwsSceneTest, ItemNumbersAreTheNodesUniqueIdentifiers)
{
    m_folder.Write("ball.lwo", "x");
    ASSERT_TRUE(Parse("AddNullObject 10000000 Mover\nLoadObjectLayer 1 10000001 ball.lwo\nParentItem 10000000\n"
                      "AddCamera 30000000\nCameraName Cam\n"));
    ASSERT_EQ(Count(), 3);
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(NodeAt(i)->m_importId, std::to_string(i)) << i;
        EXPECT_EQ(NodeAt(i)->m_importId, Data(i).m_itemNumber) << i;
    }
    ASSERT_TRUE(ReadCompiled(Compile()));
    ASSERT_EQ(Count(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(NodeAt(i)->m_importId, std::to_string(i)) << i;
}

TEST_F(LwsSceneTest, MissingObjectIsReportedAndKeepsItsName)
{
    // The object file is not written to the folder, so the node keeps a provisional name made of
    // file name and layer. The parse still succeeds, and the message quotes the path as the scene
    // wrote it.
    ASSERT_TRUE(Parse("LoadObjectLayer 1 10000001 Objects/gone.lwo\n"));
    ASSERT_EQ(Count(), 1);
    EXPECT_EQ(NodeAt(0)->m_name, "gone.lwo.1");
    const std::string expected = "Error: while loading scene " + m_folder.Path() +
                                 "/scene.lws:\n\tunable to find object filename Objects/gone.lwo - failed to locate "
                                 "and resolve filename\n";
    ASSERT_EQ(m_loader->GetLoadMessages().size(), 1u);
    EXPECT_EQ(m_loader->GetLoadMessages()[0], expected);
    EXPECT_EQ(m_loader->GetMissingFiles(), std::vector<std::string>{"Objects/gone.lwo"});
}

TEST_F(LwsSceneTest, PropertyLinesNeedTheirTargets)
{
    // ZoomFactor comes before any camera and has nothing to act on, yet the parse goes on. The
    // pivot is given in degrees and stored in radians: 90 x 0.017453292 is about 1.5707964.
    ASSERT_TRUE(Parse("ZoomFactor 2.5\nAddNullObject 10000001 N\nObjectMotion\nPivotRotation 90 0 0\n"));
    EXPECT_EQ(m_parser->GetMotionTarget(), LwsParser::kNullMotion);
    EXPECT_EQ(NodeAt(0)->m_pivotRotation.x, 90.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(NodeAt(0)->m_pivotRotation.x, 1.5707964f);

    m_folder.Write("a.lwo", "x");
    // ObjectMotion refers to the item declared last, here the loaded object, though a null exists
    // too. The camera added afterwards leaves that target as it is.
    ASSERT_TRUE(Parse("AddNullObject 10000001 N\nLoadObjectLayer 1 a.lwo\nObjectMotion\nAddCamera 30000000\n"
                      "ZoomFactor 2.5\n"));
    EXPECT_EQ(m_parser->GetMotionTarget(), LwsParser::kObjectMotion);
    auto* camera = dynamic_cast<Scenegraph::LwCameraNode*>(NodeAt(2));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->m_zoom.GetValue(), 2.5f);
    EXPECT_EQ(camera->GetNodeTypeId(), 3u * 337u);
}

TEST_F(LwsSceneTest, NoImportPropertiesStopsTheParse)
{
    TestSupport::ReportCapture reports;
    m_loader->SetImportProperties(nullptr);
    EXPECT_FALSE(Parse("AddNullObject 10000001 N\n"));
    EXPECT_TRUE(reports.Contains("No import properties."));
    EXPECT_EQ(Count(), 0);
}

// An item with channel envelopes; the keys follow.
std::string NullWithEnvelope(int32_t channels, int32_t channel, const std::string& keys)
{
    // With 9 and 8 this announces nine channels and fills the last one. The line after the opening
    // brace is 1 whatever the keys are; the rotation test passes two Key lines and both are read.
    return "AddNullObject 10000001 N\nObjectMotion\nNumChannels " + std::to_string(channels) + "\nChannel " +
           std::to_string(channel) + "\n{ Envelope\n  1\n" + keys + "}\n";
}

TEST_F(LwsSceneTest, EnvelopeBlocksFillChannels)
{
    // A block without keys leaves the channel with no keyframes object at all, so code that reads
    // a channel must check for null first.
    ASSERT_TRUE(Parse("AddNullObject 10000001 N\nObjectMotion\nNumChannels 9\nChannel 0\n{ Envelope\n}\n"));
    EXPECT_EQ(NodeAt(0)->GetTransformEnvelope(0)->GetKeyframes(), nullptr);

    // Channels run from 0 to 8 and this fills the last. Afterwards the motion target is back to
    // none, whereas ObjectMotion without channels leaves it set. The Behaviors numbers are the one
    // before the keys, then the one after: 1 is constant, 2 is repeat.
    ASSERT_TRUE(Parse(NullWithEnvelope(9, 8, "  Key 2 0 0 0 0 0 0 0 0\n  Behaviors 1 2\n")));
    EXPECT_EQ(m_parser->GetMotionTarget(), LwsParser::kNoMotion);
    const Core::Keyframe* keys = NodeAt(0)->GetTransformEnvelope(8)->GetKeyframes();
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->GetNumKeys(), 1u);
    EXPECT_EQ(keys->GetPreBehaviour(), Core::kBehaviourConstant);
    EXPECT_EQ(keys->GetPostBehaviour(), Core::kBehaviourRepeat);

    // After the value, the time and the 5 come the Bezier numbers, in the order in-time, in-value,
    // out-time, out-value. The four differ, so a swap would show.
    ASSERT_TRUE(Parse(NullWithEnvelope(9, 1, "  Key 1 0 5 -0.1 0.2 0.1 -0.2 0 0\n")));
    const Core::KeyframeKey* key = NodeAt(0)->GetTransformEnvelope(1)->GetKeyframes()->GetFirstKey();
    EXPECT_EQ(key->GetBezierInTime(), -0.1f);
    EXPECT_EQ(key->GetBezierInValue(), 0.2f);
    EXPECT_EQ(key->GetBezierOutTime(), 0.1f);
    EXPECT_EQ(key->GetBezierOutValue(), -0.2f);

    TestSupport::ReportCapture reports;
    // Twelve channels may be announced, but 9 is past the last transform envelope at 8. The block
    // is reported and dropped, the parse succeeds, and no other channel may pick up its key.
    ASSERT_TRUE(Parse(NullWithEnvelope(12, 9, "  Key 1 0 0 0 0 0 0 0 0\n")));
    EXPECT_TRUE(reports.Contains("Bad channel number"));
    for (int32_t c = 0; c < 9; ++c)
        EXPECT_EQ(NodeAt(0)->GetTransformEnvelope(c)->GetKeyframes(), nullptr);
}

TEST_F(LwsSceneTest, RotationKeysAreFixedUpWhenAsked)
{
    // In degrees the keys are 10 and 350. With the fix the second becomes 350 - 360 = -10, in
    // radians 6.1086524 - 6.2831853 = -0.1745329, so the motion turns 20 degrees instead of 340.
    const std::string keys = "  Key 0.17453292 0 0 0 0 0 0 0 0\n  Key 6.1086524 1 0 0 0 0 0 0 0\n";
    for (int32_t fix : {0, 1})
    {
        m_options.m_fixUpRotationKeys = fix;
        ASSERT_TRUE(Parse(NullWithEnvelope(9, 3, keys)));
        const Core::KeyframeKey* second =
            NodeAt(0)->GetTransformEnvelope(3)->GetKeyframes()->GetFirstKey()->GetNext();
        EXPECT_NEAR(second->GetValue(0), fix ? -0.17453292f : 6.1086524f, 1e-5f) << fix;
    }
}

TEST_F(LwsSceneTest, FollowerAndSpringDataGoToTheLastItem)
{
    const std::string scales = "Scale 1 Add 0\nScale 1 Add 0\nScale 1 Add 0\nScale 1 Add 0\nScale 1 Add 0\n"
                               "Scale 1 Add 0\nScale 1 Add 0\nScale 1 Add 0\nScale 2 Add 3\n";
    // 268435457 is 0x10000001 in decimal, the identifier of A. The 5 after Channels acts as a bit
    // mask, binary 101: channels 0 and 2 get sources and channel 1 gets -1. The data belongs to B,
    // the last item declared before the section; C comes later and changes nothing.
    ASSERT_TRUE(Parse("AddNullObject 10000001 A\nAddNullObject 10000002 B\n"
                      "Plugin ItemMotionHandler 1 LW_Follower\n\"268435457\nChannels 5 0 1 2 3 4 5 6 7 8 9\n"
                      "TimeSlip 0.5\n" +
                      scales + "EndPlugin\nAddNullObject 10000003 C\n"));
    const LwsItemData& b = Data(1);
    EXPECT_EQ(b.m_followId, 0x10000001);
    EXPECT_EQ(b.m_follower.m_sources[0], 0);
    EXPECT_EQ(b.m_follower.m_sources[1], -1);
    EXPECT_EQ(b.m_follower.m_sources[2], 2);
    EXPECT_EQ(b.m_follower.m_timeSlip, 0.5f);
    EXPECT_EQ(b.m_follower.m_scales[8], 2.0f);
    EXPECT_EQ(b.m_follower.m_offsets[8], 3.0f);
    EXPECT_EQ(NodeAt(1)->m_motionSource, NodeAt(0));
    ASSERT_EQ(Count(), 3);

    ASSERT_TRUE(Parse("AddNullObject 10000001 A\nAddNullObject 10000002 B\n"
                      "Plugin ItemMotionHandler 1 LW_Follower\n268435457\nChannels 0\nx\n" +
                      scales + "EndPlugin\nPluginEnabled 0\n"));
    EXPECT_EQ(Data(1).m_followId, 0);
    EXPECT_EQ(NodeAt(1)->m_motionSource, nullptr);

    // The first spring identifier follows the nine numbers. It names the item itself, which is
    // accepted here, unlike an item that names itself as its parent.
    ASSERT_TRUE(Parse("AddNullObject 10000001 A\nPlugin ItemMotionHandler 1 w_spring\n1\n2\n3\n4\n5\n6\n7\n8\n9\n"
                      "268435457\n\n0\n"));
    EXPECT_EQ(Data(0).m_springIds[0], 0x10000001);
    EXPECT_EQ(NodeAt(0)->m_springNodes[0], NodeAt(0));
}

TEST_F(LwsSceneTest, FinishingResolvesReferences)
{
    TestSupport::ReportCapture reports;
    ASSERT_TRUE(Parse("AddNullObject 10000001 Self\nParentItem 10000001\n"));
    EXPECT_TRUE(reports.Contains("Parent not found"));
    ASSERT_EQ(m_loader->GetLoadMessages().size(), 1u);
    EXPECT_EQ(m_loader->GetLoadMessages()[0],
              "Error: while loading scene " + m_folder.Path() + "/scene.lws:\n\tunable to find parent for node Self\n");

    // Two items carry the same identifier, and the first one wins as parent. Child hangs below
    // First, so the root has three children, and the camera leads them although it is declared
    // last.
    ASSERT_TRUE(Parse("AddNullObject 10000001 First\nAddNullObject 10000001 Second\nAddNullObject 10000002 Child\n"
                      "ParentItem 10000001\nAddCamera 30000000\nCameraName Cam\n"));
    EXPECT_EQ(NodeAt(2)->GetParent(0), NodeAt(0));
    const Scenegraph::Node& root = m_scene.GetRoot();
    ASSERT_EQ(root.GetNumChildren(), 3);
    EXPECT_EQ(root.GetChild(0), NodeAt(3));
    EXPECT_EQ(root.GetChild(1), NodeAt(0));

    // Light and null share index 3 and differ in the leading digit. The goal lands on the light,
    // the first item with index 3, while the target lands on the null, whose full identifier
    // matches.
    ASSERT_TRUE(Parse("AddLight 20000003\nAddNullObject 10000003 N\nAddNullObject 10000009 G\nGoalObject 10000003\n"
                      "TargetItem 10000003\n"));
    EXPECT_EQ(NodeAt(2)->m_goalNode, NodeAt(0));
    EXPECT_EQ(NodeAt(2)->m_lookAtTarget, NodeAt(1));
}

TEST_F(LwsSceneTest, CompiledNullIsLaidOutAsStored)
{
    ASSERT_TRUE(Parse("AddNullObject 10000001 Null\n"));
    const std::vector<uint8_t> bytes = Compile();
    EXPECT_EQ(bytes.size(), 145u);
    // Hierarchy: the last four bytes are the null's child count.
    EXPECT_EQ(bytes[141] | bytes[142] | bytes[143] | bytes[144], 0);
}

TEST_F(LwsSceneTest, CompiledObjectWithoutEntryAndChildOutsideTheList)
{
    TestSupport::ReportCapture quiet;
    ASSERT_TRUE(Parse("LoadObjectLayer 3 10000001 gone.lwo\n"));
    // This node is not in the scene's list, so the writer has no position for it. It lives on the
    // stack and must be taken out before the test body ends, since TearDown releases the scene
    // after it is gone.
    Scenegraph::Node stranger;
    NodeAt(0)->AddChild(&stranger);
    const std::vector<uint8_t> bytes = Compile();
    NodeAt(0)->RemoveChild(&stranger);
    // The object node's kind data: two empty names, the layer and six pivot
    // floats; then its child count 1 and the stranger as -1.
    ASSERT_GE(bytes.size(), 38u);
    const uint8_t* tail = bytes.data() + bytes.size() - 38;
    EXPECT_EQ(tail[0], 0);
    EXPECT_EQ(tail[1], 0);
    int32_t layer = 0, children = 0, child = 0;
    std::memcpy(&layer, tail + 2, 4);
    std::memcpy(&children, tail + 30, 4);
    std::memcpy(&child, tail + 34, 4);
    EXPECT_EQ(layer, 3);
    EXPECT_EQ(children, 1);
    EXPECT_EQ(child, -1);
}

TEST_F(LwsSceneTest, CompiledSceneRoundTrips)
{
    m_folder.Write("ball.lwo", "x");
    // The items are object 0, null 1, camera 2, bone 3 and light 4. The null is a child of the
    // object, which leaves four children for the root.
    ASSERT_TRUE(Parse("LoadObjectLayer 1 10000001 ball.lwo\nObjectMotion\nNumChannels 9\nChannel 0\n{ Envelope\n  2\n"
                      "  Key 1 0 0 0.5 0.25 -0.5 0 0 0\n  Key 2 1 3 0 0 0 0 0 0\n  Behaviors 1 2\n}\n"
                      "AddNullObject 10000002 Null\nParentItem 10000001\nAddCamera 30000000\nCameraName Cam\n"
                      "AddBone 40000001\nBoneName B\nBoneRestLength 2\nAddLight 20000000\nLightName L\n"));
    const std::vector<uint8_t> first = Compile();
    ASSERT_TRUE(ReadCompiled(first));
    ASSERT_EQ(Count(), 5);
    // Writing the scene that was just read gives the same bytes, even though the light has by now
    // turned into a plain node.
    EXPECT_EQ(Compile(), first);
    const Scenegraph::Node& root = m_scene.GetRoot();
    ASSERT_EQ(root.GetNumChildren(), 4);
    EXPECT_EQ(root.GetChild(0), NodeAt(2));
    EXPECT_EQ(NodeAt(2)->m_name, "Cam");
    EXPECT_EQ(NodeAt(1)->GetParent(0), NodeAt(0));
    // The light comes back as a plain node.
    EXPECT_EQ(NodeAt(4)->GetNodeTypeId(), 3u);
    EXPECT_EQ(dynamic_cast<Scenegraph::LwLightNode*>(NodeAt(4)), nullptr);
    EXPECT_EQ(dynamic_cast<Scenegraph::Bone*>(NodeAt(3))->m_restLength, 2.0f);
    EXPECT_EQ(NodeAt(0)->GetTransformEnvelope(0)->GetKeyframes()->GetNumKeys(), 2u);
}

TEST_F(LwsSceneTest, CompiledReaderRefusesBrokenFiles)
{
    ASSERT_TRUE(Parse("AddNullObject 10000001 A\nAddNullObject 10000002 B\nAddNullObject 10000003 C\n"));
    std::vector<uint8_t> bytes = Compile();
    // The first record's goal position sits after type, two strings, full
    // identifier and index.
    const size_t goal = 4 + 4 + 9 + 1 + 4 + 4;
    // The offset is 26: 4 bytes of item count, 4 of type, 9 for the eight-character identifier, 1
    // for an empty string, then 4 and 4. That is no multiple of four, so memcpy puts the number
    // in.
    auto withGoal = [&](int32_t position) {
        std::vector<uint8_t> copy = bytes;
        std::memcpy(&copy[goal], &position, 4);
        return copy;
    };
    // References are stored as positions in the item list. With three items, 2 resolves to C. A 5
    // lies past the end and is accepted with a report and no goal, whereas -7 has the whole file
    // refused and the scene left empty.
    ASSERT_TRUE(ReadCompiled(withGoal(2)));
    EXPECT_EQ(NodeAt(0)->m_goalNode, NodeAt(2));
    {
        TestSupport::ReportCapture reports;
        ASSERT_TRUE(ReadCompiled(withGoal(5)));
        EXPECT_EQ(NodeAt(0)->m_goalNode, nullptr);
        ASSERT_GE(reports.Count(), 1u);
    }
    EXPECT_FALSE(ReadCompiled(withGoal(-7)));
    EXPECT_EQ(Count(), 0);
    // The cuts leave nothing, part of the item count, part of the first record, and all but the
    // last byte. In the last case the three items have been read already, so the reader must also
    // give back what it built.
    for (size_t cut : {size_t(0), size_t(3), size_t(40), bytes.size() - 1})
    {
        EXPECT_FALSE(ReadCompiled(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut))) << cut;
        EXPECT_EQ(Count(), 0);
        EXPECT_EQ(m_scene.GetRoot().GetNumChildren(), 0);
    }
    // The count at the start now claims 1073741824 items over a few hundred bytes, and the reader
    // must refuse it rather than go by the number.
    std::vector<uint8_t> huge = bytes;
    const int32_t many = 1 << 30;
    std::memcpy(huge.data(), &many, 4);
    EXPECT_FALSE(ReadCompiled(huge));
}

TEST_F(LwsSceneTest, PlugInSectionsMakeTheirNodes)
{
    m_folder.Write("a.lwo", "x");
    m_folder.Write("caches/x/run.mdd", "x");
    // A morph mixer with a keyed morph, then a point cache whose name is
    // written quoted with doubled separators.
    ASSERT_TRUE(Parse("LoadObjectLayer 1 10000001 a.lwo\nPlugin DisplacementHandler 1 LW_MorphMixer\n"
                      "{ KeyedMorph\n  \"Smile\"\n  { Envelope\n    1\n    Key 0.5 0 0 0 0 0 0 0 0\n  }\n}\n"
                      "Plugin DisplacementHandler 2 MD_Plug\n  filename \"caches\\\\x\\\\run.mdd\"\nEndPlugin\n"));
    // The items are the object, the morph node and the point cache node. The mixer section has no
    // EndPlugin of its own, and the next Plugin line still starts a new section.
    ASSERT_EQ(Count(), 3);
    auto* morph = dynamic_cast<HalvenmarkResource::MorphNode*>(NodeAt(1));
    ASSERT_NE(morph, nullptr);
    EXPECT_EQ(morph->m_name, "a.lwo.1: Morph Controller");
    EXPECT_EQ(Data(1).m_parentIdentifier, "10000001");
    const Scenegraph::Envelope* weight = morph->FindMorphEnvelope("Smile");
    ASSERT_NE(weight, nullptr);
    ASSERT_NE(weight->GetKeyframes(), nullptr);
    EXPECT_EQ(weight->GetKeyframes()->GetFirstKey()->GetValue(0), 0.5f);
    EXPECT_NE(dynamic_cast<HalvenmarkResource::MDDNode*>(NodeAt(2)), nullptr);
    ASSERT_EQ(m_loader->m_mddLoads.size(), 1u);
    EXPECT_NE(m_loader->m_mddLoads[0].find("run.mdd"), std::string::npos);
    EXPECT_EQ(m_loader->m_mddLoads[0].find("\\\\"), std::string::npos);
}

// A spline deformer section with one point whose item identifier is 26
// (hexadecimal 1a), then a length mode.
const char* kSplineSection = "Server \"DP_SplineDeform\" 1\n{ Node\n  x\n  Name \"Deform\"\n  { Data\n    0\n    1\n"
                             "    26\n    1 2 3\n    r\n    r\n    r\n    r\n    r\n  }\n  2\n}\n";

TEST_F(LwsSceneTest, SplineDeformerPointsAndServerConnections)
{
    m_folder.Write("a.lwo", "x");
    // The point's item ends at N, declared as 1a, and not at M, declared as 1A. After the deformer
    // come a Scalar server named Offset and a connection that feeds it into the input Shift
    // Offset.
    ASSERT_TRUE(Parse(std::string("AddNullObject 1a N\nAddNullObject 1A M\nLoadObjectLayer 1 10000001 a.lwo\n") +
                      kSplineSection +
                      "Server \"Scalar\" 2\nx\ny\n  Name \"Offset\"\n{ ParameterValue\n  0.5\n  { Envelope\n    1\n"
                      "    Key 4 0 0 0 0 0 0 0 0\n  }\n}\n"
                      "{ Connections\n  NodeName \"Deform\"\n  InputName \"Shift Offset\"\n"
                      "  InputNodeName \"Offset\"\n}\n"));
    ASSERT_EQ(Count(), 4);
    auto* deformer = dynamic_cast<HalvenmarkResource::SplineDeformerNode*>(NodeAt(3));
    ASSERT_NE(deformer, nullptr);
    // The node name keeps its quotes. The connection writes the name quoted as well and finds the
    // node; a lookup by the bare word would have to allow for them.
    EXPECT_EQ(deformer->m_name, "\"Deform\"");
    ASSERT_EQ(deformer->GetPointCount(), 1);
    EXPECT_EQ(deformer->GetPoint(0)->m_item, NodeAt(0));
    EXPECT_EQ(deformer->GetPoint(0)->m_position[2], 3.0f);
    EXPECT_EQ(deformer->m_lengthMode, 2);
    ASSERT_NE(deformer->m_shiftOffset.GetKeyframes(), nullptr);
    EXPECT_EQ(deformer->m_shiftOffset.GetKeyframes()->GetFirstKey()->GetValue(0), 4.0f);
    EXPECT_EQ(deformer->m_shiftOffset.GetValue(), 0.5f);

    // Without a deformer the section is read past and nothing is made.
    m_loader->m_makeDeformers = false;
    TestSupport::ReportCapture reports;
    ASSERT_TRUE(Parse(std::string("LoadObjectLayer 1 10000001 a.lwo\n") + kSplineSection + "AddNullObject 10000002 After\n"));
    // The section holds nested braces, so reading past it must go on to the outermost closing one.
    // The null declared behind it shows that the parser picks up again there.
    ASSERT_EQ(Count(), 2);
    EXPECT_EQ(NodeAt(1)->m_name, "After");
}

TEST_F(LwsSceneTest, MountedArchivePrefersTheCompiledScene)
{
    // The compiled and the text scene differ in the name of their null, which tells them apart
    // after loading. When the compiled one is cut at 20 bytes or filled with 0xff the load fails;
    // the text scene beside it is not used instead.
    ASSERT_TRUE(Parse("AddNullObject 10000001 Compiled\n"));
    const std::vector<uint8_t> compiled = Compile();
    m_scene.ReleaseContents(m_loader.Get());
    const std::string text = "AddNullObject 10000001 Text\n";
    const std::string zip = m_folder.Path() + "/project.zip";
    struct Case
    {
        std::vector<uint8_t> bytes;
        bool loads;
    } cases[] = {{compiled, true},
                 {std::vector<uint8_t>(compiled.begin(), compiled.begin() + 20), false},
                 {std::vector<uint8_t>(16, 0xff), false}};
    for (const Case& c : cases)
    {
        std::unique_ptr<Core::ZipUtils::ZipFile> writer;
        ASSERT_TRUE(Core::ZipUtils::OpenZipFileForWriting(zip, &writer, false));
        ASSERT_TRUE(Core::ZipUtils::AddFileFromMemory(writer.get(), c.bytes.data(), c.bytes.size(), "a.lwc"));
        ASSERT_TRUE(Core::ZipUtils::AddFileFromMemory(writer.get(), text.data(), text.size(), "a.lws"));
        writer.reset();
        std::unique_ptr<Core::ZipUtils::ZipFile> archive;
        ASSERT_TRUE(Core::ZipUtils::OpenZipFile(zip, &archive));
        // The mounted archive is a global pointer. It is put back before the checks, because a
        // failing ASSERT leaves the function and would leave the pointer on an archive that no
        // longer exists.
        Core::ZipUtils::ZipFile* previous = Core::g_mountedArchive;
        Core::g_mountedArchive = archive.get();
        const bool loaded = m_scene.Load("a.lws", m_loader.Get());
        Core::g_mountedArchive = previous;
        EXPECT_EQ(loaded, c.loads);
        if (c.loads)
        {
            ASSERT_EQ(Count(), 1);
            EXPECT_EQ(NodeAt(0)->m_name, "Compiled");
        }
        else
            EXPECT_EQ(Count(), 0);
        m_scene.ReleaseContents(m_loader.Get());
    }
}

// Every stored fuzzing input of both readers is read again, so a fault found
// once stays fixed; the seeds are taken or refused as they were written.
TEST(LwsSceneCorpusTest, StoredInputsAreReadSafelyAndTakenAsWritten)
{
    TestSupport::ReportCapture quiet;
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "lws", [](const uint8_t* data, size_t size) { Fuzz::FeedLwsFile(data, size); }, files));
    EXPECT_GE(files, 5);
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "lwc", [](const uint8_t* data, size_t size) { Fuzz::FeedLwcFile(data, size); }, files));
    EXPECT_GE(files, 12);
    const struct
    {
        const char* file;
        int taken;
    } seeds[] = {{"null.lwc", 1},      {"three.lwc", 1},         {"cut-short.lwc", 0},     {"huge-count.lwc", 0},
                 {"negative-position.lwc", 0}, {"unknown-types.lwc", 1}, {"bone-children.lwc", 1}};
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE(seed.file);
        std::ifstream in(std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "lwc" / seed.file,
                         std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing file also reads as no bytes and could pass for a refused seed, so it is caught
        // here first.
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(Fuzz::FeedLwcFile(bytes.data(), bytes.size()), seed.taken);
    }
}

} // namespace
} // namespace Halvenmark
