/*
 * Applies a baked lightmap through the wrapper's own engine node. Update refreshes the apply type
 * and the animation pointer on each call, and binds brightness and contrast as envelopes.
 * QueryProperty offers the two apply types and limits the animation slot to baked lightmap
 * resources.
 */
#include "FwdFX/Lighting/FwdApplyBakedLightmap.h"

#include <cstring>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/BakedAnimationResource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

HalvenmarkResource::BakedLightmapAnimation* AnimationOf(FXBase::Resource* resource)
{
    // The class id is compared by its characters, not by pointer, and the cast then confirms the
    // C++ type. No resource, a resource of another class or a failed cast all give null.
    if (!resource || std::strcmp(resource->GetClassId(), FXBase::BakedLightmapAnimation::kClassId) != 0)
        return nullptr;
    auto* animation = dynamic_cast<FXBase::BakedLightmapAnimation*>(resource);
    return animation ? animation->GetData() : nullptr;
}

} // namespace

FwdApplyBakedLightmap::FwdApplyBakedLightmap()
{
    AddResourceProperty(kAttributes, "Lightmap Animation", "0", &m_lightmapAnimation);
    AddIntProperty(kAttributes, "Apply Type", "0", &m_applyType);
    AddFloatProperty(kAttributes, "Brightness", "1", &m_brightness);
    AddFloatProperty(kAttributes, "Contrast", "1", &m_contrast);
    SetName("Apply Baked Lightmap");
}

FwdApplyBakedLightmap::~FwdApplyBakedLightmap() = default;

void FwdApplyBakedLightmap::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    m_node.m_applyType = m_applyType;
    // The pointer is resolved again on each update and null is stored when there is no animation,
    // so the engine node does not keep the data of a resource that was unlinked.
    m_node.m_lightmapAnimation = AnimationOf(m_lightmapAnimation);
    BindPropertyEnvelope(kAttributes, "Brightness", 0, &m_node.m_brightness);
    BindPropertyEnvelope(kAttributes, "Contrast", 0, &m_node.m_contrast);
}

bool FwdApplyBakedLightmap::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    // A query without a property has an empty name here, matches neither setting and goes on to
    // the base class.
    if (name == "Apply Type")
    {
        switch (query.m_kind)
        {
        case FXBase::kQueryWidget:
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        // Declares the apply type as not animatable, which agrees with Update copying it as a
        // plain integer instead of binding an envelope.
        case FXBase::kQueryAnimatable:
            query.m_animatable = false;
            return true;
        case FXBase::kQueryOptions:
            // The assignment replaces whatever the option list held, whereas the resource class
            // further down is appended to its list.
            query.m_options = {{0, "", "Diffuse Lightmap"}, {1, "", "Diffuse Projected Lightmap"}};
            return true;
        default:
            break;
        }
    }
    if (name == "Lightmap Animation" && query.m_kind == FXBase::kQueryResourceClasses)
    {
        query.m_resourceClassIds.push_back(FXBase::BakedLightmapAnimation::kClassId);
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
