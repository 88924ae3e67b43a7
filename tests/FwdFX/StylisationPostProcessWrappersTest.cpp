#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdHalftonePostProcess.h"
#include "FwdFX/WrapperTestSupport.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::StylisationWrapperTests {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;
using Testing::Load;

const std::vector<std::string> kImageClasses = {"D0A4CD06-9DB6-4a28-BF94-810233742698"};

// The properties of the blend-and-channels base, before every effect's own.
std::vector<std::string> WithBlendAndChannels(std::vector<std::string> own)
{
    std::vector<std::string> all = {"Attributes / Active = 1", "Attributes / Blend Amount = 1",
                                    "Attributes / Blend Mode (RGB) = 1", "Attributes / Blend Mode (Alpha) = 1"};
    all.insert(all.end(), own.begin(), own.end());
    for (const char* channel : {"Red = 1", "Green = 1", "Blue = 1", "Alpha = 0"})
        all.push_back(std::string("Affected Channels / ") + channel);
    return all;
}

TEST(StylisationPostProcessWrappersTest, RegistryRowsCreateTheWrappers)
{
    struct Row
    {
        const char* classId;
        const char* name;
        const char* description;
        const char* typeName;
    };
    const Row rows[] = {
        {"7E686213-B616-46CF-A41B-4829E5AE89E2", "Halftone", "Halftone Post Process", "Halftone"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const int32_t index = Testing::RowIndexOf(row.classId);
        const NodeTypeRow* entry = GetNodeTypeRow(index);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_STREQ(entry->description, row.description);
        EXPECT_STREQ(entry->category, "Post-FX::Stylisation");
        Core::Ref<FXBase::Node> node = Testing::CreateRow(index);
        ASSERT_NE(node, nullptr);
        auto* wrapper = dynamic_cast<FwdBaseVideoProcessingNode*>(node.Get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), row.typeName);
        EXPECT_EQ(node->GetName(), row.typeName);
        EXPECT_EQ(node->GetNodeShape(), 7);
        EXPECT_NE(dynamic_cast<Fwd::BasePostProcessNode*>(node->GetEngineNode()), nullptr);
    }
}

TEST(StylisationPostProcessWrappersTest, HalftoneDeclaresAndAnswersItsProperties)
{
    auto wrapper = Core::MakeRefAdopted(new FwdHalftonePostProcess);
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              WithBlendAndChannels({"Attributes / Tint Colour = 1,1,1,1", "Attributes / Background Colour = 0,0,0,0",
                                    "Attributes / Max Point Size = 8", "Attributes / Point Scale = 1",
                                    "Attributes / Rotation Randomness = 0", "Attributes / Invert Colour = 0",
                                    "Attributes / Greyscale = 0", "Attributes / Halftone Texture = 0",
                                    "Attributes / Shader = 0"}));
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Halftone Texture").m_resourceClassIds,
              kImageClasses);
    for (const char* name : {"Tint Colour", "Background Colour"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, name).m_widget, FXBase::kWidgetColour) << name;
    for (const char* name : {"Invert Colour", "Greyscale"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, name).m_widget, 7) << name;
    EXPECT_FLOAT_EQ(Ask(*wrapper, FXBase::kQueryStep, kAttributes, "Point Scale").m_step, 0.01f);
}

TEST(StylisationPostProcessWrappersTest, HalftoneUpdateReachesTheEngine)
{
    auto wrapper = Core::MakeRefAdopted(new FwdHalftonePostProcess);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::HalftonePostProcess& engine = wrapper->GetNode();
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Max Point Size", 12.0f, &engine.m_maxPointSize},
                                        {"Point Scale", 0.7f, &engine.m_pointScale},
                                        {"Rotation Randomness", 0.25f, &engine.m_rotationRandomness}});
    Load(*wrapper, "Invert Colour", "1");
    Load(*wrapper, "Greyscale", "1");
    Load(*wrapper, "Tint Colour", "0.1,0.2,0.3,0.4");
    Load(*wrapper, "Background Colour", "0.5,0.6,0.7,0.8");
    EXPECT_EQ(engine.m_invertColour, 1);
    EXPECT_EQ(engine.m_greyscale, 1);
    EXPECT_EQ(engine.m_tintColour, Core::Vector4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(engine.m_backgroundColour, Core::Vector4(0.5f, 0.6f, 0.7f, 0.8f));
    EXPECT_EQ(engine.m_halftoneTexture, nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);
    // The blend base's defaults: both modes "Blend", red, green and blue.
    EXPECT_EQ(engine.m_blendModeColour, Fwd::kBlendBlend);
    EXPECT_EQ(engine.m_blendModeAlpha, Fwd::kBlendBlend);
    EXPECT_EQ(engine.m_channelMask, 7u);

    // A halftone handed in (a player's copy) is the one written.
    Fwd::HalftonePostProcess copy;
    Load(*wrapper, "Greyscale", "0");
    wrapper->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_greyscale, 0);
    EXPECT_EQ(copy.m_invertColour, 1);
}

} // namespace
} // namespace Halvenmark::FwdFX::StylisationWrapperTests
