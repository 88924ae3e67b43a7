/*
 * Presents a texture-coordinate projector's settings as properties. The constructor ties each
 * property to a member, an update copies the whole-number settings to the engine node and binds
 * the UV scale and offset as envelopes, and queries supply the choice lists and widgets for the
 * editor.
 */
#include "FwdFX/Geometry/FwdMappingNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kUvTransform;
using WrapperQueries::Option;

// The numbers are what the property stores and what UpdateEngineNode copies unchanged to the
// engine, so changing one changes the meaning of saved values.
constexpr Option kMappingTypes[] = {{0, "Original UVs"}, {1, "Planar"},      {2, "Cubic"},
                                    {3, "Spherical"},    {4, "Normal Face-Map"}, {5, "Perspective"},
                                    {6, "Equirectangular"}};
// The values skip 3: "Local Normal" is stored as 4, not as its position in the list. Options must
// therefore be looked up by value, not by index.
constexpr Option kSourceChannels[] = {{0, "Local Coordinates"}, {1, "World Coordinates"}, {2, "UV"},
                                      {4, "Local Normal"},      {5, "World Normal"},      {6, "Index"}};
constexpr Option kDimensions[] = {{1, "1D"}, {2, "2D"}, {3, "3D"}};

// Each name serves twice, as the property's name in the UV group and as the key for the engine
// node's GetEnvelope, so both sides must spell it alike.
constexpr const char* kUvEnvelopes[] = {"UV Scale X", "UV Scale Y", "UV Offset X", "UV Offset Y"};

} // namespace

FwdMappingNode::FwdMappingNode()
{
    AddIntProperty(kAttributes, "Mapping Type", "1", &m_mappingType);
    AddIntProperty(kAttributes, "Source Channel", "1", &m_sourceChannel);
    AddIntProperty(kAttributes, "Dimension", "3", &m_dimension);
    AddIntProperty(kAttributes, "Generate Per Pixel", "0", &m_generatePerPixel);
    AddIntProperty(kAttributes, "Show Guides", "1", &m_showGuides);
    AddFloatProperty(kUvTransform, "UV Scale X", "1", &m_uvScale[0]);
    AddFloatProperty(kUvTransform, "UV Scale Y", "1", &m_uvScale[1]);
    AddFloatProperty(kUvTransform, "UV Offset X", "0", &m_uvOffset[0]);
    AddFloatProperty(kUvTransform, "UV Offset Y", "0", &m_uvOffset[1]);
    SetName("Mapping");
}

FwdMappingNode::~FwdMappingNode() = default;

void FwdMappingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // The cast is to the scene graph's own mapping type, so a node of that type is accepted even
    // if it isn't the Fwd class. Otherwise the wrapper's node is used.
    auto* given = dynamic_cast<Scenegraph::MappingNode*>(engineNode);
    Scenegraph::MappingNode& node = given ? *given : m_node;
    for (const char* name : kUvEnvelopes)
        BindPropertyEnvelope(kUvTransform, name, 0, node.GetEnvelope(name));
    node.m_mappingType = m_mappingType;
    node.m_sourceChannel = m_sourceChannel;
    node.m_dimension = m_dimension;
    node.m_generatePerPixel = m_generatePerPixel;
    node.m_showGuides = m_showGuides;
}

bool FwdMappingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Everything below reads the property's name, so a query without a property goes straight to
    // the base.
    if (!query.m_property)
        return FwdBaseNode::QueryProperty(query);
    const std::string& name = query.m_property->GetName();
    if (query.m_kind == FXBase::kQueryOptions)
    {
        if (name == "Mapping Type")
            WrapperQueries::AppendOptions(query, kMappingTypes);
        else if (name == "Source Channel")
            WrapperQueries::AppendOptions(query, kSourceChannels);
        else if (name == "Dimension")
            WrapperQueries::AppendOptions(query, kDimensions);
        else
            return FwdBaseNode::QueryProperty(query);
        return true;
    }
    if (query.m_kind == FXBase::kQueryWidget)
    {
        // These three are the properties with option lists above; a name added to one place needs
        // the other, or its choice widget has no entries from here.
        if (WrapperQueries::IsOneOf(name, {"Mapping Type", "Source Channel", "Dimension"}))
            query.m_widget = FXBase::kWidgetChoice;
        else if (WrapperQueries::IsOneOf(name, {"Generate Per Pixel", "Show Guides"}))
            query.m_widget = WrapperQueries::kWidgetSwitch;
        else
            return FwdBaseNode::QueryProperty(query);
        return true;
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
