/*
 * Implements the document wrappers of four effects that work on stored frames: grabbing, delaying,
 * looping and differencing. All four follow one path: the constructor declares properties backed
 * by members, and UpdateEngineNode runs the base's update, chooses the engine node and fills it.
 * Floats are bound to engine envelopes, while integers are copied at the moment of the call. Where
 * a property is a choice or a switch, QueryProperty answers for it before passing the query to the
 * base. The property names and option tables are shared constants.
 */
#include "FwdFX/PostProcess/FwdFrameStorePostProcess.h"

#include <algorithm>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace FrameStoreWrapperDetail {

// A name used both to declare a property and to bind it or answer queries about it comes from one
// constant, so the two uses cannot drift apart.
constexpr const char* kGrabActive = "Frame Grab Active";
constexpr const char* kGrabRate = "Frame Grab Rate";
constexpr const char* kNumDelayFrames = "Num Delay Frames";
constexpr const char* kBufferFormat = "Buffer Format";
constexpr const char* kCapturing = "Capturing Enabled";
constexpr const char* kLoopSize = "Frame Buffer Size";
constexpr const char* kLoopMode = "Loop Mode";
constexpr const char* kCaptureSkip = "Capture Frame Skip";
constexpr const char* kIntensityScale = "Intensity Scale";
constexpr const char* kNumFrames = "Num Frames";
constexpr const char* kAbsolute = "Use Absolute Difference";

// The chosen number is copied to the engine's m_bufferFormat as it is, so these values have to
// agree with the engine's formats.
constexpr WrapperQueries::Option kBufferFormats[] = {{0, "RGBA"}, {1, "Greyscale"}, {2, "DXT1 Compressed RGB"}};
constexpr WrapperQueries::Option kLoopModes[] = {{0, "Loop"}, {1, "Mirror"}};
// A separate table for each effect keeps the delay from answering for "Loop Mode" and the loop
// from answering for "Buffer Format".
constexpr WrapperQueries::ChoiceProperty kDelayChoices[] = {{kBufferFormat, kBufferFormats}};
constexpr WrapperQueries::ChoiceProperty kLoopChoices[] = {{kLoopMode, kLoopModes}};

// Negative counts typed into the document count as 0.
uint32_t Unsigned(int32_t value)
{
    // The clamp has to come before the cast: -1 gives 0 here, whereas casting it directly would
    // give 4294967295. Values from 0 up, such as 30, pass unchanged.
    return uint32_t(std::max(value, 0));
}

} // namespace FrameStoreWrapperDetail

FwdFrameBufferPostProcessNode::FwdFrameBufferPostProcessNode()
    : FwdBaseVideoProcessingNode(kTypeName, false, false, false)
{
    // A float although it reads like a switch, since it drives an envelope in UpdateEngineNode
    // just as the rate does.
    AddFloatProperty(WrapperQueries::kAttributes, FrameStoreWrapperDetail::kGrabActive, "1", &m_grabActive);
    AddFloatProperty(WrapperQueries::kAttributes, FrameStoreWrapperDetail::kGrabRate, "0", &m_grabRate);
    SetName(kTypeName);
}

FwdFrameBufferPostProcessNode::~FwdFrameBufferPostProcessNode() = default;

void FwdFrameBufferPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // Falls back to the wrapper's own node when the given one is not used, so the bindings below
    // go through target and never name m_node.
    Fwd::FrameBufferPostProcessNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(WrapperQueries::kAttributes, FrameStoreWrapperDetail::kGrabActive, 0,
                         &target.m_frameGrabActive);
    BindPropertyEnvelope(WrapperQueries::kAttributes, FrameStoreWrapperDetail::kGrabRate, 0, &target.m_frameGrabRate);
}

FwdFrameDelayPostProcessNode::FwdFrameDelayPostProcessNode()
    : FwdBaseVideoProcessingNode(kTypeName, false, false, false)
{
    // The delay is a float and is bound to an envelope; the format is an integer and is copied.
    AddFloatProperty(WrapperQueries::kAttributes, FrameStoreWrapperDetail::kNumDelayFrames, "1", &m_numDelayFrames);
    AddIntProperty(WrapperQueries::kAttributes, FrameStoreWrapperDetail::kBufferFormat, "0", &m_bufferFormat);
    SetName(kTypeName);
}

FwdFrameDelayPostProcessNode::~FwdFrameDelayPostProcessNode() = default;

void FwdFrameDelayPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::FrameDelayPostProcessNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(WrapperQueries::kAttributes, FrameStoreWrapperDetail::kNumDelayFrames, 0,
                         &target.m_numDelayFrames);
    // Copied, not bound: this wrapper passes a later change of the format on only when the method
    // runs again.
    target.m_bufferFormat = m_bufferFormat;
}

bool FwdFrameDelayPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Only "Buffer Format" is listed in the table; a query the table does not answer goes on to
    // the base.
    return WrapperQueries::AnswerChoice(query, FrameStoreWrapperDetail::kDelayChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

FwdFrameLoopPostProcessNode::FwdFrameLoopPostProcessNode() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    AddFloatProperty(WrapperQueries::kAttributes, FrameStoreWrapperDetail::kCapturing, "1", &m_capturing);
    AddIntProperty(WrapperQueries::kAttributes, FrameStoreWrapperDetail::kLoopSize, "30", &m_loopSize);
    // The default "1" selects "Mirror" from kLoopModes, not the first entry of that table.
    AddIntProperty(WrapperQueries::kAttributes, FrameStoreWrapperDetail::kLoopMode, "1", &m_loopMode);
    AddIntProperty(WrapperQueries::kAttributes, FrameStoreWrapperDetail::kCaptureSkip, "0", &m_captureSkip);
    SetName(kTypeName);
}

FwdFrameLoopPostProcessNode::~FwdFrameLoopPostProcessNode() = default;

void FwdFrameLoopPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::FrameLoopPostProcessNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(WrapperQueries::kAttributes, FrameStoreWrapperDetail::kCapturing, 0,
                         &target.m_capturingEnabled);
    // The document holds both counts as signed integers while the engine is given unsigned ones,
    // so each goes through the clamp: a size of -5 arrives as 0.
    target.m_loopSize = FrameStoreWrapperDetail::Unsigned(m_loopSize);
    target.m_loopMode = m_loopMode;
    target.m_captureSkip = FrameStoreWrapperDetail::Unsigned(m_captureSkip);
}

bool FwdFrameLoopPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The helper comes first, so the base sees a "Loop Mode" query only if the helper returns
    // false.
    return WrapperQueries::AnswerChoice(query, FrameStoreWrapperDetail::kLoopChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

FwdFrameDifferencePostProcessNode::FwdFrameDifferencePostProcessNode()
    : FwdBaseVideoProcessingNode(kTypeName, false, true, false)
{
    AddFloatProperty(WrapperQueries::kAttributes, FrameStoreWrapperDetail::kIntensityScale, "1.0", &m_intensityScale);
    AddIntProperty(WrapperQueries::kAttributes, FrameStoreWrapperDetail::kNumFrames, "1", &m_numFrames);
    // Stored as an integer, 0 or 1, and shown as a switch through QueryProperty; on by default.
    AddIntProperty(WrapperQueries::kAttributes, FrameStoreWrapperDetail::kAbsolute, "1", &m_useAbsoluteDifference);
    SetName(kTypeName);
}

FwdFrameDifferencePostProcessNode::~FwdFrameDifferencePostProcessNode() = default;

void FwdFrameDifferencePostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::FrameDifferencePostProcessNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    // The scale is the only animatable setting of this effect; the two integers below are copied
    // as they stand at the call.
    BindPropertyEnvelope(WrapperQueries::kAttributes, FrameStoreWrapperDetail::kIntensityScale, 0,
                         &target.m_intensityScale);
    target.m_numFrames = m_numFrames;
    target.m_useAbsoluteDifference = m_useAbsoluteDifference;
}

bool FwdFrameDifferencePostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // A switch needs no option table, only its name; the braces pass a list, so another switch
    // could be added beside it.
    return WrapperQueries::AnswerSwitch(query, {FrameStoreWrapperDetail::kAbsolute}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
