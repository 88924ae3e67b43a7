/*
 * Exposes the settings of a skybox as document properties and passes them to a skybox engine node.
 * UpdateEngineNode picks the node, resolves the shader and the source texture, binds five floats
 * to envelopes and copies the integer settings by value. QueryProperty describes the same
 * properties by name: which widget they use, which options they list and which resource classes
 * they accept. The texture classes it offers match the two kinds of source that UpdateEngineNode
 * can resolve.
 */
#include "FwdFX/ScreenSpaceLighting/FwdSkyboxNode.h"

#include <iterator>
#include <string>

#include "D3D11/RenderTarget.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/FwdScreenResource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdSkyboxNode::FwdSkyboxNode()
{
    const char* group = WrapperQueries::kAttributes;
    AddResourceProperty(group, "Shader", "0", &m_shader);
    AddResourceProperty(group, "Texture", "0", &m_texture);
    AddFloatProperty(group, "Skybox Brightness", "1", &m_skyboxBrightness);
    AddFloatProperty(group, "Dual Paraboloid Brightness", "1", &m_dualParaboloidBrightness);
    AddFloatProperty(group, "Size", "100", &m_size);
    AddFloatProperty(group, "Blur Amount", "0", &m_blurAmount);
    AddFloatProperty(group, "Dual Paraboloid Blur Amount", "0", &m_dualParaboloidBlurAmount);
    // The switches are integer properties holding 0 or 1; UpdateEngineNode turns them into
    // booleans.
    AddIntProperty(group, "Render Skybox", "1", &m_renderSkybox);
    AddIntProperty(group, "Skybox Resolution", "1024", &m_skyboxResolution);
    AddIntProperty(group, "Dynamic", "0", &m_dynamic);
    AddIntProperty(group, "Image Source Mapping", "1", &m_imageSourceMapping);
    AddIntProperty(group, "Stereoscopic", "0", &m_stereoscopic);
    SetColour(kNodeColour);
    SetName("Skybox");
}

FwdSkyboxNode::~FwdSkyboxNode() = default;

void FwdSkyboxNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::SkyboxNode* target = nullptr;
    // A null node or one of another type leaves target null, and the wrapper's own m_node is
    // updated instead, so target is valid from there on.
    if (engineNode && engineNode->IsAKindOf(Fwd::SkyboxNode::m_nodeTypeId))
        target = dynamic_cast<Fwd::SkyboxNode*>(engineNode);
    if (!target)
        target = &m_node;
    target->m_activeShader = ShaderInstanceOf(m_shader);
    D3D11::Texture* texture = ImageTextureOf(m_texture);
    // The property may hold an image or a screen resource. The image is tried first, and only if
    // it gives no texture is the resource tried as a render target.
    if (!texture)
    {
        if (D3D11::RenderTarget* screen = RenderTargetOf(m_texture))
            texture = screen->m_texture.Get();
    }
    // Called even when neither lookup found a texture, so that clearing the property passes null
    // and does not leave the previous source in place.
    target->SetSourceTexture(texture);

    const char* names[] = {"Skybox Brightness", "Dual Paraboloid Brightness", "Size", "Blur Amount",
                           "Dual Paraboloid Blur Amount"};
    // Parallel to names: entry i here belongs to names[i], so index 2 pairs "Size" with m_size.
    // Insert or reorder in both arrays together, as the loop takes its count from names alone.
    Scenegraph::Envelope* envelopes[] = {&target->m_brightness, &target->m_dualParaboloidBrightness,
                                         &target->m_size, &target->m_blurAmount,
                                         &target->m_dualParaboloidBlurAmount};
    for (size_t i = 0; i < std::size(names); ++i)
        BindPropertyEnvelope(WrapperQueries::kAttributes, names[i], 0, envelopes[i]);
    // Any non-zero value counts as on. These settings have no envelopes, so they change only when
    // this method runs.
    target->m_renderSkybox = m_renderSkybox != 0;
    target->m_applyAsEnvironmentMap = m_applyAsEnvironmentMap != 0;
    target->m_skyboxResolution = m_skyboxResolution;
    target->m_dynamic = m_dynamic != 0;
    target->m_imageSourceMapping = m_imageSourceMapping;
    target->m_stereoscopic = m_stereoscopic != 0;
}

bool FwdSkyboxNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = WrapperQueries::NameOf(query);
    switch (query.m_kind)
    {
    case FXBase::kQueryWidget:
        if (WrapperQueries::IsOneOf(name, {"Render Skybox", "Dynamic", "Stereoscopic", "Apply As Environment Map"}))
        {
            query.m_widget = WrapperQueries::kWidgetSwitch;
            return true;
        }
        if (name == "Skybox Resolution" || name == "Image Source Mapping")
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
        break;
    case FXBase::kQueryOptions:
        if (name == "Render Skybox")
        {
            query.m_options = {{0, "", "No"}, {1, "", "Yes"}};
            return true;
        }
        if (name == "Skybox Resolution")
        {
            // The loop below appends, so old entries are cleared first; the other option lists are
            // assigned whole and need no clearing.
            query.m_options.clear();
            // Value and label are the same number, so the default 1024 shows as "1024". Keep the
            // default among these sizes.
            for (int32_t size : {64, 128, 256, 512, 1024, 2048, 3072, 4096})
                query.m_options.push_back({size, "", std::to_string(size)});
            return true;
        }
        if (name == "Image Source Mapping")
        {
            // The default "1" selects "Spherical"; the numbers go to the engine as they are.
            query.m_options = {{0, "", "Dual Parabaloid"}, {1, "", "Spherical"}, {2, "", "Equirectangular"}};
            return true;
        }
        break;
    case FXBase::kQueryResourceClasses:
        if (WrapperQueries::AppendShaderClass(query, name))
            return true;
        if (name == "Texture")
        {
            // Both classes are needed: images are resolved by ImageTextureOf and screens by
            // RenderTargetOf. A further class would need its own lookup in UpdateEngineNode.
            query.m_resourceClassIds.push_back(FXBase::Image::kClassId);
            query.m_resourceClassIds.push_back(FwdScreenResource::kClassId);
            return true;
        }
        break;
    default:
        break;
    }
    // Queries about the float properties, and names not matched above, end up here.
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
