/*
 * Holds the editable settings of the depth-camera source, passes them to an engine node, and
 * exports the chosen recording. The constructor ties each property name to a member, and
 * UpdateEngineNode later uses the same groups and names to bind the float settings, while it
 * copies the integer ones. ChosenStream turns the stream resource into a playable stream for both
 * playback and export, so the two work on the same recording. RunAction leads to OptimiseSequence,
 * which takes its rate from the action's name and its clip planes and frame range from the
 * members.
 */
#include "FwdFX/Video/FwdVideoKinectSourceNode.h"

#include "Base/LogMessage.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/FileDialog.h"
#include "Fwd/Video/KinectStream.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/FwdKinectStreamResource.h"
#include "FwdFX/Video/FwdVideoFilterSupport.h"
#include "FwdFX/Video/KinectOptimiseActions.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace KinectSourceWrapperDetail {

using WrapperQueries::kAttributes;

constexpr const char* kKinectStream = "Kinect Stream";
constexpr const char* kOffsetX = "Colour Image Offset X";
constexpr const char* kOffsetY = "Colour Image Offset Y";
// Rates of the optimised copy. They are fixed per action and do not follow the "Stream Frame Rate"
// property, which is only bound to the engine node.
constexpr int32_t kFullRate = 30;
constexpr int32_t kHalfRate = 15;

} // namespace KinectSourceWrapperDetail

FwdVideoKinectSourceNode::FwdVideoKinectSourceNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace KinectSourceWrapperDetail;
    // The literal names here are repeated in UpdateEngineNode and QueryProperty. A name changed in
    // one place must change in the others, or the binding or the query no longer refers to this
    // property.
    AddFloatProperty(kAttributes, "Near Clip Plane", "0", &m_nearClipPlane);
    AddFloatProperty(kAttributes, "Far Clip Plane", "1", &m_farClipPlane);
    AddFloatProperty(kAttributes, "Depth Clip Hardness", "1", &m_depthClipHardness);
    AddFloatProperty(kAttributes, "Edge Fade Width", "0.2", &m_edgeFadeWidth);
    AddFloatProperty(kAttributes, "Kinect Depth Scale", "1.0", &m_depthScale);
    AddFloatProperty(kAttributes, kOffsetX, "0", &m_colourOffsetX);
    // The range is set by group and name, so it follows the line that adds the property. Both
    // offsets share the limit: -10 to 10.
    SetPropertyRange(kAttributes, kOffsetX, -kColourOffsetLimit, kColourOffsetLimit);
    AddFloatProperty(kAttributes, kOffsetY, "0", &m_colourOffsetY);
    SetPropertyRange(kAttributes, kOffsetY, -kColourOffsetLimit, kColourOffsetLimit);
    AddIntProperty(kAttributes, "Output Depth", "0", &m_outputDepth);
    AddIntProperty(kAttributes, "Kinect Camera Index", "0", &m_cameraIndex);
    AddResourceProperty(kAttributes, kKinectStream, "0", &m_stream);
    AddIntProperty(kAttributes, "Align Colour And Depth", "1", &m_alignColourAndDepth);
    AddIntProperty(kAttributes, "Canvas Width", "0", &m_canvasWidth);
    AddIntProperty(kAttributes, "Canvas Height", "0", &m_canvasHeight);
    AddIntProperty(kAttributes, "Auto Offset", "0", &m_autoOffset);
    AddIntProperty(kAttributes, "Hole Fill Iterations", "0", &m_holeFillIterations);
    AddIntProperty(kStreamGroup, "Stream Start Frame", "0", &m_streamStartFrame);
    AddIntProperty(kStreamGroup, "Stream End Frame", "1000", &m_streamEndFrame);
    AddFloatProperty(kStreamGroup, "Stream Frame Rate", "30", &m_streamFrameRate);
    SetName(kTypeName);
}

FwdVideoKinectSourceNode::~FwdVideoKinectSourceNode() = default;

Fwd::KinectStream* FwdVideoKinectSourceNode::ChosenStream() const
{
    // A resource that is unset or of another class ends as a null stream, as does a Kinect
    // resource that holds none; callers have to cope with null.
    const auto* resource = VideoFilterWrappers::AcceptedResource<FwdKinectStreamResource>(
        m_stream, VideoFilterWrappers::kKinectStreamClassId);
    return resource ? resource->GetStream() : nullptr;
}

void FwdVideoKinectSourceNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace KinectSourceWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // The target may be the node passed in rather than m_node, so everything below writes through
    // `target`.
    Fwd::VideoKinectSourceNode& target = ChooseEngineNode<Fwd::VideoKinectSourceNode>(engineNode, m_node);
    target.m_canvasWidth = m_canvasWidth;
    target.m_canvasHeight = m_canvasHeight;
    // Float settings are bound by group and name instead of being copied. The integers are plain
    // copies, so a change to one reaches the engine node only when this method runs again.
    BindPropertyEnvelope(kAttributes, "Near Clip Plane", 0, &target.m_nearPlane);
    BindPropertyEnvelope(kAttributes, "Far Clip Plane", 0, &target.m_farPlane);
    BindPropertyEnvelope(kAttributes, "Edge Fade Width", 0, &target.m_edgeFadeWidth);
    BindPropertyEnvelope(kAttributes, "Depth Clip Hardness", 0, &target.m_depthClipHardness);
    BindPropertyEnvelope(kAttributes, "Kinect Depth Scale", 0, &target.m_depthScale);
    BindPropertyEnvelope(kAttributes, kOffsetX, 0, &target.m_colourOffsetX);
    BindPropertyEnvelope(kAttributes, kOffsetY, 0, &target.m_colourOffsetY);
    target.m_outputDepth = m_outputDepth;
    target.m_cameraIndex = m_cameraIndex;
    // Looked up afresh on each update, so another choice of resource replaces the old pointer,
    // with null when there is no stream.
    target.m_stream = ChosenStream();
    target.m_autoOffset = m_autoOffset;
    target.m_holeFillIterations = m_holeFillIterations;
    target.m_streamStartFrame = m_streamStartFrame;
    target.m_streamEndFrame = m_streamEndFrame;
    target.m_alignColourAndDepth = m_alignColourAndDepth;
    BindPropertyEnvelope(kStreamGroup, "Stream Frame Rate", 0, &target.m_streamFramerate);
    // Set last, once the settings above are in place.
    target.m_forcedUpdate = true;
}

bool FwdVideoKinectSourceNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace KinectSourceWrapperDetail;
    // The first helper to return true ends the chain, so the base class sees only queries that
    // neither of them answered.
    return VideoFilterWrappers::AnswerResourceClass(query, kKinectStream, VideoFilterWrappers::kKinectStreamClassId) ||
           WrapperQueries::AnswerSwitch(query, {"Output Depth", "Align Colour And Depth", "Auto Offset"}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

void FwdVideoKinectSourceNode::GetActions(std::vector<std::string>& actions)
{
    actions.push_back(kOptimiseAction);
    actions.push_back(kOptimiseHalfRateAction);
}

std::array<uint8_t, 3> FwdVideoKinectSourceNode::GetActionFlags(const std::string& action)
{
    return KinectOptimiseActions::Flags(action);
}

int32_t FwdVideoKinectSourceNode::ActionFrameRate(const std::string& action)
{
    using namespace KinectSourceWrapperDetail;
    if (action == kOptimiseAction)
        return kFullRate;
    if (action == kOptimiseHalfRateAction)
        return kHalfRate;
    return 0;
}

void FwdVideoKinectSourceNode::RunAction(const std::string& action, void* argument)
{
    (void)OptimiseSequence(action, static_cast<FXBase::FileDialog*>(argument));
}

bool FwdVideoKinectSourceNode::OptimiseSequence(const std::string& action, FXBase::FileDialog* dialog)
{
    const int32_t frameRate = ActionFrameRate(action);
    Fwd::KinectStream* stream = ChosenStream();
    // Checked before the dialog is used, so the user is not asked for a path when there is nothing
    // to write. A rate of 0 is how ActionFrameRate marks an unknown name.
    if (frameRate == 0 || !stream)
        return false;
    if (!dialog)
    {
        HM_REPORT(Core::Warning, "dialog") << "\"" << action << "\" needs a path for the optimised \".kinect\" file";
        return false;
    }
    const FXBase::FileDialogRequest request = KinectOptimiseActions::SaveRequest();
    std::string path;
    if (!dialog->ChooseFileToOpen(request, path) || path.empty() || path.size() > FXBase::FileDialog::kMaxPathLength)
        return false;
    // The clip planes are this node's own members, not the engine node's bound values, so one near
    // and one far value serve the whole copy. A frame rate of 30 or 15 goes with the start and end
    // frames as they are set.
    return stream->SaveOptimised(path, m_nearClipPlane, m_farClipPlane, m_streamStartFrame, m_streamEndFrame,
                                 frameRate);
}

} // namespace Halvenmark::FwdFX
