/*
 * Links two image properties and a slab's settings to the engine's heightmap primitive. Between
 * BeginEngineUpdate and FinishEngineUpdate the animatable floats are bound as envelopes, and the
 * textures, wrap modes and CSG mode are copied. The colour takes another path, component by
 * component in Update. QueryOwnProperty tells the editor which choices, widgets and resource
 * classes belong to these properties.
 */
#include "FwdFX/Meshing/FwdMeshingHeightmapNode.h"

#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::Option;

// The values are the engine's own constants because the stored numbers are copied to the node's
// wrap modes without conversion. Both directions, U and V, use this one list.
constexpr Option kHeightmapWrapModes[] = {{Fwd::MeshingHeightMapNode::kRepeat, "Repeat"},
                                          {Fwd::MeshingHeightMapNode::kClamp, "Clamp"}};

// The texture an image resource holds; null for none or another kind.
Core::Ref<D3D11::Texture> HeightmapImageTexture(FXBase::Resource* resource)
{
    // The cast yields null for a null pointer as well as for a resource of another class, so the
    // single test below covers both.
    auto* image = dynamic_cast<FXBase::Image*>(resource);
    return Core::Ref<D3D11::Texture>(image ? image->GetTexture() : nullptr);
}

} // namespace

FwdMeshingHeightmapNode::FwdMeshingHeightmapNode()
{
    AddResourceProperty(kAttributes, "Texture", "0", &m_texture);
    AddResourceProperty(kAttributes, "Colour Texture", "0", &m_colourTexture);
    AddFloatProperty(kAttributes, "Height Scale", "1", &m_heightScale);
    AddFloatProperty(kAttributes, "Distance Offset", "0.1", &m_distanceOffset);
    AddIntProperty(kAttributes, "Wrap Mode U", "0", &m_wrapModeU);
    AddIntProperty(kAttributes, "Wrap Mode V", "0", &m_wrapModeV);
    AddFloatProperty(kAttributes, "Power", "1", &m_power);
    AddIntProperty(kAttributes, "CSG Mode", "1", &m_csgMode);
    AddFloatProperty(kAttributes, "CSG Blend Weight", "1", &m_csgBlendWeight);
    // One property spans the whole array: the pointer is to its first float, and the default has
    // one number for each of the four components.
    AddFloatProperty(kAttributes, "Material Colour", "1,1,1,1", m_materialColour);
    FinishConstruction(GetNodeTypeName());
}

FwdMeshingHeightmapNode::~FwdMeshingHeightmapNode() = default;

void FwdMeshingHeightmapNode::Update(const FXBase::UpdateContext& context)
{
    MeshingWrapper::Update(context);
    // The colour is not an envelope: it follows its keys through this copy.
    for (int c = 0; c < 4; ++c)
        m_node.m_materialColour[c] = m_materialColour[c];
}

void FwdMeshingHeightmapNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingHeightMapNode& target = BeginEngineUpdate(engineNode);
    // The node's own blend weight; the base class's stays unused.
    BindAttributeEnvelope("CSG Blend Weight", target.m_heightmapCsgBlendWeight);
    BindAttributeEnvelope("Height Scale", target.m_heightScale);
    BindAttributeEnvelope("Distance Offset", target.m_distanceOffset);
    BindAttributeEnvelope("Power", target.m_power);
    // Re-resolved on every update and held counted, so a resource deleted
    // meanwhile leaves the node a live texture.
    target.m_heightTexture = HeightmapImageTexture(m_texture);
    // When the property is empty or holds something other than an image, this assignment replaces
    // the texture of the last update with null.
    target.m_colourTexture = HeightmapImageTexture(m_colourTexture);
    target.m_heightmapCsgMode = m_csgMode;
    target.m_wrapModeU = m_wrapModeU;
    target.m_wrapModeV = m_wrapModeV;
    FinishEngineUpdate(target);
}

bool FwdMeshingHeightmapNode::QueryOwnProperty(FXBase::PropertyQuery& query)
{
    // A query may come without a property, and the name is read through that pointer just below,
    // so this test has to stay first.
    if (!query.m_property)
        return false;
    const std::string name = query.m_property->GetName();
    const bool wrapMode = name == "Wrap Mode U" || name == "Wrap Mode V";
    // Each case either fills in the query and returns true, or returns false and leaves the query
    // untouched. False tells the caller that this class has no answer.
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (wrapMode)
            WrapperQueries::AppendOptions(query, kHeightmapWrapModes);
        else if (name == "CSG Mode")
            WrapperQueries::AppendOptions(query, MeshingPrimitiveProperties::CsgModeOptions());
        else
            return false;
        return true;
    case FXBase::kQueryWidget:
        // The names given a choice widget are the same three that have a list under kQueryOptions.
        // A new property with fixed choices needs an entry in both cases, or the editor gets a
        // widget without choices or choices without the widget.
        if (name == "Material Colour")
            query.m_widget = FXBase::kWidgetColour;
        else if (wrapMode || name == "CSG Mode")
            query.m_widget = FXBase::kWidgetChoice;
        else
            return false;
        return true;
    case FXBase::kQueryResourceClasses:
        if (name != "Texture" && name != "Colour Texture")
            return false;
        // The class is appended, so entries already in the list stay there.
        query.m_resourceClassIds.push_back(FXBase::Image::kClassId);
        return true;
    default:
        return false;
    }
}

} // namespace Halvenmark::FwdFX
