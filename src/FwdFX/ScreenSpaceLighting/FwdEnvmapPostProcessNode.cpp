#include "FwdFX/ScreenSpaceLighting/FwdEnvmapPostProcessNode.h"

#include <iterator>
#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdEnvmapPostProcessNode::FwdEnvmapPostProcessNode()
{
    const char* group = WrapperQueries::kAttributes;
    AddResourceProperty(group, "Envmap Image", "0", &m_envmapImage);
    AddFloatProperty(group, "Brightness", "1.0", &m_brightness);
    AddFloatProperty(group, "Specular Amount", "1.0", &m_specularAmount);
    AddFloatProperty(group, "Diffuse Amount", "0", &m_diffuseAmount);
    AddIntProperty(group, "Image Source Mapping", "1", &m_imageSourceMapping);
    AddIntProperty(group, "Apply Mode", "0", &m_applyMode);
    AddFloatProperty(group, "Sample Quality", "1.0", &m_sampleQuality);
    AddResourceProperty(group, "Shader", "0", &m_shader);
    AddIntProperty(group, "Resolution", "512", &m_resolution);
    AddFloatProperty(group, "Refractive Surface Thickness", "1.0", &m_refractiveSurfaceThickness);
    SetColour(kNodeColour);
    SetName("Environment Map");
}

FwdEnvmapPostProcessNode::~FwdEnvmapPostProcessNode() = default;

void FwdEnvmapPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::EnvironmentMapNode* target = nullptr;
    if (engineNode && engineNode->IsAKindOf(Fwd::EnvironmentMapNode::m_nodeTypeId))
        target = dynamic_cast<Fwd::EnvironmentMapNode*>(engineNode);
    if (!target)
        target = &m_node;
    target->SetEnvmapImage(ImageTextureOf(m_envmapImage));
    target->SetImageSourceMapping(m_imageSourceMapping);
    target->m_customShader = ShaderInstanceOf(m_shader);

    const char* names[] = {"Brightness", "Specular Amount", "Diffuse Amount", "Sample Quality"};
    Scenegraph::Envelope* envelopes[] = {&target->m_brightness, &target->m_specularAmount, &target->m_diffuseAmount,
                                         &target->m_sampleQuality};
    for (size_t i = 0; i < std::size(names); ++i)
        BindPropertyEnvelope(WrapperQueries::kAttributes, names[i], 0, envelopes[i]);
    target->m_applyMode = m_applyMode;
    target->m_resolution = m_resolution;
    target->m_refractiveSurfaceThickness = m_refractiveSurfaceThickness;
}

void FwdEnvmapPostProcessNode::DrawThumbnail(const FXBase::Rect& rect)
{
    FwdBaseVideoProcessingNode::DrawFittedThumbnail(m_node.GetEnvmapImageTexture(), rect);
}

bool FwdEnvmapPostProcessNode::AnswerMappingAndModeOptions(FXBase::PropertyQuery& query, const std::string& name)
{
    if (name == "Image Source Mapping")
    {
        query.m_options = {{0, "", "Dual Parabaloid"}, {1, "", "Spherical"}};
        return true;
    }
    if (name == "Apply Mode")
    {
        query.m_options = {{0, "", "Reflection"}, {1, "", "Refraction"}, {2, "", "Direct Mapping"}};
        return true;
    }
    return false;
}

bool FwdEnvmapPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = WrapperQueries::NameOf(query);
    switch (query.m_kind)
    {
    case FXBase::kQueryWidget:
        if (WrapperQueries::IsOneOf(name, {"Image Source Mapping", "Apply Mode", "Resolution"}))
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
        break;
    case FXBase::kQueryOptions:
        if (AnswerMappingAndModeOptions(query, name))
            return true;
        if (name == "Resolution")
        {
            query.m_options.clear();
            for (int32_t size : {64, 128, 256, 512, 1024, 2048, 3072, 4096})
                query.m_options.push_back({size, "", std::to_string(size)});
            return true;
        }
        break;
    case FXBase::kQueryRange:
        if (name == "Refractive Surface Thickness")
        {
            query.m_min = 0.0f;
            query.m_max = 1.0f;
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
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
