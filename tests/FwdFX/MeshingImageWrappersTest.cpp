/*
 * Checks the document wrappers of the image heightmap and the texture map against the engine nodes
 * behind them. Each wrapper test builds a node, compares its declared property texts, initialises
 * it, then changes properties and reads the engine members directly. Two routes are kept apart:
 * loaded and edited values arrive through the engine update, while a colour set without the change
 * handler arrives only with the wrapper's next Update. The last test creates both wrappers from
 * their registry class ids.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "Fwd/Meshing/MeshingHeightMapNode.h"
#include "Fwd/Meshing/MeshingTextureMapNode.h"
#include "FwdFX/Meshing/FwdMeshingHeightmapNode.h"
#include "FwdFX/Meshing/FwdMeshingTextureMapNode.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

// The document side of the image heightmap and the texture map: declared
// properties and defaults, what they drive, the queries, the per-frame
// colour copies and the registry rows.
namespace Halvenmark::FwdFX::MeshingImageWrapperTests {

using Testing::Ask;
using Testing::kAttributes;

// Compared whole with the class ids a resource query returns, so a property that offered a second
// resource class as well would fail.
const std::vector<std::string> kImageClasses = {FXBase::Image::kClassId};

// A value set as an edit without the change handler: only the per-frame
// copy can carry it to the engine.
void SetWithoutEngineUpdate(FXBase::PropertyManager& node, const char* name, const char* text)
{
    FXBase::Property* property = node.FindProperty(kAttributes, name);
    // An undeclared name gives null. The assertion ends only this helper, so the calling test
    // carries on with the failure recorded.
    ASSERT_NE(property, nullptr) << name;
    property->SetValueString(text);
    // This updates the property, not the node. The node's own Update is left to the test, which
    // looks at the engine before and after it.
    property->Update(0.0f, true);
}

TEST(MeshingImageWrappersTest, HeightmapDrivesItsOwnCsgMembersAndAnswersItsProperties)
{
    Core::Ref<FwdMeshingHeightmapNode> node = Core::MakeRefAdopted(new FwdMeshingHeightmapNode);
    // Order counts as well as content: a property added, moved or given another default fails
    // here. Defaults are compared as text, so "1" and "1.0" would differ.
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Texture = 0", "Colour Texture = 0", "Height Scale = 1",
                                        "Distance Offset = 0.1", "Wrap Mode U = 0", "Wrap Mode V = 0", "Power = 1",
                                        "CSG Mode = 1", "CSG Blend Weight = 1", "Material Colour = 1,1,1,1"}));
    EXPECT_EQ(node->GetName(), "Meshing Image");
    EXPECT_EQ(std::string(node->GetNodeTypeName()), "Meshing Image");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    EXPECT_EQ(node->FindProperty(kAttributes, "Affect Colour"), nullptr);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingHeightMapNode& engine = node->GetNode();
    // The wrapper starts in "Union"; the base class's mode is never driven.
    EXPECT_EQ(engine.m_heightmapCsgMode, Fwd::MeshingBaseNode::kUnion);
    EXPECT_EQ(engine.m_csgMode, Fwd::MeshingBaseNode::kReplace);
    // A stored resource id of 0 leaves the engine with a null texture.
    EXPECT_EQ(engine.m_heightTexture, nullptr);

    // Each row holds a property name, the value to edit in and the envelope that must receive it.
    // No value equals its declared default, so an edit that went nowhere is noticed.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"CSG Blend Weight", 0.5f, &engine.m_heightmapCsgBlendWeight},
                                        {"Height Scale", 0.25f, &engine.m_heightScale},
                                        {"Distance Offset", 0.75f, &engine.m_distanceOffset},
                                        {"Power", 2.0f, &engine.m_power}});
    // The 0.5 edited above went into the heightmap's own blend weight; the base class's envelope
    // still has its 1.
    EXPECT_EQ(engine.m_csgBlendWeight.GetValue(), 1.0f);
    // The stored number is the option's index: 8 is "Smooth Subtract" in the list below and
    // kSmoothSubtract in the engine.
    Testing::Load(*node, "CSG Mode", "8");
    Testing::Load(*node, "Wrap Mode U", "1");
    Testing::Load(*node, "Wrap Mode V", "1");
    EXPECT_EQ(engine.m_heightmapCsgMode, Fwd::MeshingBaseNode::kSmoothSubtract);
    EXPECT_EQ(engine.m_csgMode, Fwd::MeshingBaseNode::kReplace);
    EXPECT_EQ(engine.m_wrapModeU, Fwd::MeshingHeightMapNode::kClamp);
    EXPECT_EQ(engine.m_wrapModeV, Fwd::MeshingHeightMapNode::kClamp);

    // A given engine node of the kind is the target; any other is not.
    Fwd::MeshingHeightMapNode copy;
    // The copy saw none of the loads above, so its mode can only come from this one call.
    node->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_heightmapCsgMode, Fwd::MeshingBaseNode::kSmoothSubtract);
    Scenegraph::Node other;
    // Loading 2 drives the wrapper's own node, and the call with a plain scenegraph node must not
    // disturb that. The earlier copy stays at 8, so the wrapper does not go on writing to a target
    // it was once given.
    Testing::Load(*node, "CSG Mode", "2");
    node->UpdateEngineNode(&other);
    EXPECT_EQ(engine.m_heightmapCsgMode, Fwd::MeshingBaseNode::kIntersection);
    EXPECT_EQ(copy.m_heightmapCsgMode, Fwd::MeshingBaseNode::kSmoothSubtract);

    // Options come back as index and label pairs joined by bars, and the index is the number the
    // property stores.
    EXPECT_EQ(Testing::Options(*node, kAttributes, "CSG Mode"),
              "0:Replace|1:Union|2:Intersection|3:Subtract|4:Blend|5:Union Blend|6:Custom Code|7:Smooth Union|"
              "8:Smooth Subtract|9:Offset");
    for (const char* name : {"Wrap Mode U", "Wrap Mode V"})
        EXPECT_EQ(Testing::Options(*node, kAttributes, name), "0:Repeat|1:Clamp") << name;
    for (const char* name : {"CSG Mode", "Wrap Mode U", "Wrap Mode V"})
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, name).m_widget, FXBase::kWidgetChoice) << name;
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Material Colour").m_widget, FXBase::kWidgetColour);
    for (const char* name : {"Texture", "Colour Texture"})
        EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, name).m_resourceClassIds, kImageClasses)
            << name;

    // The colour reaches the engine the next frame, without an engine update.
    SetWithoutEngineUpdate(*node, "Material Colour", "0.5,0.25,1,0");
    // Channel 1 still has the default 1 although 0.25 was set, which proves that the helper did
    // not reach the engine. Channel 2 is set to 1, its default, so checking it would show nothing.
    EXPECT_EQ(engine.m_materialColour[1], 1.0f);
    node->Update(FXBase::UpdateContext{});
    EXPECT_EQ(engine.m_materialColour[0], 0.5f);
    EXPECT_EQ(engine.m_materialColour[1], 0.25f);
    EXPECT_EQ(engine.m_materialColour[3], 0.0f);
}

TEST(MeshingImageWrappersTest, TextureMapDrivesItsFalloffEnvelopesAndCopiesItsColourEveryFrame)
{
    Core::Ref<FwdMeshingTextureMapNode> node = Core::MakeRefAdopted(new FwdMeshingTextureMapNode);
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Colour Texture = 0", "Falloff Scale = 1", "Power = 1", "Blend Weight = 1",
                                        "Colour = 1,1,1,1"}));
    EXPECT_EQ(node->GetName(), "Meshing Texture Map");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    EXPECT_EQ(node->FindProperty(kAttributes, "CSG Mode"), nullptr);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingTextureMapNode& engine = node->GetNode();
    EXPECT_EQ(engine.m_colourTexture, nullptr);
    // "Falloff Scale" and "Power" drive the envelopes named "Falloff Radius"
    // and "Falloff Power".
    EXPECT_STREQ(engine.m_falloffRadius.m_name, "Falloff Radius");
    EXPECT_STREQ(engine.m_falloffPower.m_name, "Falloff Power");
    // The rows pair a property with an engine member, since names do not match here: "Falloff
    // Scale" set to 3 must turn up in m_falloffRadius.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"Blend Weight", 0.5f, &engine.m_blendWeight},
                                        {"Falloff Scale", 3.0f, &engine.m_falloffRadius},
                                        {"Power", 2.0f, &engine.m_falloffPower}});
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Colour Texture").m_resourceClassIds,
              kImageClasses);

    SetWithoutEngineUpdate(*node, "Colour", "0.5,0.25,0.125,1");
    // Channel 2 changes from 1 to 0.125, so the old value here and the new one below tell the
    // frame copy from an immediate update.
    EXPECT_EQ(engine.m_materialColour[2], 1.0f);
    node->Update(FXBase::UpdateContext{});
    EXPECT_EQ(engine.m_materialColour[0], 0.5f);
    EXPECT_EQ(engine.m_materialColour[2], 0.125f);
}

TEST(MeshingImageWrappersTest, ImageRegistryRowsCreateTheirWrappers)
{
    Core::Ref<FXBase::Node> image = Testing::CreateRowOf("185BB1C1-7426-4e20-A64B-8FABEDF55E3F");
    // Checked before the cast, so that an id with no usable row is not mistaken for a row that
    // creates the wrong type.
    ASSERT_NE(image, nullptr);
    EXPECT_NE(dynamic_cast<FwdMeshingHeightmapNode*>(image.Get()), nullptr);
    Core::Ref<FXBase::Node> textureMap = Testing::CreateRowOf("5353170F-932A-494a-B5DA-431297107E7E");
    ASSERT_NE(textureMap, nullptr);
    EXPECT_NE(dynamic_cast<FwdMeshingTextureMapNode*>(textureMap.Get()), nullptr);
}

} // namespace Halvenmark::FwdFX::MeshingImageWrapperTests
