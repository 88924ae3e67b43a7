/*
 * Edits named properties on five document-side wrapper nodes and reads the outcome from the engine
 * node behind each one. A test initialises its wrapper first, then changes values through Edit, or
 * sets a property's text and calls OnPropertyChanged itself, and compares engine members. Ask
 * covers the other direction: it puts a query to a property and returns the widget kind, the
 * option list, the range or the accepted resource classes. The last test also needs a current
 * document that holds a resource, because its object property stores only an id.
 */
#include "FwdFX/Lighting/FwdApplyBakedLightmap.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/Lighting/FwdPlanarReflectionNode.h"
#include "FwdFX/Lighting/FwdProjectImageNode.h"
#include "FwdFX/FwdTransformFromVertexNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Document/Document.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyResource.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/FwdObjectResource.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Turns each option into "value=label" in list order, so a single vector comparison covers values,
// labels and their order.
std::vector<std::string> Labels(const FXBase::PropertyQuery& query)
{
    std::vector<std::string> out;
    for (const FXBase::PropertyOption& option : query.m_options)
        out.push_back(std::to_string(option.value) + "=" + option.label);
    return out;
}

TEST(UtilityWrappersTest, ProjectImageEditsReachTheEngineNode)
{
    FwdProjectImageNode node;
    ASSERT_TRUE(node.Initialise());
    Edit(node, kAttributes, "Blend Function", 12.0f);
    Edit(node, kAttributes, "Alpha", 0.5f);
    // The last argument is the channel: only channel 3 of the colour changes, which is the one
    // compared below.
    Edit(node, kAttributes, "Colour", 0.5f, 3);
    Edit(node, kAttributes, "Wrap Mode V", 1.0f);
    FXBase::UpdateContext update;
    node.Update(update);
    Fwd::ProjectImageNode& engine = node.GetNode();
    // The value 12 is not among the five options listed further down, yet it arrives unchanged, so
    // the list does not limit what can be stored. The blend state number is one lower here: 12
    // gives 11.
    EXPECT_EQ(engine.m_blendFunction, 12);
    EXPECT_EQ(engine.BlendStateNumber(), 11);
    EXPECT_EQ(engine.m_wrapModeV, 1);
    // No edit touches this member, so 1 is the value the node starts with.
    EXPECT_EQ(engine.m_flipImage, 1);
    EXPECT_FLOAT_EQ(engine.m_colour[3], 0.5f);
    EXPECT_FLOAT_EQ(engine.m_alpha.m_value, 0.5f);
    EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, "Blend Function").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, "Flip Image").m_widget, 7);
    EXPECT_EQ(Labels(Ask(node, FXBase::kQueryOptions, kAttributes, "Blend Function")),
              (std::vector<std::string>{"0=Solid", "1=Blend", "2=Add", "3=Subtract", "4=Multiply"}));
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Image").m_resourceClassIds,
              (std::vector<std::string>{"D0A4CD06-9DB6-4a28-BF94-810233742698",
                                        "E83908A9-ADF4-4A13-A479-927113109A26"}));
}

TEST(UtilityWrappersTest, PlanarReflectionSizesAndColour)
{
    FwdPlanarReflectionNode node;
    ASSERT_TRUE(node.Initialise());
    EXPECT_EQ(node.GetColour(), 0xF5F5F5u);
    // Both sizes are brought into range on the way to the engine: a width of 0 arrives as 1, and a
    // height of 10000 arrives as 8192.
    Edit(node, kAttributes, "Width", 0.0f);
    Edit(node, kAttributes, "Height", 10000.0f);
    Edit(node, kAttributes, "Colour", 0.25f, 1);
    Fwd::PlanarReflectionNode& engine = node.GetNode();
    EXPECT_EQ(engine.m_targetWidth, 1u);
    EXPECT_EQ(engine.m_targetHeight, 8192u);
    EXPECT_FLOAT_EQ(engine.m_colour[1], 0.25f);
    // Not edited above, so this pins the starting blend amount.
    EXPECT_FLOAT_EQ(engine.m_reflectionBlendAmount.m_value, 0.9f);
}

TEST(UtilityWrappersTest, DropShadowEditsReachTheEngineNode)
{
    FwdDropShadowImageNode node;
    ASSERT_TRUE(node.Initialise());
    Fwd::DropShadowImageNode& engine = node.GetNode();
    // The document's default loop end replaces the engine's.
    EXPECT_FLOAT_EQ(engine.m_loopEndFrame.m_value, 1000.0f);
    // Before any edit the shadow colour is opaque black.
    EXPECT_FLOAT_EQ(engine.m_colour[0], 0.0f);
    EXPECT_FLOAT_EQ(engine.m_colour[3], 1.0f);
    Edit(node, "Texture Animation", "Is Texture Animation Page", 1.0f);
    Edit(node, "Texture Animation", "Num Frames X", 4.0f);
    Edit(node, "Texture Animation", "Num Frames Y", 2.0f);
    Edit(node, kAttributes, "Alpha", 0.5f);
    Edit(node, kAttributes, "Colour", 0.5f, 3);
    EXPECT_EQ(engine.m_isTextureAnimationPage, 1);
    EXPECT_EQ(engine.m_numFramesX, 4);
    EXPECT_EQ(engine.m_numFramesY, 2);
    // Opacity has two independent factors, the colour's channel 3 and the Alpha envelope: 0.5 *
    // 0.5 = 0.25.
    EXPECT_FLOAT_EQ(engine.m_colour[3] * engine.m_alpha.m_value, 0.25f);
    // No image was assigned, so the pointer has to stay null through all the edits.
    EXPECT_EQ(engine.m_texture, nullptr);
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, "Attributes", "Image").m_resourceClassIds.size(), 3u);
}

TEST(UtilityWrappersTest, ApplyBakedLightmapUpdatesEveryFrame)
{
    FwdApplyBakedLightmap node;
    ASSERT_TRUE(node.Initialise());
    Edit(node, kAttributes, "Apply Type", 1.0f);
    FXBase::UpdateContext update;
    node.Update(update);
    EXPECT_EQ(node.GetNode().m_applyType, 1);
    EXPECT_EQ(node.GetNode().m_lightmapAnimation, nullptr);
    const FXBase::PropertyQuery options = Ask(node, FXBase::kQueryOptions, kAttributes, "Apply Type");
    EXPECT_EQ(Labels(options), (std::vector<std::string>{"0=Diffuse Lightmap", "1=Diffuse Projected Lightmap"}));
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Lightmap Animation").m_resourceClassIds,
              (std::vector<std::string>{"8FDF082E-029A-4EA9-9906-7E04CC03D0B0"}));
}

TEST(UtilityWrappersTest, TransformFromVertexLayerListNamesTheObjectsLayers)
{
    FwdTransformFromVertexNode node;
    ASSERT_TRUE(node.Initialise());

    // No object: 64 unnamed entries, then "<none>".
    std::vector<std::string> labels = Labels(Ask(node, FXBase::kQueryOptions, kAttributes, "Layer Index"));
    ASSERT_EQ(labels.size(), 65u);
    EXPECT_EQ(labels.front(), "1=1 : <unnamed>");
    EXPECT_EQ(labels[63], "64=64 : <unnamed>");
    EXPECT_EQ(labels.back(), "0=<none>");

    // Layers numbered 2 and 0 (listed out of order), the first named Body.
    auto* object = new HalvenmarkResource::Object();
    auto* unnamed = new HalvenmarkResource::ObjectLayer(object);
    unnamed->m_layerNumber = 2;
    auto* body = new HalvenmarkResource::ObjectLayer(object);
    body->m_layerNumber = 0;
    body->m_name = "Body";
    object->AddLayer(unnamed);
    object->AddLayer(body);
    // The resource is given the address of this pointer, and the engine node ends up holding the
    // same address. The variable therefore has to stay in place until neither uses it.
    HalvenmarkResource::Object* slot = object;
    Core::Ref<FwdObjectResource> resource = Core::MakeRefAdopted(new FwdObjectResource(nullptr));
    resource->SetObject("rig.lwo", &slot, nullptr);
    auto document = std::make_unique<FXBase::Document>();
    FXBase::Document::SetCurrent(document.get());
    // The id is set before the resource is added. The property text below names the same number,
    // 5.
    resource->SetId(5);
    ASSERT_TRUE(document->GetResourceManager()->AddResource(resource.Get()));
    FXBase::Property* property = node.FindProperty(kAttributes, "Object");
    ASSERT_NE(property, nullptr);
    // This bypasses Edit, so the test has to announce the change itself; the node takes up the
    // object in OnPropertyChanged.
    property->SetValueText("5");
    node.OnPropertyChanged(property);
    labels = Labels(Ask(node, FXBase::kQueryOptions, kAttributes, "Layer Index"));
    // The list is sorted by layer number, and each value is that number plus one: layer 0 gives
    // "1=1 : Body" and layer 2 gives "3=3 : <unnamed>". Layer 1 does not exist and gets no entry,
    // so a position in the list is not a layer index.
    EXPECT_EQ(labels, (std::vector<std::string>{"1=1 : Body", "3=3 : <unnamed>", "0=<none>"}));
    EXPECT_EQ(node.GetNode().m_object, &slot);

    Edit(node, kAttributes, "Mode", 1.0f);
    Edit(node, kAttributes, "Vertex", 2.0f);
    Edit(node, kAttributes, "Flip Direction", 1.0f);
    EXPECT_EQ(node.GetNode().m_mode, 1);
    EXPECT_EQ(node.GetNode().m_vertex, 2u);
    EXPECT_EQ(node.GetNode().m_flip, 1);
    // Never edited here: the default index 1 is the entry for layer number 0.
    EXPECT_EQ(node.GetNode().m_layerIndex, 1);
    EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, "Flip Direction").m_widget, 7);
    const FXBase::PropertyQuery range = Ask(node, FXBase::kQueryRange, kAttributes, "Layer Index");
    EXPECT_FLOAT_EQ(range.m_min, 0.0f);
    EXPECT_FLOAT_EQ(range.m_max, 64.0f);

    // Id 0 stands for no resource and must take the engine pointer back to null. After that the
    // engine node no longer refers to the slot while the document, the resource and finally the
    // object are let go.
    property->SetValueText("0");
    node.OnPropertyChanged(property);
    EXPECT_EQ(node.GetNode().m_object, nullptr);
    document.reset();
    FXBase::Document::SetCurrent(nullptr);
    resource.Reset();
    object->Release();
}

} // namespace
} // namespace Halvenmark::FwdFX
