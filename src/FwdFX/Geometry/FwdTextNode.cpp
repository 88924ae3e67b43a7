/*
 * Turns a text string and its typographic settings into an engine text node. Registered properties
 * write into members, which UpdateEngineNode then passes on by three routes: plain values are
 * copied, animated ones are bound to envelopes, and the font with its text and spacing goes
 * through ApplyFontAndText. OnPropertyChanged takes that last route directly for the properties
 * that affect it, so such an edit does not wait for the next engine update. Queries are offered to
 * the material and line groups first, then to this node, and finally to the base class.
 */
#include "FwdFX/Geometry/FwdTextNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/UberShaderResource.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/FwdFontResource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::Option;

constexpr const char* kUberShaderClassId = "E7D95F1F-F293-4266-B369-EC3C5865317C";

// The numbers are the values stored in the property and copied unchanged into the engine node, so
// renumbering an entry changes what existing settings mean. The same holds for the option tables
// below.
constexpr Option kWriteOnOffModes[] = {
    {0, "None"}, {1, "Words"}, {2, "Letters"}, {3, "Words (Normalised)"}, {4, "Letters (Normalised)"}};
constexpr Option kWriteOffFunctions[] = {{0, "Envelope"}, {1, "Offset Write On"}};
constexpr Option kJustifications[] = {{0, "Left"}, {1, "Right"}, {2, "Centre"}};
constexpr Option kKerningModes[] = {{0, "Kerning Table"}, {1, "Optical"}};
constexpr Option kCreationPlanes[] = {{0, "YZ"}, {1, "XZ"}, {2, "XY"}};
constexpr Option kDeformerChunksModes[] = {{0, "Letters"}, {1, "Words"}};

// Properties whose change re-applies the font and text at once.
constexpr const char* kFontProperties[] = {"Font",          "Text String",  "Kerning",      "Line Spacing",
                                           "Point Size",    "Justification", "Kerning Mode", "Creation Plane",
                                           "Size Scale",    "Letter Spacing Scale", "Letter Gap", "Word Spacing"};

// Compares whole names, case included: "Kerning" and "Kerning Mode" both match because both are
// listed, not because one begins with the other. Renaming a registered property means renaming it
// in the list too.
bool IsFontProperty(const std::string& name)
{
    for (const char* candidate : kFontProperties)
    {
        if (name == candidate)
            return true;
    }
    return false;
}

} // namespace

FwdTextNode::FwdTextNode()
{
    SetColour(kNodeColour);
    // The node's own properties are registered first, followed by the line and material groups.
    AddProperties();
    m_lines.AddProperties(this, "Lines", nullptr);
    m_material.AddProperties(this, "Material", nullptr, nullptr);
    SetName("Text");
}

FwdTextNode::~FwdTextNode() = default;

void FwdTextNode::AddProperties()
{
    // Each default string mirrors the initialiser of its member in the header, for example "32"
    // and 32 for the point size. Keep the pairs equal, and keep the names in step with the
    // bindings, queries and font list that look them up.
    AddResourceProperty(kAttributes, "Font", "0", &m_font);
    AddFloatProperty(kAttributes, "Visible", "1", &m_visible);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddStringProperty(kAttributes, "Text String", "", &m_textString);
    AddFloatProperty(kAttributes, "Kerning", "1", &m_kerning);
    AddFloatProperty(kAttributes, "Letter Spacing Scale", "1", &m_letterSpacingScale);
    AddFloatProperty(kAttributes, "Letter Gap", "0", &m_letterGap);
    AddFloatProperty(kAttributes, "Word Spacing", "1", &m_wordSpacing);
    AddFloatProperty(kAttributes, "Line Spacing", "1", &m_lineSpacing);
    AddIntProperty(kAttributes, "Point Size", "32", &m_pointSize);
    AddIntProperty(kAttributes, "Write On Off Mode", "0", &m_writeOnOffMode);
    AddIntProperty(kAttributes, "Write Off Function", "0", &m_writeOffFunction);
    AddIntProperty(kAttributes, "Justification", "0", &m_justification);
    AddIntProperty(kAttributes, "Kerning Mode", "0", &m_kerningMode);
    // The default 2 selects "XY" in the creation plane table.
    AddIntProperty(kAttributes, "Creation Plane", "2", &m_creationPlane);
    AddFloatProperty(kAttributes, "Size Scale", "0.1", &m_sizeScale);
    AddFloatProperty(kAttributes, "Extrude Amount", "0.1", &m_extrudeAmount);
    AddFloatProperty(kAttributes, "Bevel Amount", "0", &m_bevelAmount);
    AddFloatProperty(kAttributes, "Write On Time", "0", &m_writeOnTime);
    AddFloatProperty(kAttributes, "Write Off Time", "0", &m_writeOffTime);
    AddFloatProperty(kAttributes, "Write Off Time Offset", "1", &m_writeOffTimeOffset);
    AddFloatProperty(kAttributes, "Write On Space Duration", "1", &m_writeOnSpaceDuration);
    AddIntProperty(kAttributes, "Static Geometry (Generate Only Once)", "0", &m_staticGeometry);
    AddFloatProperty(kAttributes, "Normal Smoothing Angle", "60", &m_normalSmoothingAngle);
    AddIntProperty(kAttributes, "Circular", "0", &m_circular);
    AddFloatProperty(kAttributes, "Circular Radius", "15", &m_circularRadius);
    AddIntProperty(kAttributes, "Deformer Chunks Mode", "0", &m_deformerChunksMode);
    AddIntProperty(kTextBox, "Fit To Box", "0", &m_fitToBox);
    // The array runs X0, Y0, X1, Y1, so the defaults span a box 10 units wide and 10 high, centred
    // on the origin.
    AddFloatProperty(kTextBox, "Box X0", "-5", &m_box[0]);
    AddFloatProperty(kTextBox, "Box Y0", "-5", &m_box[1]);
    AddFloatProperty(kTextBox, "Box X1", "5", &m_box[2]);
    AddFloatProperty(kTextBox, "Box Y1", "5", &m_box[3]);
    AddResourceProperty(kAttributes, "Generator Shader", "0", &m_generatorShader);
}

void FwdTextNode::ApplyFontAndText()
{
    // The widened text is kept in a member because GetWideText hands out a reference to it; each
    // call replaces the previous contents.
    m_wideText = Scenegraph::TextNode::WidenProjectText(m_textString);
    // With no resource, or one that is not a font resource, the cast gives null and the engine
    // node is called with a null font.
    auto* resource = dynamic_cast<FwdFontResource*>(m_font);
    m_node.SetFontAndText(resource ? resource->GetFont() : nullptr, m_pointSize, 0, 1.0f, m_kerning,
                          m_letterSpacingScale, m_letterGap, m_wordSpacing, m_lineSpacing, m_wideText);
}

void FwdTextNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // Passes the type id along with both candidates, so the choice lies between the given node and
    // the wrapper's own.
    auto* node = &FwdBaseModifier::ChooseEngineNode<Fwd::TextNode>(engineNode, Fwd::TextNode::m_nodeTypeId, m_node);
    auto* uber = dynamic_cast<FXBase::UberShaderResource*>(m_shader);
    // Assigned on each update, so removing the shader property's resource also clears the node's
    // pointer. The generator override below works the same way.
    node->m_renderShader = uber ? uber->GetShader() : nullptr;
    node->m_writeOnOffMode = m_writeOnOffMode;
    node->m_writeOffFunction = m_writeOffFunction;
    node->m_justification = m_justification;
    node->m_creationPlane = m_creationPlane;
    node->m_sizeScale = m_sizeScale;
    node->m_kerningMode = m_kerningMode;
    auto* generator = dynamic_cast<ShaderResource*>(m_generatorShader);
    node->m_generatorShaderOverride = generator ? generator->GetShaderInstance() : nullptr;
    node->m_staticGeometry = m_staticGeometry;
    node->m_circular = m_circular;
    node->m_circularRadius = m_circularRadius;
    node->m_deformerChunkMode = m_deformerChunksMode;
    // The two groups bind their own parameters; BindEnvelopes then covers the properties this
    // class registers itself.
    m_lines.UpdateEnvelopes(this, &node->m_lineParameters);
    m_material.UpdateEnvelopes(this, &node->m_materialParameters);
    BindEnvelopes(*node);
    m_node.m_fitToBox = m_fitToBox;
    ApplyFontAndText();
}

void FwdTextNode::BindEnvelopes(Fwd::TextNode& node)
{
    // The table holds addresses inside the node passed in, so it is built anew on each call and
    // cannot be made static. An animated property needs a row here, as UpdateEngineNode does not
    // copy its member. Property and envelope names may differ: "Write Off Time Offset" drives
    // m_writeOffOnOffset.
    const struct
    {
        const char* group;
        const char* name;
        Scenegraph::Envelope* envelope;
    } bindings[] = {
        {kAttributes, "Visible", &node.m_visible},
        {kAttributes, "Extrude Amount", &node.m_extrudeAmount},
        {kAttributes, "Bevel Amount", &node.m_bevelAmount},
        {kAttributes, "Write On Time", &node.m_writeOnTime},
        {kAttributes, "Write Off Time", &node.m_writeOffTime},
        {kAttributes, "Write Off Time Offset", &node.m_writeOffOnOffset},
        {kAttributes, "Write On Space Duration", &node.m_writeOnSpaceDuration},
        {kAttributes, "Normal Smoothing Angle", &node.m_normalSmoothingAngle},
        {kTextBox, "Box X0", &node.m_boxX0},
        {kTextBox, "Box Y0", &node.m_boxY0},
        {kTextBox, "Box X1", &node.m_boxX1},
        {kTextBox, "Box Y1", &node.m_boxY1},
    };
    for (const auto& binding : bindings)
        BindPropertyEnvelope(binding.group, binding.name, 0, binding.envelope);
}

std::string& FwdTextNode::GetInfoText(std::string& out)
{
    // The text carries its own separator for appending to a label: "Hello" gives ": Hello", while
    // an empty string gives a marker with a leading space. The result lives in the caller's
    // string.
    out = m_textString.empty() ? std::string(" <empty>") : ": " + m_textString;
    return out;
}

bool FwdTextNode::QueryOptions(FXBase::PropertyQuery& query) const
{
    // Read without a null check: the caller must have made sure that the query has a property, as
    // QueryProperty does.
    const std::string& name = query.m_property->GetName();
    if (name == "Write On Off Mode")
        WrapperQueries::AppendOptions(query, kWriteOnOffModes);
    else if (name == "Write Off Function")
        WrapperQueries::AppendOptions(query, kWriteOffFunctions);
    else if (name == "Justification")
        WrapperQueries::AppendOptions(query, kJustifications);
    else if (name == "Kerning Mode")
        WrapperQueries::AppendOptions(query, kKerningModes);
    else if (name == "Creation Plane")
        WrapperQueries::AppendOptions(query, kCreationPlanes);
    else if (name == "Deformer Chunks Mode")
        WrapperQueries::AppendOptions(query, kDeformerChunksModes);
    else
        return false;
    // Reached only when a table was appended; an unknown name has already returned false, which
    // sends the query on to the base.
    return true;
}

bool FwdTextNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Asked before the null test, so both groups also see queries that carry no property.
    if (m_material.QueryProperty(query) || m_lines.QueryProperty(query))
        return true;
    if (!query.m_property)
        return FwdBaseNode::QueryProperty(query);
    const std::string& name = query.m_property->GetName();
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (QueryOptions(query))
            return true;
        break;
    case FXBase::kQueryWidget:
        if (WrapperQueries::IsOneOf(name, {"Deformer Chunks Mode", "Write On Off Mode", "Write Off Function",
                                           "Justification", "Creation Plane", "Kerning Mode"}))
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
        if (WrapperQueries::IsOneOf(name, {"Static Geometry (Generate Only Once)", "Circular", "Fit To Box"}))
        {
            query.m_widget = WrapperQueries::kWidgetSwitch;
            return true;
        }
        break;
    case FXBase::kQueryResourceClasses:
        // A matching name replaces the accepted class list and returns true; any other name leaves
        // the switch and falls through to the base.
        if (name == "Shader")
            query.m_resourceClassIds = {kUberShaderClassId};
        else if (name == "Font")
            query.m_resourceClassIds = {FwdFontResource::kClassId};
        else if (name == "Generator Shader")
            query.m_resourceClassIds = {WrapperQueries::kShaderResourceClassId};
        else
            break;
        return true;
    case FXBase::kQueryStep:
        if (name == "Extrude Amount")
        {
            query.m_step = 1.0f;
            return true;
        }
        break;
    case FXBase::kQueryFlag12:
        if (WrapperQueries::IsOneOf(name, {"Box X0", "Box Y0", "Box X1", "Box Y1"}))
        {
            // The query counts as answered in either state; only the flag follows the switch, true
            // with "Fit To Box" on and false with it off.
            query.m_kind12Flag = m_fitToBox != 0;
            return true;
        }
        break;
    default:
        break;
    }
    return FwdBaseNode::QueryProperty(query);
}

void FwdTextNode::OnPropertyChanged(FXBase::Property* property)
{
    UpdateEnvelopes(0, 0);
    // A null property skips the font step but still reaches the base. "Point Size" re-applies the
    // text here, whereas "Circular" is not in the list and reaches the engine node with the next
    // UpdateEngineNode.
    if (property && WrapperQueries::InGroup(*property, kAttributes) && IsFontProperty(property->GetName()))
        ApplyFontAndText();
    FwdBaseNode::OnPropertyChanged(property);
}

} // namespace Halvenmark::FwdFX
