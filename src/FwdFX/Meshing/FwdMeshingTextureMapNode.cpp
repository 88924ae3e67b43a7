/*
 * Feeds a projected texture, its falloff, weight and tint from document properties into the
 * engine's texture map node. UpdateEngineNode binds the three animatable floats and takes a
 * counted hold on the texture, between BeginEngineUpdate and FinishEngineUpdate. The tint takes
 * another path: Update copies it into the wrapper's own node.
 */
#include "FwdFX/Meshing/FwdMeshingTextureMapNode.h"

#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdMeshingTextureMapNode::FwdMeshingTextureMapNode()
{
    AddResourceProperty(kAttributes, "Colour Texture", "0", &m_colourTexture);
    AddFloatProperty(kAttributes, "Falloff Scale", "1", &m_falloffScale);
    AddFloatProperty(kAttributes, "Power", "1", &m_power);
    AddFloatProperty(kAttributes, "Blend Weight", "1", &m_blendWeight);
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    FinishConstruction(GetNodeTypeName());
}

FwdMeshingTextureMapNode::~FwdMeshingTextureMapNode() = default;

void FwdMeshingTextureMapNode::Update(const FXBase::UpdateContext& context)
{
    MeshingWrapper::Update(context);
    // The four channels are copied after the base update, on every update, because no envelope is
    // bound for the colour.
    for (int c = 0; c < 4; ++c)
        m_node.m_materialColour[c] = m_colour[c];
}

void FwdMeshingTextureMapNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingTextureMapNode& target = BeginEngineUpdate(engineNode);
    BindAttributeEnvelope("Blend Weight", target.m_blendWeight);
    // The engine names differ from the property names here: "Falloff Scale" drives the radius and
    // "Power" the falloff power.
    BindAttributeEnvelope("Falloff Scale", target.m_falloffRadius);
    BindAttributeEnvelope("Power", target.m_falloffPower);
    // Held counted: the image resource may be deleted while the node lives.
    auto* image = dynamic_cast<FXBase::Image*>(m_colourTexture);
    // With no resource set, or one that is not an image, the cast gives null and the target ends
    // up holding no texture, which also drops an earlier one.
    target.m_colourTexture = Core::Ref<D3D11::Texture>(image ? image->GetTexture() : nullptr);
    FinishEngineUpdate(target);
}

bool FwdMeshingTextureMapNode::QueryOwnProperty(FXBase::PropertyQuery& query)
{
    // Both answers below depend on the property's name, so a query without a property is declined
    // before GetName is called.
    if (!query.m_property)
        return false;
    const std::string name = query.m_property->GetName();
    if (query.m_kind == FXBase::kQueryWidget && name == "Colour")
    {
        query.m_widget = FXBase::kWidgetColour;
        return true;
    }
    if (query.m_kind == FXBase::kQueryResourceClasses && name == "Colour Texture")
    {
        query.m_resourceClassIds.push_back(FXBase::Image::kClassId);
        return true;
    }
    return false;
}

} // namespace Halvenmark::FwdFX
