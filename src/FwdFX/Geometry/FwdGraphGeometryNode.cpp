/*
 * Offers the settings of a graph as properties and passes them to an engine node in two ways.
 * Window, amplitude, range and visibility are bound to envelopes, so they can change with time
 * between updates; modes, colour, polygon switch and shader are plain copies that change only when
 * UpdateEngineNode runs again. Line and material settings are left to their property groups, which
 * take part in registration, updates and queries. Resets go to the node's own m_node.
 */
#include "FwdFX/Geometry/FwdGraphGeometryNode.h"

#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Geometry/FwdObjectNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kRendering;

// The number is what the property stores and what the engine node receives unchanged, so a label
// may be reworded freely, but a changed number alters the meaning of stored values. For example,
// choosing "Radial" stores 1 and sets m_displayMode to 1.
constexpr WrapperQueries::Option kDisplayModes[] = {{0, "Linear"}, {1, "Radial"}};
constexpr WrapperQueries::Option kAddModes[] = {{0, "Head"}, {1, "Tail"}};

} // namespace

// The group and name given here are the keys by which UpdateEngineNode binds envelopes, and
// QueryProperty compares the same names, so a rename has to be made in all of these places. The
// default strings repeat the member initialisers in the header; keep the two in step.
FwdGraphGeometryNode::FwdGraphGeometryNode()
{
    AddFloatProperty(kAttributes, "Visible Duration", "10", &m_visibleDuration);
    AddFloatProperty(kAttributes, "Amplitude Scale", "1", &m_amplitudeScale);
    AddFloatProperty(kAttributes, "Min Value", "-1", &m_minValue);
    AddFloatProperty(kAttributes, "Max Value", "1", &m_maxValue);
    AddIntProperty(kAttributes, "Display Mode", "0", &m_displayMode);
    AddIntProperty(kAttributes, "Add Mode", "0", &m_addMode);
    AddIntProperty(kRendering, "Show Polygons", "1", &m_showPolygons);
    // One property with four channels, written to the four floats of the array.
    AddFloatProperty(kRendering, "Bottom Colour", "1,1,1,1", m_bottomColour);
    AddFloatProperty(kRendering, "Visible", "1", &m_visible);
    AddResourceProperty(kRendering, "Generator Shader", "0", &m_generatorShader);
    m_lines.AddProperties(this, kLinesGroup, nullptr);
    m_material.AddProperties(this, kMaterialGroup, nullptr, nullptr);
    SetName("Graph Geometry");
}

FwdGraphGeometryNode::~FwdGraphGeometryNode() = default;

void FwdGraphGeometryNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::GraphGeometryNode* given = nullptr;
    if (engineNode && engineNode->IsAKindOf(Fwd::GraphGeometryNode::m_nodeTypeId))
        given = dynamic_cast<Fwd::GraphGeometryNode*>(engineNode);
    // The passed node is used only if both the type id and the cast agree; otherwise the node's
    // own is updated.
    Fwd::GraphGeometryNode& node = given ? *given : m_node;
    BindPropertyEnvelope(kAttributes, "Visible Duration", 0, &node.m_visibleDuration);
    BindPropertyEnvelope(kAttributes, "Amplitude Scale", 0, &node.m_amplitudeScale);
    BindPropertyEnvelope(kAttributes, "Min Value", 0, &node.m_minValue);
    BindPropertyEnvelope(kAttributes, "Max Value", 0, &node.m_maxValue);
    BindPropertyEnvelope(kRendering, "Visible", 0, &node.m_visible);
    node.m_displayMode = m_displayMode;
    node.m_addMode = m_addMode;
    const auto* shader = dynamic_cast<const ShaderResource*>(m_generatorShader);
    // Null when the resource is missing or not a shader, so a shader removed from the property is
    // also removed from the engine node.
    node.m_generatorShader = shader ? shader->GetShaderInstance() : nullptr;
    // The colour is copied, not bound, so the engine node keeps these values until the next
    // update.
    for (int32_t c = 0; c < 4; ++c)
        node.m_bottomColour[c] = m_bottomColour[c];
    node.m_showPolygons = m_showPolygons;
    m_material.UpdateEnvelopes(this, &node.m_materialBlock);
    m_lines.UpdateEnvelopes(this, &node.m_lineParameters);
}

void FwdGraphGeometryNode::HandleEvent(FXBase::Event* event)
{
    // Every event sees the values at time 0.
    UpdateEnvelopes(0.0f, 0.0f);
    // A null event becomes type -1, resets nothing and is still handed on.
    const int32_t type = event ? event->GetType() : -1;
    if (type == FXBase::Event::kOutOfRange || type == FXBase::Event::kResetState)
        m_node.ResetState();
    FwdBaseNode::HandleEvent(event);
}

void FwdGraphGeometryNode::OnPropertyChanged(FXBase::Property* property)
{
    // Brings the members to their values at time 0 before the material group and the base class
    // react to the change.
    UpdateEnvelopes(0.0f, 0.0f);
    m_material.OnPropertyChanged(property);
    FwdBaseNode::OnPropertyChanged(property);
}

bool FwdGraphGeometryNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // A property claimed by a group never reaches the name tests below.
    if (m_material.QueryProperty(query) || m_lines.QueryProperty(query))
        return true;
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    switch (query.m_kind)
    {
    // A drop-down needs two answers: the entries from this case and the choice widget from the
    // next one. A new mode property has to be added to both.
    case FXBase::kQueryOptions:
        if (name == "Display Mode")
        {
            WrapperQueries::AppendOptions(query, kDisplayModes);
            return true;
        }
        if (name == "Add Mode")
        {
            WrapperQueries::AppendOptions(query, kAddModes);
            return true;
        }
        break;
    case FXBase::kQueryWidget:
        if (name == "Display Mode" || name == "Add Mode")
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
        if (name == "Bottom Colour")
        {
            query.m_widget = FXBase::kWidgetColour;
            return true;
        }
        if (name == "Show Polygons")
        {
            query.m_widget = WrapperQueries::kWidgetSwitch;
            return true;
        }
        // Names not handled in a case leave the switch and go to the base class at the end.
        break;
    case FXBase::kQueryResourceClasses:
        if (name == "Generator Shader")
        {
            query.m_resourceClassIds.push_back(kShaderClassId);
            return true;
        }
        break;
    default:
        break;
    }
    return FwdBaseNode::QueryProperty(query);
}

void FwdGraphGeometryNode::ExportCompiledShaders(const std::string& folder, int32_t /*flags*/)
{
    // The work covers the document rather than this node alone, and the flags have no effect.
    FwdObjectNode::ExportCompiledShadersOfDocument(folder);
}

} // namespace Halvenmark::FwdFX
