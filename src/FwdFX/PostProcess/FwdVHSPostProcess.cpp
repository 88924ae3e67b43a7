/*
 * Wraps two separate effects, a blur and a scanline pattern, each with its own properties and
 * engine node. Both work alike: the constructor declares the properties, and UpdateEngineNode runs
 * the base update, picks the target, binds one envelope for each float and lastly applies the
 * replacement effect. Only the scanline wrapper adds answers to property queries; the blur leaves
 * them to its base. The property names are shared constants, so declaring and binding cannot drift
 * apart in spelling.
 */
#include "FwdFX/PostProcess/FwdVHSPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace VHSWrapperDetail {

using WrapperQueries::kAttributes;

constexpr const char* kBlurScale = "Blur Scale";
constexpr const char* kChromaticBlurScale = "Chromatic Blur Scale";
constexpr const char* kChromaticIntensityScale = "Chromatic Intensity Scale";
constexpr const char* kNoiseAmount = "Noise Amount";
// The order red, green, blue is relied on twice: by the indexes of m_chromaticBias in the
// constructor and by the envelope table in UpdateEngineNode.
constexpr const char* kChromaticBiases[3] = {"Chromatic Bias R", "Chromatic Bias G", "Chromatic Bias B"};
constexpr const char* kIntensity = "Intensity";
constexpr const char* kAmount = "Amount";
constexpr const char* kScaleX = "Scale X";
constexpr const char* kScaleY = "Scale Y";

} // namespace VHSWrapperDetail

// ---- VHS blur --------------------------------------------------------------------------

FwdVHSBlurPostProcess::FwdVHSBlurPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace VHSWrapperDetail;
    SetNodeShape(kNodeShape);
    AddFloatProperty(kAttributes, kBlurScale, "1", &m_blurScale);
    AddFloatProperty(kAttributes, kChromaticBlurScale, "0.4", &m_chromaticBlurScale);
    AddFloatProperty(kAttributes, kChromaticIntensityScale, "0.4", &m_chromaticIntensityScale);
    AddFloatProperty(kAttributes, kNoiseAmount, "0.1", &m_noiseAmount);
    // The three biases start at 1, 0 and 0.5, the same values as the array's initialiser in the
    // header. Keep the two in step.
    AddFloatProperty(kAttributes, kChromaticBiases[0], "1.0", &m_chromaticBias[0]);
    AddFloatProperty(kAttributes, kChromaticBiases[1], "0.0", &m_chromaticBias[1]);
    AddFloatProperty(kAttributes, kChromaticBiases[2], "0.5", &m_chromaticBias[2]);
    // Declares the property that Apply reads in UpdateEngineNode, so Apply relies on this having
    // run.
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdVHSBlurPostProcess::~FwdVHSBlurPostProcess() = default;

void FwdVHSBlurPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VHSWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // Either the node passed in or the wrapper's own; everything below writes to that one alone.
    Fwd::VHSBlurPostProcess& target =
        ChooseEngineNode<Fwd::VHSBlurPostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    BindPropertyEnvelope(kAttributes, kBlurScale, 0, &target.m_blurScale);
    BindPropertyEnvelope(kAttributes, kChromaticBlurScale, 0, &target.m_chromaticBlurScale);
    BindPropertyEnvelope(kAttributes, kChromaticIntensityScale, 0, &target.m_chromaticIntensityScale);
    BindPropertyEnvelope(kAttributes, kNoiseAmount, 0, &target.m_noiseAmount);
    // The engine node has three separate envelopes rather than an array, so this table lines them
    // up with kChromaticBiases.
    Scenegraph::Envelope* const biases[3] = {&target.m_chromaticBiasR, &target.m_chromaticBiasG,
                                             &target.m_chromaticBiasB};
    // With c at 2, "Chromatic Bias B" is bound to m_chromaticBiasB. A table in another order would
    // bind a colour's bias to the wrong envelope without any error.
    for (int c = 0; c < 3; ++c)
        BindPropertyEnvelope(kAttributes, kChromaticBiases[c], 0, biases[c]);
    m_shaderProperty.Apply(target);
}

// ---- VHS scanlines ---------------------------------------------------------------------

FwdVHSScanlinePostProcess::FwdVHSScanlinePostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace VHSWrapperDetail;
    SetNodeShape(kNodeShape);
    // The default texts here repeat the initialisers in the header, for example "1.5" and 1.5f for
    // the intensity.
    AddFloatProperty(kAttributes, kIntensity, "1.5", &m_intensity);
    AddFloatProperty(kAttributes, kAmount, "1", &m_amount);
    AddFloatProperty(kAttributes, kScaleX, "0.5", &m_scaleX);
    AddFloatProperty(kAttributes, kScaleY, "0.5", &m_scaleY);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdVHSScanlinePostProcess::~FwdVHSScanlinePostProcess() = default;

void FwdVHSScanlinePostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VHSWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VHSScanlinePostProcess& target =
        ChooseEngineNode<Fwd::VHSScanlinePostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // The lookup is by group and name, so each pair must be one the constructor declared.
    BindPropertyEnvelope(kAttributes, kIntensity, 0, &target.m_intensity);
    BindPropertyEnvelope(kAttributes, kAmount, 0, &target.m_amount);
    BindPropertyEnvelope(kAttributes, kScaleX, 0, &target.m_scaleX);
    BindPropertyEnvelope(kAttributes, kScaleY, 0, &target.m_scaleY);
    // Hands the chosen effect to the same target that received the envelopes.
    m_shaderProperty.Apply(target);
}

bool FwdVHSScanlinePostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    // Tried in order until one answers: the queries common to post-process wrappers, then the
    // No/Yes list for the solid-geometry property, then the base.
    return PostProcessWrappers::AnswerQuery(query) ||
           WrapperQueries::AnswerOptions(query, PostProcessWrappers::kApplyToSolidGeometryOnly,
                                         WrapperQueries::kNoYes) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
