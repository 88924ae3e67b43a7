/*
 * Creates each post-effect wrapper, compares its declared properties as "Name = value" text,
 * initialises it and then checks that edits arrive in the matching engine members. Declarations
 * are read before Initialise and engine members after it. GetNode returns a reference and the edit
 * tables hold pointers to that node's envelopes, so the wrapper's Ref has to outlive both. The
 * registry test starts from the other end: it goes from a class id to a table row and from there
 * to a created node.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdLineDistortion.h"
#include "FwdFX/PostProcess/FwdScreenWarpMirrorPostProcess.h"
#include "FwdFX/PostProcess/FwdVHSPostProcess.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the VHS blur and scanlines, the line distortion, the
// screen warp and the mirror: what each wrapper declares, what its update
// hands the engine node, and the registry rows that make them.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::VHSLineWarpWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// The last `count` properties of the group.
std::vector<std::string> LastDeclared(FXBase::Node& node, size_t count)
{
    const std::vector<std::string> all = Testing::Declared(node, kAttributes);
    // With ten properties and a count of 8 the copy starts at the third. A shorter list is
    // returned whole, because stepping back past begin() would be undefined; a missing property
    // then shows up as a plain mismatch in the caller's comparison.
    return all.size() < count ? all : std::vector<std::string>(all.end() - long(count), all.end());
}

TEST(VHSLineWarpWrappersTest, VHSBlurDeclaresItsWidthsAndDrivesTheEngine)
{
    Core::Ref<FwdVHSBlurPostProcess> wrapper = Core::MakeRefAdopted(new FwdVHSBlurPostProcess);
    // The tail holds the seven values edited below and the shader id. Defaults are compared as
    // text, not as numbers, so "1" and "1.0" are different results: Blur Scale must read "1" and
    // Chromatic Bias R must read "1.0".
    EXPECT_EQ(LastDeclared(*wrapper, 8),
              (std::vector<std::string>{"Blur Scale = 1", "Chromatic Blur Scale = 0.4",
                                        "Chromatic Intensity Scale = 0.4", "Noise Amount = 0.1",
                                        "Chromatic Bias R = 1.0", "Chromatic Bias G = 0.0", "Chromatic Bias B = 0.5",
                                        "Shader = 0"}));
    EXPECT_EQ(wrapper->GetName(), "VHS Blur");
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::VHSBlurPostProcess& engine = wrapper->GetNode();
    // Read before the first edit, so the value stems from initialisation. It has to agree with the
    // declared "0.4".
    EXPECT_FLOAT_EQ(engine.m_chromaticIntensityScale.GetValue(), 0.4f);
    // Each entry gives a property, the value to store and the envelope that must receive it. The
    // values differ from the declared defaults, so a lost edit cannot pass by coincidence, and
    // they differ from one another, so two crossed bindings would be noticed as well. New entries
    // should keep to both rules.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Blur Scale", 2.0f, &engine.m_blurScale},
                                        {"Chromatic Blur Scale", 0.3f, &engine.m_chromaticBlurScale},
                                        {"Chromatic Intensity Scale", 0.6f, &engine.m_chromaticIntensityScale},
                                        {"Noise Amount", 0.2f, &engine.m_noiseAmount},
                                        {"Chromatic Bias R", 0.7f, &engine.m_chromaticBiasR},
                                        {"Chromatic Bias G", 0.1f, &engine.m_chromaticBiasG},
                                        {"Chromatic Bias B", 0.9f, &engine.m_chromaticBiasB}});
}

TEST(VHSLineWarpWrappersTest, VHSScanlinesDeclareTheirPatternAndDriveTheEngine)
{
    Core::Ref<FwdVHSScanlinePostProcess> wrapper = Core::MakeRefAdopted(new FwdVHSScanlinePostProcess);
    // Intensity starts at 1.5 here, while the two scales share the default 0.5.
    EXPECT_EQ(LastDeclared(*wrapper, 5), (std::vector<std::string>{"Intensity = 1.5", "Amount = 1", "Scale X = 0.5",
                                                                   "Scale Y = 0.5", "Shader = 0"}));
    EXPECT_EQ(wrapper->GetName(), "VHS Scanlines");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::VHSScanlinePostProcess& engine = wrapper->GetNode();
    // Because both scales start equal, they get clearly different values, 3 and 0.25; a swap of
    // the axes would fail.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Intensity", 2.0f, &engine.m_intensity},
                                        {"Amount", 0.5f, &engine.m_amount},
                                        {"Scale X", 3.0f, &engine.m_scaleX},
                                        {"Scale Y", 0.25f, &engine.m_scaleY}});
}

// A modifier wrapper: only its own properties, the line width bound to the
// engine's unnamed envelope.
TEST(VHSLineWarpWrappersTest, LineDistortionDeclaresItsStreaksAndBindsTheUnnamedWidth)
{
    Core::Ref<FwdLineDistortion> wrapper = Core::MakeRefAdopted(new FwdLineDistortion);
    // Unlike the tail comparisons of the other tests, this takes in the full list with its group
    // names, so a property added to any group, or a change of order, fails here.
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{"Attributes / Shader = 0", "Attributes / Amount = 1",
                                        "Attributes / Rotation = 0", "Attributes / Sparseness = 1",
                                        "Attributes / Threshold = 0", "Attributes / Line Wave Amount = 1",
                                        "Attributes / Line Width = 1"}));
    EXPECT_EQ(wrapper->GetName(), "Line Distortion");
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::LineDistortPostProcess& engine = wrapper->GetNode();
    // Nothing has been edited yet and the list above has no property for this state, so the effect
    // must be active from initialisation alone.
    EXPECT_FLOAT_EQ(engine.m_active.m_currentValue, 1.0f);
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Amount", 0.5f, &engine.m_amount},
                                        {"Rotation", 1.2f, &engine.m_rotation},
                                        {"Sparseness", 3.0f, &engine.m_sparseness},
                                        {"Threshold", 0.6f, &engine.m_threshold},
                                        {"Line Wave Amount", 0.4f, &engine.m_lineWaveAmount},
                                        {"Line Width", 2.5f, &engine.m_lineWidth}});
}

// Unlike the other image effects, both warps take the alpha channel in
// by default.
TEST(VHSLineWarpWrappersTest, ScreenWarpAndMirrorAffectAlphaByDefault)
{
    Core::Ref<FwdScreenWarpPostProcess> warp = Core::MakeRefAdopted(new FwdScreenWarpPostProcess);
    Core::Ref<FwdMirrorPostProcess> mirror = Core::MakeRefAdopted(new FwdMirrorPostProcess);
    // The last four entries are the warp's three envelopes and its shader id, with the radii
    // starting at 0 and 1.
    EXPECT_EQ(LastDeclared(*warp, 4), (std::vector<std::string>{"Amount = 1", "Inner Radius = 0",
                                                                "Outer Radius = 1", "Shader = 0"}));
    // Properties are looked up by these names, so the spelling "Kalaidoscope" has to match the
    // declaration letter for letter, here and in the edits of the next test.
    EXPECT_EQ(LastDeclared(*mirror, 9),
              (std::vector<std::string>{"Rotation = 0", "Position X = -1", "Position Y = 0", "Num Mirrors = 1",
                                        "Kalaidoscope Speed = 1", "Kalaidoscope Offset = 0", "Mode = 0",
                                        "Update Time Mode = 0", "Shader = 0"}));
    EXPECT_EQ(warp->GetName(), "Screen Warp");
    EXPECT_EQ(mirror->GetName(), "Mirror");
    // The channel group and the engine's mask belong to the common bases, so one loop body serves
    // both wrappers. The casts give the braced list a single element type; with two different
    // pointer types it could not be deduced.
    for (FwdBaseVideoProcessingNode* wrapper : {static_cast<FwdBaseVideoProcessingNode*>(warp.Get()),
                                                static_cast<FwdBaseVideoProcessingNode*>(mirror.Get())})
    {
        SCOPED_TRACE(wrapper->GetNodeTypeName());
        FXBase::Property* alpha = wrapper->FindProperty(FwdBaseVideoProcessingNode::kChannelsGroup, "Alpha");
        ASSERT_NE(alpha, nullptr);
        EXPECT_EQ(alpha->GetValueString(), "1");
        // The stored default was checked as text just above. With no edit in between, a full
        // channel mask after Initialise shows that this default has reached the engine.
        ASSERT_TRUE(wrapper->Initialise());
        const auto* engine = dynamic_cast<Fwd::BasePostProcessNode*>(wrapper->GetEngineNode());
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->m_channelMask, Fwd::BasePostProcessNode::kAllChannels);
    }
    // The loop above has already initialised the warp, so its envelopes can be edited straight
    // away. The mirror's envelopes are covered by the next test.
    Fwd::ScreenWarpPostProcess& warpEngine = warp->GetNode();
    Testing::ExpectEditsReachEnvelopes(*warp, kAttributes,
                                       {{"Amount", 0.5f, &warpEngine.m_amount},
                                        {"Inner Radius", 0.2f, &warpEngine.m_innerRadius},
                                        {"Outer Radius", 0.8f, &warpEngine.m_outerRadius}});
}

TEST(VHSLineWarpWrappersTest, MirrorCopiesItsModesAndRestartsItsClockOnResets)
{
    Core::Ref<FwdMirrorPostProcess> wrapper = Core::MakeRefAdopted(new FwdMirrorPostProcess);
    // Options are joined as "value:label" with a bar between them. The values are what a project
    // stores, so "2" loaded below has to select the third mode.
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Mode"),
              "0:Mirror|1:Simple Kalaidoscope|2:Full Kalaidoscope");
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Update Time Mode"),
              "0:Locked To Timecode|1:Running / Loopable");
    for (const char* choice : {"Mode", "Update Time Mode"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, choice).m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::MirrorPostProcess& engine = wrapper->GetNode();
    // Load takes the value as text. The two modes end up in plain members and not in envelopes,
    // which is why they are checked apart from the table that follows.
    Testing::Load(*wrapper, "Mode", "2");
    Testing::Load(*wrapper, "Update Time Mode", "1");
    EXPECT_EQ(engine.m_mode, Fwd::MirrorPostProcess::kFullKalaidoscope);
    EXPECT_EQ(engine.m_updateTimeMode, Fwd::MirrorPostProcess::kRunningLoopable);
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Rotation", 0.5f, &engine.m_rotation},
                                        {"Position X", 0.25f, &engine.m_positionX},
                                        {"Position Y", -0.5f, &engine.m_positionY},
                                        {"Num Mirrors", 6.0f, &engine.m_numMirrors},
                                        {"Kalaidoscope Speed", 2.0f, &engine.m_kalaidoscopeSpeed},
                                        {"Kalaidoscope Offset", 0.1f, &engine.m_kalaidoscopeOffset}});

    // Both events are handled through the base pointer, the way HandleEvent receives them, so the
    // wrapper has to tell them apart from others by itself.
    FXBase::OutOfRangeEvent outOfRange;
    FXBase::ResetStateEvent reset;
    for (FXBase::Event* event : {static_cast<FXBase::Event*>(&outOfRange), static_cast<FXBase::Event*>(&reset)})
    {
        // The clock is set again for each event. Otherwise the second round would start from the 0
        // left by the first and would pass even if its event did nothing.
        engine.m_kalaidoscopeTime = 4.5;
        wrapper->HandleEvent(event);
        EXPECT_EQ(engine.m_kalaidoscopeTime, 0.0) << event->GetType();
    }
    // Other events leave the clock running.
    engine.m_kalaidoscopeTime = 4.5;
    // Null stands in for an event that is neither of the two. The wrapper must accept it and leave
    // the 4.5 untouched.
    wrapper->HandleEvent(nullptr);
    EXPECT_EQ(engine.m_kalaidoscopeTime, 4.5);
}

// Ties each class id to its place in the node type table, to the texts shown for it and to the
// kind of node it creates.
TEST(VHSLineWarpWrappersTest, RegistryRowsCreateTheWrappers)
{
    struct Row
    {
        // The exact position in the table. Inserting or moving a row ahead of it changes this
        // number and fails the test.
        int32_t index;
        const char* classId;
        // Also expected as the type name of the created node. The description may differ from it,
        // as with "Screen Warp" and "Screen Warp Post Process".
        const char* name;
        const char* description;
        const char* category;
    };
    // Naming Row in each entry lets the compiler deduce the list's type. The list itself lives
    // until the loop ends, so the reference stays valid.
    for (const Row& row : {
             Row{381, "2EFAD670-DB6E-4F80-B5BD-A3ACE4EC904B", "VHS Blur", "VHS Blur", "Post-FX::Blur"},
             Row{395, "3BA04E89-5099-49AC-AED7-6A97F322A042", "VHS Scanlines", "VHS Scanlines",
                 "Post-FX::Stylisation"},
             Row{394, "86B5E9CA-E2C2-4CB5-A22E-122B97BF0262", "Line Distortion", "Line Distortion Node",
                 "Post-FX::Distortion"},
             Row{412, "0A6E9049-D843-42A4-BFD3-9F9D9ACEB12C", "Screen Warp", "Screen Warp Post Process",
                 "Post-FX::Warping"},
             Row{411, "2DD977EE-68B5-4902-A5F4-5CC5C7F21E68", "Mirror", "Mirror Post Process Node",
                 "Post-FX::Warping"},
         })
    {
        SCOPED_TRACE(row.name);
        // Has to be an ASSERT: the same index fetches the row below, which is then dereferenced
        // without a null check.
        ASSERT_EQ(Testing::RowIndexOf(row.classId), row.index);
        const NodeTypeRow* entry = GetNodeTypeRow(row.index);
        EXPECT_TRUE(entry->built);
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_STREQ(entry->description, row.description);
        EXPECT_STREQ(entry->category, row.category);
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(row.classId);
        ASSERT_NE(node, nullptr);
        // Creation hands back the document's base type. The cast proves that the node is a
        // modifier and opens the way to its engine node, whose type is checked last.
        auto* modifier = dynamic_cast<FwdBaseModifier*>(node.Get());
        ASSERT_NE(modifier, nullptr);
        EXPECT_STREQ(modifier->GetNodeTypeName(), row.name);
        EXPECT_NE(dynamic_cast<Fwd::BasePostProcessNode*>(modifier->GetEngineNode()), nullptr);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::VHSLineWarpWrapperTests
