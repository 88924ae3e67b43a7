/*
 * Declares the correction settings in several groups, widens the editing ranges of the levels, and
 * binds the float settings to the envelopes of a colour-correction node. The switches take other
 * routes: the clamp is copied during UpdateEngineNode, while the solid-geometry switch is written
 * in Update. Group and property names are the only link between a declaration and its binding, so
 * the two must agree letter for letter.
 */
#include "FwdFX/PostProcess/FwdColourCorrectionPostProcess.h"

#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace ColourCorrectionWrapperDetail {

constexpr const char* kClampSourceColour = "Clamp Source Colour";
constexpr const char* kLevels = "Levels";
constexpr const char* kColours = "Colours";
// Declaring and binding both go through this constant, so its spelling is part of the group's name
// and has to stay the same for both.
constexpr const char* kHilights = "Colours - Hilights";
constexpr const char* kMidtones = "Colours - Midtones";
constexpr const char* kShadows = "Colours - Shadows";
constexpr const char* kChannelNames[3] = {"Red", "Green", "Blue"};
constexpr const char* kHiNames[3] = {"Red Hi", "Green Hi", "Blue Hi"};
constexpr const char* kMidNames[3] = {"Red Mid", "Green Mid", "Blue Mid"};
constexpr const char* kLowNames[3] = {"Red Low", "Green Low", "Blue Low"};

} // namespace ColourCorrectionWrapperDetail

FwdColourCorrectionPostProcess::FwdColourCorrectionPostProcess()
    : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace ColourCorrectionWrapperDetail;
    SetNodeShape(kNodeShape);
    const char* const attributes = WrapperQueries::kAttributes;
    // The two switches are integers because they are copied to the engine node and have no
    // envelope.
    AddIntProperty(attributes, PostProcessWrappers::kApplyToSolidGeometryOnly, "0", &m_solidOnly);
    AddIntProperty(attributes, kClampSourceColour, "0", &m_clampSource);
    AddFloatProperty(kLevels, "In Black", "0", &m_inBlack);
    AddFloatProperty(kLevels, "In White", "1", &m_inWhite);
    AddFloatProperty(kLevels, "Out Black", "0", &m_outBlack);
    AddFloatProperty(kLevels, "Out White", "1", &m_outWhite);
    AddFloatProperty(kLevels, "Gamma", "1", &m_gamma);
    AddFloatProperty(kLevels, "Brightness", "1", &m_brightness);
    AddFloatProperty(kLevels, "Contrast", "1", &m_contrast);
    AddFloatProperty(kLevels, "Saturation", "1", &m_saturation);
    AddFloatProperty(kLevels, "Hue", "0", &m_hue);
    for (int c = 0; c < 3; ++c)
        AddFloatProperty(kColours, kChannelNames[c], "1", &m_channelScale[c]);
    // The three curve points of a channel start evenly spaced, high at 1, middle at 0.5 and low at
    // 0.
    for (int c = 0; c < 3; ++c)
        AddFloatProperty(kHilights, kHiNames[c], "1", &m_highs[c]);
    for (int c = 0; c < 3; ++c)
        AddFloatProperty(kMidtones, kMidNames[c], "0.5", &m_mids[c]);
    for (int c = 0; c < 3; ++c)
        AddFloatProperty(kShadows, kLowNames[c], "0", &m_lows[c]);
    m_shaderProperty.Declare(*this);

    // Has to follow the declarations above, since it walks whatever the group holds by then. A
    // level added to the group later in this constructor would miss the wider range.
    if (FXBase::PropertyGroup* levels = FindGroup(kLevels))
    {
        for (int32_t i = 0; i < levels->GetNumProperties(); ++i)
        {
            // Properties that are not numbers have no range to set and are passed over.
            if (auto* number = dynamic_cast<FXBase::PropertyNumber*>(levels->GetProperty(i)))
                number->SetRangeMax(kLevelsRangeMax);
        }
    }
    // Hue sits in the same group, so the loop has just given it a maximum of 2. This must come
    // afterwards to replace that with 6; in the other order the loop would cut it back to 2.
    if (auto* hue = dynamic_cast<FXBase::PropertyNumber*>(FindProperty(kLevels, "Hue")))
        hue->SetRangeMax(kHueRangeMax);
    SetName(kTypeName);
}

FwdColourCorrectionPostProcess::~FwdColourCorrectionPostProcess() = default;

void FwdColourCorrectionPostProcess::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    // Written to the wrapper's own node, which is not necessarily the one UpdateEngineNode is
    // given. Any nonzero value counts as on.
    m_node.m_opaqueOnly = m_solidOnly != 0;
}

void FwdColourCorrectionPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace ColourCorrectionWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // Asked for as the base type so that a post-process node of another kind is accepted too; the
    // cast below then decides whether the correction settings apply.
    Fwd::BasePostProcessNode& target = FwdBaseModifier::ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // Another kind of post-process node has none of these envelopes.
    if (auto* correction = dynamic_cast<Fwd::ColourCorrectionNode*>(&target))
    {
        // The literal names repeat those in the constructor and nothing checks them at compile
        // time, so a rename has to be made in both places.
        BindPropertyEnvelope(kLevels, "In Black", 0, &correction->m_inBlack);
        BindPropertyEnvelope(kLevels, "In White", 0, &correction->m_inWhite);
        BindPropertyEnvelope(kLevels, "Out Black", 0, &correction->m_outBlack);
        BindPropertyEnvelope(kLevels, "Out White", 0, &correction->m_outWhite);
        BindPropertyEnvelope(kLevels, "Gamma", 0, &correction->m_gamma);
        BindPropertyEnvelope(kLevels, "Brightness", 0, &correction->m_brightness);
        BindPropertyEnvelope(kLevels, "Contrast", 0, &correction->m_contrast);
        BindPropertyEnvelope(kLevels, "Saturation", 0, &correction->m_saturation);
        BindPropertyEnvelope(kLevels, "Hue", 0, &correction->m_hue);
        // These four arrays follow the red, green, blue order of the name tables. At c = 1 the
        // loop ties "Green", "Green Hi", "Green Mid" and "Green Low" to the four green envelopes.
        Scenegraph::Envelope* const scales[3] = {&correction->m_redAll, &correction->m_greenAll,
                                                 &correction->m_blueAll};
        Scenegraph::Envelope* const highs[3] = {&correction->m_redHi, &correction->m_greenHi, &correction->m_blueHi};
        Scenegraph::Envelope* const mids[3] = {&correction->m_redMid, &correction->m_greenMid,
                                               &correction->m_blueMid};
        Scenegraph::Envelope* const lows[3] = {&correction->m_redLow, &correction->m_greenLow,
                                               &correction->m_blueLow};
        for (int c = 0; c < 3; ++c)
        {
            BindPropertyEnvelope(kColours, kChannelNames[c], 0, scales[c]);
            BindPropertyEnvelope(kHilights, kHiNames[c], 0, highs[c]);
            BindPropertyEnvelope(kMidtones, kMidNames[c], 0, mids[c]);
            BindPropertyEnvelope(kShadows, kLowNames[c], 0, lows[c]);
        }
        correction->m_clampSourceColour = m_clampSource;
    }
    // Outside the cast's block because the shader is applied to any post-process node, not just a
    // colour-correction one.
    m_shaderProperty.Apply(target);
}

bool FwdColourCorrectionPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace ColourCorrectionWrapperDetail;
    // The solid-geometry switch is named twice on purpose: a query that AnswerSwitch does not take
    // can still be answered with the no and yes options further down. The clamp switch has no such
    // second entry.
    return WrapperQueries::AnswerShaderClass(query) ||
           WrapperQueries::AnswerSwitch(query,
                                        {PostProcessWrappers::kApplyToSolidGeometryOnly, kClampSourceColour}) ||
           WrapperQueries::AnswerOptions(query, PostProcessWrappers::kApplyToSolidGeometryOnly,
                                         WrapperQueries::kNoYes) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
