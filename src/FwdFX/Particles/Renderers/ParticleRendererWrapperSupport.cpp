/*
 * Supplies what the particle renderer wrappers share: binding attribute envelopes by name,
 * answering common editor queries, and storing, copying and previewing the scale coefficients. The
 * query functions return false for anything they do not handle, so wrappers can chain them and
 * fall back to their base class.
 */
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"

#include "FXBase/Editing/DrawList.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX::ParticleRendererWrappers {

namespace {

constexpr float kSizeLimitsStep = 0.001f;

} // namespace

void BindAttributeEnvelopes(FXBase::Effect& wrapper, Scenegraph::BaseNode& renderer,
                            std::span<const char* const> names)
{
    for (const char* name : names)
    {
        // A name for which the node has no envelope is skipped, and the remaining names are still
        // bound.
        if (Core::Envelope* envelope = renderer.GetEnvelope(name))
            wrapper.BindPropertyEnvelope(WrapperQueries::kAttributes, name, 0, envelope);
    }
}

bool AnswerRendererQuery(FXBase::PropertyQuery& query)
{
    const std::string name = WrapperQueries::NameOf(query);
    switch (query.m_kind)
    {
    case FXBase::kQueryResourceClasses:
        return AppendShaderOrTextureClass(query, name);
    case FXBase::kQueryChannelLabels:
        if (name != kSizeLimits)
            return false;
        query.m_channelLabels = {"Min", "Max"};
        return true;
    case FXBase::kQueryCurvePreview:
        if (name != kScaleCoeffs)
            return false;
        query.m_kind11Flag = true;
        return true;
    default:
        return false;
    }
}

// AnswerRendererQuery does not include this answer, so a wrapper that wants the finer step has to
// call both.
bool AnswerSizeLimitsStep(FXBase::PropertyQuery& query)
{
    if (query.m_kind != FXBase::kQueryStep || WrapperQueries::NameOf(query) != kSizeLimits)
        return false;
    query.m_step = kSizeLimitsStep;
    return true;
}

void ScaleCoefficients::Declare(FXBase::Effect& wrapper)
{
    wrapper.AddFloatProperty(WrapperQueries::kAttributes, kScaleCoeffs, "1,1,1,1", m_values);
}

void ScaleCoefficients::CopyTo(float (&target)[kCount]) const
{
    // Copies the values and leaves no link behind, so later changes arrive only with another call.
    // FwdScaledRendererWrapper makes one on every Update.
    for (int32_t i = 0; i < kCount; ++i)
        target[i] = m_values[i];
}

void ScaleCoefficients::DrawPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) const
{
    // Wrappers forward every preview request here, so a null or different property simply draws
    // nothing.
    if (!property || property->GetName() != kScaleCoeffs)
        return;
    const int32_t area[4] = {rect.left, rect.top, rect.right, rect.bottom};
    FXBase::DrawCurveGraph(list, area, m_values, true, false);
}

} // namespace Halvenmark::FwdFX::ParticleRendererWrappers
