/*
 * Registers the settings of the broken line effect and passes them to an engine node in two
 * stages. The shader goes to whichever post-process node is chosen, while the envelopes and
 * direction need a node of the effect's own class. Property queries go to the shader and direction
 * helpers before the base.
 */
#include "FwdFX/PostProcess/FwdBadDigitalPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/PostProcess/FwdLineGlitchDirection.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace BadDigitalWrapperDetail {

constexpr const char* kBreakThreshold = "Break Threshold";
constexpr const char* kBreakPosMin = "Break Pos Min";
constexpr const char* kBreakPosMax = "Break Pos Max";
constexpr const char* kMaxRepeatLength = "Max Repeat Length";

} // namespace BadDigitalWrapperDetail

FwdBadDigitalPostProcess::FwdBadDigitalPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace BadDigitalWrapperDetail;
    // The default texts repeat the member initialisers in the header, so a changed default has to
    // be made in both.
    AddFloatProperty(WrapperQueries::kAttributes, kBreakThreshold, "0.5", &m_breakThreshold);
    AddFloatProperty(WrapperQueries::kAttributes, kBreakPosMin, "0", &m_breakPosMin);
    AddFloatProperty(WrapperQueries::kAttributes, kBreakPosMax, "1", &m_breakPosMax);
    AddFloatProperty(WrapperQueries::kAttributes, kMaxRepeatLength, "0.5", &m_maxRepeatLength);
    AddIntProperty(WrapperQueries::kAttributes, "Direction", "0", &m_direction);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdBadDigitalPostProcess::~FwdBadDigitalPostProcess() = default;

void FwdBadDigitalPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace BadDigitalWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // The target is asked for as the general post-process class, so a given node of another effect
    // is accepted here too.
    Fwd::BasePostProcessNode& target = FwdBaseModifier::ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // Applied ahead of the class check below, so the shader is set even when the update then
    // returns early.
    m_shaderProperty.Apply(target);
    auto* digital = dynamic_cast<Fwd::BadDigitalPostProcess*>(&target);
    // A post-process node of another class has none of the fields below; it keeps the shader just
    // applied and gets no envelopes or direction.
    if (!digital)
        return;
    BindPropertyEnvelope(WrapperQueries::kAttributes, kBreakThreshold, 0, &digital->m_breakThreshold);
    BindPropertyEnvelope(WrapperQueries::kAttributes, kBreakPosMin, 0, &digital->m_breakPosMin);
    BindPropertyEnvelope(WrapperQueries::kAttributes, kBreakPosMax, 0, &digital->m_breakPosMax);
    BindPropertyEnvelope(WrapperQueries::kAttributes, kMaxRepeatLength, 0, &digital->m_maxRepeatLength);
    // Direction is a plain integer without an envelope, so it is copied at each update instead of
    // bound.
    digital->m_direction = m_direction;
}

bool FwdBadDigitalPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    // Evaluation stops at the first helper that answers, so the base is asked only about what the
    // shader and direction helpers decline.
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kLineGlitchDirectionChoice) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
