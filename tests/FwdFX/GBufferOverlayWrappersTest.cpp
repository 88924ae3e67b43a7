/*
 * Checks four post-process wrappers in much the same way: construct one, compare its declared
 * properties and query answers, call Initialise, then edit properties and read the engine node
 * that GetNode returns. Animated values are checked through envelopes, while switches, choices and
 * the gradient's colours are checked as plain fields. Chosen entries of the engine node's envelope
 * and input lists are checked by position, so moving them fails here. A last test looks up the
 * registry rows by index and confirms that each one creates the matching wrapper type.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/PostProcess/Generators/GridPostProcessNode.h"
#include "Fwd/PostProcess/Stylisation/OutlinePostProcessNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdGradient3DNode.h"
#include "FwdFX/PostProcess/FwdGridPostProcessNode.h"
#include "FwdFX/PostProcess/FwdImageBlitPostProcess.h"
#include "FwdFX/PostProcess/FwdOutlinePostProcess.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

TEST(GBufferOverlayWrappersTest, OutlineDeclaresItsSettingsAndBindsThem)
{
    auto wrapper = Core::MakeRefAdopted(new FwdOutlinePostProcess);
    // The whole list is compared, so a property that is added, dropped, renamed or moved fails the
    // test, as does a changed default.
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{
                  "Attributes / Shader = 0", "Attributes / Apply To Solid Geometry Only = 1",
                  "Attributes / Colour = 1,1,1,1", "Attributes / Line Width = 1", "Attributes / Material Weight = 1",
                  "Attributes / Object Weight = 1", "Attributes / Normal Weight = 1", "Attributes / Depth Weight = 1",
                  "Attributes / Normal Threshold = 0.2", "Attributes / Depth Threshold = 1"}));
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(wrapper->GetName(), "Outline");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Outline");
    // The range is read through PropertyNumber, hence the cast. The null check below covers both a
    // missing property and one of another type, because dynamic_cast of a null pointer gives null.
    auto* threshold = dynamic_cast<FXBase::PropertyNumber*>(wrapper->FindProperty(kAttributes, "Depth Threshold"));
    ASSERT_NE(threshold, nullptr);
    EXPECT_FLOAT_EQ(threshold->GetRangeMax(), 5.0f);

    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Apply To Solid Geometry Only").m_widget, 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Colour").m_widget, FXBase::kWidgetColour);
    const FXBase::PropertyQuery options =
        Ask(*wrapper, FXBase::kQueryOptions, kAttributes, "Apply To Solid Geometry Only");
    // A fatal check, because element 1 is indexed straight after it and would be out of range in a
    // shorter list.
    ASSERT_EQ(options.m_options.size(), 2u);
    EXPECT_EQ(options.m_options[1].value, 1);
    EXPECT_EQ(options.m_options[1].label, "Yes");
    EXPECT_FLOAT_EQ(Ask(*wrapper, FXBase::kQueryStep, kAttributes, "Line Width").m_step, 0.01f);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::OutlinePostProcessNode& engine = wrapper->GetNode();
    EXPECT_TRUE(engine.m_opaqueOnly);
    // Each row edits one property and names the envelope that must receive it. The seven values
    // all differ from one another and from their defaults, so crossed bindings or an edit that
    // never arrives would show.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Line Width", 4.0f, &engine.m_lineWidth},
                                        {"Material Weight", 0.25f, &engine.m_materialAmount},
                                        {"Object Weight", 0.5f, &engine.m_objectAmount},
                                        {"Normal Weight", 0.75f, &engine.m_normalAmount},
                                        {"Depth Weight", 2.0f, &engine.m_depthAmount},
                                        {"Normal Threshold", 0.3f, &engine.m_normalThreshold},
                                        {"Depth Threshold", 3.0f, &engine.m_depthThreshold}});
    // Component 2 of the colour is blue. The colour is held as one envelope per channel, so the
    // envelopes are updated before the read; alpha was not edited and keeps the 1 of the default
    // 1,1,1,1.
    Edit(*wrapper, kAttributes, "Colour", 0.25f, 2);
    wrapper->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(engine.m_colourB.GetValue(), 0.25f);
    EXPECT_FLOAT_EQ(engine.m_colourA.GetValue(), 1.0f);

    Testing::Load(*wrapper, "Apply To Solid Geometry Only", "0");
    EXPECT_FALSE(engine.m_opaqueOnly);
    // A made-up address that the test itself never dereferences. With no shader assigned, the
    // update has to overwrite it with null; had the field started as null, an update that skipped
    // it would pass too.
    Fwd::BaseShader* const stale = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    engine.m_shader = stale;
    // A null argument makes the wrapper write to its embedded node, which is the one engine refers
    // to.
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);

    // The engine node lists its envelopes and inputs in the published order.
    Core::Envelope* envelopes[16] = {};
    // The return value is the number of entries, 13, and the array has room for 16. The colour's
    // alpha at index 12 is therefore the last entry.
    ASSERT_EQ(engine.GetEnvelopes(envelopes, 16), 13);
    EXPECT_EQ(envelopes[2], &engine.m_lineWidth);
    EXPECT_EQ(envelopes[8], &engine.m_depthThreshold);
    EXPECT_EQ(envelopes[12], &engine.m_colourA);
    Core::NodeInput* inputs[8] = {};
    // Only a lower bound: further inputs may follow, but the first must be the affected objects.
    ASSERT_GE(engine.GetInputs(inputs, 8), 1);
    EXPECT_EQ(inputs[0], &engine.m_affectedObjects);
}

TEST(GBufferOverlayWrappersTest, GridDeclaresWidthAndContrastAndBindsThem)
{
    auto wrapper = Core::MakeRefAdopted(new FwdGridPostProcessNode);
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{"Attributes / Shader = 0", "Attributes / Line Width = 0.1",
                                        "Attributes / Contrast = 0.5"}));
    EXPECT_EQ(wrapper->GetNodeShape(), 6);
    EXPECT_EQ(wrapper->GetName(), "Grid");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Grid");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::GridPostProcessNode& engine = wrapper->GetNode();
    Testing::ExpectEditsReachEnvelopes(
        *wrapper, kAttributes, {{"Line Width", 0.3f, &engine.m_lineWidth}, {"Contrast", 0.8f, &engine.m_contrast}});

    Core::Envelope* envelopes[8] = {};
    // Contrast at index 3 is the last of the four envelopes. The exact count means that one more
    // envelope on this node fails the test.
    ASSERT_EQ(engine.GetEnvelopes(envelopes, 8), 4);
    EXPECT_EQ(envelopes[3], &engine.m_contrast);
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(engine.GetInputs(inputs, 8), 2);
    EXPECT_EQ(inputs[0], &engine.m_affectedObjects);
    EXPECT_EQ(inputs[1], &engine.m_gridTransform);
    // The input filters by node type id, and both of these ids have to be accepted.
    EXPECT_TRUE(engine.m_affectedObjects.AllowsNodeType(211));
    EXPECT_TRUE(engine.m_affectedObjects.AllowsNodeType(1627));
    EXPECT_EQ(engine.m_postOperation->m_order, 1000);
}

TEST(GBufferOverlayWrappersTest, ImageBlitDeclaresItsGroupsAndCopiesItsSettings)
{
    auto wrapper = Core::MakeRefAdopted(new FwdImageBlitPostProcess);
    // Searched and not compared as a whole, unlike the outline's list, so properties not named
    // here can change without a failure. The match is on exact text: Frame Rate has to read 25.0,
    // while Scale Y reads 1.
    const std::vector<std::string> declared = Testing::DeclaredProperties(*wrapper);
    for (const char* expected :
         {"Transform / Position X = 0", "Transform / Scale Y = 1", "Attributes / Image = 0",
          "Attributes / Colour = 1,1,1,1", "Attributes / Aspect-Based Scaling Mode = 0",
          "Attributes / Apply Aspect Before Rotation = 1", "UV Transform / UV Scale X = 1",
          "Video / Frame Rate = 25.0", "Video / Loop End Frame = 1000.0",
          "Texture Animation / Num Frames Y = 1", "Crop / Crop Right = 1", "Attributes / Use Image Alpha = 0",
          "Attributes / Shader = 0", "Attributes / Blend Amount = 1"})
        EXPECT_NE(std::find(declared.begin(), declared.end(), expected), declared.end()) << expected;
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "ImageBlit");
    // For the two image properties only the number of accepted resource classes is checked, 6
    // against 2; the shader's list is compared in full.
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Image").m_resourceClassIds.size(), 6u);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Alpha Image").m_resourceClassIds.size(), 2u);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryOptions, kAttributes, "Aspect-Based Scaling Mode").m_options.size(), 6u);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryOptions, kAttributes, "No Image Behaviour").m_options.size(), 3u);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Use Image Alpha").m_widget, 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "No Image Behaviour").m_widget, FXBase::kWidgetChoice);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::ImageBlitPostProcess& engine = wrapper->GetNode();
    Testing::ExpectEditsReachEnvelopes(*wrapper, "Transform",
                                       {{"Scale X", 0.5f, &engine.m_scaleX}, {"Position Y", 0.25f, &engine.m_positionY}});
    Testing::ExpectEditsReachEnvelopes(*wrapper, "Crop", {{"Crop Left", 0.25f, &engine.m_cropLeft}});
    Testing::ExpectEditsReachEnvelopes(*wrapper, "Video", {{"Frame Rate", 30.0f, &engine.m_frameRate}});
    // With four arguments Load takes the group by name. The shorter form below reaches properties
    // declared under Attributes.
    Testing::Load(*wrapper, "Texture Animation", "Num Frames X", "4");
    Testing::Load(*wrapper, "Aspect-Based Scaling Mode", "5");
    Testing::Load(*wrapper, "No Image Behaviour", "2");
    EXPECT_EQ(engine.m_flipBookColumns, 4);
    EXPECT_EQ(engine.m_aspectMode, 5);
    EXPECT_EQ(engine.m_noImageBehaviour, 2);
    // No image resource was assigned, so the texture is still null after Initialise and the edits.
    EXPECT_EQ(engine.m_imageTexture, nullptr);

    Core::Envelope* envelopes[32] = {};
    EXPECT_EQ(engine.GetEnvelopes(envelopes, 32), 26);
    EXPECT_EQ(envelopes[25], &engine.m_cropBottom);
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(engine.GetInputs(inputs, 8), 3);
    EXPECT_EQ(inputs[0], &engine.m_imageInput);
}

TEST(GBufferOverlayWrappersTest, Gradient3DDeclaresItsChoicesAndCopiesThem)
{
    auto wrapper = Core::MakeRefAdopted(new FwdGradient3DNode);
    const std::vector<std::string> declared = Testing::DeclaredProperties(*wrapper);
    for (const char* expected :
         {"Attributes / Shader = 0", "Attributes / Mode = 0", "Attributes / Apply Mode = 0",
          "Attributes / Blend Mode = 0", "Attributes / Camera Relative = 0", "Attributes / Inner Range = 0",
          "Attributes / Outer Range = 10", "Attributes / Falloff Power = 1", "Attributes / Blend Amount = 1",
          "Attributes / Colour 0 = 0,0,0,1", "Attributes / Colour 1 = 1,1,1,1"})
        EXPECT_NE(std::find(declared.begin(), declared.end(), expected), declared.end()) << expected;
    EXPECT_EQ(wrapper->GetNodeShape(), 6);
    EXPECT_EQ(wrapper->GetName(), "Gradient 3D");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Gradient 3D");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Blend Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Colour 1").m_widget, FXBase::kWidgetColour);
    // Declared with auto and no reference, so the options are copied and outlive the query object
    // returned by Ask, which is gone at the end of this statement.
    const auto blends = Ask(*wrapper, FXBase::kQueryOptions, kAttributes, "Blend Mode").m_options;
    ASSERT_EQ(blends.size(), 5u);
    EXPECT_EQ(blends[4].label, "Min");
    // The query object is a temporary here, but it lives until the end of the full expression, so
    // the label can still be compared.
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryOptions, kAttributes, "Apply Mode").m_options[1].label,
              "Post-Lighting Colour");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::Gradient3DPostProcessNode& engine = wrapper->GetNode();
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Inner Range", 2.0f, &engine.m_innerRange},
                                        {"Outer Range", 8.0f, &engine.m_outerRange},
                                        {"Falloff Power", 0.5f, &engine.m_falloffPower},
                                        {"Blend Amount", 0.25f, &engine.m_blendAmount}});
    Testing::Load(*wrapper, "Mode", "1");
    Testing::Load(*wrapper, "Apply Mode", "1");
    Testing::Load(*wrapper, "Blend Mode", "3");
    Testing::Load(*wrapper, "Camera Relative", "1");
    EXPECT_EQ(engine.m_mode, 1);
    EXPECT_EQ(engine.m_applyMode, 1);
    EXPECT_EQ(engine.m_blendMode, 3);
    EXPECT_TRUE(engine.m_cameraRelative);
    // Component 1 is green, stored as y. This node keeps its colours as plain vectors and not as
    // envelopes, so UpdateEngineNode carries the edit over and no envelope update is needed before
    // the read.
    Edit(*wrapper, kAttributes, "Colour 1", 0.5f, 1);
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_FLOAT_EQ(engine.m_colour1.y, 0.5f);
    EXPECT_FLOAT_EQ(engine.m_colour0.w, 1.0f);
    EXPECT_EQ(engine.m_shader, nullptr);

    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(engine.GetInputs(inputs, 8), 1);
    EXPECT_EQ(inputs[0], &engine.m_affectedObjects);
}

TEST(GBufferOverlayWrappersTest, RegistryRowsCreateTheWrappers)
{
    struct Row
    {
        int32_t index;
        const char* classId;
        const char* name;
        const char* description;
        const char* category;
    };
    // Index and class id are pinned together: if rows are moved in the registry, the strings
    // compared below no longer match these indices.
    const Row rows[] = {
        {399, "AFD2E9B9-B5E7-482A-ACCF-249CD4C98255", "3D Object Outline", "3D Object Outline Post Process",
         "Post-FX::Stylisation"},
        {369, "BAF45FD3-607D-4199-AC52-09FCCC6816A5", "Grid", "Grid", "Post-FX::Generators"},
        {383, "320F39E7-0E60-4064-912D-91A0CC7D2C9F", "ImageBlit", "ImageBlit", "WIP"},
        {370, "D43B6805-38FF-4364-B47C-4585ED1ED932", "Gradient 3D", "Gradient 3D", "Post-FX::Generators"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const NodeTypeRow* entry = GetNodeTypeRow(row.index);
        // Fatal, since entry is dereferenced next. It ends the whole test, so later rows are not
        // tried.
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->classId, row.classId);
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_STREQ(entry->description, row.description);
        EXPECT_STREQ(entry->category, row.category);
        Core::Ref<FXBase::Node> node = Testing::CreateRow(row.index);
        ASSERT_NE(node, nullptr);
        // The expected type is chosen by index. Of the rows above, only 383 reaches the final
        // branch; a row added to the table without a branch of its own would be checked against
        // FwdImageBlitPostProcess.
        if (row.index == 399)
            EXPECT_NE(dynamic_cast<FwdOutlinePostProcess*>(node.Get()), nullptr);
        else if (row.index == 370)
            EXPECT_NE(dynamic_cast<FwdGradient3DNode*>(node.Get()), nullptr);
        else if (row.index == 369)
            EXPECT_NE(dynamic_cast<FwdGridPostProcessNode*>(node.Get()), nullptr);
        else
            EXPECT_NE(dynamic_cast<FwdImageBlitPostProcess*>(node.Get()), nullptr);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
