/*
 * Compares two sibling wrappers of GPU particle shading, one for images and one for lighting,
 * which share property names such as Blend Mode but differ in options and defaults. Nodes made
 * from their class ids show what is declared; wrappers built directly answer queries and take
 * edits. An edit ends in a field or an envelope of the engine node, and envelopes need evaluating
 * before they are read. Finally the settings are pushed into nodes supplied from outside.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Particles/Shading/FwdParticleGPUImageShadingNode.h"
#include "FwdFX/Particles/Shading/FwdParticleGPULightingShadingNode.h"
#include "FwdFX/WrapperTestSupport.h"

// The image and lighting shading wrappers: their registry rows, what they
// declare and answer, and what an edit writes into the engine node.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// One wrapper of each kind, owned by counted references as the document
// owns them.
struct Wrappers
{
    Core::Ref<FwdParticleGPUImageShadingNode> imageRef{new FwdParticleGPUImageShadingNode(), Core::AdoptRef};
    Core::Ref<FwdParticleGPULightingShadingNode> lightingRef{new FwdParticleGPULightingShadingNode(),
                                                             Core::AdoptRef};
    // Bound to the objects the references above own. Members are initialised in declaration order,
    // so the owning references must stay declared before these two.
    FwdParticleGPUImageShadingNode& image = *imageRef;
    FwdParticleGPULightingShadingNode& lighting = *lightingRef;
};

TEST(ImageLightingShadingWrapperTest, TheRowsWrappersDeclareTheirProperties)
{
    struct Case
    {
        const char* classId;
        const char* name;
        std::vector<std::string> properties;
    };
    const Case cases[] = {
        {"175AF236-9A96-40A2-BA84-CC94ADE9C671",
         "Image Shading",
         {"Image = 0", "Wrap Mode X = 0", "Wrap Mode Y = 0", "Blend Mode = 0", "Blend Amount = 1", "Shader = 0"}},
        {"D013A0FA-0E32-4EA4-9330-964E5EF5A782",
         "Lighting",
         {"Facing Direction Amount = 0", "Facing Angle Range = 1", "Blend Mode = 0", "Blend Amount = 1",
          "Shader = 0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Builds the node from its class id alone, so a wrong or absent registration shows up here
        // and not only in the property list.
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(c.classId);
        ASSERT_NE(node, nullptr);
        // Each entry reads "name = default", and the whole list is compared in order.
        EXPECT_EQ(Testing::Declared(*node, kAttributes), c.properties);
    }
    Wrappers w;
    // The text "Wrap Mode X = 0" does not tell a whole number from a fraction, so the number type
    // is checked separately.
    EXPECT_TRUE(Testing::Number(w.image, kAttributes, "Wrap Mode X")->IsInt());
    EXPECT_TRUE(Testing::Number(w.lighting, kAttributes, "Blend Mode")->IsInt());
}

TEST(ImageLightingShadingWrapperTest, AnswerTheirQueriesAndHandTheRestToTheBase)
{
    Wrappers w;
    FwdParticleGPUImageShadingNode& image = w.image;
    FwdParticleGPULightingShadingNode& lighting = w.lighting;
    // Options are flattened to value and label pairs, so the stored number behind each label is
    // fixed too: 3 means Blend.
    EXPECT_EQ(Testing::Options(image, kAttributes, "Blend Mode"),
              "0:Multiply|1:Add|2:Subtract|3:Blend|4:Blend with Alpha");
    EXPECT_EQ(Testing::Options(image, kAttributes, "Wrap Mode X"), "0:Clamp|1:Repeat|2:Mirror|3:Border|4:Clip");
    EXPECT_EQ(Testing::Options(image, kAttributes, "Wrap Mode Y"), Testing::Options(image, kAttributes, "Wrap Mode X"));
    // Matches the image wrapper's list up to value 3; value 4 is Scale Alpha here but Blend with
    // Alpha there, so the two lists cannot be merged.
    EXPECT_EQ(Testing::Options(lighting, kAttributes, "Blend Mode"),
              "0:Multiply|1:Add|2:Subtract|3:Blend|4:Scale Alpha");
    for (const char* name : {"Wrap Mode X", "Wrap Mode Y", "Blend Mode"})
        EXPECT_EQ(Ask(image, FXBase::kQueryWidget, kAttributes, name).m_widget, FXBase::kWidgetChoice) << name;
    EXPECT_EQ(Ask(lighting, FXBase::kQueryWidget, kAttributes, "Blend Mode").m_widget, FXBase::kWidgetChoice);
    // Takes the common base type, so the same helper can question both wrappers.
    const auto classes = [](FXBase::PropertyManager& node, const char* name) {
        return Ask(node, FXBase::kQueryResourceClasses, kAttributes, name).m_resourceClassIds;
    };
    EXPECT_EQ(classes(image, "Image"), std::vector<std::string>{"D0A4CD06-9DB6-4a28-BF94-810233742698"});
    EXPECT_EQ(classes(image, "Shader"), std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"});
    EXPECT_EQ(classes(lighting, "Shader"), std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"});
    EXPECT_FLOAT_EQ(Ask(image, FXBase::kQueryStep, kAttributes, "Blend Amount").m_step, 0.01f);
    EXPECT_FLOAT_EQ(Ask(lighting, FXBase::kQueryStep, kAttributes, "Facing Angle Range").m_step, 0.01f);
}

TEST(ImageLightingShadingWrapperTest, EditsReachTheEngineNodeAndItsEnvelopes)
{
    Wrappers w;
    FwdParticleGPUImageShadingNode& image = w.image;
    ASSERT_TRUE(image.Initialise());
    Fwd::ParticleGPUImageShadingNode& imageNode = image.GetNode();
    // The two axes get different values, 3 and 4, so a mix-up of X and Y would be caught.
    Edit(image, kAttributes, "Wrap Mode X", 3.0f);
    Edit(image, kAttributes, "Wrap Mode Y", 4.0f);
    Edit(image, kAttributes, "Blend Mode", 2.0f);
    Edit(image, kAttributes, "Blend Amount", 0.25f);
    image.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_EQ(imageNode.m_wrapModeX, 3u);
    EXPECT_EQ(imageNode.m_wrapModeY, 4u);
    EXPECT_EQ(imageNode.m_colourBlendMode, 2u);
    EXPECT_FLOAT_EQ(imageNode.m_blendAmount.m_value, 0.25f);
    // Image and Shader were never edited and still hold 0, so the node has neither a texture nor
    // an effect.
    EXPECT_EQ(imageNode.m_imageResourceTexture, nullptr);
    EXPECT_EQ(imageNode.m_activeShader, nullptr);

    // A document node starts at 1 degree, which the effect takes as
    // 0.017453292 radians; the engine's own default stays 90.
    FwdParticleGPULightingShadingNode& lighting = w.lighting;
    ASSERT_TRUE(lighting.Initialise());
    // Runs before any edit, so the range read below is the document's default.
    lighting.UpdateEnvelopes(0.0f, 0.0f);
    Fwd::ParticleGPULightingShadingNode& lightingNode = lighting.GetNode();
    EXPECT_FLOAT_EQ(lightingNode.m_facingAngleRange.m_value, 1.0f);
    // Compared without tolerance, unlike the degrees above: 1 degree times pi / 180 must round to
    // exactly this float.
    EXPECT_EQ(Fwd::ParticleGPULightingShadingNode::FacingAngleRadians(lightingNode.m_facingAngleRange.m_value),
              0.017453292f);
    EXPECT_EQ(Fwd::ParticleGPULightingShadingNode().m_facingAngleRange.m_value, 90.0f);
    Edit(lighting, kAttributes, "Facing Direction Amount", 0.5f);
    Edit(lighting, kAttributes, "Blend Mode", 4.0f);
    lighting.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(lightingNode.m_facingDirectionAmount.m_value, 0.5f);
    EXPECT_EQ(lightingNode.m_colourBlendMode, 4u);

    // A given lighting node takes the settings; one of another kind is left
    // alone.
    Fwd::ParticleGPULightingShadingNode other;
    // The fresh node was never edited, so its 4 comes from the Blend Mode set on the wrapper.
    lighting.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_colourBlendMode, 4u);
    // The image node has a field of the same name, which makes it a telling test: had the settings
    // been written regardless of kind, its 0 could have become 4.
    Fwd::ParticleGPUImageShadingNode otherKind;
    lighting.UpdateEngineNode(&otherKind);
    EXPECT_EQ(otherKind.m_colourBlendMode, 0u);
    EXPECT_EQ(lightingNode.m_colourBlendMode, 4u);
}

} // namespace
} // namespace Halvenmark::FwdFX
