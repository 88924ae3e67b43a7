/*
 * Ties the editable settings of the iteration, resampling, temporal and luminance filters to their
 * engine nodes. Constructors register int properties against member variables; UpdateEngineNode
 * runs the base's update, copies those members into an engine node and raises its forced-update
 * flag. The iteration and temporal filters write to the node they are given when its class fits,
 * while the two resamplers write to their own. Where a setting is a choice, QueryProperty tries
 * the option table before handing the query to the base.
 */
#include "FwdFX/Video/FwdVideoFilterNodes.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace VideoFilterWrapperDetail {

using WrapperQueries::kAttributes;

constexpr const char* kEffectSize = "Iterations (Effect Size)";
constexpr const char* kIterations = "Iterations";
constexpr const char* kMode = "Mode";
constexpr const char* kNumFrames = "Num Frames";

// The number of an option is the value m_mode holds, and UpdateEngineNode passes it on unchanged:
// "Max Of Samples" reaches the engine as 3. Renumbering an entry therefore changes which sampling
// the engine is asked for.
constexpr WrapperQueries::Option kSamplingModes[] = {
    {0, "Filtered"}, {1, "Point Sampled"}, {2, "Min Of Samples"}, {3, "Max Of Samples"}, {4, "Bilinear Filtered"}};
constexpr WrapperQueries::ChoiceProperty kDownsampleChoices[] = {{kMode, kSamplingModes}};

// The engine's filter kinds 0 to 2; its median (3) is not offered.
constexpr WrapperQueries::Option kTemporalModes[] = {{0, "Min"}, {1, "Max"}, {2, "Average"}};
// This table and the downsampler's both answer for a property called "Mode", so each class must
// pass its own table; 2 means "Average" here but "Min Of Samples" there.
constexpr WrapperQueries::ChoiceProperty kTemporalChoices[] = {{kMode, kTemporalModes}};

} // namespace VideoFilterWrapperDetail

// ---- Erode, dilate, blur, median ------------------------------------------------

template <typename Engine>
FwdVideoIterationsFilterNode<Engine>::FwdVideoIterationsFilterNode(const char* typeName)
    : FwdBaseVideoProcessingNode(typeName, true, true, true)
{
    using namespace VideoFilterWrapperDetail;
    // The default stands twice, as the text "1" here and as the member's initialiser in the
    // header, so change both together.
    AddIntProperty(kAttributes, kEffectSize, "1", &m_iterations);
    SetName(typeName);
}

template <typename Engine>
void FwdVideoIterationsFilterNode<Engine>::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Engine& target = ChooseEngineNode<Engine>(engineNode, m_node);
    // The member is copied, not shared, so the engine node keeps the old count until this method
    // runs again.
    target.m_iterations = m_iterations;
    target.m_forcedUpdate = true;
}

// The member bodies exist only in this source and the header declares these instantiations extern.
// Another engine class needs a line here as well as its extern line there, or its wrapper will not
// link.
template class FwdVideoIterationsFilterNode<Fwd::VideoErodeNode>;
template class FwdVideoIterationsFilterNode<Fwd::VideoDilateNode>;
template class FwdVideoIterationsFilterNode<Fwd::VideoBlurNode>;
template class FwdVideoIterationsFilterNode<Fwd::VideoMedianFilterNode>;

// ---- Downsample, upsample --------------------------------------------------------

FwdVideoDownsampleNode::FwdVideoDownsampleNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoFilterWrapperDetail;
    AddIntProperty(kAttributes, kIterations, "1", &m_iterations);
    AddIntProperty(kAttributes, kMode, "0", &m_mode);
    SetName(kTypeName);
}

FwdVideoDownsampleNode::~FwdVideoDownsampleNode() = default;

void FwdVideoDownsampleNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    m_node.m_iterations = m_iterations;
    m_node.m_mode = m_mode;
    m_node.m_forcedUpdate = true;
}

bool FwdVideoDownsampleNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The order matters through the short circuit: the base sees a query only when the choice
    // table did not answer it, which keeps the inherited properties answered.
    return WrapperQueries::AnswerChoice(query, VideoFilterWrapperDetail::kDownsampleChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

FwdVideoUpsampleNode::FwdVideoUpsampleNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    // With no "Mode" to offer, this class needs no QueryProperty of its own and the base answers
    // for it.
    AddIntProperty(VideoFilterWrapperDetail::kAttributes, VideoFilterWrapperDetail::kIterations, "1", &m_iterations);
    SetName(kTypeName);
}

FwdVideoUpsampleNode::~FwdVideoUpsampleNode() = default;

void FwdVideoUpsampleNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    m_node.m_iterations = m_iterations;
    m_node.m_forcedUpdate = true;
}

// ---- Temporal filter ---------------------------------------------------------------

FwdVideoTemporalFilterNode::FwdVideoTemporalFilterNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoFilterWrapperDetail;
    AddIntProperty(kAttributes, kMode, "0", &m_mode);
    AddIntProperty(kAttributes, kNumFrames, "4", &m_numFrames);
    SetName(kTypeName);
}

FwdVideoTemporalFilterNode::~FwdVideoTemporalFilterNode() = default;

void FwdVideoTemporalFilterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoTemporalFilterNode& target = ChooseEngineNode<Fwd::VideoTemporalFilterNode>(engineNode, m_node);
    // The engine's names differ from the wrapper's: the number of frames becomes m_frameCount and
    // the mode becomes m_filterKind. With the defaults, 4 and 0, the engine is asked for the
    // minimum over four frames.
    target.m_frameCount = m_numFrames;
    target.m_filterKind = m_mode;
    target.m_forcedUpdate = true;
}

bool FwdVideoTemporalFilterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerChoice(query, VideoFilterWrapperDetail::kTemporalChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Luminance -----------------------------------------------------------------------

FwdVideoLuminanceNode::FwdVideoLuminanceNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    SetName(kTypeName);
}

FwdVideoLuminanceNode::~FwdVideoLuminanceNode() = default;

} // namespace Halvenmark::FwdFX
