/*
 * Holds the settings of a meshing object and hands them to its engine node in two ways: the
 * distance offset and shell thickness drive envelopes, while field sizes, modes, switches and the
 * shader are copied as plain values. The constructor registers the properties, including those
 * declared by the shared combination block. QueryProperty lets that block answer first, then
 * handles this node's own choices, switches and shader class, and passes the remainder to the
 * base.
 */
#include "FwdFX/Geometry/FwdSubdivideNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kWidgetSwitch;

// The choices offered for each field axis. The axes are separate properties, so a field may be 256
// wide and 64 deep.
constexpr int32_t kFieldSizes[] = {16, 32, 64, 128, 256};

bool IsFieldSize(const std::string& name)
{
    return name == "SDF Width" || name == "SDF Height" || name == "SDF Depth";
}

} // namespace

FwdSubdivideNode::FwdSubdivideNode()
{
    // The default strings repeat the member initialisers in the header; change both together.
    AddFloatProperty(kAttributes, "Distance Offset", "0", &m_distanceOffset);
    AddIntProperty(kAttributes, "Fill Mode", "0", &m_fillMode);
    AddFloatProperty(kAttributes, "Shell Thickness", "0.05", &m_shellThickness);
    AddIntProperty(kAttributes, "SDF Width", "128", &m_fieldWidth);
    AddIntProperty(kAttributes, "SDF Height", "128", &m_fieldHeight);
    AddIntProperty(kAttributes, "SDF Depth", "128", &m_fieldDepth);
    AddIntProperty(kAttributes, "Animate SDF", "0", &m_animateField);
    AddIntProperty(kAttributes, "Generate Colours", "0", &m_generateColours);
    AddIntProperty(kAttributes, "Generate UVs", "0", &m_generateUvs);
    AddResourceProperty(kAttributes, "SDF Shader", "0", &m_shader);
    m_csg.Declare(this);
    SetName("Meshing Object");
    SetKeyframeColour(kKeyframeColour);
}

FwdSubdivideNode::~FwdSubdivideNode() = default;

void FwdSubdivideNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    auto* node = dynamic_cast<Fwd::SubdivideNode*>(engineNode);
    // A null node, or one that is not a subdivide node, leaves the wrapper's own node as the
    // target.
    if (!node)
        node = &m_node;
    // Acts on meshing nodes only, so this node keeps its own settings.
    m_csg.ApplyToEngineNode(node);
    // Bound by group and name, so these strings must match the ones registered in the constructor.
    BindPropertyEnvelope(kAttributes, "Distance Offset", 0, &node->m_distanceOffset);
    BindPropertyEnvelope(kAttributes, "Shell Thickness", 0, &node->m_shellThickness);
    node->m_fieldWidth = m_fieldWidth;
    node->m_fieldHeight = m_fieldHeight;
    node->m_fieldDepth = m_fieldDepth;
    node->m_fillMode = m_fillMode;
    node->m_generateColours = m_generateColours;
    node->m_generateUvs = m_generateUvs;
    node->m_animateField = m_animateField;
    auto* shader = dynamic_cast<ShaderResource*>(m_shader);
    // An unset resource or one of another class clears the node's shader rather than leaving the
    // previous one.
    node->m_shader = shader ? shader->GetShaderInstance() : nullptr;
}

bool FwdSubdivideNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_csg.QueryProperty(query))
        return true;
    // Copied rather than referenced because the query may carry no property; the empty name then
    // matches no case and the query reaches the base.
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (name == "Fill Mode")
        {
            query.m_options = {{0, "0", "Filled"}, {1, "1", "Shell"}};
            return true;
        }
        if (IsFieldSize(name))
        {
            // The value doubles as its own key and label: 128 becomes the option 128, "128",
            // "128".
            for (int32_t size : kFieldSizes)
                query.m_options.push_back({size, std::to_string(size), std::to_string(size)});
            return true;
        }
        break;
    case FXBase::kQueryWidget:
        if (name == "Animate SDF" || name == "Generate Colours" || name == "Generate UVs")
        {
            query.m_widget = kWidgetSwitch;
            return true;
        }
        // The combination mode and material colour are not registered here by name, yet their
        // widgets are answered here when the block above has not done so.
        if (name == "Fill Mode" || name == "CSG Mode" || IsFieldSize(name))
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
        if (name == "Material Colour")
        {
            query.m_widget = FXBase::kWidgetColour;
            return true;
        }
        break;
    case FXBase::kQueryResourceClasses:
        if (name == "SDF Shader")
        {
            query.m_resourceClassIds = {kShaderClassId};
            return true;
        }
        break;
    default:
        break;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
