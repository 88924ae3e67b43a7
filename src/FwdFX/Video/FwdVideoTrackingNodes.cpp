/*
 * Carries the settings of the feature, point, blob and face trackers, the match move, the
 * colour-bounds fit and the contour finder from the document to their engine nodes. The wrappers
 * share one pattern: the constructor registers the properties, and UpdateEngineNode runs the base
 * update, picks the target node, copies or binds the values and finally forces the node to process
 * again. The face tracker differs in writing to its own node whatever it is given, and the match
 * move has no values to carry. The point tracker also offers an action that renders its layer step
 * by step and records the tracks after each render.
 */
#include "FwdFX/Video/FwdVideoTrackingNodes.h"

#include <algorithm>

#include "Core/Math/Colour.h"
#include "D3D11/SharedObjects.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Time.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "FwdFX/ExportLayerRendering.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/FwdMRDatabaseResource.h"
#include "FwdFX/Video/FwdVideoMaskKeyNodes.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace VideoTrackingWrapperDetail {

using WrapperQueries::kAttributes;

// Several nodes register the same name with their own defaults: "Threshold" starts at 0.1 for the
// blob tracker and the contour finder, but at 0.05 for the colour bounds. Renaming a constant
// therefore affects more than one node.
constexpr const char* kTrackingDistanceBias = "Tracking Distance Bias";
constexpr const char* kTrackingMaxError = "Tracking Max Error";
// The engine's envelope is "Tracking Max Movement Distance Per Frame"; the
// project files know the property by this shorter name.
constexpr const char* kTrackingMaxDistance = "Tracking Max Distance Per Frame";
constexpr const char* kMatchNewFeaturePoints = "Match New Feature Points";
constexpr const char* kThreshold = "Threshold";
constexpr const char* kMaxRadius = "Max Radius";
constexpr const char* kShader = "Shader";
constexpr const char* kDownsampleSteps = "Downsample Steps";
constexpr const char* kFrameSkips = "Frame Skips";
constexpr const char* kLowLatency = "Low Latency";
constexpr const char* kOutputImageMode = "Output Image Mode";
constexpr const char* kShowBoundingBoxes = "Show Bounding Boxes";
constexpr const char* kColour = "Colour";
// Bound to the engine's "Minimum Distance".
constexpr const char* kFeatureMinimumDistance = "Feature Minimum Distance";

// Document times count hundredths of a second, so a time of 250 becomes 2.5 seconds.
constexpr double kSecondsPerHundredth = 0.01;

// Used both to list the accepted classes for the editor and to filter the resource during the
// update, so the two cannot disagree.
constexpr const char* kDatabaseClasses[] = {FwdMRDatabaseResource::kClassId};

// The stored number reaches the engine unchanged. The face tracker's default of 2 selects "Face
// Mask+RGB".
constexpr WrapperQueries::Option kOutputImageModes[] = {
    {0, "Original Image"}, {1, "Face Mask"}, {2, "Face Mask+RGB"}, {3, "Original Image With Alpha Mask"}};
constexpr WrapperQueries::ChoiceProperty kFaceChoices[] = {{kOutputImageMode, kOutputImageModes}};

// A given engine node is written when it is a video-processing node of
// the wrapper's engine class, whatever that class's own prime.
constexpr uint32_t kVideoPrime = Fwd::VideoProcessingBaseNode::m_nodeTypeId;

} // namespace VideoTrackingWrapperDetail

// ---- Track features ------------------------------------------------------------------------

FwdVideoTrackFeaturesNode::FwdVideoTrackFeaturesNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoTrackingWrapperDetail;
    // The three floats are later bound by name, whereas the matching switch is copied from its
    // member during the update.
    AddFloatProperty(kAttributes, kTrackingDistanceBias, "0", &m_distanceBias);
    AddFloatProperty(kAttributes, kTrackingMaxError, "1", &m_maxError);
    AddFloatProperty(kAttributes, kTrackingMaxDistance, "100", &m_maxDistancePerFrame);
    AddIntProperty(kAttributes, kMatchNewFeaturePoints, "0", &m_matchNewPoints);
    SetName(kTypeName);
}

FwdVideoTrackFeaturesNode::~FwdVideoTrackFeaturesNode() = default;

void FwdVideoTrackFeaturesNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoTrackingWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // The given node is used if it qualifies, otherwise the wrapper's own m_node. The writes below
    // must go through target, or a node passed in by the caller would miss them.
    Fwd::VideoTrackFeaturesNode& target = ChooseEngineNode(engineNode, kVideoPrime, m_node);
    BindPropertyEnvelope(kAttributes, kTrackingDistanceBias, 0, &target.m_trackingDistanceBias);
    BindPropertyEnvelope(kAttributes, kTrackingMaxError, 0, &target.m_trackingMaxError);
    // The shorter document name is joined to the engine's field here; the binding looks the
    // property up under the name the constructor registered.
    BindPropertyEnvelope(kAttributes, kTrackingMaxDistance, 0, &target.m_trackingMaxMove);
    // The engine field is unsigned and receives just 0 or 1, so a stored value of 5 arrives as 1.
    target.m_matchNewPoints = m_matchNewPoints != 0 ? 1u : 0u;
    ForceEngineUpdate(&target);
}

bool FwdVideoTrackFeaturesNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoTrackingWrapperDetail;
    // The switch is answered first; a query about another property, or of another kind, goes on to
    // the base class.
    return WrapperQueries::AnswerSwitch(query, {kMatchNewFeaturePoints}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Track points --------------------------------------------------------------------------

FwdVideoTrackPointsNode::FwdVideoTrackPointsNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoTrackingWrapperDetail;
    // Same names and defaults as in the feature tracker, but without the distance bias and the
    // matching switch.
    AddFloatProperty(kAttributes, kTrackingMaxError, "1", &m_maxError);
    AddFloatProperty(kAttributes, kTrackingMaxDistance, "100", &m_maxDistancePerFrame);
    SetName(kTypeName);
}

FwdVideoTrackPointsNode::~FwdVideoTrackPointsNode() = default;

void FwdVideoTrackPointsNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoTrackingWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoTrackPointsNode& target = ChooseEngineNode(engineNode, kVideoPrime, m_node);
    BindPropertyEnvelope(kAttributes, kTrackingMaxError, 0, &target.m_trackingMaxError);
    BindPropertyEnvelope(kAttributes, kTrackingMaxDistance, 0, &target.m_trackingMaxMove);
    ForceEngineUpdate(&target);
}

void FwdVideoTrackPointsNode::GetActions(std::vector<std::string>& actions)
{
    // Appended to the caller's list, so entries already there are kept. The same constant is
    // compared in RunAction and GetActionFlags, and a new action has to be added in all three.
    actions.push_back(kBakeTracks);
}

void FwdVideoTrackPointsNode::RunAction(const std::string& action, void* /*ownerWindow*/)
{
    // Unknown action names are ignored without an error.
    if (action == kBakeTracks)
        BakeTracks();
}

std::array<uint8_t, 3> FwdVideoTrackPointsNode::GetActionFlags(const std::string& action)
{
    // An action this node does not offer gets zeros in all three flags.
    if (action != kBakeTracks)
        return {0, 0, 0};
    return {1, 0, 1};
}

// Records the tracks over the node's whole range by rendering the layer at fixed steps,
// independently of playback. The range is half open: with a start of 100, a node end of 300 and a
// layer end of 250, the steps begin at 100 and stay below 250.
void FwdVideoTrackPointsNode::BakeTracks()
{
    using namespace VideoTrackingWrapperDetail;
    Scenegraph::BaseNode* engine = GetEngineNode();
    // Both a missing engine node and one of another type end in a null pointer, and the bake then
    // stops before touching any tracks.
    auto* points =
        engine && engine->IsAKindOf(kVideoPrime) ? dynamic_cast<Fwd::VideoTrackPointsNode*>(engine) : nullptr;
    if (!points)
        return;
    // Clearing comes before the first recording, so a second bake replaces the earlier tracks and
    // does not add to them. It also comes before the layer test, so a node without a layer ends up
    // with no baked tracks.
    points->ClearTracks();
    FXBase::Layer* layer = GetLayer();
    if (!layer)
        return;
    const int32_t start = GetTime().GetStartFrame();
    // The node's range inside its layer: up to the earlier of the node's
    // end and the layer's end (its start plus its length). A layer without
    // time gives no frames.
    const FXBase::Time& layerTime = layer->GetTime();
    // Without segments the layer end is set to the start; the limit can then be no later than the
    // start, and the loop does not run.
    const int32_t layerEnd = layerTime.GetNumSegments() > 0 ? layerTime.GetEndFrame() : start;
    const int32_t limit = std::min(GetTime().GetEndFrame(), layerEnd);
    std::vector<FXBase::Node*> nodes;
    int32_t frame = 0;
    // Two counters run side by side: t is the document time and advances by kBakeStep, while frame
    // numbers the renders 0, 1, 2 and so on without gaps.
    for (int32_t t = start; t < limit; t += kBakeStep, ++frame)
    {
        // The render has to come before RecordTracks, which is meant to store the result for this
        // time; swapped, each entry would carry the tracks of the step before. The nodes vector is
        // declared outside the loop, so every step passes the same one.
        RenderLayerForExport(layer, double(t), kBakeFrameSeconds, frame, nodes);
        // Tracks are stamped in seconds from the document's zero, not from the start of the bake:
        // a bake starting at 100 stamps its first entry 1.0.
        points->RecordTracks(float(double(t) * kSecondsPerHundredth));
    }
}

// ---- Blob tracker --------------------------------------------------------------------------

FwdVideoBlobTrackerNode::FwdVideoBlobTrackerNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoTrackingWrapperDetail;
    AddFloatProperty(kAttributes, kThreshold, "0.1", &m_threshold);
    AddFloatProperty(kAttributes, kMaxRadius, "1", &m_maxRadius);
    // The shader is optional, and the update below handles an empty property.
    AddResourceProperty(kAttributes, kShader, "0", &m_shader);
    SetName(kTypeName);
}

FwdVideoBlobTrackerNode::~FwdVideoBlobTrackerNode() = default;

void FwdVideoBlobTrackerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoTrackingWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoBlobTrackerNode& target = ChooseEngineNode(engineNode, kVideoPrime, m_node);
    // Both floats are bound by name, while the shader is a resource and is worked out and assigned
    // afresh on each update.
    BindPropertyEnvelope(kAttributes, kThreshold, 0, &target.m_threshold);
    BindPropertyEnvelope(kAttributes, kMaxRadius, 0, &target.m_maxRadius);
    // The chosen shader, held apart from the effects the devices share;
    // without one the node takes its own effect again when it next runs.
    Fwd::BaseShader* shader = ShaderOfResource(m_shader);
    // Assigned even when the shader is null, so clearing the property also removes a shader set by
    // an earlier update.
    target.m_shader = D3D11::SharedRef<Fwd::BaseShader>(nullptr, {}, Core::Ref<Fwd::BaseShader>(shader));
    ForceEngineUpdate(&target);
}

bool FwdVideoBlobTrackerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The shared helper answers for the shader property, so no class list is needed in this node.
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Face tracker --------------------------------------------------------------------------

FwdVideoFaceTrackerNode::FwdVideoFaceTrackerNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoTrackingWrapperDetail;
    // None of these settings is bound to an envelope: the five integers are copied on each update,
    // and the database is looked up from its resource.
    AddIntProperty(kAttributes, kDownsampleSteps, "2", &m_downsampleSteps);
    AddIntProperty(kAttributes, kFrameSkips, "0", &m_frameSkips);
    AddIntProperty(kAttributes, kLowLatency, "0", &m_lowLatency);
    AddIntProperty(kAttributes, kOutputImageMode, "2", &m_outputImageMode);
    AddIntProperty(kAttributes, kShowBoundingBoxes, "0", &m_showBoundingBoxes);
    AddResourceProperty(kAttributes, kTrainingDatabase, "0", &m_trainingDatabase);
    SetName(kTypeName);
}

FwdVideoFaceTrackerNode::~FwdVideoFaceTrackerNode() = default;

void FwdVideoFaceTrackerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoTrackingWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // Whatever node is given, the values go into the own one.
    Fwd::VideoFaceTrackerNode& target = m_node;
    target.m_downsampleSteps = m_downsampleSteps;
    target.m_frameSkips = m_frameSkips;
    target.m_lowLatency = m_lowLatency;
    target.m_outputImageMode = m_outputImageMode;
    target.m_showBoundingBoxes = m_showBoundingBoxes;
    // The resource must have the accepted class and also be a FwdMRDatabaseResource object. If
    // either test fails, or the property is empty, the cast gives null.
    auto* database = dynamic_cast<FwdMRDatabaseResource*>(AcceptedResource(m_trainingDatabase, kDatabaseClasses));
    // Written in both cases, so removing the database clears the model set by an earlier update.
    target.m_landmarkModel = database ? database->GetDatabase() : nullptr;
    ForceEngineUpdate(&target);
}

bool FwdVideoFaceTrackerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoTrackingWrapperDetail;
    // Both the kind and the name must match. A class query for another resource property has to
    // reach the base class, or that property would be offered databases.
    if (query.m_kind == FXBase::kQueryResourceClasses && WrapperQueries::NameOf(query) == kTrainingDatabase)
    {
        AppendResourceClasses(query, kDatabaseClasses);
        return true;
    }
    // The output mode is answered as a list of choices and the two switches as on or off; the
    // downsample steps and frame skips have no special answer here.
    return WrapperQueries::AnswerChoice(query, kFaceChoices) ||
           WrapperQueries::AnswerSwitch(query, {kLowLatency, kShowBoundingBoxes}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Match move ----------------------------------------------------------------------------

FwdVideoMatchMoveNode::FwdVideoMatchMoveNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    // No properties of its own are registered, so the node carries just what the base class gives
    // it.
    SetName(kTypeName);
}

FwdVideoMatchMoveNode::~FwdVideoMatchMoveNode() = default;

void FwdVideoMatchMoveNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoTrackingWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // There are no values to transfer, but the chosen node must still be told to process again.
    ForceEngineUpdate(&ChooseEngineNode(engineNode, kVideoPrime, m_node));
}

// ---- Fit to colour bounds ------------------------------------------------------------------

FwdVideoFitToColourBoundsNode::FwdVideoFitToColourBoundsNode()
    : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoTrackingWrapperDetail;
    // One property fills all four floats of the array, in the order red, green, blue, alpha. The
    // default is opaque black.
    AddFloatProperty(kAttributes, kColour, "0,0,0,1", m_colour);
    AddFloatProperty(kAttributes, kThreshold, "0.05", &m_threshold);
    SetName(kTypeName);
}

FwdVideoFitToColourBoundsNode::~FwdVideoFitToColourBoundsNode() = default;

void FwdVideoFitToColourBoundsNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoTrackingWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoFitToColourBoundsNode& target = ChooseEngineNode(engineNode, kVideoPrime, m_node);
    // The colour is copied from the array as it stands at this update, unlike the threshold, which
    // is bound to its envelope. A change to the array shows in the engine after the next update.
    target.m_boundsColour = Core::Colour(m_colour[0], m_colour[1], m_colour[2], m_colour[3]);
    BindPropertyEnvelope(kAttributes, kThreshold, 0, &target.m_threshold);
    ForceEngineUpdate(&target);
}

bool FwdVideoFitToColourBoundsNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoTrackingWrapperDetail;
    // Asks for a colour widget for the four floats; without this answer the query would go to the
    // base class like that of an ordinary float property.
    return WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {kColour}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Find contour edges --------------------------------------------------------------------

FwdVideoFindContourEdgesNode::FwdVideoFindContourEdgesNode()
    : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoTrackingWrapperDetail;
    AddFloatProperty(kAttributes, kThreshold, "0.1", &m_threshold);
    // The document name differs from the engine's, so the binding below must use this constant and
    // not the engine's wording.
    AddFloatProperty(kAttributes, kFeatureMinimumDistance, "5", &m_minimumDistance);
    SetName(kTypeName);
}

FwdVideoFindContourEdgesNode::~FwdVideoFindContourEdgesNode() = default;

void FwdVideoFindContourEdgesNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoTrackingWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoFindContourEdgesNode& target = ChooseEngineNode(engineNode, kVideoPrime, m_node);
    BindPropertyEnvelope(kAttributes, kThreshold, 0, &target.m_threshold);
    BindPropertyEnvelope(kAttributes, kFeatureMinimumDistance, 0, &target.m_minimumDistance);
    // Comes after both bindings, so the forced run already has its threshold and minimum distance
    // connected.
    ForceEngineUpdate(&target);
}

} // namespace Halvenmark::FwdFX
