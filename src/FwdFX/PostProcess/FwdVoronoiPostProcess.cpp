/*
 * Declares the properties of the Voronoi image effect and passes them to its engine node. The base
 * class handles its own share first, in the constructor, in UpdateEngineNode and as the last to
 * answer a query. The float strengths are bound as envelopes, while the shader and mode are plain
 * copies that change with the next UpdateEngineNode.
 */
#include "FwdFX/PostProcess/FwdVoronoiPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace VoronoiPostProcessWrapperDetail {

using WrapperQueries::kAttributes;

// The constructor and UpdateEngineNode both use these constants, because a strength is declared
// and later bound by the same name.
constexpr const char* kMode = "Mode";
constexpr const char* kWarpAmount = "Warp Amount";
constexpr const char* kAmount = "Amount";
constexpr const char* kNoiseDistortion = "Noise Distortion";
constexpr const char* kCrackAmount = "Crack Amount";
constexpr const char* kChromaticAberration = "Chromatic Aberration";

// The mode number is copied to the engine unchanged, so these values must stay the ones the engine
// node expects.
constexpr WrapperQueries::Option kVoronoiModes[] = {{0, "Reflection Warping"}, {1, "Cell Colour"}};
constexpr WrapperQueries::ChoiceProperty kVoronoiChoices[] = {{kMode, kVoronoiModes}};

} // namespace VoronoiPostProcessWrapperDetail

FwdVoronoiPostProcess::FwdVoronoiPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace VoronoiPostProcessWrapperDetail;
    m_shader.Declare(*this);
    AddIntProperty(kAttributes, kMode, "0", &m_mode);
    AddFloatProperty(kAttributes, kWarpAmount, "1", &m_warpAmount);
    AddFloatProperty(kAttributes, kAmount, "1", &m_amount);
    AddFloatProperty(kAttributes, kNoiseDistortion, "1", &m_noiseDistortion);
    AddFloatProperty(kAttributes, kCrackAmount, "1", &m_crackAmount);
    AddFloatProperty(kAttributes, kChromaticAberration, "1", &m_chromaticAberration);
    SetName(kTypeName);
}

FwdVoronoiPostProcess::~FwdVoronoiPostProcess() = default;

void FwdVoronoiPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VoronoiPostProcessWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // From here on the code writes to one target, whether that is the caller's node or m_node, so
    // no step may use m_node directly.
    Fwd::VoronoiPostProcess& target =
        ChooseEngineNode<Fwd::VoronoiPostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    BindPropertyEnvelope(kAttributes, kWarpAmount, 0, &target.m_warpAmount);
    BindPropertyEnvelope(kAttributes, kAmount, 0, &target.m_amount);
    BindPropertyEnvelope(kAttributes, kNoiseDistortion, 0, &target.m_noiseDistortion);
    BindPropertyEnvelope(kAttributes, kCrackAmount, 0, &target.m_crackAmount);
    BindPropertyEnvelope(kAttributes, kChromaticAberration, 0, &target.m_chromaticAberration);
    m_shader.Apply(target);
    target.m_mode = m_mode;
}

bool FwdVoronoiPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    // The first handler to accept the query ends the chain; the base sees what the shader filter
    // and the mode list both decline.
    return WrapperQueries::AnswerShaderClass(query) ||
           WrapperQueries::AnswerChoice(query, VoronoiPostProcessWrapperDetail::kVoronoiChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
