/*
 * Tests three wrappers side by side: what the registry builds for their class ids, what their
 * properties answer to the editor's queries, and how edited values arrive in their engine nodes.
 * The last two tests work on a fresh set of directly constructed wrappers, so no edit carries over
 * from one test to another. Mode choices are read back as unsigned members and animated amounts
 * through envelopes, which are updated at time 0 before they are read. The last test also hands
 * wrappers engine nodes other than their own.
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
#include "FwdFX/Particles/Core/FwdParticleBoundingBoxNode.h"
#include "FwdFX/Particles/Shading/FwdParticleGPUDisplacementNodes.h"
#include "FwdFX/WrapperTestSupport.h"

// The image displacement, displace-to-shape and particle bounding box
// wrappers: their registry rows, what they declare and answer, and what an
// edit writes into the engine node.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// A fresh set of the three wrappers for one test. The Refs own the objects and AdoptRef takes over
// the reference that new created, so nothing is released by hand. Members are initialised in
// declaration order, so the Refs must stay above the plain references that are bound to what they
// hold.
struct DisplacementAndBoxWrappers
{
    Core::Ref<FwdParticleGPUImageDisplacementNode> imageRef{new FwdParticleGPUImageDisplacementNode(),
                                                            Core::AdoptRef};
    Core::Ref<FwdParticleGPUMappingDisplacementNode> mappingRef{new FwdParticleGPUMappingDisplacementNode(),
                                                                Core::AdoptRef};
    Core::Ref<FwdParticleBoundingBoxNode> boxRef{new FwdParticleBoundingBoxNode(), Core::AdoptRef};
    FwdParticleGPUImageDisplacementNode& image = *imageRef;
    FwdParticleGPUMappingDisplacementNode& mapping = *mappingRef;
    FwdParticleBoundingBoxNode& box = *boxRef;
};

TEST(DisplacementBoundingBoxWrappersTest, TheRowsWrappersDeclareTheirProperties)
{
    struct Case
    {
        const char* classId;
        const char* name;
        std::vector<std::string> properties;
    };
    // Each property is written as "name = default" in declared order, so reordering properties or
    // respelling a default fails the case. The names serve only as trace labels.
    const Case cases[] = {
        {"CBE00685-51C4-40D2-8EB8-E2B72CEAF350",
         "Image Displacement",
         {"Image = 0", "Displacement Mode = 0", "Displacement Colour Mode = 0", "Blend Mode = 0", "Blend Amount = 1",
          "Shader = 0"}},
        {"90ED6022-EF0D-4DBE-92ED-643ABDB8D88C",
         "Displace To Shape",
         {"Mapping Shape = 0", "Mapping Scale X = 1", "Mapping Scale Y = 1", "Blend Amount = 1", "Shader = 0"}},
        {"668A2084-3117-43F3-B66A-063D5B9035DE", "Particle Bounding Box", {"Smoothing Amount = 0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(c.classId);
        // Stops the test before the null node would be dereferenced in the next check.
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(Testing::Declared(*node, kAttributes), c.properties);
    }
    DisplacementAndBoxWrappers w;
    EXPECT_EQ(w.image.GetColour(), 0x508AFFu);
    EXPECT_EQ(w.mapping.GetColour(), 0x508AFFu);
    // The bounding box keeps the document node's own colour.
    EXPECT_NE(w.box.GetColour(), 0x508AFFu);
    // These properties hold the number of a choice, so they have to be whole-number properties
    // even though edits pass a float.
    for (const char* name : {"Displacement Mode", "Displacement Colour Mode", "Blend Mode"})
        EXPECT_TRUE(Testing::Number(w.image, kAttributes, name)->IsInt()) << name;
    EXPECT_TRUE(Testing::Number(w.mapping, kAttributes, "Mapping Shape")->IsInt());
    // The mapping node is placed by a transform of its own.
    EXPECT_EQ(w.mapping.GetTransformMode(), 1);
}

TEST(DisplacementBoundingBoxWrappersTest, AnswerTheirQueriesAndHandTheRestToTheBase)
{
    DisplacementAndBoxWrappers w;
    // The helper joins the options as value:label with a bar between them, so one string checks
    // the stored numbers, the labels and their order. Project values depend on the numbers: 2 has
    // to stay "Subtract" here.
    EXPECT_EQ(Testing::Options(w.image, kAttributes, "Blend Mode"),
              "0:Multiply|1:Add|2:Subtract|3:Blend|4:Blend with Alpha");
    EXPECT_EQ(Testing::Options(w.image, kAttributes, "Displacement Mode"), "0:Directional|1:Radial");
    EXPECT_EQ(Testing::Options(w.image, kAttributes, "Displacement Colour Mode"),
              "0:Luminance|1:RGB|2:Alpha|3:RGB Biased|4:Bump XY");
    EXPECT_EQ(Testing::Options(w.mapping, kAttributes, "Mapping Shape"), "0:Spherical|1:Cylindrical|2:Cubic");
    for (const char* name : {"Displacement Mode", "Displacement Colour Mode", "Blend Mode"})
        EXPECT_EQ(Ask(w.image, FXBase::kQueryWidget, kAttributes, name).m_widget, FXBase::kWidgetChoice) << name;
    EXPECT_EQ(Ask(w.mapping, FXBase::kQueryWidget, kAttributes, "Mapping Shape").m_widget, FXBase::kWidgetChoice);
    // The auto return type deduces a plain vector, so the list is copied out and does not depend
    // on how long the query lives.
    const auto classes = [](FXBase::PropertyManager& node, const char* name) {
        return Ask(node, FXBase::kQueryResourceClasses, kAttributes, name).m_resourceClassIds;
    };
    const std::vector<std::string> shader{"758CADC4-212C-43dc-BC58-25A46F00C252"};
    // "Image" and "Shader" are both resource properties of the same wrapper but accept different
    // classes, so the answer has to depend on the property's name.
    EXPECT_EQ(classes(w.image, "Image"), std::vector<std::string>{"D0A4CD06-9DB6-4a28-BF94-810233742698"});
    EXPECT_EQ(classes(w.image, "Shader"), shader);
    EXPECT_EQ(classes(w.mapping, "Shader"), shader);
    EXPECT_FLOAT_EQ(Ask(w.image, FXBase::kQueryStep, kAttributes, "Blend Amount").m_step, 0.01f);
    EXPECT_FLOAT_EQ(Ask(w.box, FXBase::kQueryStep, kAttributes, "Smoothing Amount").m_step, 0.01f);
}

TEST(DisplacementBoundingBoxWrappersTest, EditsReachTheEngineNodeAndItsEnvelopes)
{
    DisplacementAndBoxWrappers w;
    ASSERT_TRUE(w.image.Initialise());
    Edit(w.image, kAttributes, "Displacement Mode", 1.0f);
    Edit(w.image, kAttributes, "Displacement Colour Mode", 4.0f);
    Edit(w.image, kAttributes, "Blend Mode", 2.0f);
    Edit(w.image, kAttributes, "Blend Amount", 0.25f);
    // One update after all the edits is enough: it brings the amount of 0.25 into the envelope's
    // current value, which is read below.
    w.image.UpdateEnvelopes(0.0f, 0.0f);
    Fwd::ParticleGPUImageDisplacementNode& image = w.image.GetNode();
    EXPECT_EQ(image.m_displacementMode, 1u);
    EXPECT_EQ(image.m_displaceColourMode, 4u);
    EXPECT_EQ(image.m_colourBlendMode, 2u);
    EXPECT_FLOAT_EQ(image.m_blendAmount.m_value, 0.25f);
    // No resource was chosen for "Image" or "Shader", both declared with a default of 0, so the
    // engine node holds neither a texture nor a shader.
    EXPECT_EQ(image.m_imageTexture, nullptr);
    EXPECT_EQ(image.m_activeShader, nullptr);

    // The document binds "Mapping Scale Y" at its own default of 1.
    ASSERT_TRUE(w.mapping.Initialise());
    // Runs before any edit of this wrapper, so the 1 read below comes from the property's default
    // and not from a value set by the test.
    w.mapping.UpdateEnvelopes(0.0f, 0.0f);
    Fwd::ParticleGPUMappingDisplacementNode& mapping = w.mapping.GetNode();
    EXPECT_FLOAT_EQ(mapping.m_mappingScaleY.m_value, 1.0f);
    Edit(w.mapping, kAttributes, "Mapping Shape", 2.0f);
    Edit(w.mapping, kAttributes, "Mapping Scale X", 3.0f);
    Edit(w.mapping, kAttributes, "Blend Amount", 0.5f);
    w.mapping.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_EQ(mapping.m_mappingShape, 2u);
    EXPECT_FLOAT_EQ(mapping.m_mappingScaleX.m_value, 3.0f);
    EXPECT_FLOAT_EQ(mapping.m_blendAmount.m_value, 0.5f);

    ASSERT_TRUE(w.box.Initialise());
    Edit(w.box, kAttributes, "Smoothing Amount", 0.75f);
    w.box.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(w.box.GetNode().m_smoothingAmount.m_value, 0.75f);

    // A given node of the family takes the settings; one of another kind is
    // left alone.
    Fwd::ParticleGPUMappingDisplacementNode other;
    // This engine node was created outside the wrapper and starts without its settings, so the 2
    // can only come from the "Mapping Shape" edit above.
    w.mapping.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_mappingShape, 2u);
    Fwd::ParticleGPUImageDisplacementNode otherKind;
    w.mapping.UpdateEngineNode(&otherKind);
    EXPECT_EQ(mapping.m_mappingShape, 2u);
    // The same check the other way round: the image wrapper is given a mapping node, whose shape
    // has to stay 2, and its own engine node keeps blend mode 2.
    w.image.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_mappingShape, 2u);
    EXPECT_EQ(image.m_colourBlendMode, 2u);
}

} // namespace
} // namespace Halvenmark::FwdFX
