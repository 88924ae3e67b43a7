/*
 * Compares a table of expected field wrappers with the node type registry and with the nodes the
 * registry makes. The single test walks the table, finds each registry row by its class id, checks
 * the row's texts and colour, then creates a node from the same index and checks that too.
 * Property lists are flattened to lines of text first, so that a mismatch prints in a readable
 * form. The test does not call Initialise itself: names, properties and engine node must be there
 * as soon as the node has been created.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/BaseNode.h"

// Each field wrapper's registry row and what the wrapper it makes shows:
// its names, its colour, its engine node's kind and every property it
// declares with its kind and default text, in declaration order.

namespace Halvenmark::FwdFX {
namespace {
namespace FieldRegistry {

// "group / name : kind = default", the kind being int, float (with the
// channel count above one) or resource.
std::string DescribeProperty(const FXBase::PropertyGroup& group, FXBase::Property& property)
{
    // The starting value stands for whatever is not a number; only the number branch below
    // replaces it.
    std::string kind = "resource";
    if (property.GetPropertyType() == FXBase::Property::kTypeNumber)
    {
        // The static_cast makes no check of its own and relies on the type test just above, so the
        // two have to stay together.
        auto& number = static_cast<FXBase::PropertyNumber&>(property);
        kind = number.IsInt() ? "int" : "float";
        // One channel adds nothing and gives plain "float", while four channels give "float4", as
        // in "Attributes / Colour : float4 = 1,1,1,1".
        if (number.GetNumChannels() > 1)
            kind += std::to_string(number.GetNumChannels());
    }
    // Uses the default text and not the current value, exactly as it was declared. That is why the
    // table has "Particle X Scale : float = 1.0" next to "Intensity Scale : float = 1": the same
    // number in different text would not match.
    return group.GetName() + " / " + property.GetName() + " : " + kind + " = " + property.GetDefaultText();
}

// Every property outside the transform groups the node base declares.
std::vector<std::string> OwnProperties(FXBase::Node& node)
{
    // Lines are added group by group and, inside a group, property by property, so the position in
    // the result follows from both orders.
    std::vector<std::string> out;
    for (int32_t g = 0; g < node.GetNumGroups(); ++g)
    {
        FXBase::PropertyGroup* group = node.GetGroup(g);
        // The groups are recognised by name through the node base's own constants, so renaming
        // them there needs no change here. Other groups, such as "Texture Animation" and
        // "Internal", are kept and appear in the table.
        if (group->GetName() == FwdBaseNode::kTransformGroup || group->GetName() == FwdBaseNode::kInheritGroup)
            continue;
        for (int32_t p = 0; p < group->GetNumProperties(); ++p)
            out.push_back(DescribeProperty(*group, *group->GetProperty(p)));
    }
    return out;
}

// The type name is reached through two different wrapper bases, so the node is tried as each in
// turn. A failed dynamic_cast on a pointer gives null, which simply moves on to the next attempt.
const char* TypeNameOf(FXBase::Node& node)
{
    if (auto* wrapper = dynamic_cast<FwdBaseNode*>(&node))
        return wrapper->GetNodeTypeName();
    if (auto* modifier = dynamic_cast<FwdBaseModifier*>(&node))
        return modifier->GetNodeTypeName();
    // Reached only by a node that derives from neither base.
    return "";
}

// What one registry row and the node made from it must show. The table fills this in by position,
// without field names, so reordering the fields means reordering every row, and a new field is
// easiest to add at the end with a default.
struct FieldRow
{
    // The key the registry row is looked up by; the other fields are compared with what that row
    // and its node give.
    const char* classId;
    // The name in the registry, which may differ from the node's own name: "Primitive Emitter"
    // makes a node called "Field Primitive Emitter". It also labels failures for the row.
    const char* uiName;
    const char* description;
    // Levels are separated by "::", as in "Fields::Emitters", and the whole text is compared as
    // one string.
    const char* category;
    const char* nodeName; // also the type name unless typeName says otherwise
    // True when the node must derive from FwdBaseNode. Where it is false, as for "Field Shadows"
    // and "Field Lighting", the type name has to come from FwdBaseModifier instead.
    bool hasTransform;
    // Handed to the engine node's IsAKindOf, so it asks for a kind and not for one exact class.
    // Several rows can share a value: the image and velocity affectors both use 1493, while the
    // procedural emitter has 1867 where the other emitters have 1499.
    uint32_t enginePrime;
    // One line per property in the form DescribeProperty writes. The whole list is compared, so a
    // property that is missing, added, moved or given another default makes the row fail.
    std::vector<std::string> properties;
    // Null means the type name equals nodeName. Only "Reaction-Diffusion" and "Derivative
    // Feedback" set it, because their type names start with "Field " and their node names do not.
    // Being last, it can be left out of the other rows.
    const char* typeName = nullptr;
};

// Returns a reference to a table that lives until the program ends, so callers may keep references
// to its rows.
const std::vector<FieldRow>& FieldRows()
{
    // Built once, on the first call. The order of the rows does not matter since each is found by
    // class id, but the order of the property lines inside a row does. A wrapper that gains a
    // property needs its line at the matching place: "Emit Once" comes last for the image emitter
    // but before "Blend Mode" for the primitive emitter. Defaults are set per wrapper even where
    // names agree, such as "Blend Mode", which is 1 for the image emitter, 0 for the particle
    // emitter and 2 for the image affector.
    static const std::vector<FieldRow> rows = {
        {"87D35633-73CE-4E7A-A796-5A440C2ECEFA", "Field Root", "Field Root Node", "Fields", "Field Root", true, 1489,
         {"Attributes / Width : int = 256",
          "Attributes / Height : int = 256",
          "Attributes / Depth : int = 1",
          "Attributes / Colour Fade : float = 1",
          "Attributes / Velocity Dampening : float = 0.5",
          "Attributes / Temperature Fade : float = 1",
          "Attributes / Updraft Velocity : float = 1",
          "Attributes / Lock Update Rate : int = 0",
          "Attributes / Locked Update Framerate : float = 60",
          "Attributes / Wrap Update At Edges : int = 1",
          "Attributes / Clear Every Frame : int = 0",
          "Attributes / Visualise Field : int = 0",
          "Attributes / Density Field Mode : int = 0",
          "Attributes / Upres Density Field : int = 0",
          "Attributes / Solver Shader : resource = 0"}},
        {"838F0044-5F12-48E8-B7F8-2BA6E1552C46", "Flow Field Root", "Flow Field Root Node", "Test", "Flow Field", true,
         1559,
         {"Attributes / Width : int = 256", "Attributes / Height : int = 256", "Attributes / Depth : int = 1",
          "Attributes / Visualise Flow Field : int = 1"}},
        {"F2FC125A-3714-44C0-9D19-2277864230F9", "Field Level Set Root", "Field Level Set Root Node", "WIP",
         "Field Level Set Root", true, 2131,
         {"Attributes / Width : int = 256",
          "Attributes / Height : int = 256",
          "Attributes / Depth : int = 1",
          "Attributes / Velocity Dampening : float = 0.5",
          "Attributes / Lock Update Rate : int = 0",
          "Attributes / Locked Update Framerate : float = 60",
          "Attributes / Wrap Update At Edges : int = 1",
          "Attributes / Clear Every Frame : int = 0",
          "Attributes / Visualise Field : int = 0",
          "Attributes / Renormalise Iterations : int = 2",
          "Attributes / Up-Res Distance Field : int = 0",
          "Attributes / Floor Height : float = -0.5",
          "Attributes / Floor Blend : float = 0",
          "Attributes / Shader : resource = 0",
          "Attributes / Solver Shader : resource = 0"}},
        {"252101AD-51E0-4370-BF0A-58068C17AC72", "Image Emitter", "Field Image Emitter Node", "Fields::Emitters",
         "Field Image Emitter", true, 1499,
         {"Attributes / Colour Image : resource = 0", "Attributes / Amount : float = 1",
          "Attributes / Blend Mode : int = 1", "Attributes / Shader : resource = 0",
          "Attributes / Emit Once : int = 0"}},
        {"9DDB0A05-01DB-492F-8C11-F28359DFD452", "Primitive Emitter", "Field Primitive Emitter Node",
         "Fields::Emitters", "Field Primitive Emitter", true, 1499,
         {"Attributes / Shape Type : int = 0",
          "Attributes / Colour : float4 = 1,1,1,1",
          "Attributes / Amount : float = 1",
          "Attributes / Hardness : float = 1",
          "Attributes / Radius Outer : float = 0.5",
          "Attributes / Radius Inner : float = 0.2",
          "Attributes / Angle : float = 5",
          "Attributes / Fan Blade Width : float = 0.5",
          "Attributes / Colour Ramp Angle Scale : float = 1",
          "Attributes / Emit Once : int = 0",
          "Attributes / Blend Mode : int = 1",
          "Attributes / Shader : resource = 0"}},
        {"2336B6A2-9ED9-4B5C-8AAC-1BBC960FB069", "Kinect Mesh Emitter", "Field Kinect Mesh Emitter", "Test",
         "Field Kinect Mesh Emitter", true, 1499,
         {"Attributes / Colour : float4 = 1,1,1,1", "Attributes / Amount : float = 1",
          "Attributes / Depth Thickness : float = 1", "Attributes / Blend Mode : int = 1",
          "Attributes / Shader : resource = 0"}},
        {"E96DA935-5EC5-4601-BD05-B39B04F0DB84", "3D Object Emitter", "Field Mesh Emitter Node", "Fields::Emitters",
         "Field Mesh Emitter", true, 1499,
         {"Attributes / Colour : float4 = 1,1,1,1",
          "Attributes / Amount : float = 1",
          "Attributes / Threshold : float = 0",
          "Attributes / Blend Mode : int = 1",
          "Attributes / Object Colours : int = 1",
          "Attributes / Object Lighting : int = 0",
          "Attributes / Wireframe : int = 0",
          "Attributes / Filled : int = 0",
          "Attributes / Emit Once : int = 0",
          "Attributes / Voxel Resolution : int = 0",
          "Attributes / Shader : resource = 0"}},
        {"4F625777-70DD-4285-A658-92E90F0B52C8", "Field Emitter", "Field Emitter", "Fields::Emitters", "Field Emitter",
         true, 1499,
         {"Attributes / Output Colours : int = 1", "Attributes / Output Velocities : int = 1",
          "Attributes / Colour : float4 = 1,1,1,1", "Attributes / Blend Amount : float = 1",
          "Attributes / Velocity Scale : float = 1", "Attributes / Blend Mode : int = 1",
          "Attributes / Emit Once : int = 0", "Attributes / Shader : resource = 0"}},
        {"7B8E6924-FC6F-4628-B579-268BD9E94EDE", "Particle Emitter", "Field Particle Emitter Node",
         "Fields::Emitters", "Field Particle Emitter", false, 1499,
         {"Attributes / Shader : resource = 0",
          "Attributes / Depth Sort Shader : resource = 0",
          "Attributes / Texture : resource = 0",
          "Attributes / Output Velocities : int = 1",
          "Attributes / Intensity Scale : float = 1",
          "Attributes / Velocity Scale : float = 5",
          "Attributes / Particle Size : float = 0.5",
          "Attributes / Particle X Scale : float = 1.0",
          "Attributes / Particle Y Scale : float = 1.0",
          "Attributes / Particle Scale Coeffs : float4 = 1,1,1,1",
          "Attributes / Particle Alpha : float = 0.2",
          "Attributes / Visible : float = 1.0",
          "Attributes / Blur Mip Levels : float = 3",
          "Attributes / Size Randomness : float = 0",
          "Attributes / Rotation Randomness : float = 0",
          "Attributes / Luminance Randomness : float = 0",
          "Attributes / Screen Size Limits : float2 = 0,1",
          "Attributes / Motion Blur Amount : float = 0",
          "Attributes / Lit : int = 1",
          "Attributes / Cast Shadows : int = 0",
          "Attributes / Sort Particles : int = 1",
          "Attributes / Blend Mode : int = 0",
          "Attributes / Mipmap Enabled : int = 1",
          "Attributes / Emit Once : int = 0",
          "Texture Animation / Use Texture Animation : int = 0",
          "Texture Animation / Texture Animation Rate : float = 25",
          "Texture Animation / Num Frames X : int = 1",
          "Texture Animation / Num Frames Y : int = 1",
          "Texture Animation / Texture Start Frame Mode : int = 0"}},
        {"7399F61A-54A1-4B0D-B1A2-22794F86D3DE", "Procedural Emitter", "Procedural Emitter", "Fields::Emitters",
         "Procedural Emitter", true, 1867,
         {"Attributes / Shader : resource = 0", "Attributes / Distance To Alpha Scale : float = 2",
          "Attributes / Blend Amount : float = 1", "Attributes / Blend Mode : int = 1",
          "Internal / Baked Shader : resource = 0"}},
        {"F4479BF0-7BEC-47DB-99A4-FD562EE0B2CB", "Image Affector", "Field Image Affector Node", "Fields::Affectors",
         "Field Image Affector", true, 1493,
         {"Attributes / Colour Image : resource = 0", "Attributes / Amount : float = 1",
          "Attributes / Blend Mode : int = 2", "Attributes / Use As Bump Map : int = 0",
          "Attributes / Shader : resource = 0"}},
        {"E5F4C33B-AEAB-49E1-A6EB-8CAF11BA7F6A", "Velocity Affector", "Field Velocity Affector Node",
         "Fields::Affectors", "Velocity Affector", true, 1493,
         {"Attributes / Velocity Amount : float = 1.0", "Attributes / Spread Angle : float = 0",
          "Attributes / Radius : float = 1000.0", "Attributes / Inner Radius : float = 0",
          "Attributes / Randomness : float = 0", "Attributes / Mode : int = 0",
          "Attributes / Falloff Shape : int = 0", "Attributes / Shader : resource = 0"}},
        {"EFB38CE1-6281-4639-90E4-8AAC108C41DA", "Turbulence Affector", "Field Turbulence Affector Node",
         "Fields::Affectors", "Turbulence Affector", true, 1493,
         {"Attributes / Velocity Amount : float = 1.0", "Attributes / Radius : float = 1000.0",
          "Attributes / Inner Radius : float = 0", "Attributes / Randomness : float = 0",
          "Attributes / Noise Scale : float = 1", "Attributes / Noise Threshold : float = 0",
          "Attributes / Mode : int = 3", "Attributes / Shader : resource = 0"}},
        {"4D026BE5-2BB5-44D9-97E2-97608F4577E8", "Reaction-Diffusion", "Reaction-Diffusion", "WIP",
         "Reaction-Diffusion", true, 1493,
         {"Attributes / Amount : float = 1", "Attributes / Iterations : int = 4",
          "Attributes / Shader : resource = 0"},
         "Field Reaction-Diffusion"},
        {"7DC6CFC9-CE15-4712-BCB5-E8CC634CFB61", "Derivative Feedback", "Derivative Feedback", "Fields::Affectors",
         "Derivative Feedback", true, 1493,
         {"Attributes / Amount : float = 1", "Attributes / Iterations : int = 4",
          "Attributes / Shader : resource = 0"},
         "Field Derivative Feedback"},
        {"0542AD5B-4F5A-4755-94EA-F4133216C28D", "Primitive Collision Affector", "Primitive Collision Affector",
         "Fields::Affectors", "Field Primitive Collision Affector", true, 1493,
         {"Attributes / Shape Type : int = 0", "Attributes / Collision Velocity : float = 1",
          "Attributes / Radius Outer : float = 1", "Attributes / Radius Inner : float = 0.2",
          "Attributes / Invert Shape : int = 0", "Attributes / Shader : resource = 0"}},
        {"3AD1FE98-06F6-4828-B4F0-3C8361039657", "3D Object Collision Affector", "3D Object Collision Affector",
         "Fields::Affectors", "Field 3D Object Collision Affector", true, 1493,
         {"Attributes / Collision Velocity : float = 1", "Attributes / Invert Shape : int = 0",
          "Attributes / Shader : resource = 0"}},
        {"EC703B5B-7AB4-4C20-B3EC-670987966AC0", "Field Upsample", "Field Upsample", "Test", "Field Upsample", false,
         1493, {"Attributes / Turbulence Amount : float = 0.1", "Attributes / Shader : resource = 0"}},
        {"D2393E47-D7BE-48D6-9B09-28AE68E1C3B5", "Field Feedback", "Field Feedback", "WIP", "Field Feedback", false,
         1493, {"Attributes / Feedback Amount : float = 0.1", "Attributes / Shader : resource = 0"}},
        {"CB0B2E35-1EEE-4258-BA92-26FAA2839381", "Field Renderer", "Field Renderer Node", "Fields::Rendering",
         "Field Renderer", true, 1511,
         {"Attributes / Alpha : float = 1",
          "Attributes / Brightness : float = 1",
          "Attributes / Visible : float = 1",
          "Attributes / Sort Bias : float = 0",
          "Attributes / Velocity Alpha Scale : float = 1",
          "Attributes / Alpha Height Scale : float = 1",
          "Attributes / Raymarch 3D Fields : int = 0",
          "Attributes / Blend Mode : int = 1",
          "Attributes / Velocity To Alpha : int = 0",
          "Attributes / Volumetric : int = 0",
          "Attributes / Num Slices : int = 16",
          "Attributes / Show Velocities : int = 0",
          "Attributes / Shader : resource = 0"}},
        {"D8EEABB3-E133-4DF6-8AF3-1BDCAAF63218", "Render To Object Surface", "Field Render As Shading",
         "Fields::Rendering", "Field Render As Shading", true, 1511,
         {"Attributes / Blend Amount : float = 1", "Attributes / Brightness : float = 1",
          "Attributes / Visible : float = 1", "Attributes / Sort Bias : float = 1",
          "Attributes / Velocity Alpha Scale : float = 1", "Attributes / Blend Mode : int = 1",
          "Attributes / Use Field Alpha Channel : int = 0", "Attributes / Velocity To Alpha : int = 0",
          "Attributes / Shader : resource = 0"}},
        {"5208CD61-ABBA-4A09-BDA8-C0D079034049", "Field Shadows", "Field Shadows", "Fields::Rendering",
         "Field Shadow", false, 1493,
         {"Attributes / Blend Amount : float = 1",
          "Attributes / Blend Mode : int = 0",
          "Attributes / Shadow Density : float = 1",
          "Attributes / Scatter Amount : float = 0.2",
          "Attributes / Tint Colour : float4 = 0.5,0.5,0.5,0",
          "Attributes / Apply To Solid Objects : int = 0",
          "Attributes / Light Direction : int = 3",
          "Attributes / Temperature Intensity : float = 5",
          "Attributes / Temperature Fade Power : float = 2",
          "Attributes / Temperature Emissive Colour : float4 = 1,1,1,1",
          "Attributes / Shader : resource = 0"}},
        {"D17CBEB8-06BF-4080-85F1-4252235E26A3", "Field Lighting", "Field Lighting", "Fields::Rendering",
         "Field Lighting", false, 1493,
         {"Attributes / Blend Amount : float = 1", "Attributes / Blend Mode : int = 0",
          "Attributes / Shadow Density : float = 1", "Attributes / Shader : resource = 0"}},
    };
    return rows;
}

// The particle emitter declares its animation group between "Motion Blur
// Amount" and "Lit"; the property list above reads group by group, so the
// declaration order within each group is what it pins.
TEST(FieldWrapperRegistryTest, EachRowMakesItsWrapperWithItsNamesColourAndProperties)
{
    for (const FieldRow& expected : FieldRows())
    {
        // Adds the row's name to each failure inside this pass of the loop; without it the
        // messages would not tell which wrapper was meant.
        SCOPED_TRACE(expected.uiName);
        // The same index serves both the row lookup and the creation below, which is what ties the
        // registry's texts to the node it makes.
        const int32_t index = Testing::RowIndexOf(expected.classId);
        // A negative index means the class id was not found. ASSERT leaves the whole test, so the
        // rows after this one are not visited, whereas a failing EXPECT lets the loop go on.
        ASSERT_GE(index, 0);
        const NodeTypeRow* row = GetNodeTypeRow(index);
        ASSERT_NE(row, nullptr);
        // The row must be flagged as built before a node is asked for below.
        EXPECT_TRUE(row->built);
        EXPECT_STREQ(row->name, expected.uiName);
        EXPECT_STREQ(row->description, expected.description);
        EXPECT_STREQ(row->category, expected.category);
        // All the field wrappers in the table share one colour, so it is written here and not in
        // each row. It is checked twice, on the registry row and later on the node.
        EXPECT_EQ(row->colour, 0x7733AAu);

        // AdoptRef makes the Ref take over the reference that CreateNodeType returns instead of
        // adding another. The node is released at the end of each pass.
        Core::Ref<FXBase::Node> node(CreateNodeType(index), Core::AdoptRef);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetName(), expected.nodeName);
        // Falls back to the node name when the row gives no type name of its own: "Field Root" is
        // used for both, while "Reaction-Diffusion" expects "Field Reaction-Diffusion".
        EXPECT_STREQ(TypeNameOf(*node), expected.typeName ? expected.typeName : expected.nodeName);
        EXPECT_EQ(node->GetColour(), 0x7733AAu);
        // Compared in both directions: a wrapper that loses the transform base fails, and so does
        // one that gains it without its row being changed.
        EXPECT_EQ(dynamic_cast<FwdBaseNode*>(node.Get()) != nullptr, expected.hasTransform);
        // Has to stop the test here, because the next line calls through this pointer.
        ASSERT_NE(node->GetEngineNode(), nullptr);
        EXPECT_TRUE(node->GetEngineNode()->IsAKindOf(expected.enginePrime));
        // Compares complete vectors, so length, order and text must all agree. For the particle
        // emitter this means the "Attributes" lines first, then the "Texture Animation" lines.
        EXPECT_EQ(OwnProperties(*node), expected.properties);
    }
}

} // namespace FieldRegistry
} // namespace
} // namespace Halvenmark::FwdFX
