/*
 * Covers the wrapper in three independent steps, each on its own object: the declared settings and
 * query answers, the way values reach the engine node, and creation through the registry.
 * Strengths travel through envelopes, whereas the mode and the shader are plain fields that the
 * wrapper writes to the engine node. The engine node is owned through the wrapper, so the
 * references taken to it are used only while the wrapper's Ref is alive.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/PostProcess/Stylisation/VoronoiPostProcess.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdVoronoiPostProcess.h"
#include "FwdFX/WrapperTestSupport.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::VoronoiPostProcessWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

TEST(VoronoiPostProcessWrapperTest, DeclaresItsSettingsAndAnswersTheirQueries)
{
    Core::Ref<FwdVoronoiPostProcess> wrapper = Core::MakeRefAdopted(new FwdVoronoiPostProcess);
    // These strings carry no group prefix because the group is passed in. The comparison covers
    // order as well, so the blend settings must come before the effect's own.
    EXPECT_EQ(Testing::Declared(*wrapper, kAttributes),
              (std::vector<std::string>{"Active = 1", "Blend Amount = 1", "Blend Mode (RGB) = 1",
                                        "Blend Mode (Alpha) = 1", "Shader = 0", "Mode = 0", "Warp Amount = 1",
                                        "Amount = 1", "Noise Distortion = 1", "Crack Amount = 1",
                                        "Chromatic Aberration = 1"}));
    // The video-processing wrapper's node kind stays.
    EXPECT_EQ(wrapper->GetNodeShape(), 8);
    EXPECT_EQ(wrapper->GetName(), "Voronoi Post Process");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Voronoi Post Process");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    // The options are flattened to value:label pairs joined by bars. Value 1 is "Cell Colour", the
    // one the next test loads and expects as kCellColour.
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Mode"), "0:Reflection Warping|1:Cell Colour");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Mode").m_widget, 3);
}

TEST(VoronoiPostProcessWrapperTest, UpdateBindsTheStrengthsAndCopiesTheModeAndShader)
{
    Core::Ref<FwdVoronoiPostProcess> wrapper = Core::MakeRefAdopted(new FwdVoronoiPostProcess);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::VoronoiPostProcess& engine = wrapper->GetNode();
    // Both getters must return the same object, otherwise the edits below could be checked on a
    // node other than the one handed out as the engine node.
    EXPECT_EQ(wrapper->GetEngineNode(), &engine);
    // All five values differ from each other and from the default of 1, so a swapped pair of
    // bindings fails just as a missing one does.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Warp Amount", 0.5f, &engine.m_warpAmount},
                                        {"Amount", 0.25f, &engine.m_amount},
                                        {"Noise Distortion", 2.0f, &engine.m_noiseDistortion},
                                        {"Crack Amount", 3.0f, &engine.m_crackAmount},
                                        {"Chromatic Aberration", 0.75f, &engine.m_chromaticAberration}});
    Testing::Load(*wrapper, "Mode", "1");
    EXPECT_EQ(engine.m_mode, Fwd::VoronoiPostProcess::kCellColour);
    // No "Shader" chosen: the built-in effect is taken again.
    engine.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    // The marker pointer set above is not a real object, so the update must overwrite it without
    // reading through it. Starting from non-null is what makes the null check meaningful.
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);
}

TEST(VoronoiPostProcessWrapperTest, RegistryRowMakesTheWrapper)
{
    const NodeTypeRow* entry = GetNodeTypeRow(397);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->classId, "2024B0FA-B084-439E-BA77-639E71C8524E");
    EXPECT_STREQ(entry->name, "Voronoi Post Process");
    EXPECT_STREQ(entry->description, "Voronoi Post Process");
    EXPECT_STREQ(entry->category, "Post-FX::Stylisation");
    EXPECT_TRUE(entry->built);
    // Creation goes by class id here, not by row number, so the id must also lead back to this
    // wrapper.
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf("2024B0FA-B084-439E-BA77-639E71C8524E");
    // This is a borrowed pointer: node keeps the object alive, and the cast gives null if the type
    // is wrong or the node is missing.
    auto* wrapper = dynamic_cast<FwdVoronoiPostProcess*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    // The test makes no Initialise call of its own, so the engine node must already be there, with
    // the right type, on the wrapper as created.
    EXPECT_NE(dynamic_cast<Fwd::VoronoiPostProcess*>(wrapper->GetEngineNode()), nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX::VoronoiPostProcessWrapperTests
