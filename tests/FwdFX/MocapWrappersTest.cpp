/*
 * Checks the mocap sensor and IK chain wrappers, from the properties they declare to the values
 * and poses in their engine nodes. The sensor tests edit settings and run its action with and
 * without a sensor source. The project test reads a layer from text put together by small string
 * helpers, in which child links form the hierarchy and input links name the chain's start, end and
 * goal. It then evaluates the scene, updates the chain and evaluates again, in that order, because
 * the distances it compares come from world matrices that the first evaluation fills in.
 */
#include "FwdFX/Mocap/FwdIKChainNode.h"
#include "FwdFX/Mocap/FwdMocapSensorNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/System/MocapSensorSource.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/WrapperTestSupport.h"

// The sensor and IK chain wrappers: what they declare and bind, their
// action, and a project whose links build the chain the engine solves.

namespace Halvenmark::FwdFX {
namespace {
// Its own namespace keeps these names apart from the files batched with it.
namespace MocapWrappers {

using Testing::CreateRowOf;
using Testing::DeclaredProperties;
using Testing::Edit;
using Testing::kAttributes;

constexpr const char* kSensorClass = "38B0EA16-5E08-4DA4-A9FE-18633A8726BF";
// Serves twice: to create the wrapper directly and as the class of the chain node in the layer
// text.
constexpr const char* kChainClass = "96B9C7EC-42D4-42AA-BE33-57167986E796";

TEST(MocapWrappersTest, TheSensorDeclaresItsSettingsAfterTheTransformAndBindsThem)
{
    // Created by class identifier, so the cast below also proves that the identifier is registered
    // for this wrapper type.
    Core::Ref<FXBase::Node> made = CreateRowOf(kSensorClass);
    auto* sensor = dynamic_cast<FwdMocapSensorNode*>(made.Get());
    ASSERT_NE(sensor, nullptr);
    ASSERT_TRUE(sensor->Initialise());
    EXPECT_EQ(sensor->GetName(), "Mocap Sensor");
    EXPECT_STREQ(sensor->GetNodeTypeName(), "Mocap Sensor");

    // A second wrapper, not initialised or edited, so the list shows the defaults as construction
    // leaves them.
    FwdMocapSensorNode plain;
    std::vector<std::string> expected = DeclaredProperties(plain);
    std::vector<std::string> attributes;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The transform lines drop out, and the order within "Attributes" is what gets compared.
    for (const std::string& line : expected)
        if (line.rfind("Attributes / ", 0) == 0)
            attributes.push_back(line);
    EXPECT_EQ(attributes, (std::vector<std::string>{
                              "Attributes / Prediction Amount = 1",
                              "Attributes / Smoothing = 0.5",
                              "Attributes / Max Step Size = 0.2",
                              "Attributes / Sensor Id = 0",
                          }));

    Scenegraph::MocapSensorNode& node = sensor->GetNode();
    // The defaults reach the engine at initialisation.
    EXPECT_FLOAT_EQ(node.m_predictAmount.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(node.m_smoothing.GetValue(), 0.5f);
    EXPECT_FLOAT_EQ(node.m_maxStepDistance.GetValue(), 0.2f);
    // Each entry names a property, the value to write and the envelope to read. The two sides do
    // not share all names: "Max Step Size" drives m_maxStepDistance.
    Testing::ExpectEditsReachEnvelopes(*sensor, kAttributes,
                                       {{"Prediction Amount", 0.25f, &node.m_predictAmount},
                                        {"Smoothing", 0.75f, &node.m_smoothing},
                                        {"Max Step Size", 3.0f, &node.m_maxStepDistance}});
    // The id is a plain integer member and not an envelope, so it is read right after the edit.
    Edit(*sensor, kAttributes, "Sensor Id", 9.0f);
    EXPECT_EQ(node.m_sensorId, 9);
}

TEST(MocapWrappersTest, SetInitialPoseIsTheSensorsOneActionAndNeedsNoSource)
{
    FwdMocapSensorNode sensor;
    ASSERT_TRUE(sensor.Initialise());
    std::vector<std::string> actions;
    sensor.GetActions(actions);
    EXPECT_EQ(actions, std::vector<std::string>{"Set Initial Pose"});

    // The calls below test the case without a source only if no instance is left over from
    // elsewhere, so that is established first.
    ASSERT_EQ(Core::MocapSensorSource::GetInstance(), nullptr);
    // With no source there is no result to compare; the test passes if the call, and the one with
    // an unknown action name, simply return.
    sensor.RunAction("Set Initial Pose", nullptr);
    sensor.RunAction("Something Else", nullptr);

    Core::MocapSensorSource source;
    sensor.RunAction("Set Initial Pose", nullptr);
    // No sensor data has been fed in, so each sensor's initial pose is expected to be the
    // quaternion without rotation.
    for (int32_t i = 0; i < Core::MocapSensorSource::kNumSensors; ++i)
        EXPECT_EQ(source.GetInitialPose(i), Core::Quaternion(0, 0, 0, 1));
}

TEST(MocapWrappersTest, TheChainDeclaresNothingOfItsOwn)
{
    Core::Ref<FXBase::Node> made = CreateRowOf(kChainClass);
    auto* chain = dynamic_cast<FwdIKChainNode*>(made.Get());
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->GetName(), "IK Chain");
    EXPECT_STREQ(chain->GetNodeTypeName(), "IK Chain");
    // The yardstick is a bare modifier wrapper and not a fixed list. A property added to the
    // common base changes both sides, while one added to the chain alone fails.
    Testing::TestWrapper<FwdBaseModifier, Scenegraph::Node> modifier;
    EXPECT_EQ(DeclaredProperties(*chain), DeclaredProperties(modifier));
    EXPECT_EQ(chain->GetEngineNode(), &chain->GetNode());
}

// A one-channel number property as a project file stores it.
std::string Number(const char* name, const char* value)
{
    // The value is passed as text, which lets the layer use fractions such as "0.6" as well.
    return Testing::IntPropertyElement(name, value);
}

// The one time segment of the layer and each of its nodes.
constexpr const char* kSegment =
    "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";

// A node of a layer: its class, guid, transform properties and links.
std::string Effect(const char* classId, const char* name, const char* guid, const std::string& transform,
                   const std::string& links)
{
    // The pieces are joined without XML escaping, so names, guids and links must already be valid
    // in the markup.
    std::string text = std::string("<Effect classId=\"") + classId + "\" name=\"" + name + "\" guid=\"" + guid +
                       "\" rect=\"0 0 130 22\">\n" + kSegment;
    // Without transform properties the whole element is left out, and the node keeps its defaults.
    if (!transform.empty())
        text += "<PropertyManager><GRP name=\"Transform\" expand=\"1\">\n" + transform + "</GRP></PropertyManager>\n";
    return text + links + "</Effect>\n";
}

std::string ChildLinks(std::initializer_list<const char*> guids)
{
    // The links keep the order of the guids given. Nodes without children pass an empty string for
    // their links instead of calling this.
    std::string text = "<CLS>";
    for (const char* guid : guids)
        text += std::string("<ChildLink guid=\"") + guid + "\" subNodeId=\"\"/>";
    return text + "</CLS>\n";
}

// Root -> start -> middle (turned) -> end, and a goal beside them; the
// chain links the three.
std::string ArmLayer()
{
    constexpr const char* kRoot = "D8716FA9-188C-4B31-BF77-BD48D6BF39B0";
    constexpr const char* kNull = "7EA4164D-A7A7-4724-9179-75CDB318A845";
    // Elbow and hand each sit 1 along Z from their parent, so the arm reaches 2. With the shoulder
    // at the origin the goal is sqrt(0.36 + 0.09 + 2.56), about 1.73, away and so within reach.
    return std::string("<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n") +
           kSegment +
           Effect(kRoot, "Root", "R-1", "", ChildLinks({"S-1", "G-1"})) +
           Effect(kNull, "Shoulder", "S-1", "", ChildLinks({"M-1"})) +
           Effect(kNull, "Elbow", "M-1", Number("Position Z", "1") + Number("Rotation Heading", "70"),
                  ChildLinks({"E-1"})) +
           Effect(kNull, "Hand", "E-1", Number("Position Z", "1"), "") +
           Effect(kNull, "Goal", "G-1",
                  Number("Position X", "0.6") + Number("Position Y", "0.3") + Number("Position Z", "1.6"), "") +
           Effect(kChainClass, "IK Chain", "K-1", "",
                  "<InputLinks><InputLink guid=\"S-1\" inputName=\"Chain Start\"/>"
                  "<InputLink guid=\"E-1\" inputName=\"Chain End\"/>"
                  "<InputLink guid=\"G-1\" inputName=\"End Goal\"/></InputLinks>\n") +
           "</Layer>\n";
}

class MocapProjectTest : public Testing::ProjectFixture
{
};

TEST_F(MocapProjectTest, AProjectsLinksBuildTheChainAndAFrameBendsItTowardsTheGoal)
{
    FXBase::Layer* layer = FXBase::Testing::ReadLayer(m_document.get(), ArmLayer());
    ASSERT_NE(layer, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(layer->FindRootNode());
    auto* chain = dynamic_cast<FwdIKChainNode*>(layer->FindNodeByGuid("K-1"));
    ASSERT_NE(root, nullptr);
    ASSERT_NE(chain, nullptr);
    Scenegraph::IKChainNode& ik = chain->GetNode();
    // Meant for guids present in the layer text, since the lookup's result is used without a
    // check.
    auto engineOf = [&](const char* guid) { return layer->FindNodeByGuid(guid)->GetEngineNode(); };
    // The indices run from the end of the chain to its start. The elbow is not named by an input
    // link; it must be found on the way between hand and shoulder.
    ASSERT_EQ(ik.GetChainLength(), 3);
    EXPECT_EQ(ik.GetChainNode(0), engineOf("E-1"));
    EXPECT_EQ(ik.GetChainNode(1), engineOf("M-1"));
    EXPECT_EQ(ik.GetChainNode(2), engineOf("S-1"));

    // The scene lists the chain among the nodes it updates each frame.
    Fwd::Scene& scene = root->GetScene();
    bool listed = false;
    for (Scenegraph::BaseNode* node : scene.m_nodes)
        listed = listed || node == &ik;
    EXPECT_TRUE(listed);

    // A frame: the hierarchy is evaluated, then the listed chain updates.
    Fwd::RenderContext ctx;
    ctx.m_time = 0.5f;
    ctx.m_sceneTime = 0.5f;
    scene.m_root.EvaluateSubtree(nullptr, ctx);
    Scenegraph::BaseNode* hand = engineOf("E-1");
    Scenegraph::BaseNode* goal = engineOf("G-1");
    // Reads the matrices afresh at each call, so the same expression measures the pose at every
    // stage below.
    const auto distance = [&] {
        return (hand->m_worldMatrix.GetTranslation() - goal->m_worldMatrix.GetTranslation()).Length();
    };
    const float before = distance();
    // The hand must start clearly off the goal, or halving the distance would prove little.
    ASSERT_GT(before, 0.3f);
    ik.Evaluate(nullptr, ctx);
    ik.Update(ctx, nullptr);
    // The hand's world matrix must already show the solved pose here, before the hierarchy is
    // evaluated again.
    EXPECT_LT(distance(), before * 0.5f);

    // The solved rotation is what the next frame's evaluation shows.
    scene.m_root.EvaluateSubtree(nullptr, ctx);
    // Evaluation rebuilds world matrices from the nodes' own transforms, so a bend written to the
    // world matrices alone would be lost at this point.
    EXPECT_LT(distance(), before * 0.5f);
}

} // namespace MocapWrappers
} // namespace
} // namespace Halvenmark::FwdFX
