/*
 * Wraps the engine's glow effect for the document. The constructor declares the settings and then
 * changes the base's defaults, so that a new glow blends additively and writes alpha.
 * UpdateEngineNode lets the base send the shared settings first, then binds the glow's floats to
 * envelopes and copies the shader, the opaque-only switch and the threshold mode. Queries pass
 * through the threshold choice, the shared post-process answers and finally the base.
 */
#include "FwdFX/PostProcess/FwdGlowPostProcess.h"

#include "Base/LogMessage.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace GlowWrapperDetail {

using WrapperQueries::kAttributes;

constexpr WrapperQueries::Option kThresholdModes[] = {{0, "RGB"}, {1, "Luminance"}};
// The name has to equal the one given to AddIntProperty in the constructor, because the query is
// matched to its options by this text.
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Threshold Mode", kThresholdModes}};

} // namespace GlowWrapperDetail


FwdGlowPostProcess::FwdGlowPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    SetNodeShape(kNodeShape);
    AddFloatProperty(WrapperQueries::kAttributes, "Intensity", "1", &m_intensity);
    AddFloatProperty(WrapperQueries::kAttributes, "Blur Scale", "1", &m_blurScale);
    AddFloatProperty(WrapperQueries::kAttributes, "Softness", "1", &m_softness);
    AddFloatProperty(WrapperQueries::kAttributes, "Threshold", "0", &m_threshold);
    AddIntProperty(WrapperQueries::kAttributes, "Threshold Mode", "0", &m_thresholdMode);
    // The switch and the shader declare their own properties and later write themselves to the
    // engine through Apply, which is why neither has a binding below.
    m_opaqueOnly.Declare(*this, PostProcessWrappers::kApplyToOpaqueObjectsOnly, false);
    AddFloatProperty(kBlurShaping, "Blur Shaping X", "1", &m_blurShapingX);
    AddFloatProperty(kBlurShaping, "Blur Shaping Y", "1", &m_blurShapingY);
    AddFloatProperty(kChromaticShift, "Chromatic Shift Red", "0", &m_shiftRed);
    AddFloatProperty(kChromaticShift, "Chromatic Shift Green", "0", &m_shiftGreen);
    AddFloatProperty(kChromaticShift, "Chromatic Shift Blue", "0", &m_shiftBlue);
    m_shaderProperty.Declare(*this);

    // A glow adds onto the image, alpha included.
    SetColourBlendModeDefault(m_node, Fwd::kBlendAdditive);
    // Colour and alpha have separate blend modes, so making only the colour additive would leave
    // alpha at the base's default.
    SetAlphaBlendModeDefault(m_node, Fwd::kBlendAdditive);
    // Adds the alpha bit with an OR and so keeps the channels the base has already enabled.
    m_node.m_channelMask |= Fwd::BasePostProcessNode::kChannelAlpha;
    // The mask on the node is not enough: the document's own "Alpha" property has to agree with
    // it, or the base's update could send the old setting.
    FXBase::Property* alphaChanProperty = FindProperty(kChannelsGroup, "Alpha");
    if (alphaChanProperty)
    {
        // The text alone leaves the base's member as it was until the next
        // evaluation; write it now so the first update sends alpha too.
        alphaChanProperty->SetValueText("1");
        alphaChanProperty->Update(0.0f, true);
    }
    else
        Core::LogMessage(Core::Assert, "FwdGlowPostProcess", __LINE__, "alphaChanProperty != 0").Stream()
            << "the wrapper declares no \"Alpha\" channel to switch on";
    SetName(kTypeName);
}

FwdGlowPostProcess::~FwdGlowPostProcess() = default;

void FwdGlowPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // Another kind of post-process node handed in keeps its own settings:
    // only a glow has these members.
    Fwd::GlowPostProcess& target =
        ChooseEngineNode<Fwd::GlowPostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // The group and name must repeat those of the constructor; the shaping and shift properties
    // sit in their own groups, not in the attributes.
    BindPropertyEnvelope(WrapperQueries::kAttributes, "Intensity", 0, &target.m_intensity);
    BindPropertyEnvelope(WrapperQueries::kAttributes, "Blur Scale", 0, &target.m_blurScale);
    BindPropertyEnvelope(WrapperQueries::kAttributes, "Softness", 0, &target.m_softness);
    BindPropertyEnvelope(WrapperQueries::kAttributes, "Threshold", 0, &target.m_threshold);
    BindPropertyEnvelope(kBlurShaping, "Blur Shaping X", 0, &target.m_blurShapingX);
    BindPropertyEnvelope(kBlurShaping, "Blur Shaping Y", 0, &target.m_blurShapingY);
    BindPropertyEnvelope(kChromaticShift, "Chromatic Shift Red", 0, &target.m_chromaticShiftRed);
    BindPropertyEnvelope(kChromaticShift, "Chromatic Shift Green", 0, &target.m_chromaticShiftGreen);
    BindPropertyEnvelope(kChromaticShift, "Chromatic Shift Blue", 0, &target.m_chromaticShiftBlue);
    // Applied to target, like the bindings, so that a glow node handed in gets these settings too.
    m_shaderProperty.Apply(target);
    m_opaqueOnly.Apply(target);
    target.m_thresholdMode = m_thresholdMode;
}

bool FwdGlowPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    // Evaluation stops at the first true, so the base gets a query only after both helpers have
    // declined it.
    return WrapperQueries::AnswerChoice(query, GlowWrapperDetail::kChoices) || PostProcessWrappers::AnswerQuery(query) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
