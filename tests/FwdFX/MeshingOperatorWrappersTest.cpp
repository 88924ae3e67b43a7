/*
 * Exercises six kinds of wrapper, from registry row to saved project, mostly by tables that run
 * the same checks over several kinds. Property text and edits enter through shared helpers, the
 * wrapper passes them on, and the assertions read the engine node's integers and envelopes.
 * Integers are copied when a property changes, whereas animatable numbers arrive through envelopes
 * that must be updated to a time before their current value is read. The last two tests save a
 * layer, read it back and compare both the values and the text.
 */
#include "FwdFX/Meshing/FwdMeshingOperatorNodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "FwdFX/Meshing/FwdMeshingPrimitiveNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "FwdFX/WrapperQueries.h"

// The document side of the group, the displacement settings and the
// operators on space: what each row creates and declares, the CSG modes it
// offers, the values its engine node starts with and receives, the queries,
// and a project with a group of shapes saved and read back.
namespace Halvenmark::FwdFX::MeshingOperatorWrapperTests {

using Testing::Ask;
using Testing::kAttributes;

// These ids pick the registry row to create, and project text carries the same kind of id as an
// Effect's classId. Changing one would leave saved nodes of that kind without their class.
constexpr const char* kNullClassId = "C873C0D3-1F71-4306-B6FC-A06FD143112E";
constexpr const char* kDisplacementClassId = "C4D20AD1-6297-4bff-AC29-8945670C6380";
constexpr const char* kRepeatClassId = "99856006-ACCB-45fa-8732-94A832FC44D5";
constexpr const char* kMirrorClassId = "5FE11368-A204-4305-8F61-8D90C7B8398A";
constexpr const char* kSphericalInversionClassId = "83F6B4EA-716D-4536-AB26-4201048F4C7E";
constexpr const char* kClonerClassId = "3D2E91C5-1280-4c0e-B094-5C5F34A46329";
constexpr const char* kPrimitiveClassId = "A09C00B7-A12F-46a4-8DD6-E14C74197E7B";

// Each entry is the stored value, a colon and the label. The numbers are what a project stores and
// the engine receives, so they must not shift when the list changes.
constexpr const char* kAllCsgModes = "0:Replace|1:Union|2:Intersection|3:Subtract|4:Blend|5:Union Blend|"
                                     "6:Custom Code|7:Smooth Union|8:Smooth Subtract|9:Offset";
// Leaving out value 8 does not renumber what follows: "Offset" is still 9 here, as in the full
// list.
constexpr const char* kCsgModesWithoutSmoothSubtract = "0:Replace|1:Union|2:Intersection|3:Subtract|4:Blend|"
                                                       "5:Union Blend|6:Custom Code|7:Smooth Union|9:Offset";

// The pair is put in front because it is declared before a node's own properties. {"Clone Count =
// 5"} becomes mode, weight, clone count, and an empty list gives the pair alone.
std::vector<std::string> WithCsgPair(std::vector<std::string> own)
{
    own.insert(own.begin(), {"CSG Mode = 1", "CSG Blend Weight = 1"});
    return own;
}

// Keys on a property, then the change handler, as the editor adds them.
void AddKeys(FXBase::Effect& node, const char* name, std::initializer_list<std::pair<float, float>> keys)
{
    // The assertions in here return from this helper and not from the test that called it, so
    // after a failure the test still runs on with a property that lacks its keys.
    FXBase::PropertyNumber* property = Testing::Number(node, kAttributes, name);
    ASSERT_NE(property, nullptr) << name;
    // The keyframes have to be created before GetKeyframes is used in the loop below.
    ASSERT_TRUE(property->CreateKeyframes(false));
    for (const auto& [time, value] : keys)
    {
        // Time and value are filled in before AddKey, so the key is complete when it joins the
        // others. Channel 0 is the single channel of these number properties.
        Core::KeyframeKey* key = property->GetKeyframes()->NewKey();
        key->SetTime(time);
        key->SetValue(0, value);
        property->GetKeyframes()->AddKey(key);
    }
    // One call after the last key is enough, and without it the engine envelope would not be told
    // of the keys.
    node.OnPropertyChanged(property);
}

float ValueAt(Core::Envelope& envelope, float time)
{
    // Update evaluates the envelope at the given time and stores the result, which GetCurrentValue
    // then returns. The call therefore changes the envelope, and a later GetCurrentValue sees the
    // time asked for last.
    envelope.Update(time);
    return envelope.GetCurrentValue();
}

// One wrapper of each kind, owned by reference counts as the document owns
// them.
struct OperatorWrappers
{
    // The member called null is the group's wrapper, not an empty pointer.
    Core::Ref<FwdMeshingDummyNode> null = Core::MakeRefAdopted(new FwdMeshingDummyNode);
    Core::Ref<FwdMeshingRepeatNode> repeat = Core::MakeRefAdopted(new FwdMeshingRepeatNode);
    Core::Ref<FwdMeshingMirrorNode> mirror = Core::MakeRefAdopted(new FwdMeshingMirrorNode);
    Core::Ref<FwdMeshingSphericalInversionNode> inversion =
        Core::MakeRefAdopted(new FwdMeshingSphericalInversionNode);
    Core::Ref<FwdMeshingClonerNode> cloner = Core::MakeRefAdopted(new FwdMeshingClonerNode);
    Core::Ref<FwdMeshingDisplacementNode> displacement = Core::MakeRefAdopted(new FwdMeshingDisplacementNode);

    // Stops at the first wrapper that fails and leaves those after it uninitialised, so a caller
    // that needs engine nodes must assert the result before using any of them.
    bool Initialise()
    {
        // The list type is spelled out because the six pointers have different classes, and a bare
        // braced list could not settle on their common base.
        for (FwdBaseNode* wrapper : std::initializer_list<FwdBaseNode*>{null.Get(), repeat.Get(), mirror.Get(),
                                                                         inversion.Get(), cloner.Get(),
                                                                         displacement.Get()})
        {
            if (!wrapper->Initialise())
                return false;
        }
        return true;
    }
};

TEST(MeshingOperatorWrappersTest, EachRowCreatesItsWrapperWithItsDeclarationsAndOfferedCsgModes)
{
    // The lambdas return the cast pointer, which std::function turns into a bool, so null means
    // the wrong class. A null csgModes marks the one row that declares no CSG properties at all.
    const struct
    {
        const char* classId;
        const char* typeName;
        std::function<bool(FXBase::Node*)> isWrapper;
        std::vector<std::string> declared;
        const char* csgModes;
    } cases[] = {
        {kNullClassId, "Meshing Dummy", [](FXBase::Node* n) { return dynamic_cast<FwdMeshingDummyNode*>(n); },
         WithCsgPair({}), kCsgModesWithoutSmoothSubtract},
        {kDisplacementClassId, "Meshing Displacement",
         [](FXBase::Node* n) { return dynamic_cast<FwdMeshingDisplacementNode*>(n); },
         {"Shader = 0", "Displacement Direction = 0", "Blend Weight = 1", "Radius = 1000", "Noise Amount = 1",
          "Noise Scale = 1", "Noise Rate = 1"},
         nullptr},
        {kRepeatClassId, "Meshing Repeat", [](FXBase::Node* n) { return dynamic_cast<FwdMeshingRepeatNode*>(n); },
         WithCsgPair({"Repeat Mode = 0", "Repeat Positive Direction Only = 0", "Limit Repeat Count = 0",
                      "Repeat Spacing X = 1", "Repeat Spacing Y = 1", "Repeat Spacing Z = 1", "Repeat Count X = 5",
                      "Repeat Count Y = 5", "Repeat Count Z = 5"}),
         kAllCsgModes},
        {kMirrorClassId, "Meshing Mirror", [](FXBase::Node* n) { return dynamic_cast<FwdMeshingMirrorNode*>(n); },
         WithCsgPair({"Mirror Mode = 0", "Mirror Offset X = 1", "Mirror Offset Y = 1", "Mirror Offset Z = 1"}),
         kAllCsgModes},
        {kSphericalInversionClassId, "Meshing Spherical Inversion",
         [](FXBase::Node* n) { return dynamic_cast<FwdMeshingSphericalInversionNode*>(n); }, WithCsgPair({}),
         kCsgModesWithoutSmoothSubtract},
        {kClonerClassId, "Meshing Cloner", [](FXBase::Node* n) { return dynamic_cast<FwdMeshingClonerNode*>(n); },
         WithCsgPair({"Clone Count = 5"}), kAllCsgModes},
    };
    // Initialise is not called in this loop, so names, declarations and query answers have to be
    // in place as soon as the row has created the node.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typeName);
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(c.classId);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(c.isWrapper(node.Get()));
        auto* effect = dynamic_cast<FwdBaseNode*>(node.Get());
        ASSERT_NE(effect, nullptr);
        // The type name is wrapped in a string so that the text is compared and not two character
        // pointers.
        EXPECT_EQ(std::string(effect->GetNodeTypeName()), c.typeName);
        EXPECT_EQ(node->GetName(), c.typeName);
        EXPECT_EQ(node->GetColour(), 0x508AFFu);
        EXPECT_EQ(Testing::Declared(*node, kAttributes), c.declared);
        // None carries the rest of the CSG block.
        EXPECT_EQ(node->FindProperty(kAttributes, "Affect Colour"), nullptr);
        EXPECT_EQ(node->FindProperty(kAttributes, "Custom CSG Code"), nullptr);
        // The transform properties of the base are there.
        EXPECT_NE(node->FindProperty(FwdBaseNode::kTransformGroup, "Position X"), nullptr);
        // Displacement has no "CSG Mode" to ask about, so its row skips these queries.
        if (c.csgModes)
        {
            EXPECT_EQ(Testing::Options(*node, kAttributes, "CSG Mode"), c.csgModes);
            EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "CSG Mode").m_widget, FXBase::kWidgetChoice);
            // Whatever the mode, the weight stays enabled: the base answers it.
            Testing::Load(*node, "CSG Mode", "0");
            EXPECT_TRUE(Ask(*node, FXBase::kQueryFlag12, kAttributes, "CSG Blend Weight").m_kind12Flag);
            EXPECT_TRUE(Ask(*node, FXBase::kQueryOptions, kAttributes, "CSG Blend Weight").m_options.empty());
        }
    }
}

TEST(MeshingOperatorWrappersTest, NewWrappedNodesStartInUnionWithTheirDefaultsWhereBareEngineNodesDoNot)
{
    // Bare engine nodes.
    EXPECT_EQ(Fwd::MeshingDummyNode().m_csgMode, Fwd::MeshingBaseNode::kReplace);
    // A bare repeat has count 0 and a bare mirror offset 0, where the wrapped ones below have 5
    // and 1. The useful starting values thus come from the properties, not from the engine
    // classes.
    Fwd::MeshingRepeatNode bareRepeat;
    EXPECT_EQ(bareRepeat.m_repeatCount[0].GetValue(), 0.0f);
    Fwd::MeshingMirrorNode bareMirror;
    EXPECT_EQ(bareMirror.m_mirrorOffset[2].GetValue(), 0.0f);

    OperatorWrappers made;
    ASSERT_TRUE(made.Initialise());
    FwdMeshingDummyNode& null = *made.null;
    FwdMeshingRepeatNode& repeat = *made.repeat;
    FwdMeshingMirrorNode& mirror = *made.mirror;
    FwdMeshingSphericalInversionNode& inversion = *made.inversion;
    FwdMeshingClonerNode& cloner = *made.cloner;
    // The table copies the numbers instead of pointing at them, so it must be built after
    // Initialise has carried the property defaults over.
    const struct
    {
        const char* name;
        int32_t csgMode;
        float blendWeight;
    } modes[] = {{"null", null.GetNode().m_csgMode, null.GetNode().m_csgBlendWeight.GetValue()},
                 {"repeat", repeat.GetNode().m_csgMode, repeat.GetNode().m_csgBlendWeight.GetValue()},
                 {"mirror", mirror.GetNode().m_csgMode, mirror.GetNode().m_csgBlendWeight.GetValue()},
                 {"inversion", inversion.GetNode().m_csgMode, inversion.GetNode().m_csgBlendWeight.GetValue()},
                 {"cloner", cloner.GetNode().m_csgMode, cloner.GetNode().m_csgBlendWeight.GetValue()}};
    for (const auto& m : modes)
    {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.csgMode, Fwd::MeshingBaseNode::kUnion);
        EXPECT_EQ(m.blendWeight, 1.0f);
    }

    // A new repeat tiles along x, spacing 1, five copies a side.
    Fwd::MeshingRepeatNode& tiles = repeat.GetNode();
    EXPECT_EQ(tiles.m_repeatMode, Fwd::MeshingRepeatNode::kX);
    EXPECT_EQ(tiles.m_positiveDirectionOnly, 0);
    EXPECT_EQ(tiles.m_limitRepeatCount, 0);
    // Index 0, 1 and 2 stand for x, y and z. The three axes start alike, so a mix-up between them
    // cannot be seen here; the test of edits below uses different values for that.
    for (int axis = 0; axis < 3; ++axis)
    {
        EXPECT_EQ(tiles.m_repeatSpacing[axis].GetValue(), 1.0f) << axis;
        EXPECT_EQ(tiles.m_repeatCount[axis].GetValue(), 5.0f) << axis;
        EXPECT_EQ(mirror.GetNode().m_mirrorOffset[axis].GetValue(), 1.0f) << axis;
    }
    EXPECT_EQ(mirror.GetNode().m_mirrorMode, Fwd::MeshingMirrorNode::kMirrorX);
    EXPECT_EQ(cloner.GetNode().m_cloneCount.GetValue(), 5.0f);
    // The envelope holds the count as the float 5.0, while CloneCount gives it as a whole number.
    EXPECT_EQ(cloner.GetNode().CloneCount(), 5);
    // What the operators leave alone keeps the engine's defaults.
    EXPECT_EQ(repeat.GetNode().m_affectColour, 0);
    EXPECT_EQ(repeat.GetNode().m_alwaysEnabled, 0);
    EXPECT_TRUE(cloner.GetNode().m_customCsgCode.empty());
}

TEST(MeshingOperatorWrappersTest, EditsAndKeysOfTheAnimatablePropertiesReachTheBoundEnvelopes)
{
    OperatorWrappers made;
    ASSERT_TRUE(made.Initialise());
    FwdMeshingDummyNode& null = *made.null;
    FwdMeshingRepeatNode& repeat = *made.repeat;
    FwdMeshingMirrorNode& mirror = *made.mirror;
    FwdMeshingSphericalInversionNode& inversion = *made.inversion;
    FwdMeshingClonerNode& cloner = *made.cloner;
    Fwd::MeshingRepeatNode& tiles = repeat.GetNode();
    Testing::ExpectEditsReachEnvelopes(null, kAttributes, {{"CSG Blend Weight", 0.25f, &null.GetNode().m_csgBlendWeight}});
    // The axes get different numbers (2, 3, 4 for spacing and 2.7, 6, 7 for count), so a property
    // bound to the wrong axis or to the wrong array is caught.
    Testing::ExpectEditsReachEnvelopes(repeat, kAttributes,
                                       {{"CSG Blend Weight", 0.5f, &tiles.m_csgBlendWeight},
                                        {"Repeat Spacing X", 2.0f, &tiles.m_repeatSpacing[0]},
                                        {"Repeat Spacing Y", 3.0f, &tiles.m_repeatSpacing[1]},
                                        {"Repeat Spacing Z", 4.0f, &tiles.m_repeatSpacing[2]},
                                        {"Repeat Count X", 2.7f, &tiles.m_repeatCount[0]},
                                        {"Repeat Count Y", 6.0f, &tiles.m_repeatCount[1]},
                                        {"Repeat Count Z", 7.0f, &tiles.m_repeatCount[2]}});
    Fwd::MeshingMirrorNode& folds = mirror.GetNode();
    // The -1.5 shows that a negative offset passes through unclamped.
    Testing::ExpectEditsReachEnvelopes(mirror, kAttributes,
                                       {{"CSG Blend Weight", 0.75f, &folds.m_csgBlendWeight},
                                        {"Mirror Offset X", 0.5f, &folds.m_mirrorOffset[0]},
                                        {"Mirror Offset Y", -1.5f, &folds.m_mirrorOffset[1]},
                                        {"Mirror Offset Z", 2.5f, &folds.m_mirrorOffset[2]}});
    Testing::ExpectEditsReachEnvelopes(inversion, kAttributes,
                                       {{"CSG Blend Weight", 0.125f, &inversion.GetNode().m_csgBlendWeight}});
    Testing::ExpectEditsReachEnvelopes(cloner, kAttributes,
                                       {{"CSG Blend Weight", 0.5f, &cloner.GetNode().m_csgBlendWeight},
                                        {"Clone Count", 2.7f, &cloner.GetNode().m_cloneCount}});
    // The cloner's count reaches the envelope the engine names "Num Repeats"
    // and the code runs its whole part.
    EXPECT_EQ(cloner.GetNode().GetEnvelope("Num Repeats"), &cloner.GetNode().m_cloneCount);
    EXPECT_FLOAT_EQ(ValueAt(cloner.GetNode().m_cloneCount, 0.0f), 2.7f);
    // 2.7 gives 2: the fraction is cut off and not rounded up to 3, although the envelope itself
    // keeps 2.7.
    EXPECT_EQ(cloner.GetNode().CloneCount(), 2);

    // Keyed values are evaluated by the engine envelopes themselves.
    AddKeys(repeat, "Repeat Count X", {{0.0f, 1.0f}, {10.0f, 9.0f}});
    AddKeys(cloner, "Clone Count", {{0.0f, 2.0f}, {10.0f, 8.0f}});
    AddKeys(null, "CSG Blend Weight", {{0.0f, 0.0f}, {10.0f, 1.0f}});
    EXPECT_FLOAT_EQ(ValueAt(tiles.m_repeatCount[0], 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(ValueAt(tiles.m_repeatCount[0], 10.0f), 9.0f);
    EXPECT_FLOAT_EQ(ValueAt(cloner.GetNode().m_cloneCount, 0.0f), 2.0f);
    EXPECT_FLOAT_EQ(ValueAt(cloner.GetNode().m_cloneCount, 10.0f), 8.0f);
    EXPECT_FLOAT_EQ(ValueAt(null.GetNode().m_csgBlendWeight, 10.0f), 1.0f);
    // The unkeyed neighbours keep their edited values.
    EXPECT_FLOAT_EQ(ValueAt(tiles.m_repeatCount[1], 10.0f), 6.0f);
}

TEST(MeshingOperatorWrappersTest, IntegerPropertiesAreCopiedToTheEngineAsStored)
{
    OperatorWrappers made;
    ASSERT_TRUE(made.Initialise());
    FwdMeshingDummyNode& null = *made.null;
    FwdMeshingRepeatNode& repeat = *made.repeat;
    FwdMeshingMirrorNode& mirror = *made.mirror;
    FwdMeshingSphericalInversionNode& inversion = *made.inversion;
    FwdMeshingClonerNode& cloner = *made.cloner;
    FwdMeshingDisplacementNode& displacement = *made.displacement;
    // Rows hold the address of the engine member, so the value is read after the load. "Repeat
    // Mode" appears twice, first 5 and then 12, and works because each row is checked before the
    // next is loaded.
    const struct
    {
        FXBase::Effect* wrapper;
        const char* property;
        const char* text;
        const int32_t* member;
    } cases[] = {
        {&null, "CSG Mode", "3", &null.GetNode().m_csgMode},
        {&repeat, "CSG Mode", "8", &repeat.GetNode().m_csgMode},
        {&repeat, "Repeat Mode", "5", &repeat.GetNode().m_repeatMode},
        {&repeat, "Repeat Positive Direction Only", "1", &repeat.GetNode().m_positiveDirectionOnly},
        {&repeat, "Limit Repeat Count", "1", &repeat.GetNode().m_limitRepeatCount},
        // A mode outside the offered axes is kept: the code repeats nothing.
        {&repeat, "Repeat Mode", "12", &repeat.GetNode().m_repeatMode},
        {&mirror, "CSG Mode", "9", &mirror.GetNode().m_csgMode},
        {&mirror, "Mirror Mode", "8", &mirror.GetNode().m_mirrorMode},
        {&inversion, "CSG Mode", "2", &inversion.GetNode().m_csgMode},
        {&cloner, "CSG Mode", "4", &cloner.GetNode().m_csgMode},
        {&displacement, "Displacement Direction", "2", &displacement.GetNode().m_displacementDirection},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.property) + " = " + c.text);
        Testing::Load(*c.wrapper, c.property, c.text);
        // The expected number comes from the very text that was loaded, so any clamping or
        // remapping on the way would fail: "12" must arrive as 12.
        EXPECT_EQ(*c.member, std::stoi(c.text));
    }
}

TEST(MeshingOperatorWrappersTest, UpdatesWriteATargetOfTheWrappersClassElseTheOwnNode)
{
    OperatorWrappers made;
    ASSERT_TRUE(made.Initialise());
    FwdMeshingDummyNode& null = *made.null;
    // Mode 3 differs both from the wrapper's default of 1 and from the 0 a bare group starts with,
    // so finding it in a target proves that this call wrote it.
    Testing::Load(null, "CSG Mode", "3");
    // The group is no meshing node: a node of its own class is still taken.
    Fwd::MeshingDummyNode copy;
    null.UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_csgMode, 3);
    // Resets the wrapper's own node, so that the 3 found after the call can come only from falling
    // back to it when the target has the wrong class.
    null.GetNode().m_csgMode = 0;
    Fwd::MeshingDisplacementNode otherKind;
    null.UpdateEngineNode(&otherKind);
    EXPECT_EQ(null.GetNode().m_csgMode, 3);
    // The reset is needed again, since the call before has already restored 3 and the null case
    // would otherwise pass without doing anything.
    null.GetNode().m_csgMode = 0;
    null.UpdateEngineNode(nullptr);
    EXPECT_EQ(null.GetNode().m_csgMode, 3);

    FwdMeshingRepeatNode& repeat = *made.repeat;
    Testing::Load(repeat, "Repeat Mode", "6");
    Fwd::MeshingRepeatNode repeatCopy;
    repeat.UpdateEngineNode(&repeatCopy);
    EXPECT_EQ(repeatCopy.m_repeatMode, Fwd::MeshingRepeatNode::kXYZ);
    // Only "Repeat Mode" was loaded, yet the CSG mode arrives too: an update writes the untouched
    // properties along with the changed one.
    EXPECT_EQ(repeatCopy.m_csgMode, Fwd::MeshingBaseNode::kUnion);
    // A meshing node of another class is not written.
    Fwd::MeshingMirrorNode mirror;
    // Two things are checked with one call: the mirror keeps its bare Replace mode, and the
    // wrapper's own repeat mode goes from the planted 0 back to 6.
    repeat.GetNode().m_repeatMode = 0;
    repeat.UpdateEngineNode(&mirror);
    EXPECT_EQ(mirror.m_csgMode, Fwd::MeshingBaseNode::kReplace);
    EXPECT_EQ(repeat.GetNode().m_repeatMode, Fwd::MeshingRepeatNode::kXYZ);

    FwdMeshingClonerNode& cloner = *made.cloner;
    Testing::Edit(cloner, kAttributes, "Clone Count", 3.0f);
    Fwd::MeshingClonerNode clonerCopy;
    cloner.UpdateEngineNode(&clonerCopy);
    // The copy's envelope has not been evaluated yet, so it is updated to time 0 before its
    // current value is read.
    clonerCopy.m_cloneCount.Update(0.0f);
    EXPECT_EQ(clonerCopy.m_cloneCount.GetCurrentValue(), 3.0f);
}

TEST(MeshingOperatorWrappersTest, OperatorListsSwitchesAndTheDisplacementShaderAreAnswered)
{
    // The wrappers are left uninitialised on purpose of the queries alone: lists, widgets and
    // resource classes are answered from the document side without a prepared engine node.
    OperatorWrappers made;
    FwdMeshingRepeatNode& repeat = *made.repeat;
    FwdMeshingMirrorNode& mirror = *made.mirror;
    FwdMeshingDisplacementNode& displacement = *made.displacement;
    EXPECT_EQ(Testing::Options(repeat, kAttributes, "Repeat Mode"),
              "0:X Axis|1:Y Axis|2:Z Axis|3:XY Axis|4:YZ Axis|5:XZ Axis|6:XYZ Axis");
    // Values 0 to 6 mean the same axes as in the repeat list, and the mirror adds three octants as
    // 7 to 9.
    EXPECT_EQ(Testing::Options(mirror, kAttributes, "Mirror Mode"),
              "0:X Axis|1:Y Axis|2:Z Axis|3:XY Axis|4:YZ Axis|5:XZ Axis|6:XYZ Axis|7:XY Octant|8:YZ Octant|"
              "9:XZ Octant");
    EXPECT_EQ(Testing::Options(displacement, kAttributes, "Displacement Direction"),
              "0:Normal|1:Spherical|2:Directional");
    // The last three rows are plain numbers that the operators do not answer for themselves. They
    // guard against an operator's answer spilling over to properties it was not meant for.
    const struct
    {
        FXBase::Effect* wrapper;
        const char* property;
        int32_t widget;
    } widgets[] = {
        {&repeat, "Repeat Mode", FXBase::kWidgetChoice},
        {&repeat, "Limit Repeat Count", WrapperQueries::kWidgetSwitch},
        {&repeat, "Repeat Positive Direction Only", WrapperQueries::kWidgetSwitch},
        {&mirror, "Mirror Mode", FXBase::kWidgetChoice},
        {&displacement, "Displacement Direction", FXBase::kWidgetChoice},
        // Everything else is the base's.
        {&repeat, "Repeat Count X", FXBase::kWidgetNumber},
        {&mirror, "Mirror Offset Y", FXBase::kWidgetNumber},
        {&displacement, "Radius", FXBase::kWidgetNumber},
    };
    for (const auto& w : widgets)
    {
        SCOPED_TRACE(w.property);
        EXPECT_EQ(Ask(*w.wrapper, FXBase::kQueryWidget, kAttributes, w.property).m_widget, w.widget);
    }
    // A switch has no list of choices, so an options query on it must come back empty even though
    // the widget query is answered.
    EXPECT_TRUE(Ask(repeat, FXBase::kQueryOptions, kAttributes, "Limit Repeat Count").m_options.empty());
    EXPECT_EQ(Ask(displacement, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
}

using MeshingOperatorProjectTest = Testing::ProjectFixture;

// The displacement settings, which nothing reads, still travel with the
// project: written, read back and written again unchanged.
TEST_F(MeshingOperatorProjectTest, ADisplacementNodeSavesAndLoadsItsValuesUnchanged)
{
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kDisplacementClassId);
    // This pointer borrows from the reference above, which has to stay alive while the wrapper is
    // edited and added to the layer.
    auto* wrapper = dynamic_cast<FwdMeshingDisplacementNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    ASSERT_TRUE(wrapper->Initialise());
    wrapper->GenerateNewGuid();
    // Every value set here differs from its declared default, for example 250 against 1000 for the
    // radius. A property lost in writing or reading would return as its default and be noticed.
    Testing::Load(*wrapper, "Displacement Direction", "1");
    Testing::Edit(*wrapper, kAttributes, "Blend Weight", 0.5f);
    Testing::Edit(*wrapper, kAttributes, "Radius", 250.0f);
    Testing::Edit(*wrapper, kAttributes, "Noise Amount", 3.0f);
    Testing::Edit(*wrapper, kAttributes, "Noise Scale", 0.25f);
    Testing::Edit(*wrapper, kAttributes, "Noise Rate", 4.0f);

    auto layer = Core::MakeRefAdopted(new FXBase::Layer());
    layer->SetName("L");
    layer->GenerateGuid();
    layer->AddNode(wrapper);
    const std::string written =
        FXBase::Testing::SaveToString([&layer](FXBase::SaveContext* context) { return layer->Save(context); });

    FXBase::Layer* loaded = FXBase::Testing::ReadLayer(m_document.get(), written);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetNumNodes(), 1);
    auto* read = dynamic_cast<FwdMeshingDisplacementNode*>(loaded->GetNode(0));
    ASSERT_NE(read, nullptr);
    Fwd::MeshingDisplacementNode& engine = read->GetNode();
    // The stored "1" comes back as the spherical direction, so the number in the text and the
    // engine's constant have to stay in step.
    EXPECT_EQ(engine.m_displacementDirection, Fwd::MeshingDisplacementNode::kSpherical);
    EXPECT_EQ(engine.m_selectedShader, nullptr);
    const struct
    {
        const char* name;
        Core::Envelope* envelope;
        float value;
    } values[] = {{"Blend Weight", &engine.m_blendWeight, 0.5f},
                  {"Radius", &engine.m_radius, 250.0f},
                  {"Noise Amount", &engine.m_noiseAmount, 3.0f},
                  {"Noise Scale", &engine.m_noiseScale, 0.25f},
                  {"Noise Rate", &engine.m_noiseRate, 4.0f}};
    for (const auto& v : values)
    {
        // The envelope found by the property's name must be the very member, not one that merely
        // has an equal value.
        EXPECT_EQ(engine.GetEnvelope(v.name), v.envelope) << v.name;
        EXPECT_FLOAT_EQ(ValueAt(*v.envelope, 0.0f), v.value) << v.name;
    }
    // Comparing the whole text also covers what is not checked one by one above, such as the names
    // and guids of the layer and its node.
    EXPECT_EQ(FXBase::Testing::SaveToString([loaded](FXBase::SaveContext* context) { return loaded->Save(context); }),
              written);
}

// A group of two spheres, written and read back: the group keeps its mode,
// its keyed weight and its children, and the read project writes the same
// text again.
TEST_F(MeshingOperatorProjectTest, ASavedNullWithTwoSpheresReadsBackWithItsValuesAndChildren)
{
    Core::Ref<FXBase::Node> null = Testing::CreateRowOf(kNullClassId);
    Core::Ref<FXBase::Node> first = Testing::CreateRowOf(kPrimitiveClassId);
    Core::Ref<FXBase::Node> second = Testing::CreateRowOf(kPrimitiveClassId);
    ASSERT_TRUE(null && first && second);
    auto* group = dynamic_cast<FwdMeshingDummyNode*>(null.Get());
    ASSERT_NE(group, nullptr);
    // Guids are made before the links below, because a link refers to its child by guid.
    for (FXBase::Node* node : {null.Get(), first.Get(), second.Get()})
    {
        ASSERT_TRUE(node->Initialise());
        node->GenerateNewGuid();
    }
    first->SetName("Left");
    second->SetName("Right");
    Testing::Load(*group, "CSG Mode", "3");
    // A keyed weight is used here so that the keys themselves are saved and read; a single edited
    // value would not test that.
    AddKeys(*group, "CSG Blend Weight", {{0.0f, 0.25f}, {10.0f, 0.75f}});
    Testing::Edit(*first, kAttributes, "Sphere Radius", 0.3f);
    Testing::Edit(*second, kAttributes, "Sphere Radius", 0.6f);
    Testing::Edit(*group, FwdBaseNode::kTransformGroup, "Position X", 2.0f);
    // The order of these calls is the order of the links after reading, which the table of
    // children further down relies on.
    group->AddChildLink(first.Get());
    group->AddChildLink(second.Get());

    auto layer = Core::MakeRefAdopted(new FXBase::Layer());
    layer->SetName("L");
    layer->GenerateGuid();
    // The spheres are added to the layer as well as linked. A link carries a guid, and the lookup
    // after reading searches the layer for the node with that guid.
    for (FXBase::Node* node : {null.Get(), first.Get(), second.Get()})
        layer->AddNode(node);
    const std::string written =
        FXBase::Testing::SaveToString([&layer](FXBase::SaveContext* context) { return layer->Save(context); });

    FXBase::Layer* loaded = FXBase::Testing::ReadLayer(m_document.get(), written);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetNumNodes(), 3);
    // The group was added first, so it is node 0 of the three.
    auto* readGroup = dynamic_cast<FwdMeshingDummyNode*>(loaded->GetNode(0));
    ASSERT_NE(readGroup, nullptr);
    Fwd::MeshingDummyNode& engine = readGroup->GetNode();
    EXPECT_EQ(engine.m_csgMode, Fwd::MeshingBaseNode::kSubtract);
    EXPECT_FLOAT_EQ(ValueAt(engine.m_csgBlendWeight, 0.0f), 0.25f);
    EXPECT_FLOAT_EQ(ValueAt(engine.m_csgBlendWeight, 10.0f), 0.75f);
    // The number 2 is written with six decimals, so the comparison depends on that text format as
    // well as on the value.
    EXPECT_EQ(readGroup->FindProperty(FwdBaseNode::kTransformGroup, "Position X")->GetValueString(), "2.000000");

    ASSERT_EQ(readGroup->GetNumChildLinks(), 2);
    const struct
    {
        const char* name;
        float radius;
    } children[] = {{"Left", 0.3f}, {"Right", 0.6f}};
    for (int32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(children[i].name);
        // Follows the link's guid through the layer, so this fails both when the link is lost and
        // when the child was saved under a different guid.
        auto* child = dynamic_cast<FwdMeshingPrimitiveNode*>(
            loaded->FindNodeByGuid(readGroup->GetChildLinkConst(i).guid));
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->GetName(), children[i].name);
        // The children stay in Union although their group was set to Subtract: the group's mode is
        // its own and is not handed down.
        EXPECT_EQ(child->GetNode().m_csgMode, Fwd::MeshingBaseNode::kUnion);
        EXPECT_FLOAT_EQ(ValueAt(child->GetNode().m_sphereRadius, 0.0f), children[i].radius);
    }
    // Writing the read layer must give the same text, which shows that links, keys and guids reach
    // a stable form after one round.
    EXPECT_EQ(FXBase::Testing::SaveToString([loaded](FXBase::SaveContext* context) { return loaded->Save(context); }),
              written);
}

} // namespace Halvenmark::FwdFX::MeshingOperatorWrapperTests
