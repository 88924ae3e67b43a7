/*
 * Checks the modifier and control wrappers by table: the tests walk cases keyed by registry row
 * number, create a fresh wrapper for each case and compare it with what the table says. The first
 * half covers what a wrapper presents, namely its properties, look and query answers. The second
 * half changes a property and reads the engine node's envelope or member to see that the change
 * arrived. The row number is what ties the tables together, so renumbering the registry means
 * changing it in all of them. Traces and messages name the case, because many cases share one test
 * body.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Fwd/Modifiers/FPSValueModifierNode.h"
#include "Scenegraph/Modifiers/BeatPulseModifierNode.h"
#include "Scenegraph/Modifiers/EnvelopeModifierNode.h"
#include "Scenegraph/Modifiers/FFTModifierNode.h"
#include "Scenegraph/Modifiers/KeyboardModifierNode.h"
#include "Scenegraph/Modifiers/MIDIModifierNode.h"
#include "Scenegraph/Modifiers/MathModifierNode.h"
#include "Scenegraph/Modifiers/OSCModifierNode.h"
#include "Scenegraph/Modifiers/SmoothEnvelopeModifierNode.h"
#include "Scenegraph/Modifiers/SpeedTrackingModifierNode.h"
#include "Scenegraph/Modifiers/TriggerableEnvelopeModifierNode.h"
#include "Core/System/Envelope.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"
#include "Scenegraph/Graph/BaseNode.h"

// Every modifier and control wrapper, created from its registry row, holds
// exactly the properties users and saved projects know it by: the groups,
// the names in declaration order, the kind and the default text.

namespace Halvenmark::FwdFX {
namespace {

using Testing::CreateRow;
using Testing::kAttributes;

// kFloat and kInt are both number properties and differ in what IsInt answers; the other two are
// property types of their own.
enum Kind
{
    kFloat,
    kInt,
    kString,
    kResource,
};

// One expected property. The order of these entries within a case matters, because the test
// derives the expected declaration order from it.
struct Declared
{
    const char* group;
    const char* name;
    Kind kind;
    // Checked for the number kinds alone; string and resource entries carry a 1 that is not
    // compared.
    uint32_t channels;
    // Compared as text, so "1" and "1.0" are different expectations. Row 168 has both: "Spikiness"
    // defaults to "1.0" and "Scale" to "1".
    const char* defaultText;
};

struct WrapperCase
{
    // The registry row handed to CreateRow; the same number identifies the wrapper in the other
    // tables.
    int32_t row;
    // Serves the failure trace only. The class actually created follows from the row, so a wrong
    // name here fails nothing but misleads whoever reads the output.
    const char* className;
    // Groups may alternate within the list, as in row 184, because the test gathers them. An empty
    // list, as in row 32, states that the wrapper declares no property at all.
    std::vector<Declared> properties;
};

const std::vector<WrapperCase>& Cases()
{
    // Built at the first call and kept for the rest of the run, so the reference returned stays
    // valid. A new wrapper needs an entry here with its full property list, since the comparison
    // allows no extras.
    static const std::vector<WrapperCase> cases = {
    {169, "FwdEnvelopeModifierNode",
     {
         {"Attributes", "Current Value", kFloat, 1, "0"},
         {"Attributes", "Value", kFloat, 1, "0"},
         {"Attributes", "Scale", kFloat, 1, "1"},
         {"Attributes", "Threshold", kFloat, 1, "0.5"},
         {"Attributes", "Operation", kInt, 1, "0"},
         {"Attributes", "Incoming Operation", kInt, 1, "0"}
     }},
    {179, "FwdSmoothEnvelopeModifierNode",
     {
         {"Attributes", "Current Value", kFloat, 1, "0"},
         {"Attributes", "Value", kFloat, 1, "0"},
         {"Attributes", "Scale", kFloat, 1, "1"},
         {"Attributes", "Attack", kFloat, 1, "0.5"},
         {"Attributes", "Decay", kFloat, 1, "0.5"},
         {"Attributes", "Operation", kInt, 1, "0"},
         {"Attributes", "Restore Values", kInt, 1, "1"}
     }},
    {185, "FwdTriggerableEnvelopeModifierNode",
     {
         {"Attributes", "Current Value", kFloat, 1, "0"},
         {"Attributes", "Value", kFloat, 1, "0"},
         {"Attributes", "Scale", kFloat, 1, "1"},
         {"Attributes", "Operation", kInt, 1, "0"},
         {"Trigger Attributes", "Trigger", kFloat, 1, "0"},
         {"Trigger Attributes", "Instant Retrigger", kInt, 1, "0"},
         {"Trigger Attributes", "Trigger Threshold", kFloat, 1, "0.5"},
         {"Trigger Attributes", "Trigger Mode", kInt, 1, "0"}
     }},
    {170, "FwdMathModifierNode",
     {
         {"Attributes", "Current Value", kFloat, 1, "0"},
         {"Attributes", "Math Function", kInt, 1, "0"},
         {"Attributes", "Blend Amount", kFloat, 1, "1"},
         {"Attributes", "Scale", kFloat, 1, "1"},
         {"Attributes", "Offset", kFloat, 1, "0"},
         {"Attributes", "Speed", kFloat, 1, "1"},
         {"Attributes", "Time Offset", kFloat, 1, "0"},
         {"Attributes", "Time Mode", kInt, 1, "1"},
         {"Attributes", "Operation", kInt, 1, "0"},
         {"Attributes", "Restore Values", kInt, 1, "1"},
         {"Attributes", "Use Absolute Value (Ignore Sign)", kInt, 1, "0"},
         {"Attributes", "Perlin Noise Octaves", kInt, 1, "4"},
         {"Attributes", "Modifier Values", kInt, 1, "0"}
     }},
    {181, "FwdBeatPulseModifierNode",
     {
         {"Attributes", "Current Value", kFloat, 1, "0"},
         {"Attributes", "Time Mode", kInt, 1, "1"},
         {"Attributes", "Input Time", kInt, 1, "1"},
         {"Attributes", "Operation", kInt, 1, "0"},
         {"Attributes", "BPM", kFloat, 1, "120"},
         {"Attributes", "Num Beats", kFloat, 1, "1"},
         {"Attributes", "Num Beats Offset", kFloat, 1, "0"},
         {"Attributes", "Time Offset", kFloat, 1, "0"},
         {"Attributes", "Attack", kFloat, 1, "0.1"},
         {"Attributes", "Decay", kFloat, 1, "1"},
         {"Attributes", "Scale", kFloat, 1, "1"},
         {"Attributes", "Pulse Sharpness", kFloat, 1, "1"},
         {"Attributes", "Modifier Values", kInt, 1, "0"}
     }},
    {186, "FwdFPSValueModifierNode",
     {
         {"Attributes", "Counter Mode", kInt, 1, "0"}
     }},
    {168, "FwdBeatModifierNode",
     {
         {"Attributes", "Current Value", kFloat, 1, "0"},
         {"Attributes", "Blend Amount", kFloat, 1, "1"},
         {"Attributes", "Sound", kResource, 1, "0"},
         {"Attributes", "Looping", kInt, 1, "1"},
         {"Attributes", "Operation", kInt, 1, "0"},
         {"Attributes", "Restore Values", kInt, 1, "1"},
         {"Attributes", "Channel", kInt, 1, "0"},
         {"Attributes", "Band EQ", kFloat, 16, "1,0,0,0, 0,0,0,0, 0,0,0,0, 0,0,0,0"},
         {"Attributes", "Frequency Band", kInt, 1, "0"},
         {"Attributes", "Time Offset", kFloat, 1, "0.0"},
         {"Attributes", "Change Threshold", kFloat, 1, "0"},
         {"Attributes", "Attack", kFloat, 1, "0.5"},
         {"Attributes", "Decay", kFloat, 1, "0.5"},
         {"Attributes", "Min Value", kFloat, 1, "0"},
         {"Attributes", "Max Value", kFloat, 1, "1"},
         {"Attributes", "Max Clamp", kFloat, 1, "100"},
         {"Attributes", "Spikiness", kFloat, 1, "1.0"},
         {"Attributes", "Scale", kFloat, 1, "1"},
         {"Attributes", "Offset", kFloat, 1, "0"},
         {"Attributes", "Smoothness", kFloat, 1, "0"},
         {"Attributes", "Waveform", kInt, 1, "0"}
     }},
    {173, "FwdMIDIModifierNode",
     {
         {"Attributes", "Current Value", kFloat, 1, "0"},
         {"Attributes", "Device", kInt, 1, "0"},
         {"Attributes", "Channel", kInt, 1, "0"},
         {"Attributes", "CC", kInt, 1, "0"},
         {"Attributes", "Use Recorded Value", kInt, 1, "0"},
         {"Attributes", "Listen For Channel/CC", kInt, 1, "0"},
         {"Attributes", "Recording..", kInt, 1, "0"},
         {"Attributes", "Scale", kFloat, 1, "1"},
         {"Attributes", "Offset", kFloat, 1, "0"},
         {"Attributes", "Operation", kInt, 1, "0"},
         {"Attributes", "Recorded Value", kFloat, 1, "0"}
     }},
    {171, "FwdOSCModifierNode",
     {
         {"Attributes", "Current Value", kFloat, 1, "0"},
         {"Attributes", "OSC Address", kString, 1, ""},
         {"Attributes", "OSC Channel Value Index", kInt, 1, "0"},
         {"Attributes", "Scale", kFloat, 1, "1"},
         {"Attributes", "Offset", kFloat, 1, "0"},
         {"Attributes", "Operation", kInt, 1, "0"}
     }},
    {122, "FwdKeyboardModifierNode",
     {
         {"Attributes", "Key", kString, 1, "b"},
         {"Attributes", "Scale", kFloat, 1, "1"},
         {"Attributes", "Attack", kFloat, 1, "1"},
         {"Attributes", "Decay", kFloat, 1, "0.1"},
         {"Attributes", "Operation", kInt, 1, "0"},
         {"Attributes", "Behaviour", kInt, 1, "0"}
     }},
    {178, "FwdSpeedTrackingModifierNode",
     {
         {"Attributes", "Scale", kFloat, 1, "1"},
         {"Attributes", "Smoothing", kFloat, 1, "0.7"},
         {"Attributes", "Decay", kFloat, 1, "1"},
         {"Attributes", "Max Speed", kFloat, 1, "1.0"},
         {"Attributes", "Operation", kInt, 1, "0"},
         {"Attributes", "Restore Values", kInt, 1, "1"}
     }},
    {182, "FwdDirectionWeightedModifierNode",
     {
         {"Attributes", "Cone Angle", kFloat, 1, "90"},
         {"Attributes", "Scale", kFloat, 1, "1"},
         {"Attributes", "Smoothing", kFloat, 1, "0.7"},
         {"Attributes", "Decay", kFloat, 1, "1"},
         {"Attributes", "Max Speed", kFloat, 1, "1.0"},
         {"Attributes", "Operation", kInt, 1, "0"}
     }},
    {184, "FwdProximityModifierNode",
     {
         {"Attributes", "Current Value", kFloat, 1, "0"},
         {"Attributes", "Blend Amount", kFloat, 1, "1"},
         {"Attributes", "Scale", kFloat, 1, "1"},
         {"Attributes", "Operation", kInt, 1, "0"},
         {"Transform", "Position X", kFloat, 1, "0"},
         {"Transform", "Position Y", kFloat, 1, "0"},
         {"Transform", "Position Z", kFloat, 1, "0"},
         {"Attributes", "Inner Distance", kFloat, 1, "0"},
         {"Attributes", "Outer Distance", kFloat, 1, "10"},
         {"Attributes", "Use X Axis", kInt, 1, "1"},
         {"Attributes", "Use Y Axis", kInt, 1, "1"},
         {"Attributes", "Use Z Axis", kInt, 1, "1"}
     }},
    {32, "FwdMotionDirectionFollowerNode", {}},
    {33, "FwdMotionPredictorNode",
     {
         {"Attributes", "Prediction Amount", kFloat, 1, "1"},
         {"Attributes", "Smoothing", kFloat, 1, "0.5"},
         {"Attributes", "Max Step Size", kFloat, 1, "0.2"}
     }},
    {36, "FwdTimeStretchNode",
     {
         {"Attributes", "Time Modification Mode", kInt, 1, "0"},
         {"Attributes", "Affects LWS Only", kInt, 1, "0"},
         {"Attributes", "Time", kFloat, 1, "0"},
         {"Attributes", "Speed", kFloat, 1, "1"},
         {"Attributes", "Time Offset", kFloat, 1, "0"},
         {"Attributes", "Time Stretch Enabled", kFloat, 1, "1"},
         {"Attributes", "Previous Time Offset", kFloat, 1, "0"}
     }},
    {40, "FwdRegion2DNode",
     {
         {"Attributes", "Num Points", kInt, 1, "0"}
     }},
    {47, "FwdOSCOutputNode",
     {
         {"Attributes", "Value", kFloat, 1, "0"},
         {"Attributes", "Send Active", kFloat, 1, "1"},
         {"Attributes", "OSC Address", kString, 1, ""}
     }},
    {174, "FwdWheelControllerNode",
     {
         {"Attributes", "Spin Rate", kFloat, 1, "1"}
     }},
    {43, "FwdColourNode",
     {
         {"Attributes", "Colour", kFloat, 4, "1,1,1,1"},
         {"Attributes", "Brightness", kFloat, 1, "1.0"}
     }},
    {180, "FwdColourCorrectModifierNode",
     {
         {"Attributes", "Amount", kFloat, 1, "1"},
         {"Attributes", "Brightness", kFloat, 1, "1"},
         {"Attributes", "Contrast", kFloat, 1, "1"},
         {"Attributes", "Saturation", kFloat, 1, "1"},
         {"Attributes", "Hue", kFloat, 1, "0"}
     }},
    {175, "FwdReplaceTextureNode",
     {
         {"Attributes", "Image", kResource, 1, "0"},
         {"Attributes", "Blend", kFloat, 1, "1"},
         {"Attributes", "Brightness", kFloat, 1, "1"},
         {"Attributes", "Contrast", kFloat, 1, "1"}
     }},
    {176, "FwdReplaceShaderNode",
     {
         {"Attributes", "Shader", kResource, 1, "0"}
     }},
    {177, "FwdTextureBlender",
     {
         {"Attributes", "Apply Type", kInt, 1, "1"},
         {"Attributes", "Brightness", kFloat, 1, "1"},
         {"Attributes", "Contrast", kFloat, 1, "1"}
     }},
    };
    return cases;
}

// Must give exactly the "group / name" form that the test builds from the live node, since the two
// lists are compared as strings. It also labels the trace for each property.
std::string Describe(const Declared& property)
{
    return std::string(property.group) + " / " + property.name;
}

// Works in two passes: first the complete list of names, which catches missing, extra and
// reordered properties, then each property's type, default, number kind and channel count.
TEST(ModifierWrapperTablesTest, EveryWrapperDeclaresItsPropertiesInOrderWithTheirDefaults)
{
    for (const WrapperCase& c : Cases())
    {
        // Adds the class name to the failures reported during this round of the loop.
        SCOPED_TRACE(c.className);
        // The wrapper is not initialised, so what is compared is what construction alone declares.
        Core::Ref<FXBase::Node> node = CreateRow(c.row);
        // An ASSERT leaves the whole test, so a row that creates nothing also stops the cases
        // after it; a failed EXPECT lets the loop go on.
        ASSERT_NE(node.Get(), nullptr);

        // The declared list, group by group, as the editor lists it.
        std::vector<std::string> actual;
        // Walking by index yields the properties in the node's own order, which a lookup by name
        // would not reveal.
        for (int32_t g = 0; g < node->GetNumGroups(); ++g)
        {
            FXBase::PropertyGroup* group = node->GetGroup(g);
            for (int32_t p = 0; p < group->GetNumProperties(); ++p)
                actual.push_back(group->GetName() + " / " + group->GetProperty(p)->GetName());
        }
        std::vector<std::string> expected;
        // The group names in order of first appearance. Row 184 goes from "Attributes" to
        // "Transform" and back, which gives just these two, in that order.
        std::vector<std::string> groups;
        for (const Declared& property : c.properties)
        {
            // A linear search keeps the order of first appearance, which a sorted set would lose.
            // The comparison is between a string and a character pointer, so it goes by content
            // and not by address.
            bool known = false;
            for (const std::string& group : groups)
                known = known || group == property.group;
            if (!known)
                groups.push_back(property.group);
        }
        // Gathers the table's entries group by group, as the node lists them. For row 184 that
        // makes nine "Attributes" entries, the first four and the last five of the table, followed
        // by the three positions.
        for (const std::string& group : groups)
        {
            for (const Declared& property : c.properties)
            {
                if (group == property.group)
                    expected.push_back(Describe(property));
            }
        }
        // Comparing whole vectors checks count and order together, and for an empty case it
        // requires that the node has no properties.
        EXPECT_EQ(actual, expected);

        for (const Declared& property : c.properties)
        {
            SCOPED_TRACE(Describe(property));
            // The lookup goes by group and name, the way the rest of the tests reach a property,
            // and so checks more than the walk above did.
            FXBase::Property* found = node->FindProperty(property.group, property.name);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->GetDefaultText(), property.defaultText);
            // Strings and resources are settled by their type. Numbers need two more checks,
            // because float and integer properties share one type.
            switch (property.kind)
            {
            case kString: EXPECT_EQ(found->GetPropertyType(), FXBase::Property::kTypeString); break;
            case kResource: EXPECT_EQ(found->GetPropertyType(), FXBase::Property::kTypeResource); break;
            case kFloat:
            case kInt:
            {
                // Has to come before the cast: static_cast does not check the type, so a property
                // of another kind must end the test here.
                ASSERT_EQ(found->GetPropertyType(), FXBase::Property::kTypeNumber);
                auto* number = static_cast<FXBase::PropertyNumber*>(found);
                // Row 168's "Band EQ" shows both checks at work: it must not be an integer
                // property and must have 16 channels.
                EXPECT_EQ(number->IsInt(), property.kind == kInt);
                EXPECT_EQ(number->GetNumChannels(), property.channels);
                break;
            }
            }
        }
    }
}

// The expected appearance of one wrapper. The last two fields each have a marker value that means
// the wrapper sets nothing of its own.
struct Look
{
    int32_t row;
    const char* typeName;
    int32_t displayKind; // -1: the document node's own
    uint32_t nodeColour; // 0: the registry colour the factory gives
};

// Derived from the project fixture for its factories, through which the test creates the nodes.
class ModifierWrapperLookTest : public Testing::ProjectFixture
{
};

// Made as the project reader makes them: through the factory, which gives a
// node its row's colour and name; a modifier wrapper keeps its own colour.
TEST_F(ModifierWrapperLookTest, EveryWrapperHasItsTypeNameDisplayKindAndColour)
{
    // Row 32 sets no display kind of its own, so its shape serves as the reference for the entries
    // marked -1. The expected number is thus taken from a live node and not written down here.
    const Core::Ref<FXBase::Node> plain = CreateRow(32);
    const int32_t plainShape = plain->GetNodeShape();
    // Rows 32, 33, 36 and 40 carry both markers and so take the default shape and the registry
    // colour. Among the others, row 43 is the one whose colour differs from the common one.
    for (const Look& c : {
             Look{169, "Envelope Modifier", 5, 0xFFFFAA},
             Look{179, "Smooth Envelope Modifier", 5, 0xFFFFAA},
             Look{185, "Triggerable Envelope Modifier", 5, 0xFFFFAA},
             Look{170, "Math Modifier", 5, 0xFFFFAA},
             Look{181, "Beat Pulse Modifier", 5, 0xFFFFAA},
             Look{186, "FPS Counter Value", 6, 0xFFFFAA},
             Look{168, "Sound Modifier", 5, 0xFFFFAA},
             Look{173, "MIDI Modifier", 5, 0xFFFFAA},
             Look{171, "OSC Modifier", 5, 0xFFFFAA},
             Look{122, "Keyboard Modifier", 5, 0xFFFFAA},
             Look{178, "Speed Tracking Modifier", 6, 0xFFFFAA},
             Look{182, "Direction-Weighted Motion Modifier", 6, 0xFFFFAA},
             Look{184, "Proximity Modifier", 6, 0xFFFFAA},
             Look{32, "Motion Direction Follower", -1, 0},
             Look{33, "Motion Predictor", -1, 0},
             Look{36, "Time Stretch", -1, 0},
             Look{40, "2D Region", -1, 0},
             Look{47, "OSC Output", 6, 0xFFFFAA},
             Look{174, "Wheel Controller", 6, 0xFFFFAA},
             Look{43, "Colour", 5, 0xE6DC8A},
             Look{180, "Colour Correct Modifier", 6, 0xFFFFAA},
             Look{175, "Replace Texture", 6, 0xFFFFAA},
             Look{176, "Replace Shader", 6, 0xFFFFAA},
             Look{177, "Texture Blender", 6, 0xFFFFAA},
         })
    {
        SCOPED_TRACE(c.typeName);
        // The registry row supplies the class identifier to create from as well as the name and
        // colour the created node is compared with.
        const NodeTypeRow* row = GetNodeTypeRow(c.row);
        ASSERT_NE(row, nullptr);
        // The factory returns a raw pointer together with its reference; adopting it adds no
        // second one, so the node is released at the end of each round.
        Core::Ref<FXBase::Node> node(m_factories->CreateEffect(row->classId), Core::AdoptRef);
        ASSERT_NE(node.Get(), nullptr);
        // Requires that every listed row creates a class derived from FwdBaseModifier, through
        // which the type name is then read.
        auto* wrapper = dynamic_cast<FwdBaseModifier*>(node.Get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), c.typeName);
        // The factory names a node after its row; made directly, a wrapper
        // is named after its type.
        EXPECT_EQ(node->GetName(), row->name);
        EXPECT_EQ(CreateRow(c.row)->GetName(), c.typeName);
        // Any negative kind selects the reference shape; other values are compared as they are.
        EXPECT_EQ(node->GetNodeShape(), c.displayKind < 0 ? plainShape : c.displayKind);
        // Since 0 stands for the registry colour, the table cannot ask for a wrapper whose own
        // colour is 0.
        EXPECT_EQ(node->GetColour(), c.nodeColour ? c.nodeColour : row->colour);
    }
}

// One query's answer as text: the labels of a list, a flag, a widget number,
// class identifiers or a range.
std::string AnswerText(FXBase::PropertyManager& node, int32_t kind, const char* group, const char* name)
{
    // The query object works both ways: the kind and property go in, and the node writes its
    // answer into fields of the same object.
    FXBase::PropertyQuery query;
    query.m_kind = kind;
    query.m_property = node.FindProperty(group, name);
    // A misspelt group or name comes back as text that no table entry expects, so the case fails
    // with a readable message and the node is not asked about a null property.
    if (!query.m_property)
        return "<missing>";
    node.QueryProperty(query);
    std::string text;
    switch (kind)
    {
    // Writes value:label pairs with a bar between them, so two options read "0:Hold|1:Toggle". The
    // right-hand side is built before it is appended, so the test for empty text leaves the bar
    // off the first entry. Negative values work too, as in "-1:Waveform".
    case FXBase::kQueryOptions:
        for (const FXBase::PropertyOption& option : query.m_options)
            text += (text.empty() ? "" : "|") + std::to_string(option.value) + ":" + option.label;
        return text;
    case FXBase::kQueryAnimatable: return query.m_animatable ? "true" : "false";
    case FXBase::kQueryWidget: return std::to_string(query.m_widget);
    // Joined with the same separator, in the order the wrapper added them, so the expected text
    // has to list the identifiers in that order.
    case FXBase::kQueryResourceClasses:
        for (const std::string& id : query.m_resourceClassIds)
            text += (text.empty() ? "" : "|") + id;
        return text;
    case FXBase::kQueryComputedValue: return query.m_kind13Flag ? "true" : "false";
    case FXBase::kQueryExposable: return query.m_kind15Flag ? "true" : "false";
    // std::to_string writes floating-point numbers with six decimals, hence answers such as
    // "0.000000..28.000000" for a range and "0.010000" for a step.
    case FXBase::kQueryRange: return std::to_string(query.m_min) + ".." + std::to_string(query.m_max);
    case FXBase::kQueryStep: return std::to_string(query.m_step);
    // A query kind without a case above gives "?", so a table entry for a new kind fails until the
    // kind is handled here.
    default: return "?";
    }
}

// One question to a wrapper and its expected answer. A property takes as many entries as it has
// answers worth checking, so "Operation" of row 169 appears three times.
struct QueryCase
{
    int32_t row;
    const char* group;
    const char* name;
    // One of the FXBase query constants; it also decides which field of the query AnswerText
    // reads.
    int32_t kind;
    // Written exactly as AnswerText formats it, down to separators and decimals.
    const char* answer;
};

// The option list shared by the "Operation" settings of rows 169, 179 and 171. The numbers are the
// values stored in the property, so 3 in an edit further down selects "Replace".
constexpr const char* kOperations = "0:Add|1:Subtract|2:Multiply|3:Replace";

// The table lists selected queries and not every possible one, so an answer that is absent from it
// can change without a failure here.
TEST(ModifierWrapperTablesTest, EveryWrapperAnswersTheQueriesOfItsEditors)
{
    using namespace FXBase;
    // A list of choices does not settle the widget. "Restore Values" of row 178 and "Affects LWS
    // Only" of row 36 both offer No and Yes, yet the first expects widget 7 and the second widget
    // 3, so each is stated separately.
    const std::vector<QueryCase> cases = {
        // Envelope modifiers.
        {169, kAttributes, "Operation", kQueryOptions, kOperations},
        {169, kAttributes, "Operation", kQueryAnimatable, "false"},
        {169, kAttributes, "Operation", kQueryWidget, "3"},
        {169, kAttributes, "Current Value", kQueryComputedValue, "true"},
        {169, kAttributes, "Value", kQueryComputedValue, "false"},
        {169, kAttributes, "Value", kQueryAnimatable, "true"},
        {169, kAttributes, "Value", kQueryStep, "0.010000"},
        {169, kAttributes, "Incoming Operation", kQueryOptions,
         "0:None|1:Invert|2:Above Threshold|3:Below Threshold|4:Absolute|5:Modulo (with Threshold)|"
         "6:Positive Modulo (with Threshold)"},
        {169, kAttributes, "Incoming Operation", kQueryAnimatable, "false"},
        {169, kAttributes, "Incoming Operation", kQueryWidget, "3"},
        {179, kAttributes, "Restore Values", kQueryWidget, "7"},
        {179, kAttributes, "Operation", kQueryOptions, kOperations},
        {185, "Trigger Attributes", "Trigger Mode", kQueryOptions,
         "0:Constant|1:On Change|2:On Change To True|3:On Change To False"},
        {185, "Trigger Attributes", "Trigger Mode", kQueryAnimatable, "false"},
        {185, "Trigger Attributes", "Trigger Mode", kQueryWidget, "3"},
        {185, "Trigger Attributes", "Instant Retrigger", kQueryWidget, "7"},
        {185, "Trigger Attributes", "Trigger", kQueryAnimatable, "true"},
        // Math, beat pulse, frame rate.
        {170, kAttributes, "Math Function", kQueryOptions,
         "0:Sine|1:Cosine|2:Interpolated Noise|3:Square|4:Square - Inverted|5:Random Noise|6:Perlin Noise|7:Saw|"
         "8:Triangle"},
        {170, kAttributes, "Math Function", kQueryWidget, "3"},
        {170, kAttributes, "Time Mode", kQueryOptions, "0:Use Deltas (Continuous/Looping)|1:Locked To Timecode"},
        {170, kAttributes, "Time Mode", kQueryWidget, "3"},
        {170, kAttributes, "Operation", kQueryAnimatable, "false"},
        {170, kAttributes, "Use Absolute Value (Ignore Sign)", kQueryWidget, "7"},
        {170, kAttributes, "Restore Values", kQueryWidget, "7"},
        {170, kAttributes, "Modifier Values", kQueryWidget, "12"},
        {170, kAttributes, "Modifier Values", kQueryExposable, "false"},
        {170, kAttributes, "Current Value", kQueryComputedValue, "true"},
        {181, kAttributes, "Time Mode", kQueryOptions, "0:Use Deltas (Continuous/Looping)|1:Locked To Timecode"},
        {181, kAttributes, "Input Time", kQueryOptions, "0:Node-Local|1:Global"},
        {181, kAttributes, "Input Time", kQueryWidget, "3"},
        {181, kAttributes, "Operation", kQueryWidget, "3"},
        {181, kAttributes, "Operation", kQueryAnimatable, "false"},
        {181, kAttributes, "Modifier Values", kQueryWidget, "12"},
        {181, kAttributes, "Current Value", kQueryComputedValue, "true"},
        {186, kAttributes, "Counter Mode", kQueryOptions, "0:FPS|1:CPU Milliseconds|2:GPU Milliseconds"},
        {186, kAttributes, "Counter Mode", kQueryWidget, "3"},
        // Sound.
        {168, kAttributes, "Sound", kQueryResourceClasses, "16C5111F-1E64-483f-9D96-159B8041E2E9"},
        {168, kAttributes, "Looping", kQueryWidget, "7"},
        {168, kAttributes, "Restore Values", kQueryWidget, "7"},
        {168, kAttributes, "Operation", kQueryWidget, "3"},
        {168, kAttributes, "Channel", kQueryOptions, "0:Stereo|1:Left|2:Right"},
        {168, kAttributes, "Channel", kQueryWidget, "3"},
        {168, kAttributes, "Band EQ", kQueryWidget, "11"},
        {168, kAttributes, "Band EQ", kQueryAnimatable, "false"},
        {168, kAttributes, "Band EQ", kQueryExposable, "false"},
        {168, kAttributes, "Frequency Band", kQueryOptions,
         "-1:Waveform|0:Band 0|1:Band 1|2:Band 2|3:Band 3|4:Band 4|5:Band 5|6:Band 6|7:Band 7|8:Band 8|9:Band 9|"
         "10:Band 10|11:Band 11|12:Band 12|13:Band 13|14:Band 14|15:Band 15|16:Bass Bands|17:Mid Bands|"
         "18:Treble Bands"},
        {168, kAttributes, "Frequency Band", kQueryWidget, "3"},
        {168, kAttributes, "Frequency Band", kQueryRange, "0.000000..28.000000"},
        {168, kAttributes, "Waveform", kQueryWidget, "10"},
        {168, kAttributes, "Waveform", kQueryAnimatable, "false"},
        {168, kAttributes, "Waveform", kQueryExposable, "false"},
        {168, kAttributes, "Current Value", kQueryComputedValue, "true"},
        // MIDI, OSC, keyboard.
        {173, kAttributes, "Device", kQueryWidget, "3"},
        {173, kAttributes, "Operation", kQueryWidget, "3"},
        {173, kAttributes, "Listen For Channel/CC", kQueryWidget, "8"},
        {173, kAttributes, "Recording..", kQueryWidget, "7"},
        {173, kAttributes, "Use Recorded Value", kQueryWidget, "7"},
        {173, kAttributes, "Operation", kQueryAnimatable, "false"},
        {173, kAttributes, "Current Value", kQueryAnimatable, "false"},
        {173, kAttributes, "Current Value", kQueryComputedValue, "true"},
        {171, kAttributes, "Operation", kQueryOptions, kOperations},
        {171, kAttributes, "Operation", kQueryAnimatable, "false"},
        {171, kAttributes, "Current Value", kQueryComputedValue, "true"},
        {122, kAttributes, "Behaviour", kQueryOptions, "0:Hold|1:Toggle"},
        {122, kAttributes, "Behaviour", kQueryWidget, "3"},
        {122, kAttributes, "Operation", kQueryWidget, "3"},
        {122, kAttributes, "Operation", kQueryAnimatable, "false"},
        // Motion and tracking.
        {178, kAttributes, "Restore Values", kQueryOptions, "0:No|1:Yes"},
        {178, kAttributes, "Restore Values", kQueryWidget, "7"},
        {178, kAttributes, "Operation", kQueryWidget, "3"},
        {178, kAttributes, "Operation", kQueryAnimatable, "false"},
        {182, kAttributes, "Operation", kQueryWidget, "3"},
        {182, kAttributes, "Operation", kQueryAnimatable, "false"},
        {184, kAttributes, "Use X Axis", kQueryWidget, "7"},
        {184, kAttributes, "Use Y Axis", kQueryWidget, "7"},
        {184, kAttributes, "Use Z Axis", kQueryWidget, "7"},
        {184, kAttributes, "Operation", kQueryWidget, "3"},
        {184, "Transform", "Position X", kQueryStep, "0.010000"},
        {184, kAttributes, "Current Value", kQueryComputedValue, "true"},
        // Control nodes.
        {36, kAttributes, "Time Modification Mode", kQueryOptions, "0:Speed|1:Absolute Time"},
        {36, kAttributes, "Time Modification Mode", kQueryWidget, "3"},
        {36, kAttributes, "Affects LWS Only", kQueryOptions, "0:No|1:Yes"},
        {36, kAttributes, "Affects LWS Only", kQueryWidget, "3"},
        {174, kAttributes, "Spin Rate", kQueryStep, "0.010000"},
        // Colour and resources.
        {43, kAttributes, "Colour", kQueryWidget, "1"},
        {175, kAttributes, "Image", kQueryResourceClasses,
         "D0A4CD06-9DB6-4a28-BF94-810233742698|EC3727C4-3318-4a9d-81E5-BE1D25BC4259"},
        {176, kAttributes, "Shader", kQueryResourceClasses, "E7D95F1F-F293-4266-B369-EC3C5865317C"},
        {177, kAttributes, "Apply Type", kQueryOptions, "0:Colour Map|1:Diffuse Lightmap|2:Diffuse Projected Lightmap"},
        {177, kAttributes, "Apply Type", kQueryWidget, "3"},
        {177, kAttributes, "Apply Type", kQueryAnimatable, "false"},
    };
    for (const QueryCase& c : cases)
    {
        // Every query gets a new wrapper, so no answer can depend on one given before it.
        Core::Ref<FXBase::Node> node = CreateRow(c.row);
        ASSERT_NE(node.Get(), nullptr) << c.row;
        // The left side is a std::string, so the comparison is by content. The message names row,
        // property and query kind, since there is no trace in this loop.
        EXPECT_EQ(AnswerText(*node, c.kind, c.group, c.name), c.answer)
            << "row " << c.row << ", " << c.name << ", query kind " << c.kind;
    }
}

// Ties one channel of a property to one engine envelope. A property with several channels takes
// one entry for each of them.
struct BindingCase
{
    int32_t row;
    const char* group;
    const char* name;
    // Is 0 except for "Colour" of row 43, whose channels 0 to 3 go to four separate envelopes.
    uint32_t channel;
    // The engine's name, which need not match the property's: in row 33 "Prediction Amount" drives
    // "Predict Amount" and "Max Step Size" drives "Max Step Distance".
    const char* envelope;
};

// Each animatable setting drives its engine envelope: an edit of an
// initialised wrapper (or, for the resource wrappers, the next frame) hands
// the property's value to the envelope of that name.
TEST(ModifierWrapperTablesTest, EverySettingDrivesItsEngineEnvelope)
{
    const std::vector<BindingCase> cases = {
        {169, kAttributes, "Value", 0, "Value"},
        {169, kAttributes, "Scale", 0, "Scale"},
        {169, kAttributes, "Threshold", 0, "Threshold"},
        {179, kAttributes, "Value", 0, "Value"},
        {179, kAttributes, "Scale", 0, "Scale"},
        {179, kAttributes, "Attack", 0, "Attack"},
        {179, kAttributes, "Decay", 0, "Decay"},
        {185, kAttributes, "Value", 0, "Value"},
        {185, "Trigger Attributes", "Trigger", 0, "Trigger"},
        {185, "Trigger Attributes", "Trigger Threshold", 0, "Trigger Threshold"},
        {185, kAttributes, "Scale", 0, "Scale"},
        {170, kAttributes, "Blend Amount", 0, "Blend Amount"},
        {170, kAttributes, "Scale", 0, "Scale"},
        {170, kAttributes, "Offset", 0, "Offset"},
        {170, kAttributes, "Speed", 0, "Speed"},
        {170, kAttributes, "Time Offset", 0, "Time Offset"},
        {181, kAttributes, "BPM", 0, "BPM"},
        {181, kAttributes, "Num Beats", 0, "Num Beats"},
        {181, kAttributes, "Num Beats Offset", 0, "Num Beats Offset"},
        {181, kAttributes, "Time Offset", 0, "Time Offset"},
        {181, kAttributes, "Attack", 0, "Attack"},
        {181, kAttributes, "Decay", 0, "Decay"},
        {181, kAttributes, "Scale", 0, "Scale"},
        {181, kAttributes, "Pulse Sharpness", 0, "Pulse Sharpness"},
        {168, kAttributes, "Blend Amount", 0, "Blend Amount"},
        {168, kAttributes, "Scale", 0, "Scale"},
        {168, kAttributes, "Offset", 0, "Offset"},
        {168, kAttributes, "Smoothness", 0, "Smoothness"},
        {168, kAttributes, "Attack", 0, "Attack"},
        {168, kAttributes, "Decay", 0, "Decay"},
        {168, kAttributes, "Min Value", 0, "Min Value"},
        {168, kAttributes, "Max Value", 0, "Max Value"},
        {168, kAttributes, "Max Clamp", 0, "Max Clamp"},
        {168, kAttributes, "Change Threshold", 0, "Change Threshold"},
        {168, kAttributes, "Spikiness", 0, "Spikiness"},
        {168, kAttributes, "Time Offset", 0, "Time Offset"},
        {173, kAttributes, "Scale", 0, "Scale"},
        {173, kAttributes, "Offset", 0, "Offset"},
        {173, kAttributes, "Recorded Value", 0, "Recorded Value"},
        {171, kAttributes, "Scale", 0, "Scale"},
        {171, kAttributes, "Offset", 0, "Offset"},
        {122, kAttributes, "Attack", 0, "Attack"},
        {122, kAttributes, "Decay", 0, "Decay"},
        {122, kAttributes, "Scale", 0, "Scale"},
        {178, kAttributes, "Scale", 0, "Scale"},
        {178, kAttributes, "Smoothing", 0, "Smoothing"},
        {178, kAttributes, "Decay", 0, "Decay"},
        {178, kAttributes, "Max Speed", 0, "Max Speed"},
        {182, kAttributes, "Cone Angle", 0, "Cone Angle"},
        {182, kAttributes, "Scale", 0, "Scale"},
        {182, kAttributes, "Smoothing", 0, "Smoothing"},
        {182, kAttributes, "Decay", 0, "Decay"},
        {182, kAttributes, "Max Speed", 0, "Max Speed"},
        {184, "Transform", "Position X", 0, "Position X"},
        {184, "Transform", "Position Y", 0, "Position Y"},
        {184, "Transform", "Position Z", 0, "Position Z"},
        {184, kAttributes, "Inner Distance", 0, "Inner Distance"},
        {184, kAttributes, "Outer Distance", 0, "Outer Distance"},
        {184, kAttributes, "Blend Amount", 0, "Blend Amount"},
        {184, kAttributes, "Scale", 0, "Scale"},
        {33, kAttributes, "Prediction Amount", 0, "Predict Amount"},
        {33, kAttributes, "Smoothing", 0, "Smoothing"},
        {33, kAttributes, "Max Step Size", 0, "Max Step Distance"},
        {36, kAttributes, "Time", 0, "Time"},
        {36, kAttributes, "Speed", 0, "Speed"},
        {36, kAttributes, "Time Offset", 0, "Time Offset"},
        {36, kAttributes, "Time Stretch Enabled", 0, "Time Stretch Enabled"},
        {36, kAttributes, "Previous Time Offset", 0, "Previous Time Offset"},
        {47, kAttributes, "Value", 0, "Value"},
        {47, kAttributes, "Send Active", 0, "Send Active"},
        {174, kAttributes, "Spin Rate", 0, "Spin Rate"},
        {43, kAttributes, "Colour", 0, "Colour R"},
        {43, kAttributes, "Colour", 1, "Colour G"},
        {43, kAttributes, "Colour", 2, "Colour B"},
        {43, kAttributes, "Colour", 3, "Colour A"},
        {43, kAttributes, "Brightness", 0, "Brightness"},
        {180, kAttributes, "Amount", 0, "Amount"},
        {180, kAttributes, "Brightness", 0, "Brightness"},
        {180, kAttributes, "Contrast", 0, "Contrast"},
        {180, kAttributes, "Saturation", 0, "Saturation"},
        {180, kAttributes, "Hue", 0, "Hue"},
        {175, kAttributes, "Blend", 0, "Blend"},
        {175, kAttributes, "Brightness", 0, "Brightness"},
        {175, kAttributes, "Contrast", 0, "Contrast"},
        {177, kAttributes, "Brightness", 0, "Brightness"},
        {177, kAttributes, "Contrast", 0, "Contrast"},
    };
    // Raised by 0.125 before each use, so the first case writes 0.375, the second 0.5, and no two
    // cases share a value. The steps are exact in binary, so the sum does not drift.
    float value = 0.25f;
    for (const BindingCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.row) + " " + c.name + " -> " + c.envelope);
        Core::Ref<FXBase::Node> node = CreateRow(c.row);
        ASSERT_NE(node.Get(), nullptr);
        // Has to precede the edit, because the binding under test is that of an initialised
        // wrapper.
        ASSERT_TRUE(node->Initialise());
        Scenegraph::BaseNode* engine = node->GetEngineNode();
        ASSERT_NE(engine, nullptr);
        // Looked up by name on the engine node, so a renamed or missing envelope ends the test
        // here, before anything is compared.
        Core::Envelope* envelope = engine->GetEnvelope(c.envelope);
        ASSERT_NE(envelope, nullptr);
        value += 0.125f;
        // Writes the one channel named in the table; for "Colour" the entry with channel 2
        // therefore has to show up in "Colour B".
        Testing::Edit(*node, c.group, c.name, value, c.channel);
        // The frame is run for every row, so one check serves the wrappers that hand over on the
        // edit and those that wait for the update.
        node->Update(FXBase::UpdateContext());
        EXPECT_FLOAT_EQ(envelope->GetValue(), value);
    }
}

// Every value modifier: an "Operation" edit of an initialised wrapper reaches
// its engine node at once, and the engine's result shows in "Current Value"
// after one frame, six decimals.
TEST(ModifierWrapperTablesTest, OperationEditsReachTheEngineAndTheResultShows)
{
    struct Case
    {
        int32_t row;
        // False skips the display part. Rows 122, 178 and 182 declare no "Current Value"; row 173
        // declares one, but its display is not covered here.
        bool showsValue;
    };
    for (const Case& c : {Case{169, true}, Case{179, true}, Case{185, true}, Case{170, true}, Case{181, true},
                          Case{168, true}, Case{173, false}, Case{171, true}, Case{122, false}, Case{178, false},
                          Case{182, false}, Case{184, true}})
    {
        SCOPED_TRACE(c.row);
        Core::Ref<FXBase::Node> node = CreateRow(c.row);
        ASSERT_NE(node.Get(), nullptr);
        ASSERT_TRUE(node->Initialise());
        // The cast to the common modifier base gives access to m_operation and m_value without a
        // separate branch for each engine class.
        auto* engine = dynamic_cast<Scenegraph::BaseModifierNode*>(node->GetEngineNode());
        ASSERT_NE(engine, nullptr);
        // Starts with a value other than the default 0, so the first edit must cause a change, and
        // ends on 0, so the display check below runs with the default operation.
        for (const int32_t operation : {3, 1, 0})
        {
            Testing::Edit(*node, kAttributes, "Operation", static_cast<float>(operation));
            // Read without an Update in between, which is what makes this a check of the edit
            // alone.
            EXPECT_EQ(engine->m_operation, operation);
        }
        if (!c.showsValue)
            continue;
        // Establishes that the display starts at 0, so the text compared below can only come from
        // the value planted in the engine node.
        EXPECT_EQ(Testing::Number(*node, kAttributes, "Current Value")->GetChannelValue(0), 0.0f);
        // Stands in for a computed result: the value is written straight into the engine node, and
        // the wrapper's next update has to carry it over to the property.
        engine->m_value = 0.75f;
        node->Update(FXBase::UpdateContext());
        EXPECT_EQ(node->FindProperty(kAttributes, "Current Value")->GetValueString(), "0.750000");
    }
}

// Turns a pointer to an int32_t member into a function that reads this member from a base node
// pointer. Engine is deduced from the argument, so &MathModifierNode::m_timeMode is enough, and
// the common return type lets readers for many engine classes share one table. Members of another
// type do not fit the parameter.
template <typename Engine>
std::function<int32_t(Scenegraph::BaseNode*)> Member(int32_t Engine::*member)
{
    // Captures the member pointer by value, so the function remains usable after Member has
    // returned.
    return [member](Scenegraph::BaseNode* node) {
        auto* engine = dynamic_cast<Engine*>(node);
        // A null node or one of another class gives -999. No entry in the table uses that value,
        // so a mismatch shows as a failed comparison and not as an access through a null pointer.
        return engine ? engine->*member : -999;
    };
}

// The integer settings (choices, switches) reach their engine members on an
// edit of an initialised wrapper, each set to a value other than its
// default and back.
TEST(ModifierWrapperTablesTest, EveryIntegerSettingReachesItsEngineMember)
{
    struct Case
    {
        int32_t row;
        const char* group;
        const char* name;
        // Has to differ from the property's default, otherwise the edit would change nothing and
        // the check after it would prove nothing.
        int32_t value;
        // Hides the engine class of the case; the test passes it the wrapper's engine node and
        // gets the member's value back.
        std::function<int32_t(Scenegraph::BaseNode*)> read;
    };
    using namespace Scenegraph;
    // Property and member names can differ, so the pairing is part of what is tested: "CC" of row
    // 173 goes to m_number, and "Restore Values" of row 178 goes to m_outputSpeed.
    const std::vector<Case> cases = {
        {169, kAttributes, "Incoming Operation", 5, Member(&EnvelopeModifierNode::m_function)},
        {179, kAttributes, "Restore Values", 0, Member(&SmoothEnvelopeModifierNode::m_restoreValues)},
        {185, "Trigger Attributes", "Instant Retrigger", 1, Member(&TriggerableEnvelopeModifierNode::m_retrigger)},
        {185, "Trigger Attributes", "Trigger Mode", 2, Member(&TriggerableEnvelopeModifierNode::m_triggerMode)},
        {170, kAttributes, "Math Function", 7, Member(&MathModifierNode::m_function)},
        {170, kAttributes, "Time Mode", 0, Member(&MathModifierNode::m_timeMode)},
        {170, kAttributes, "Restore Values", 0, Member(&MathModifierNode::m_restoreValues)},
        {170, kAttributes, "Use Absolute Value (Ignore Sign)", 1, Member(&MathModifierNode::m_absolute)},
        {170, kAttributes, "Perlin Noise Octaves", 6, Member(&MathModifierNode::m_perlinOctaves)},
        {181, kAttributes, "Time Mode", 0, Member(&BeatPulseModifierNode::m_timeMode)},
        {181, kAttributes, "Input Time", 0, Member(&BeatPulseModifierNode::m_inputTime)},
        {186, kAttributes, "Counter Mode", 2, Member(&Fwd::FPSValueModifierNode::m_mode)},
        {168, kAttributes, "Looping", 0, Member(&FFTModifierNode::m_looping)},
        {168, kAttributes, "Restore Values", 0, Member(&FFTModifierNode::m_restoreValues)},
        {168, kAttributes, "Channel", 2, Member(&FFTModifierNode::m_channel)},
        {168, kAttributes, "Frequency Band", 17, Member(&FFTModifierNode::m_frequencyBand)},
        {173, kAttributes, "Channel", 9, Member(&MIDIModifierNode::m_channel)},
        {173, kAttributes, "CC", 64, Member(&MIDIModifierNode::m_number)},
        {173, kAttributes, "Use Recorded Value", 1, Member(&MIDIModifierNode::m_useRecordedValue)},
        {171, kAttributes, "OSC Channel Value Index", 3, Member(&OSCModifierNode::m_valueIndex)},
        {122, kAttributes, "Behaviour", 1, Member(&KeyboardModifierNode::m_behaviour)},
        {178, kAttributes, "Restore Values", 0, Member(&SpeedTrackingModifierNode::m_outputSpeed)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.row) + " " + c.name);
        Core::Ref<FXBase::Node> node = CreateRow(c.row);
        ASSERT_NE(node.Get(), nullptr);
        ASSERT_TRUE(node->Initialise());
        FXBase::PropertyNumber* property = Testing::Number(*node, c.group, c.name);
        ASSERT_NE(property, nullptr);
        // The default is taken from the live property, so the table does not have to repeat it.
        const auto initial = static_cast<int32_t>(property->GetChannelValue(0));
        // Checked before any edit: initialisation alone must already have brought the engine
        // member into line with the property.
        EXPECT_EQ(c.read(node->GetEngineNode()), initial);
        Testing::Edit(*node, c.group, c.name, static_cast<float>(c.value));
        EXPECT_EQ(c.read(node->GetEngineNode()), c.value);
        // Going back to the default shows that the setting works in both directions. For "Looping"
        // of row 168 the member goes from 1 to 0 and to 1 again.
        Testing::Edit(*node, c.group, c.name, static_cast<float>(initial));
        EXPECT_EQ(c.read(node->GetEngineNode()), initial);
    }
}

// A given engine node of another class is left alone: the wrapper's own
// engine node takes the settings, whatever modifier was handed in.
TEST(ModifierWrapperTablesTest, AGivenEngineNodeOfAnotherClassIsIgnoredForTheOwnOne)
{
    // The same twelve rows as in the test of the "Operation" edits, whose engine nodes all derive
    // from BaseModifierNode.
    for (const int32_t row : {169, 179, 185, 170, 181, 168, 173, 171, 122, 178, 182, 184})
    {
        SCOPED_TRACE(row);
        Core::Ref<FXBase::Node> node = CreateRow(row);
        ASSERT_NE(node.Get(), nullptr);
        ASSERT_TRUE(node->Initialise());
        // Taken before the call under test, so the later comparison looks at the node the wrapper
        // made for itself.
        auto* own = dynamic_cast<Scenegraph::BaseModifierNode*>(node->GetEngineNode());
        ASSERT_NE(own, nullptr);
        Scenegraph::MathModifierNode math;
        Scenegraph::EnvelopeModifierNode envelope;
        // The foreign node must be of another class than the wrapper's own. Row 170 owns a
        // MathModifierNode and so gets the envelope node, while the other rows get the math node.
        // The cast gives both branches of the conditional the common base type.
        Scenegraph::BaseModifierNode& foreign =
            row == 170 ? static_cast<Scenegraph::BaseModifierNode&>(envelope) : math;
        // Set on the property directly and not through Edit, since an edit reaches the engine node
        // at once. This way the explicit call below is what has to deliver the value.
        Testing::Number(*node, kAttributes, "Operation")->SetChannelValue(2.0f, 0);
        Testing::Number(*node, kAttributes, "Operation")->Update(0.0f, true);
        node->UpdateEngineNode(&foreign);
        // The foreign node still has its initial 0; a 2 here would mean that the wrapper had
        // written to the node it was handed.
        EXPECT_EQ(foreign.m_operation, 0);
        // The same call must have updated the wrapper's own node, so the foreign one is passed
        // over and the update still takes place.
        EXPECT_EQ(own->m_operation, 2);
    }
}

// Older projects saved the OSC address as "OSC Channel Name"; both OSC
// wrappers read it into "OSC Address".
TEST(ModifierWrapperTablesTest, TheLegacyOSCNameFindsTheAddress)
{
    // Row 171 is the OSC modifier and row 47 the OSC output; each declares an "OSC Address" of its
    // own, so each needs the alias.
    for (const int32_t row : {171, 47})
    {
        SCOPED_TRACE(row);
        Core::Ref<FXBase::Node> node = CreateRow(row);
        ASSERT_NE(node.Get(), nullptr);
        // Aliases are looked up in the group and not on the node, so the group has to be found
        // first.
        FXBase::PropertyGroup* group = node->FindGroup(kAttributes);
        ASSERT_NE(group, nullptr);
        FXBase::Property* address = node->FindProperty(kAttributes, "OSC Address");
        ASSERT_NE(address, nullptr);
        // Comparing pointers proves that the old name leads to the existing property and not to a
        // second one. The wrapper has not been initialised, so the alias is there from
        // construction.
        EXPECT_EQ(group->FindPropertyByAlias("OSC Channel Name"), address);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
