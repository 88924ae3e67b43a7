/*
 * Each wrapper here exposes one engine mask or region node as an effect with editable properties.
 * A constructor registers the properties against member variables, and UpdateEngineNode later
 * carries those settings to the engine node chosen from the one passed in and the wrapper's own.
 * Float settings are bound as envelopes, while colours, switches, modes and counts are copied as
 * plain values, so a change to those reaches the engine only when UpdateEngineNode runs again.
 * QueryProperty tells the editor which widget, choices or resource classes a property takes and
 * leaves the rest to the base class. The foreground mask departs from the pattern: it binds
 * nothing, forces no update and handles reset events itself.
 */
#include "FwdFX/Video/FwdVideoMaskKeyNodes.h"

#include "Core/Math/Colour.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/Resource.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/MediaResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace VideoMaskKeyWrapperDetail {

using WrapperQueries::kAttributes;

// A property is registered, bound and queried by its name, so a constructor, UpdateEngineNode and
// QueryProperty must use the same constant. Some names serve several classes with separate
// defaults: "Threshold" starts at 0.05 in the colour key and the edge density but at 0.5 in the
// threshold node.
constexpr const char* kVideo = "Video";
constexpr const char* kShader = "Shader";
constexpr const char* kColour = "Colour";
constexpr const char* kReplaceColour = "Replace Colour";
constexpr const char* kThreshold = "Threshold";
constexpr const char* kFalloff = "Falloff";
constexpr const char* kOutputMaskOnly = "Output Mask Only";
constexpr const char* kFalloffRange = "Falloff Range";
constexpr const char* kFalloffPower = "Falloff Power";
constexpr const char* kMode = "Mode";
constexpr const char* kOutputMode = "Output Mode";
constexpr const char* kIntensityScale = "Intensity Scale";
constexpr const char* kNumFrames = "Num Frames";
constexpr const char* kUseAbsoluteDifference = "Use Absolute Difference";
constexpr const char* kDifferenceTolerance = "Difference Tolerance";
constexpr const char* kHistoryUpdateRate = "History Update Rate";
constexpr const char* kVisualise = "Visualise History Buffer";
constexpr const char* kEdgeThreshold = "Edge Threshold";
constexpr const char* kArea = "Area";
constexpr const char* kMaxRayDistance = "Max Ray Distance";
constexpr const char* kIsInteriorThreshold = "Is Interior Threshold";
constexpr const char* kRayDensity = "Ray Density";
constexpr const char* kScale = "Scale";
constexpr const char* kAreaScale = "Area Scale";

// The foreground mask takes only the stream-or-movie kind.
constexpr const char* kMaskVideoClasses[] = {FwdBaseVideoProcessingNode::kStreamOrMovieClass};
// ShaderOfResource filters by this list, so it decides what the shader slots of both the
// foreground mask and the background subtraction can pass to the engine.
constexpr const char* kShaderClasses[] = {FwdBaseVideoProcessingNode::kShaderResourceClass};

// The numbers, not the labels, reach the engine: picking "Band" stores 2 in m_mode, which
// UpdateEngineNode copies unchanged. A label can be reworded freely, but a number must keep
// agreeing with the engine's modes.
constexpr WrapperQueries::Option kThresholdModes[] = {{0, "Below"}, {1, "Above"}, {2, "Band"}};
constexpr WrapperQueries::Option kThresholdOutputs[] = {{0, "Colour"}, {1, "Mask"}};
// Ties each property name to its option list, so that one AnswerChoice call in the threshold
// node's QueryProperty covers both properties.
constexpr WrapperQueries::ChoiceProperty kThresholdChoices[] = {{kMode, kThresholdModes},
                                                                {kOutputMode, kThresholdOutputs}};

// The parameter is a reference to an array of exactly four floats, so a shorter array or a bare
// pointer fails to compile instead of being read past its end.
inline Core::Colour ToColour(const float (&channels)[4])
{
    return Core::Colour(channels[0], channels[1], channels[2], channels[3]);
}

} // namespace VideoMaskKeyWrapperDetail

// The resource passes two tests, the accepted class list and then the cast to ShaderResource.
// Failing either gives null, which the callers hand on to the engine as "no shader".
Fwd::BaseShader* ShaderOfResource(FXBase::Resource* resource)
{
    auto* shader = dynamic_cast<ShaderResource*>(FwdBaseVideoProcessingNode::AcceptedResource(
        resource, VideoMaskKeyWrapperDetail::kShaderClasses));
    return shader ? shader->GetShaderInstance() : nullptr;
}

// Bounds the property before it becomes a pass count. Anything below 1 gives 0, so -5 becomes 0;
// 30 stays 30; 500 becomes 200. The property keeps the number the user typed, as only the value
// sent to the engine is limited.
int32_t ClampFillArea(int32_t area)
{
    return area < 1 ? 0 : area > kMaxFillArea ? kMaxFillArea : area;
}

// ---- Foreground mask -----------------------------------------------------------------------

FwdVideoForegroundMaskNode::FwdVideoForegroundMaskNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoMaskKeyWrapperDetail;
    // The members hold whatever resource is linked. Its kind is checked later, in
    // UpdateEngineNode, so neither pointer may be taken for a movie or a shader before that.
    AddResourceProperty(kAttributes, kVideo, "0", &m_video);
    AddResourceProperty(kAttributes, kShader, "0", &m_shader);
    SetName(kTypeName);
}

FwdVideoForegroundMaskNode::~FwdVideoForegroundMaskNode() = default;

// Out-of-range and reset-state events are dealt with here; other events, and a null one, go to the
// direct base class as usual.
void FwdVideoForegroundMaskNode::HandleEvent(FXBase::Event* event)
{
    if (event && (event->GetType() == FXBase::Event::kOutOfRange || event->GetType() == FXBase::Event::kResetState))
    {
        UpdateEnvelopes(0.0f, 0.0f);
        // Effect's handler is named explicitly to step over the one in FwdBaseVideoProcessingNode.
        // Calling the direct base here would bring back the engine reset that this node has to
        // avoid, and the learnt background would be lost.
        FXBase::Effect::HandleEvent(event);
        return;
    }
    FwdBaseVideoProcessingNode::HandleEvent(event);
}

// Shader and movie behave differently when unlinked. The shader is written on every update, null
// included, so clearing the property clears the engine's effect, while the movie is replaced only
// by another accepted one. There is no ForceEngineUpdate at the end, unlike in the other wrappers,
// because the target is not a video node.
void FwdVideoForegroundMaskNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoMaskKeyWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoForegroundMaskNode& target = ChooseEngineNode(engineNode, m_node);
    target.m_activeEffect = ShaderOfResource(m_shader);
    // Without a movie of the accepted kind the engine keeps what it has.
    if (auto* movie = dynamic_cast<VideoResource*>(AcceptedResource(m_video, kMaskVideoClasses)))
        target.m_video = movie->GetVideo();
}

void FwdVideoForegroundMaskNode::OnPropertyChanged(FXBase::Property* property)
{
    FwdBaseVideoProcessingNode::OnPropertyChanged(property);
}

bool FwdVideoForegroundMaskNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoMaskKeyWrapperDetail;
    // Both the kind of query and the name have to match. A class query for the shader property
    // therefore falls through to the base class, and only the video property gets the narrower
    // list.
    if (query.m_kind == FXBase::kQueryResourceClasses && WrapperQueries::NameOf(query) == kVideo)
    {
        AppendResourceClasses(query, kMaskVideoClasses);
        return true;
    }
    return FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Colour key ----------------------------------------------------------------------------

FwdVideoColourKeyNode::FwdVideoColourKeyNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoMaskKeyWrapperDetail;
    // The two colours register a whole four-float array, matching the four numbers in the default
    // text. The default texts repeat the member initialisers in the header, so change both
    // together.
    AddFloatProperty(kAttributes, kColour, "0,0,0,1", m_colour);
    AddFloatProperty(kAttributes, kReplaceColour, "0,0,0,0", m_replaceColour);
    AddFloatProperty(kAttributes, kThreshold, "0.05", &m_threshold);
    AddFloatProperty(kAttributes, kFalloff, "10", &m_falloff);
    AddIntProperty(kAttributes, kOutputMaskOnly, "0", &m_outputMaskOnly);
    SetName(kTypeName);
}

FwdVideoColourKeyNode::~FwdVideoColourKeyNode() = default;

// The base class update runs first, and then every write goes through target. Writing to m_node
// directly would miss the case where another engine node was passed in.
void FwdVideoColourKeyNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoMaskKeyWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoColourKeyNode& target = ChooseEngineNode(engineNode, m_node);
    // Binding hands over the address of the engine's field, so threshold and falloff can follow
    // their envelopes over time without another call to this method.
    BindPropertyEnvelope(kAttributes, kThreshold, 0, &target.m_threshold);
    BindPropertyEnvelope(kAttributes, kFalloff, 0, &target.m_falloff);
    // The colours are taken as they are now; they are not animated.
    target.m_keyColour = ToColour(m_colour);
    target.m_replaceColour = ToColour(m_replaceColour);
    target.m_outputMaskOnly = m_outputMaskOnly;
    // Comes after the last field is written, so that the forced update works from the new colours
    // and mask switch and not from the previous ones.
    ForceEngineUpdate(&target);
}

bool FwdVideoColourKeyNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoMaskKeyWrapperDetail;
    // The first helper that answers ends the chain, and the base class is asked only when neither
    // the colour widget nor the switch applies. New properties belong before the base call.
    return WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {kColour, kReplaceColour}) ||
           WrapperQueries::AnswerSwitch(query, {kOutputMaskOnly}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Threshold -----------------------------------------------------------------------------

FwdVideoThresholdNode::FwdVideoThresholdNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoMaskKeyWrapperDetail;
    // Mode and output mode both start at 0, which the option tables above show as "Below" and
    // "Colour".
    AddFloatProperty(kAttributes, kThreshold, "0.5", &m_threshold);
    AddFloatProperty(kAttributes, kFalloffRange, "0.1", &m_falloffRange);
    AddFloatProperty(kAttributes, kFalloffPower, "2", &m_falloffPower);
    AddIntProperty(kAttributes, kMode, "0", &m_mode);
    AddIntProperty(kAttributes, kOutputMode, "0", &m_outputMode);
    // The visible name differs from the type name given to the base class. The two must stay
    // separate: GetNodeTypeName still returns kTypeName, whatever the node is called.
    SetName(kDefaultName);
}

FwdVideoThresholdNode::~FwdVideoThresholdNode() = default;

void FwdVideoThresholdNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoMaskKeyWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoThresholdNode& target = ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kThreshold, 0, &target.m_threshold);
    BindPropertyEnvelope(kAttributes, kFalloffRange, 0, &target.m_falloffRange);
    BindPropertyEnvelope(kAttributes, kFalloffPower, 0, &target.m_falloffPower);
    // The mode numbers go across without a range check, so the option tables are what keeps them
    // within the values the engine is offered.
    target.m_mode = m_mode;
    target.m_outputMode = m_outputMode;
    ForceEngineUpdate(&target);
}

bool FwdVideoThresholdNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoMaskKeyWrapperDetail;
    return WrapperQueries::AnswerChoice(query, kThresholdChoices) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Frame difference ----------------------------------------------------------------------

FwdVideoFrameDifferenceNode::FwdVideoFrameDifferenceNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoMaskKeyWrapperDetail;
    AddFloatProperty(kAttributes, kIntensityScale, "1.0", &m_intensityScale);
    // The defaults give a plain comparison: one frame, unscaled, with the absolute difference
    // switched on.
    AddIntProperty(kAttributes, kNumFrames, "1", &m_numFrames);
    AddIntProperty(kAttributes, kUseAbsoluteDifference, "1", &m_absoluteDifference);
    SetName(kTypeName);
}

FwdVideoFrameDifferenceNode::~FwdVideoFrameDifferenceNode() = default;

// Only the intensity scale can be animated. The frame count and the difference mode are fixed
// until the next update of the engine node.
void FwdVideoFrameDifferenceNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoMaskKeyWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoFrameDifferenceNode& target = ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kIntensityScale, 0, &target.m_intensityScale);
    target.m_frameCount = m_numFrames;
    // The switch doubles as the engine's mode number: off writes 0 and on writes 1.
    target.m_differenceMode = m_absoluteDifference;
    ForceEngineUpdate(&target);
}

bool FwdVideoFrameDifferenceNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoMaskKeyWrapperDetail;
    return WrapperQueries::AnswerSwitch(query, {kUseAbsoluteDifference}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Background subtraction ----------------------------------------------------------------

FwdVideoBackgroundSubtractNode::FwdVideoBackgroundSubtractNode()
    : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoMaskKeyWrapperDetail;
    AddFloatProperty(kAttributes, kDifferenceTolerance, "0.05", &m_differenceTolerance);
    AddFloatProperty(kAttributes, kHistoryUpdateRate, "0.01", &m_historyUpdateRate);
    AddIntProperty(kAttributes, kVisualise, "0", &m_visualise);
    AddResourceProperty(kAttributes, kShader, "0", &m_shader);
    SetName(kTypeName);
}

FwdVideoBackgroundSubtractNode::~FwdVideoBackgroundSubtractNode() = default;

// Tolerance and history rate are bound as envelopes, while the visualise switch is copied and the
// shader is resolved from its resource.
void FwdVideoBackgroundSubtractNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoMaskKeyWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoBackgroundSubtractNode& target = ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kDifferenceTolerance, 0, &target.m_differenceTolerance);
    BindPropertyEnvelope(kAttributes, kHistoryUpdateRate, 0, &target.m_historyUpdateRate);
    target.m_visualise = m_visualise;
    ForceEngineUpdate(&target);
    // The shader goes to the engine node's m_visionUtils member and not to the node itself. Null
    // is passed when no accepted shader is linked, so unlinking one also takes effect here.
    target.m_visionUtils.SetReplacementShader(ShaderOfResource(m_shader));
}

bool FwdVideoBackgroundSubtractNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoMaskKeyWrapperDetail;
    return WrapperQueries::AnswerSwitch(query, {kVisualise}) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Flood fill and segmentation -----------------------------------------------------------

FwdVideoFloodFillNode::FwdVideoFloodFillNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoMaskKeyWrapperDetail;
    AddFloatProperty(kAttributes, kEdgeThreshold, "0.05", &m_edgeThreshold);
    // "Area" is an integer property and is not bound to an envelope, so the size of the growth
    // cannot be animated, unlike the edge threshold.
    AddIntProperty(kAttributes, kArea, "30", &m_area);
    SetName(kTypeName);
}

FwdVideoFloodFillNode::~FwdVideoFloodFillNode() = default;

void FwdVideoFloodFillNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoMaskKeyWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoFloodFillNode& target = ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kEdgeThreshold, 0, &target.m_edgeThreshold);
    // The area becomes the number of growth passes: the default 30 gives 30 passes, and 1000 is
    // cut to 200. An area of 0 or less asks for no growth at all.
    target.m_iterations = ClampFillArea(m_area);
    ForceEngineUpdate(&target);
}

FwdVideoSegmentationNode::FwdVideoSegmentationNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoMaskKeyWrapperDetail;
    // Same names and defaults as the flood fill, yet the properties belong to this node alone, so
    // editing one node leaves the other unchanged.
    AddFloatProperty(kAttributes, kEdgeThreshold, "0.05", &m_edgeThreshold);
    AddIntProperty(kAttributes, kArea, "30", &m_area);
    SetName(kTypeName);
}

FwdVideoSegmentationNode::~FwdVideoSegmentationNode() = default;

void FwdVideoSegmentationNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoMaskKeyWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoSegmentationNode& target = ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kEdgeThreshold, 0, &target.m_edgeThreshold);
    // Uses the same clamp as the flood fill, so that an "Area" value means the same number of
    // passes in both nodes. Change the limit in kMaxFillArea, not here.
    target.m_iterations = ClampFillArea(m_area);
    ForceEngineUpdate(&target);
}

// ---- Ray-cast fill -------------------------------------------------------------------------

FwdVideoRaycastFillNode::FwdVideoRaycastFillNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoMaskKeyWrapperDetail;
    AddFloatProperty(kAttributes, kMaxRayDistance, "0.1", &m_maxRayDistance);
    AddFloatProperty(kAttributes, kIsInteriorThreshold, "0.5", &m_isInteriorThreshold);
    AddFloatProperty(kAttributes, kRayDensity, "0.5", &m_rayDensity);
    SetName(kTypeName);
}

FwdVideoRaycastFillNode::~FwdVideoRaycastFillNode() = default;

// All three settings are floats and all are bound, so nothing is copied by value. The class has no
// QueryProperty of its own, which leaves the editor's questions to the base class.
void FwdVideoRaycastFillNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoMaskKeyWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoRaycastFillNode& target = ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kMaxRayDistance, 0, &target.m_maxRayDistance);
    BindPropertyEnvelope(kAttributes, kIsInteriorThreshold, 0, &target.m_isInteriorThreshold);
    BindPropertyEnvelope(kAttributes, kRayDensity, 0, &target.m_rayDensity);
    ForceEngineUpdate(&target);
}

// ---- Edge density --------------------------------------------------------------------------

FwdVideoCalculateEdgeDensityNode::FwdVideoCalculateEdgeDensityNode()
    : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoMaskKeyWrapperDetail;
    // This threshold is a separate setting from the one in the threshold node, although both use
    // the same name constant.
    AddFloatProperty(kAttributes, kThreshold, "0.05", &m_threshold);
    AddFloatProperty(kAttributes, kScale, "10.0", &m_scale);
    AddFloatProperty(kAttributes, kAreaScale, "1.0", &m_areaScale);
    SetName(kTypeName);
}

FwdVideoCalculateEdgeDensityNode::~FwdVideoCalculateEdgeDensityNode() = default;

// Follows the same order as the other video wrappers: base update, choice of target, bindings,
// then the forced update. A new setting should be bound or copied before that last call.
void FwdVideoCalculateEdgeDensityNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoMaskKeyWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoCalculateEdgeDensityNode& target = ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kThreshold, 0, &target.m_threshold);
    BindPropertyEnvelope(kAttributes, kScale, 0, &target.m_scale);
    BindPropertyEnvelope(kAttributes, kAreaScale, 0, &target.m_areaScale);
    ForceEngineUpdate(&target);
}

} // namespace Halvenmark::FwdFX
