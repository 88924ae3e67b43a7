/*
 * Checks the fbm displacement and onion wrappers from declaration to saved project. Numbers travel
 * through envelopes bound to the properties, while octave count, modes and colours are copied into
 * the engine node when a property changes or UpdateEngineNode is called. Testing::Load sets a
 * property from its stored text and Testing::Edit from a number. A target node of the right class
 * receives the values; with any other target, or none, the wrapper's own engine node does. The
 * last test saves edited nodes, reads them back and expects identical text.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "FwdFX/Meshing/FwdMeshingDisplacementOperatorNodes.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the fbm displacement and the onion shells: declared
// properties and defaults, what reaches the engine node and how, queries,
// registry rows and projects.
namespace Halvenmark::FwdFX::MeshingFbmOnionWrapperTests {

using Testing::Ask;
using Testing::kAttributes;

// Both ids serve twice: to create a node from its registry row, and to create one through the
// project's factories.
constexpr const char* kFbmClassId = "2C07A9F7-1695-4e0b-A8B9-075C5341AAEE";
constexpr const char* kOnionClassId = "7ABB03B9-06CC-42FD-A0C7-DB18D8E20030";

// Declared gives one "name = default" string per property, in declaration order, so the comparison
// covers names, order and defaults together.
TEST(MeshingFbmOnionWrappersTest, FbmDeclaresItsPropertiesAndANewNodeEvaluatesTheirDefaults)
{
    Core::Ref<FwdMeshingFbmNode> node = Core::MakeRefAdopted(new FwdMeshingFbmNode);
    // No CSG block: the node's own properties are all of its attributes.
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Num Octaves = 4", "Noise Scale = 3", "Amplitude = 0.1", "Lacunarity = 2",
                                        "Gain = 0.5", "Colour 0 = 0,0,0,1", "Colour 1 = 1,1,1,1",
                                        "Apply Mode = 0"}));
    EXPECT_EQ(node->GetName(), "Meshing FBM Displacement");
    EXPECT_EQ(std::string(node->GetNodeTypeName()), "Meshing FBM Displacement");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    // With no such property there is nothing to set the engine's CSG mode, which is why kReplace
    // is expected further down.
    EXPECT_EQ(node->FindProperty(kAttributes, "CSG Mode"), nullptr);
    // The engine values are read only after Initialise, which is when the declared defaults must
    // have arrived there.
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingFbmNode& engine = node->GetNode();
    EXPECT_EQ(node->GetEngineNode(), &engine);
    // The properties' values, where a bare engine node has 1 and 1.
    EXPECT_FLOAT_EQ(engine.m_noiseScale.GetValue(), 3.0f);
    EXPECT_FLOAT_EQ(engine.m_amplitude.GetValue(), 0.1f);
    EXPECT_FLOAT_EQ(engine.m_lacunarity.GetValue(), 2.0f);
    EXPECT_FLOAT_EQ(engine.m_gain.GetValue(), 0.5f);
    EXPECT_EQ(engine.m_octaves, 4);
    EXPECT_EQ(engine.m_applyMode, Fwd::MeshingFbmNode::kAdd);
    EXPECT_EQ(engine.m_csgMode, Fwd::MeshingBaseNode::kReplace);
    EXPECT_EQ(engine.m_colour0[3], 1.0f);
    EXPECT_EQ(engine.m_colour0[0], 0.0f);
    EXPECT_EQ(engine.m_colour1[0], 1.0f);
}

// The engine accepts 0 to 16 octaves. Clamping happens on the way to the engine and leaves the
// property's own text alone.
TEST(MeshingFbmOnionWrappersTest, FbmOctaveCountsReachTheEngineClampedToTheCodesRange)
{
    Core::Ref<FwdMeshingFbmNode> node = Core::MakeRefAdopted(new FwdMeshingFbmNode);
    ASSERT_TRUE(node->Initialise());
    // Covers both limits and values beyond them: 20 becomes 16, -1 becomes 0, and 7 passes
    // unchanged. One node runs through all rows, and the engine value differs from the one before
    // in every row, so a load that failed to reach the engine could not pass on a leftover.
    const struct
    {
        const char* stored;
        int32_t engine;
    } cases[] = {{"20", 16}, {"-1", 0}, {"16", 16}, {"0", 0}, {"7", 7}, {"1000", 16}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        Testing::Load(*node, "Num Octaves", c.stored);
        EXPECT_EQ(node->GetNode().m_octaves, c.engine);
        // The project keeps what it stored.
        EXPECT_EQ(node->FindProperty(kAttributes, "Num Octaves")->GetValueString(), c.stored);
    }
}

// Separates the two routes: keyed numbers are evaluated by the engine envelope, and plain values
// are copied on change.
TEST(MeshingFbmOnionWrappersTest, FbmColoursAndModeTravelByUpdateAndNumbersByTheirEnvelopes)
{
    Core::Ref<FwdMeshingFbmNode> node = Core::MakeRefAdopted(new FwdMeshingFbmNode);
    // Keys on the amplitude: the engine envelope evaluates them itself.
    FXBase::Property* amplitude = node->FindProperty(kAttributes, "Amplitude");
    ASSERT_NE(amplitude, nullptr);
    ASSERT_TRUE(amplitude->CreateKeyframes(false));
    // The keys go in before Initialise, so the track already exists when the envelope is bound to
    // the property.
    for (const auto& [time, value] : {std::pair{0.0f, 0.1f}, std::pair{10.0f, 0.5f}})
    {
        Core::KeyframeKey* key = amplitude->GetKeyframes()->NewKey();
        key->SetTime(time);
        key->SetValue(0, value);
        key->SetInterpolation(Core::kInterpolationLinear);
        amplitude->GetKeyframes()->AddKey(key, true);
    }
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingFbmNode& engine = node->GetNode();
    // Compares pointers: the envelope uses the property's own track, not a copy, so the two cannot
    // drift apart.
    EXPECT_EQ(engine.m_amplitude.GetKeyframes(), amplitude->GetKeyframes());
    // Drives the envelope directly, without the wrapper. Time 10 gives the second key's 0.5, and
    // going back to time 0 gives 0.1 again.
    engine.m_amplitude.Update(10.0f);
    EXPECT_FLOAT_EQ(engine.m_amplitude.GetCurrentValue(), 0.5f);
    engine.m_amplitude.Update(0.0f);
    EXPECT_FLOAT_EQ(engine.m_amplitude.GetCurrentValue(), 0.1f);

    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"Noise Scale", 5.0f, &engine.m_noiseScale},
                                        {"Lacunarity", 2.5f, &engine.m_lacunarity},
                                        {"Gain", 0.25f, &engine.m_gain}});

    // Plain values are copied when a property changes, not per frame.
    Testing::Load(*node, "Colour 0", "0.25,0.5,0.75,1");
    Testing::Load(*node, "Colour 1", "1,0.125,0,0.5");
    Testing::Load(*node, "Apply Mode", "2");
    // The channels of each colour are all different, so swapped channels or swapped colours would
    // show.
    const float colour0[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const float colour1[4] = {1.0f, 0.125f, 0.0f, 0.5f};
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_FLOAT_EQ(engine.m_colour0[c], colour0[c]) << c;
        EXPECT_FLOAT_EQ(engine.m_colour1[c], colour1[c]) << c;
    }
    EXPECT_EQ(engine.m_applyMode, Fwd::MeshingFbmNode::kAddSigned);
    // Overwrites the 0.25 that the load delivered. If Update copied colours every frame, the 0.25
    // would come back and the check below would fail.
    engine.m_colour0[0] = 0.0f;
    node->Update(FXBase::UpdateContext{});
    EXPECT_EQ(engine.m_colour0[0], 0.0f);
}

// The queries are asked of nodes that have not been initialised, so the answers must not depend on
// that step.
TEST(MeshingFbmOnionWrappersTest, FbmAndOnionAnswerTheirListsAndWidgets)
{
    Core::Ref<FwdMeshingFbmNode> fbm = Core::MakeRefAdopted(new FwdMeshingFbmNode);
    Core::Ref<FwdMeshingOnionNode> onion = Core::MakeRefAdopted(new FwdMeshingOnionNode);
    // Options joins the list as "value:label" entries separated by bars. The values are the
    // numbers a project stores, so renumbering them would change what existing projects mean.
    EXPECT_EQ(Testing::Options(*fbm, kAttributes, "Apply Mode"), "0:Add|1:Subtract|2:Add Signed");
    EXPECT_EQ(Testing::Options(*onion, kAttributes, "Mode"), "0:Inner And Outer|1:Inner Only");
    const struct
    {
        FXBase::Node* node;
        const char* property;
        int32_t widget;
    } widgets[] = {{fbm.Get(), "Colour 0", FXBase::kWidgetColour},
                   {fbm.Get(), "Colour 1", FXBase::kWidgetColour},
                   {fbm.Get(), "Apply Mode", FXBase::kWidgetChoice},
                   {onion.Get(), "Mode", FXBase::kWidgetChoice}};
    for (const auto& w : widgets)
    {
        SCOPED_TRACE(w.property);
        EXPECT_EQ(Ask(*w.node, FXBase::kQueryWidget, kAttributes, w.property).m_widget, w.widget);
    }
    // Everything else is the base's: numbers without lists.
    for (const char* name : {"Num Octaves", "Noise Scale", "Colour 0"})
        EXPECT_TRUE(Ask(*fbm, FXBase::kQueryOptions, kAttributes, name).m_options.empty()) << name;
    EXPECT_TRUE(Ask(*onion, FXBase::kQueryOptions, kAttributes, "Scale").m_options.empty());
    EXPECT_NE(Ask(*onion, FXBase::kQueryWidget, kAttributes, "Scale").m_widget, FXBase::kWidgetChoice);
}

// Covers the onion's two properties: Scale is bound to an envelope, Mode is copied on change.
TEST(MeshingFbmOnionWrappersTest, OnionDeclaresBindsItsScaleAndCopiesItsMode)
{
    Core::Ref<FwdMeshingOnionNode> node = Core::MakeRefAdopted(new FwdMeshingOnionNode);
    EXPECT_EQ(Testing::Declared(*node, kAttributes), (std::vector<std::string>{"Scale = 3", "Mode = 0"}));
    EXPECT_EQ(node->GetName(), "Meshing Onion");
    EXPECT_EQ(std::string(node->GetNodeTypeName()), "Meshing Onion");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingOnionNode& engine = node->GetNode();
    // Shells a third apart, where a bare engine node has 2.
    EXPECT_FLOAT_EQ(engine.m_scale.GetValue(), 3.0f);
    EXPECT_EQ(engine.m_mode, Fwd::MeshingOnionNode::kInnerAndOuter);
    // Zero is used on purpose as an edge value: it must arrive as 0 and not be replaced by a
    // minimum or by the default of 3.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes, {{"Scale", 0.0f, &engine.m_scale}});
    EXPECT_EQ(engine.m_scale.GetKeyframes(), node->FindProperty(kAttributes, "Scale")->GetKeyframes());
    Testing::Load(*node, "Mode", "1");
    EXPECT_EQ(engine.m_mode, Fwd::MeshingOnionNode::kInnerOnly);
}

// Calls UpdateEngineNode with a matching node, a node of another class and null, and checks which
// engine node was written each time.
TEST(MeshingFbmOnionWrappersTest, FbmAndOnionUpdatesWriteATargetOfTheirKindElseTheirOwnNode)
{
    Core::Ref<FwdMeshingFbmNode> fbm = Core::MakeRefAdopted(new FwdMeshingFbmNode);
    Core::Ref<FwdMeshingOnionNode> onion = Core::MakeRefAdopted(new FwdMeshingOnionNode);
    ASSERT_TRUE(fbm->Initialise());
    ASSERT_TRUE(onion->Initialise());
    Testing::Load(*fbm, "Num Octaves", "9");
    Testing::Load(*onion, "Mode", "1");

    // A bare node starts with an amplitude of 1, so reading 0.1 here shows that the envelopes are
    // carried over as well as the plain values.
    Fwd::MeshingFbmNode fbmCopy;
    fbm->UpdateEngineNode(&fbmCopy);
    EXPECT_EQ(fbmCopy.m_octaves, 9);
    EXPECT_FLOAT_EQ(fbmCopy.m_amplitude.GetValue(), 0.1f);
    Fwd::MeshingOnionNode onionCopy;
    onion->UpdateEngineNode(&onionCopy);
    EXPECT_EQ(onionCopy.m_mode, 1);
    EXPECT_FLOAT_EQ(onionCopy.m_scale.GetValue(), 3.0f);

    // Another class, or none: the wrapper's own node.
    Fwd::MeshingPrimitiveNode other;
    // Puts a wrong count into the wrapper's own node first. Getting 9 back proves that the call
    // wrote there; without this step the old 9 would pass by itself.
    fbm->GetNode().m_octaves = 1;
    fbm->UpdateEngineNode(&other);
    EXPECT_EQ(fbm->GetNode().m_octaves, 9);
    onion->GetNode().m_mode = 0;
    // The fbm copy is the wrong class for the onion. The final check that it still has 9 octaves
    // shows that it was left untouched.
    onion->UpdateEngineNode(&fbmCopy);
    EXPECT_EQ(onion->GetNode().m_mode, 1);
    // Has to be spoiled again, because the previous call already restored the mode to 1.
    onion->GetNode().m_mode = 0;
    onion->UpdateEngineNode(nullptr);
    EXPECT_EQ(onion->GetNode().m_mode, 1);
    EXPECT_EQ(fbmCopy.m_octaves, 9);
}

// Checks the concrete class behind each id, since CreateRowOf returns only the Node base.
TEST(MeshingFbmOnionWrappersTest, RegistryRowsCreateTheFbmAndOnionWrappers)
{
    Core::Ref<FXBase::Node> fbm = Testing::CreateRowOf(kFbmClassId);
    ASSERT_NE(fbm, nullptr);
    EXPECT_NE(dynamic_cast<FwdMeshingFbmNode*>(fbm.Get()), nullptr);
    Core::Ref<FXBase::Node> onion = Testing::CreateRowOf(kOnionClassId);
    ASSERT_NE(onion, nullptr);
    EXPECT_NE(dynamic_cast<FwdMeshingOnionNode*>(onion.Get()), nullptr);
}

// Adds node creation and saving to the project fixture, which supplies the document and the
// factories.
class MeshingFbmOnionProjectTest : public Testing::ProjectFixture
{
protected:
    Core::Ref<FXBase::Node> Create(const char* classId)
    {
        // Takes over the reference that CreateEffect returns. Adding another one instead would
        // leave a count nobody releases.
        return Core::Ref<FXBase::Node>(m_factories->CreateEffect(classId), Core::AdoptRef);
    }
    // Returns the text even when saving fails, because EXPECT records the failure without leaving
    // the function.
    static std::string Saved(FXBase::Node& node)
    {
        bool ok = false;
        std::string text = FXBase::Testing::SaveToString([&](FXBase::SaveContext* c) { return node.Save(c); }, &ok);
        EXPECT_TRUE(ok);
        return text;
    }
};

// Edits both nodes, saves them, reads them back and compares both the text and the engine state.
TEST_F(MeshingFbmOnionProjectTest, EditedFbmAndOnionNodesSaveAndReadBackTheirValues)
{
    Core::Ref<FXBase::Node> fbm = Create(kFbmClassId);
    Core::Ref<FXBase::Node> onion = Create(kOnionClassId);
    ASSERT_NE(dynamic_cast<FwdMeshingFbmNode*>(fbm.Get()), nullptr);
    ASSERT_NE(dynamic_cast<FwdMeshingOnionNode*>(onion.Get()), nullptr);
    // Create returns the Node base, so Initialise is reached through a cast to Effect. The asserts
    // above have already established the concrete types.
    ASSERT_TRUE(static_cast<FXBase::Effect*>(fbm.Get())->Initialise());
    ASSERT_TRUE(static_cast<FXBase::Effect*>(onion.Get())->Initialise());
    // Stored above the engine's limit so that the round trip shows which number is kept: 20 in the
    // text, 16 in the engine.
    Testing::Load(*fbm, "Num Octaves", "20");
    Testing::Load(*fbm, "Apply Mode", "1");
    Testing::Load(*fbm, "Colour 1", "0.5,0.25,1,1");
    Testing::Edit(*fbm, kAttributes, "Amplitude", 0.3f);
    Testing::Edit(*fbm, kAttributes, "Gain", 0.6f);
    Testing::Load(*onion, "Mode", "1");
    Testing::Edit(*onion, kAttributes, "Scale", 5.0f);

    const std::string fbmText = Saved(*fbm);
    const std::string onionText = Saved(*onion);
    Core::Ref<FXBase::Node> fbmRead = FXBase::Testing::ReadNode(m_document.get(), fbmText);
    Core::Ref<FXBase::Node> onionRead = FXBase::Testing::ReadNode(m_document.get(), onionText);
    auto* fbmBack = dynamic_cast<FwdMeshingFbmNode*>(fbmRead.Get());
    auto* onionBack = dynamic_cast<FwdMeshingOnionNode*>(onionRead.Get());
    ASSERT_NE(fbmBack, nullptr);
    ASSERT_NE(onionBack, nullptr);
    // As the player does once a project is read.
    ASSERT_TRUE(fbmBack->Initialise());
    ASSERT_TRUE(onionBack->Initialise());
    // Saving again must give the same text, character for character, so neither reading nor
    // Initialise may rewrite a stored value such as the 20 octaves.
    EXPECT_EQ(Saved(*fbmBack), fbmText);
    EXPECT_EQ(Saved(*onionBack), onionText);
    // The stored count stays as typed; the engine receives the clamped one.
    EXPECT_EQ(fbmBack->FindProperty(kAttributes, "Num Octaves")->GetValueString(), "20");
    EXPECT_EQ(fbmBack->GetNode().m_octaves, 16);
    EXPECT_EQ(fbmBack->GetNode().m_applyMode, Fwd::MeshingFbmNode::kSubtract);
    EXPECT_FLOAT_EQ(fbmBack->GetNode().m_colour1[1], 0.25f);
    EXPECT_FLOAT_EQ(fbmBack->GetNode().m_amplitude.GetValue(), 0.3f);
    EXPECT_FLOAT_EQ(fbmBack->GetNode().m_gain.GetValue(), 0.6f);
    // Noise Scale was never edited, so this one checks that a default also survives the round
    // trip.
    EXPECT_FLOAT_EQ(fbmBack->GetNode().m_noiseScale.GetValue(), 3.0f);
    EXPECT_EQ(onionBack->GetNode().m_mode, Fwd::MeshingOnionNode::kInnerOnly);
    EXPECT_FLOAT_EQ(onionBack->GetNode().m_scale.GetValue(), 5.0f);
}

} // namespace Halvenmark::FwdFX::MeshingFbmOnionWrapperTests
