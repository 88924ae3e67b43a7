#include "FwdFX/ScreenSpaceLighting/FwdDeferredDecalPostProcessNode.h"

#include <iterator>
#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/ScreenSpaceLighting/FwdEnvmapPostProcessNode.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdDeferredDecalPostProcessNode::FwdDeferredDecalPostProcessNode()
{
    const char* group = WrapperQueries::kAttributes;
    AddResourceProperty(group, "Decal Image", "0", &m_decalImage);
    AddFloatProperty(group, "Brightness", "1.0", &m_brightness);
    AddFloatProperty(group, "Specular Amount", "1.0", &m_specularAmount);
    AddFloatProperty(group, "Diffuse Amount", "0", &m_diffuseAmount);
    AddIntProperty(group, "Image Source Mapping", "0", &m_imageSourceMapping);
    AddIntProperty(group, "Apply Mode", "0", &m_applyMode);
    AddFloatProperty(group, "Sample Quality", "1.0", &m_sampleQuality);
    AddResourceProperty(group, "Shader", "0", &m_shader);
    SetColour(kNodeColour);
    SetName("Deferred Decal");
}

FwdDeferredDecalPostProcessNode::~FwdDeferredDecalPostProcessNode() = default;

void FwdDeferredDecalPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::DeferredDecalNode& target = Target(engineNode);
    const char* names[] = {"Brightness", "Specular Amount", "Diffuse Amount", "Sample Quality"};
    Scenegraph::Envelope* envelopes[] = {&target.m_brightness, &target.m_specularAmount, &target.m_diffuseAmount,
                                         &target.m_sampleQuality};
    for (size_t i = 0; i < std::size(names); ++i)
        BindPropertyEnvelope(WrapperQueries::kAttributes, names[i], 0, envelopes[i]);
    target.m_activeShader = ShaderInstanceOf(m_shader);
    target.SetDecalTexture(ImageTextureOf(m_decalImage));
    target.SetImageSourceMapping(m_imageSourceMapping);
    target.m_applyMode = m_applyMode;
}

void FwdDeferredDecalPostProcessNode::DrawThumbnail(const FXBase::Rect& rect)
{
    FwdBaseVideoProcessingNode::DrawFittedThumbnail(m_node.GetPreviewTexture(), rect);
}

bool FwdDeferredDecalPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = WrapperQueries::NameOf(query);
    switch (query.m_kind)
    {
    case FXBase::kQueryWidget:
        if (WrapperQueries::IsOneOf(name, {"Image Source Mapping", "Apply Mode"}))
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
        break;
    case FXBase::kQueryOptions:
        // The environment map's lists, whose modes the decal keeps.
        if (FwdEnvmapPostProcessNode::AnswerMappingAndModeOptions(query, name))
            return true;
        break;
    case FXBase::kQueryResourceClasses:
        if (WrapperQueries::AppendShaderClass(query, name))
            return true;
        if (name == "Decal Image")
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
