/*
 * Declares the outline's colour, width, weights and thresholds as properties and drives an engine
 * post-process node from them. UpdateEngineNode runs the base update first, picks the target node,
 * applies the solid-geometry switch, binds the envelopes if the target is an outline, and applies
 * the shader last. The properties are found again by the literal names used in the constructor, so
 * a name changed there must also change in the bindings and, for the colour, in the query.
 */
#include "FwdFX/PostProcess/FwdOutlinePostProcess.h"

#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;

namespace {

constexpr WrapperQueries::Option kOutlineNoYes[] = {{0, "No"}, {1, "Yes"}};

} // namespace

FwdOutlinePostProcess::FwdOutlinePostProcess()
{
    SetNodeShape(kNodeShape);
    m_shaderProperty.Declare(*this);
    // This switch starts on.
    m_solidOnly.Declare(*this, PostProcessWrappers::kApplyToSolidGeometryOnly, true);
    // One property holds all four channels: the text has four numbers and m_colour is the
    // four-float array behind it.
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kAttributes, "Line Width", "1", &m_lineWidth);
    AddFloatProperty(kAttributes, "Material Weight", "1", &m_materialWeight);
    AddFloatProperty(kAttributes, "Object Weight", "1", &m_objectWeight);
    AddFloatProperty(kAttributes, "Normal Weight", "1", &m_normalWeight);
    AddFloatProperty(kAttributes, "Depth Weight", "1", &m_depthWeight);
    AddFloatProperty(kAttributes, "Normal Threshold", "0.2", &m_normalThreshold);
    // The declared property is narrowed to a number property because the range belongs to that
    // type. If the cast gives null the limit is skipped and the property still exists. The default
    // of 1 lies below the maximum of 5.
    if (auto* threshold = dynamic_cast<FXBase::PropertyNumber*>(
            AddFloatProperty(kAttributes, "Depth Threshold", "1", &m_depthThreshold)))
        threshold->SetRangeMax(kDepthThresholdMax);
    SetName(kTypeName);
}

FwdOutlinePostProcess::~FwdOutlinePostProcess() = default;

void FwdOutlinePostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::BasePostProcessNode& target = ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    m_solidOnly.Apply(target);
    // Only an outline node has the outline's envelopes; another post-process
    // node handed in takes the settings of the base alone.
    if (auto* outline = dynamic_cast<Fwd::OutlinePostProcessNode*>(&target))
    {
        // The array order is the channel order of "Colour": channel 0 drives red and channel 3
        // alpha. Reordering the pointers would swap colours without any compile error.
        Scenegraph::Envelope* const colour[4] = {&outline->m_colourR, &outline->m_colourG, &outline->m_colourB,
                                                 &outline->m_colourA};
        for (uint32_t channel = 0; channel < 4; ++channel)
            BindPropertyEnvelope(kAttributes, "Colour", channel, colour[channel]);
        BindPropertyEnvelope(kAttributes, "Line Width", 0, &outline->m_lineWidth);
        // The weights go to engine members called amounts, so property and member names differ
        // here.
        BindPropertyEnvelope(kAttributes, "Material Weight", 0, &outline->m_materialAmount);
        BindPropertyEnvelope(kAttributes, "Object Weight", 0, &outline->m_objectAmount);
        BindPropertyEnvelope(kAttributes, "Normal Weight", 0, &outline->m_normalAmount);
        BindPropertyEnvelope(kAttributes, "Depth Weight", 0, &outline->m_depthAmount);
        BindPropertyEnvelope(kAttributes, "Normal Threshold", 0, &outline->m_normalThreshold);
        BindPropertyEnvelope(kAttributes, "Depth Threshold", 0, &outline->m_depthThreshold);
    }
    // Outside the cast on purpose of scope: the shader applies to whichever post-process node was
    // chosen.
    m_shaderProperty.Apply(target);
}

bool FwdOutlinePostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    // Evaluation stops at the first helper that answers; the base is asked last.
    return PostProcessWrappers::AnswerQuery(query) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Colour"}) ||
           WrapperQueries::AnswerOptions(query, PostProcessWrappers::kApplyToSolidGeometryOnly, kOutlineNoYes) ||
           FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
