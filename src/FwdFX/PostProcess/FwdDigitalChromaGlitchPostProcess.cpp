/*
 * Publishes the chroma glitch's settings and passes them to the engine: the shared block glitch
 * amounts through a helper, the level blend through an envelope and two integers by copy. The
 * selected channel mode also feeds back into the property queries, where it decides whether the
 * level blend is enabled.
 */
#include "FwdFX/PostProcess/FwdDigitalChromaGlitchPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace ChromaGlitchWrapperDetail {

constexpr const char* kGlitchLevelBlend = "Glitch Level Blend";
constexpr const char* kHoldGlitchFrames = "Hold Glitch Frames";
constexpr const char* kColourChannelMode = "Colour Channel Mode";

// The entry's number is stored and later copied to the engine as it stands, so "No Split" arrives
// there as 2. Renumbering an entry changes what existing documents select.
constexpr WrapperQueries::Option kChannelModes[] = {
    {0, "Red / Green+Blue"}, {1, "Luminance Dark / Light"}, {2, "No Split"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{kColourChannelMode, kChannelModes}};

} // namespace ChromaGlitchWrapperDetail

FwdDigitalChromaGlitchPostProcess::FwdDigitalChromaGlitchPostProcess()
    : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace ChromaGlitchWrapperDetail;
    // The shared amounts take one default as text; this effect passes 16 where the colour blocks
    // effect passes 32.
    m_amounts.Declare(*this, "16");
    AddFloatProperty(WrapperQueries::kAttributes, kGlitchLevelBlend, "0.5", &m_glitchLevelBlend);
    AddIntProperty(WrapperQueries::kAttributes, kHoldGlitchFrames, "0", &m_holdGlitchFrames);
    AddIntProperty(WrapperQueries::kAttributes, kColourChannelMode, "0", &m_colourChannelMode);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdDigitalChromaGlitchPostProcess::~FwdDigitalChromaGlitchPostProcess() = default;

void FwdDigitalChromaGlitchPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace ChromaGlitchWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::BasePostProcessNode& target = FwdBaseModifier::ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    m_shaderProperty.Apply(target);
    auto* chroma = dynamic_cast<Fwd::DigitalChromaGlitchPostProcess*>(&target);
    // Any other post-process node has already received the shader and has none of the fields set
    // below.
    if (!chroma)
        return;
    m_amounts.Bind(*this, *chroma);
    BindPropertyEnvelope(WrapperQueries::kAttributes, kGlitchLevelBlend, 0, &chroma->m_glitchLevelBlend);
    chroma->m_holdGlitchFrames = m_holdGlitchFrames;
    chroma->m_colourChannelMode = m_colourChannelMode;
}

bool FwdDigitalChromaGlitchPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace ChromaGlitchWrapperDetail;
    // This test has to precede the general chain, whose base call could otherwise answer the same
    // query without regard to the mode.
    if (query.m_kind == FXBase::kQueryFlag12 && WrapperQueries::NameOf(query) == kGlitchLevelBlend)
    {
        // The flag follows the stored mode at the moment of the query. In the other modes it is
        // set to false, yet the query still counts as answered.
        query.m_kind12Flag = m_colourChannelMode == Fwd::DigitalChromaGlitchPostProcess::kLuminanceSplit;
        return true;
    }
    // The held-frames property is an integer, but it is answered here as a switch rather than as a
    // list of choices.
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kChoices) ||
           WrapperQueries::AnswerSwitch(query, {kHoldGlitchFrames}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
