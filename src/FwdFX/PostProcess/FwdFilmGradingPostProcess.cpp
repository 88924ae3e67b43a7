/*
 * Offers blur, chromatic, vignette, tone, noise and centre settings of a grading effect as
 * document properties and forwards them to an engine node. The constructor declares eight floats,
 * one integer switch and the shader. UpdateEngineNode accepts any kind of post-process node: the
 * shader is applied to whichever is chosen, the grading settings only to a grading node. The names
 * are written out in both methods and must agree, since bindings find properties by them.
 */
#include "FwdFX/PostProcess/FwdFilmGradingPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace FilmGradingWrapperDetail {

constexpr const char* kNormaliseBlurSteps = "Normalise Blur Steps";

} // namespace FilmGradingWrapperDetail

FwdFilmGradingPostProcess::FwdFilmGradingPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    SetNodeShape(kNodeShape);
    const char* const group = WrapperQueries::kAttributes;
    AddFloatProperty(group, "Blur Amount", "0.6", &m_blurAmount);
    AddFloatProperty(group, "Blur Scale", "1", &m_blurScale);
    AddFloatProperty(group, "Chromatic Amount", "1", &m_chromaticAmount);
    AddFloatProperty(group, "Vignette Width", "0", &m_vignetteWidth);
    AddFloatProperty(group, "Tone Map Gamma", "1", &m_toneMapGamma);
    AddFloatProperty(group, "Noise Amount", "0", &m_noiseAmount);
    AddFloatProperty(group, "Centre X", "0", &m_centreX);
    AddFloatProperty(group, "Centre Y", "0", &m_centreY);
    AddIntProperty(group, FilmGradingWrapperDetail::kNormaliseBlurSteps, "1", &m_normaliseBlurSteps);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdFilmGradingPostProcess::~FwdFilmGradingPostProcess() = default;

void FwdFilmGradingPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // Chosen as the base type on purpose of the cast below: the given node may be another
    // post-process effect. When the wrapper's own m_node is used, the cast succeeds, as it is a
    // FilmGradingPostProcess.
    Fwd::BasePostProcessNode& target = FwdBaseModifier::ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // Another kind of post-process node has none of these settings.
    if (auto* grading = dynamic_cast<Fwd::FilmGradingPostProcess*>(&target))
    {
        const char* const group = WrapperQueries::kAttributes;
        BindPropertyEnvelope(group, "Blur Amount", 0, &grading->m_blurAmount);
        BindPropertyEnvelope(group, "Blur Scale", 0, &grading->m_blurScale);
        BindPropertyEnvelope(group, "Chromatic Amount", 0, &grading->m_chromaticAmount);
        BindPropertyEnvelope(group, "Vignette Width", 0, &grading->m_vignetteWidth);
        BindPropertyEnvelope(group, "Tone Map Gamma", 0, &grading->m_toneMapGamma);
        BindPropertyEnvelope(group, "Noise Amount", 0, &grading->m_noiseAmount);
        BindPropertyEnvelope(group, "Centre X", 0, &grading->m_centreX);
        BindPropertyEnvelope(group, "Centre Y", 0, &grading->m_centreY);
        grading->m_normaliseBlurSteps = m_normaliseBlurSteps;
    }
    // Outside the branch, so a node of another kind still receives the shader.
    m_shaderProperty.Apply(target);
}

bool FwdFilmGradingPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    // Without the switch answer, "Normalise Blur Steps" would be described by the base like other
    // integer properties.
    return WrapperQueries::AnswerShaderClass(query) ||
           WrapperQueries::AnswerSwitch(query, {FilmGradingWrapperDetail::kNormaliseBlurSteps}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
