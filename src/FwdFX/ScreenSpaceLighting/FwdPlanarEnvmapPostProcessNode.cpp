/*
 * Exposes an image, a shader, a brightness and two wrap modes as document properties and passes
 * them to a planar environment map node. UpdateEngineNode resolves the two resources to engine
 * objects, binds the brightness to an envelope and copies the wrap modes as plain integers.
 * QueryProperty supplies the choice list for the wrap modes and the resource classes that the
 * image and shader accept.
 */
#include "FwdFX/ScreenSpaceLighting/FwdPlanarEnvmapPostProcessNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdPlanarEnvmapPostProcessNode::FwdPlanarEnvmapPostProcessNode()
{
    const char* group = WrapperQueries::kAttributes;
    AddResourceProperty(group, "Envmap Image", "0", &m_envmapImage);
    AddResourceProperty(group, "Shader", "0", &m_shader);
    AddFloatProperty(group, "Brightness", "1.0", &m_brightness);
    AddIntProperty(group, "Wrap Mode U", "0", &m_wrapModeU);
    AddIntProperty(group, "Wrap Mode V", "0", &m_wrapModeV);
    SetColour(kNodeColour);
    SetName("Planar Environment Map");
}

FwdPlanarEnvmapPostProcessNode::~FwdPlanarEnvmapPostProcessNode() = default;

void FwdPlanarEnvmapPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::PlanarEnvmapNode& target = Target(engineNode);
    D3D11::Texture* image = ImageTextureOf(m_envmapImage);
    // The setter is called only when the texture differs from the node's current one, so updates
    // caused by other properties leave the image alone. A null texture is passed on too if the
    // node still holds one.
    if (image != target.GetEnvmapImage())
        target.SetEnvmapImage(image);
    target.m_customShader = ShaderInstanceOf(m_shader);
    BindPropertyEnvelope(WrapperQueries::kAttributes, "Brightness", 0, &target.m_brightness);
    // Plain values, not envelopes: a new wrap mode reaches the node only when this method runs
    // again.
    target.m_wrapModeU = m_wrapModeU;
    target.m_wrapModeV = m_wrapModeV;
}

bool FwdPlanarEnvmapPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = WrapperQueries::NameOf(query);
    const bool wrapMode = WrapperQueries::IsOneOf(name, {"Wrap Mode U", "Wrap Mode V"});
    switch (query.m_kind)
    {
    case FXBase::kQueryWidget:
        if (wrapMode)
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
        break;
    case FXBase::kQueryOptions:
        if (wrapMode)
        {
            // The stored integer is the engine's own enumerator, which is why UpdateEngineNode can
            // copy it without a mapping.
            query.m_options = {{Fwd::PlanarEnvmapNode::Repeat, "", "Repeat"},
                               {Fwd::PlanarEnvmapNode::Clamp, "", "Clamp"},
                               {Fwd::PlanarEnvmapNode::BorderWithBlack, "", "Border With Black"}};
            return true;
        }
        break;
    case FXBase::kQueryResourceClasses:
        if (WrapperQueries::AppendShaderClass(query, name))
            return true;
        if (name == "Envmap Image")
        {
            query.m_resourceClassIds.push_back(FXBase::Image::kClassId);
            return true;
        }
        break;
    default:
        break;
    }
    // Reached by each break above, so a known query kind about some other property still gets the
    // base's answer.
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
