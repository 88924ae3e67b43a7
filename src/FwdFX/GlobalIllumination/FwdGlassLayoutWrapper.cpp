/*
 * Declares the document properties shared by nodes of the glass layout, copies them into an engine
 * node and answers the property editor's queries about them. Declare must run first, because it
 * ties the fields to their properties and records the two names that Apply later binds by.
 * ApplyShader stands apart from Apply so that a node of another post-process kind can still take
 * the effect.
 */
#include "FwdFX/GlobalIllumination/FwdGlassLayoutWrapper.h"

#include <string>

#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

void GlassLayoutProperties::Declare(FXBase::PropertyManager& wrapper, FloatProperty second, FloatProperty third)
{
    const char* group = WrapperQueries::kAttributes;
    // The pointers are kept, not the text, so the names given must outlive this object; string
    // literals do.
    m_secondName = second.name;
    m_thirdName = third.name;
    wrapper.AddResourceProperty(group, kShader, "0", &m_shader);
    wrapper.AddResourceProperty(group, kOctreeShader, "0", &m_octreeShader);
    wrapper.AddResourceProperty(group, kDeepPixelShader, "0", &m_deepPixelShader);
    wrapper.AddResourceProperty(group, kEnvmapImage, "0", &m_envmapImage);
    wrapper.AddFloatProperty(group, kEnvmapBrightness, "1.0", &m_envmapBrightness);
    wrapper.AddFloatProperty(group, second.name, second.defaultText, &m_second);
    wrapper.AddFloatProperty(group, third.name, third.defaultText, &m_third);
    wrapper.AddIntProperty(group, kDynamicScene, "1", &m_dynamicScene);
}

void GlassLayoutProperties::ApplyShader(Fwd::BasePostProcessNode& target) const
{
    target.m_shader = ShaderInstanceOf(m_shader);
}

void GlassLayoutProperties::Apply(FwdBaseModifier& wrapper, Fwd::GlassLayoutNode& target) const
{
    target.SetOctreeShader(ShaderInstanceOf(m_octreeShader));
    target.SetEnvironmentImage(ImageTextureOf(m_envmapImage));
    target.m_dynamicScene = m_dynamicScene;
    const char* group = WrapperQueries::kAttributes;
    // Envelopes are bound by property name rather than copied as numbers, so keyframes reach the
    // target. Group and names must be the ones used in Declare.
    wrapper.BindPropertyEnvelope(group, kEnvmapBrightness, 0, &target.m_envmapBrightness);
    wrapper.BindPropertyEnvelope(group, m_secondName, 0, &target.GetSecondEnvelope());
    wrapper.BindPropertyEnvelope(group, m_thirdName, 0, &target.GetThirdEnvelope());
}

bool GlassLayoutProperties::AnswerQuery(FXBase::PropertyQuery& query)
{
    const std::string name = WrapperQueries::NameOf(query);
    switch (query.m_kind)
    {
    case FXBase::kQueryResourceClasses:
        if (WrapperQueries::IsOneOf(name, {kShader, kOctreeShader, kDeepPixelShader}))
        {
            query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
            return true;
        }
        // The environment map takes an image, so it is answered apart from the three shader slots.
        if (name == kEnvmapImage)
        {
            query.m_resourceClassIds.push_back(FXBase::Image::kClassId);
            return true;
        }
        return false;
    case FXBase::kQueryOptions:
        return WrapperQueries::AnswerOptions(query, kDynamicScene, WrapperQueries::kNoYes);
    case FXBase::kQueryWidget:
        return WrapperQueries::AnswerWidget(query, FXBase::kWidgetChoice, {kDynamicScene});
    default:
        return false;
    }
}

} // namespace Halvenmark::FwdFX
