/*
 * Declares tints, offsets and falloffs for the whole image and for three tonal bands, and moves
 * them to a colour-grading node. The colours are copied as whole values at each UpdateEngineNode,
 * while the three falloffs are bound to envelopes. An animated falloff can therefore be followed
 * through its envelope, but a changed colour needs another update. The solid-geometry switch
 * travels separately, through Update.
 */
#include "FwdFX/PostProcess/FwdColourGradingPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace ColourGradingWrapperDetail {

constexpr const char* kGlobal = "Global";
constexpr const char* kHighlights = "Highlights";
constexpr const char* kMidtones = "Midtones";
constexpr const char* kShadows = "Shadows";
// Starting value of all nine colours, tints and offsets alike: 0.5 in red, green and blue, and 0
// in alpha. The members receive it through the property declarations.
constexpr const char* kNeutral = "0.5,0.5,0.5,0";

// Takes a reference to an array of exactly four floats, so passing a shorter array or a bare
// pointer does not compile. The components keep their order, value[3] being the fourth argument.
Core::Colour ColourOf(const float (&value)[4])
{
    return Core::Colour(value[0], value[1], value[2], value[3]);
}

} // namespace ColourGradingWrapperDetail

FwdColourGradingPostProcess::FwdColourGradingPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace ColourGradingWrapperDetail;
    SetNodeShape(kNodeShape);
    AddIntProperty(WrapperQueries::kAttributes, PostProcessWrappers::kApplyToSolidGeometryOnly, "0", &m_solidOnly);
    AddFloatProperty(kGlobal, "Global Tint", kNeutral, m_globalTint);
    AddFloatProperty(kGlobal, "Global Offset", kNeutral, m_globalOffset);
    AddFloatProperty(kHighlights, "Highlight Tint", kNeutral, m_highlightTint);
    AddFloatProperty(kHighlights, "Highlight Offset", kNeutral, m_highlightOffset);
    // A single float, unlike the colours around it, so it is passed by address and later bound as
    // component 0.
    AddFloatProperty(kHighlights, "Highlight Falloff", "2", &m_highlightFalloff);
    AddFloatProperty(kMidtones, "Midtone Tint", kNeutral, m_midtoneTint);
    AddFloatProperty(kMidtones, "Midtone Offset", kNeutral, m_midtoneOffset);
    AddFloatProperty(kMidtones, "Midtone Falloff", "2", &m_midtoneFalloff);
    // A colour despite its name: it has four components like the tints, is copied with them and is
    // listed among the colour widgets below.
    AddFloatProperty(kMidtones, "Midtone Centre Point", kNeutral, m_midtonePoint);
    AddFloatProperty(kShadows, "Shadow Tint", kNeutral, m_shadowTint);
    AddFloatProperty(kShadows, "Shadow Offset", kNeutral, m_shadowOffset);
    AddFloatProperty(kShadows, "Shadow Falloff", "2", &m_shadowFalloff);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdColourGradingPostProcess::~FwdColourGradingPostProcess() = default;

void FwdColourGradingPostProcess::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    // Set on the wrapper's own node at each Update; UpdateEngineNode does not touch this switch.
    // Any nonzero value turns it on.
    m_node.m_opaqueOnly = m_solidOnly != 0;
}

void FwdColourGradingPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace ColourGradingWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // The base type lets any post-process node through, so that the shader can be applied even
    // where the grading settings do not fit.
    Fwd::BasePostProcessNode& target = FwdBaseModifier::ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // Another kind of post-process node has none of these settings.
    if (auto* grading = dynamic_cast<Fwd::ColourGradingNode*>(&target))
    {
        // Each assignment takes the value the member holds at this moment. No link to the property
        // remains, so later edits show only after this method runs again.
        grading->m_globalTint = ColourOf(m_globalTint);
        grading->m_globalOffset = ColourOf(m_globalOffset);
        grading->m_shadowTint = ColourOf(m_shadowTint);
        grading->m_shadowOffset = ColourOf(m_shadowOffset);
        grading->m_midtoneTint = ColourOf(m_midtoneTint);
        grading->m_midtoneOffset = ColourOf(m_midtoneOffset);
        grading->m_highlightTint = ColourOf(m_highlightTint);
        grading->m_highlightOffset = ColourOf(m_highlightOffset);
        grading->m_midtonePoint = ColourOf(m_midtonePoint);
        // Only the falloffs have envelopes here. The group constant must be the one each was
        // declared under, because the name alone does not locate the property.
        BindPropertyEnvelope(kShadows, "Shadow Falloff", 0, &grading->m_shadowFalloff);
        BindPropertyEnvelope(kMidtones, "Midtone Falloff", 0, &grading->m_midtoneFalloff);
        BindPropertyEnvelope(kHighlights, "Highlight Falloff", 0, &grading->m_highlightFalloff);
    }
    // Applied last and to every kind of target, whether or not the grading block ran.
    m_shaderProperty.Apply(target);
}

bool FwdColourGradingPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    // The colour names are literals repeated from the constructor, so a colour renamed or added
    // there must be changed here too, or it no longer gets the colour widget from this list. The
    // falloffs are absent because they are plain numbers.
    return WrapperQueries::AnswerShaderClass(query) ||
           WrapperQueries::AnswerSwitch(query, {PostProcessWrappers::kApplyToSolidGeometryOnly}) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour,
                                        {"Global Tint", "Global Offset", "Highlight Tint", "Highlight Offset",
                                         "Midtone Tint", "Midtone Offset", "Midtone Centre Point", "Shadow Tint",
                                         "Shadow Offset"}) ||
           WrapperQueries::AnswerOptions(query, PostProcessWrappers::kApplyToSolidGeometryOnly,
                                         WrapperQueries::kNoYes) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
