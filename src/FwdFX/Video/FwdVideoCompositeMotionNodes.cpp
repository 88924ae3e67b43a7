/*
 * Wraps five video engine nodes (composite, transform, retime, optical flow and feature finding)
 * as document nodes that follow one pattern. Each constructor registers its properties, and
 * UpdateEngineNode runs the base's update, chooses the target node, binds float settings as
 * envelopes, copies the rest and finally forces an engine update. Where QueryProperty is
 * overridden, it answers for choices, switches, colours or angles and then falls back to the base.
 * The composite node also overrides Update, because its colours have to be copied again as they
 * change.
 */
#include "FwdFX/Video/FwdVideoCompositeMotionNodes.h"

#include "Core/Math/Colour.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Video/FwdVideoMaskKeyNodes.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace VideoCompositeMotionWrapperDetail {

using WrapperQueries::kAttributes;

// Registering, binding and querying share these constants, so the three cannot drift apart in
// spelling. A name changed here changes the name the property is registered under.
constexpr const char* kBlendAmount = "Blend Amount";
constexpr const char* kUseAlphaChannel = "Use Alpha Channel";
constexpr const char* kCopyToAlphaChannel = "Copy To Alpha Channel";
constexpr const char* kBlendMode = "Blend Mode";
constexpr const char* kColour0 = "Colour 0";
constexpr const char* kColour1 = "Colour 1";
constexpr const char* kPositionX = "Position X";
constexpr const char* kPositionY = "Position Y";
constexpr const char* kRotation = "Rotation";
constexpr const char* kScaleX = "Scale X";
constexpr const char* kScaleY = "Scale Y";
constexpr const char* kWrapModeX = "Wrap Mode X";
constexpr const char* kWrapModeY = "Wrap Mode Y";
constexpr const char* kFrameRate = "Frame Rate";
constexpr const char* kMotionBlurAmount = "Motion Blur Amount";
constexpr const char* kPreviousFrameBlend = "Previous Frame Blend";
constexpr const char* kDirectionalDependence = "Previous Frame Directional Dependence";
constexpr const char* kNumLevels = "Num Levels";
constexpr const char* kOpticalFlowMode = "Optical Flow Mode";
constexpr const char* kOutputMagnitudes = "Output Velocity Magnitudes";
constexpr const char* kOutputAngleAndMagnitude = "Output Velocity Angle And Magnitude";
constexpr const char* kOpticalFlowScale = "Optical Flow Scale";
constexpr const char* kNumDilatePasses = "Num Dilate Passes";
constexpr const char* kShader = "Shader";
constexpr const char* kMode = "Mode";
constexpr const char* kFeatureThreshold = "Feature Threshold";
constexpr const char* kFeatureMinimumDistance = "Feature Minimum Distance";
constexpr const char* kEdgeJunctionRadius = "Edge Junction Radius";
constexpr const char* kEdgeJunctionAngleThreshold = "Edge Junction Angle Threshold";

// Each pair is the stored value and its label. The value is copied to the engine's blend mode as
// it is, so entries may be reordered but not renumbered without changing what a stored setting
// selects.
constexpr WrapperQueries::Option kCompositeBlendModes[] = {
    {0, "Composite"},   {1, "Linear"},     {2, "Add"},     {3, "Subtract"}, {4, "Multiply"},
    {5, "Max"},         {6, "Min"},        {7, "Screen"},  {8, "Light"},    {9, "Difference"},
    {10, "Exclusion"},  {11, "Dodge"},     {12, "Burn"},   {13, "Negate"},  {14, "Overlay"}};
// One list serves both axes; X and Y are still stored and copied separately.
constexpr WrapperQueries::Option kWrapModes[] = {{0, "Clamp"}, {1, "Repeat"}, {2, "Clip"}};
// The best estimate first, then the coarse one, then the fastest; the
// stored values are the engine's methods.
constexpr WrapperQueries::Option kFlowModes[] = {
    {0, "High Quality"}, {2, "Motion Vector Estimate"}, {1, "High Speed"}};
constexpr WrapperQueries::Option kFeatureModes[] = {{0, "Corners"}, {1, "Edge Junctions"}, {2, "Edges"}};

// These tables tie a property name to its option list for AnswerChoice. A further choice property
// of the same node needs an entry here as well as its registration.
constexpr WrapperQueries::ChoiceProperty kCompositeChoices[] = {{kBlendMode, kCompositeBlendModes}};
constexpr WrapperQueries::ChoiceProperty kTransformChoices[] = {{kWrapModeX, kWrapModes}, {kWrapModeY, kWrapModes}};
constexpr WrapperQueries::ChoiceProperty kFlowChoices[] = {{kOpticalFlowMode, kFlowModes}};
constexpr WrapperQueries::ChoiceProperty kFeatureChoices[] = {{kMode, kFeatureModes}};

// Takes a reference to an array of exactly four floats, so a pointer or an array of another length
// does not compile.
inline Core::Colour ToColour(const float (&channels)[4])
{
    return Core::Colour(channels[0], channels[1], channels[2], channels[3]);
}

} // namespace VideoCompositeMotionWrapperDetail

int32_t ClampFlowLevels(int32_t levels)
{
    // Anything below 2, such as 1, 0 or -5, gives kMinFlowLevels; anything above kMaxFlowLevels
    // gives that maximum, and values in between pass unchanged.
    return levels < 2 ? kMinFlowLevels : levels > kMaxFlowLevels ? kMaxFlowLevels : levels;
}

// ---- Composite -----------------------------------------------------------------------------

FwdVideoCompositeNode::FwdVideoCompositeNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoCompositeMotionWrapperDetail;
    // The default strings are what a new node starts from: full blend amount, alpha channel in
    // use, the "Composite" mode and both colours at 1 in all four channels.
    AddFloatProperty(kAttributes, kBlendAmount, "1.0", &m_blendAmount);
    AddIntProperty(kAttributes, kUseAlphaChannel, "1", &m_useAlphaChannel);
    AddIntProperty(kAttributes, kCopyToAlphaChannel, "0", &m_copyToAlphaChannel);
    AddIntProperty(kAttributes, kBlendMode, "0", &m_blendMode);
    AddFloatProperty(kAttributes, kColour0, "1,1,1,1", m_colour0);
    AddFloatProperty(kAttributes, kColour1, "1,1,1,1", m_colour1);
    SetName(kTypeName);
}

FwdVideoCompositeNode::~FwdVideoCompositeNode() = default;

void FwdVideoCompositeNode::Update(const FXBase::UpdateContext& context)
{
    using namespace VideoCompositeMotionWrapperDetail;
    FwdBaseVideoProcessingNode::Update(context);
    // Keyed colours follow their keys: the engine has no envelopes for
    // them, so they are copied every frame.
    m_node.m_colour0 = ToColour(m_colour0);
    // Only the wrapper's own node is refreshed here; a node given to UpdateEngineNode gets its
    // colours in that method.
    m_node.m_colour1 = ToColour(m_colour1);
}

void FwdVideoCompositeNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoCompositeMotionWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // Picks the given node when it is of the engine type wanted here, else the wrapper's own. The
    // writes below go through target so that an instance's copy gets the same settings.
    Fwd::VideoCompositeNode& target = ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kBlendAmount, 0, &target.m_blendAmount);
    // The integer settings have no envelopes and are copied as they stand, so a later edit needs
    // another call to reach the engine node.
    target.m_useAlphaChannel = m_useAlphaChannel;
    target.m_copyToAlphaChannel = m_copyToAlphaChannel;
    target.m_blendMode = m_blendMode;
    // Copied here as well as in Update, because target may be a node that Update does not touch.
    target.m_colour0 = ToColour(m_colour0);
    target.m_colour1 = ToColour(m_colour1);
    // Comes last, after the settings above have been written, so the forced update works from the
    // new values.
    ForceEngineUpdate(&target);
}

bool FwdVideoCompositeNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoCompositeMotionWrapperDetail;
    // "Use Alpha Channel" is also listed among the switches below. This call answers only for its
    // No/Yes option list; other questions about it go on to the chain.
    if (WrapperQueries::AnswerOptions(query, kUseAlphaChannel, WrapperQueries::kNoYes))
        return true;
    // The chain stops at the first call that answers, so the base is asked only about what this
    // node leaves open.
    return WrapperQueries::AnswerChoice(query, kCompositeChoices) ||
           WrapperQueries::AnswerSwitch(query, {kUseAlphaChannel, kCopyToAlphaChannel}) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {kColour0, kColour1}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Transform -----------------------------------------------------------------------------

FwdVideoTransformNode::FwdVideoTransformNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoCompositeMotionWrapperDetail;
    // Placement goes into the transform group and the wrap modes into the attributes.
    // UpdateEngineNode has to name the same group for each, or the binding would look for a
    // property that is not there.
    AddFloatProperty(kTransformGroup, kPositionX, "0", &m_positionX);
    AddFloatProperty(kTransformGroup, kPositionY, "0", &m_positionY);
    AddFloatProperty(kTransformGroup, kRotation, "0", &m_rotation);
    AddFloatProperty(kTransformGroup, kScaleX, "1", &m_scaleX);
    AddFloatProperty(kTransformGroup, kScaleY, "1", &m_scaleY);
    // The default 0 is "Clamp" in kWrapModes, for both axes.
    AddIntProperty(kAttributes, kWrapModeX, "0", &m_wrapModeX);
    AddIntProperty(kAttributes, kWrapModeY, "0", &m_wrapModeY);
    SetName(kTypeName);
}

FwdVideoTransformNode::~FwdVideoTransformNode() = default;

void FwdVideoTransformNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoCompositeMotionWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoTransformNode& target = ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(kTransformGroup, kPositionX, 0, &target.m_positionX);
    BindPropertyEnvelope(kTransformGroup, kPositionY, 0, &target.m_positionY);
    BindPropertyEnvelope(kTransformGroup, kRotation, 0, &target.m_rotation);
    BindPropertyEnvelope(kTransformGroup, kScaleX, 0, &target.m_scaleX);
    BindPropertyEnvelope(kTransformGroup, kScaleY, 0, &target.m_scaleY);
    // Copied rather than bound: the modes are integers picked from a list, with no values in
    // between.
    target.m_wrapModeX = m_wrapModeX;
    target.m_wrapModeY = m_wrapModeY;
    ForceEngineUpdate(&target);
}

bool FwdVideoTransformNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoCompositeMotionWrapperDetail;
    // The kind is tested first, so the name is read only for angle queries. Position and scale are
    // not marked here; their queries go on to the calls below.
    if (query.m_kind == FXBase::kQueryIsAngle && WrapperQueries::NameOf(query) == kRotation)
    {
        query.m_isAngle = true;
        return true;
    }
    return WrapperQueries::AnswerChoice(query, kTransformChoices) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Retime --------------------------------------------------------------------------------

FwdVideoRetimeNode::FwdVideoRetimeNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoCompositeMotionWrapperDetail;
    // Both settings are floats and neither has a list or a switch, so this node needs no
    // QueryProperty of its own and the base answers.
    AddFloatProperty(kAttributes, kFrameRate, "15", &m_frameRate);
    AddFloatProperty(kAttributes, kMotionBlurAmount, "1", &m_motionBlurAmount);
    SetName(kTypeName);
}

FwdVideoRetimeNode::~FwdVideoRetimeNode() = default;

void FwdVideoRetimeNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoCompositeMotionWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoRetimeNode& target = ChooseEngineNode(engineNode, m_node);
    // Both settings are bound, leaving nothing to copy before the forced update.
    BindPropertyEnvelope(kAttributes, kFrameRate, 0, &target.m_frameRate);
    BindPropertyEnvelope(kAttributes, kMotionBlurAmount, 0, &target.m_motionBlurAmount);
    ForceEngineUpdate(&target);
}

// ---- Optical flow --------------------------------------------------------------------------

FwdVideoOpticalFlowNode::FwdVideoOpticalFlowNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoCompositeMotionWrapperDetail;
    AddFloatProperty(kAttributes, kPreviousFrameBlend, "0", &m_previousFrameBlend);
    AddFloatProperty(kAttributes, kDirectionalDependence, "1", &m_directionalDependence);
    // The member keeps the number as entered; the limit is applied only on the way to the engine,
    // in UpdateEngineNode.
    AddIntProperty(kAttributes, kNumLevels, "3", &m_numLevels);
    // The default 0 is "High Quality", the first entry of kFlowModes.
    AddIntProperty(kAttributes, kOpticalFlowMode, "0", &m_mode);
    AddIntProperty(kAttributes, kOutputMagnitudes, "0", &m_outputMagnitudes);
    AddIntProperty(kAttributes, kOutputAngleAndMagnitude, "0", &m_outputAngleAndMagnitude);
    AddFloatProperty(kAttributes, kOpticalFlowScale, "1", &m_opticalFlowScale);
    AddIntProperty(kAttributes, kNumDilatePasses, "8", &m_numDilatePasses);
    AddResourceProperty(kAttributes, kShader, "0", &m_shader);
    SetName(kTypeName);
}

FwdVideoOpticalFlowNode::~FwdVideoOpticalFlowNode() = default;

void FwdVideoOpticalFlowNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoCompositeMotionWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoOpticalFlowNode& target = ChooseEngineNode(engineNode, m_node);
    // The three float settings are bound; what follows is copied and so holds until the next call.
    BindPropertyEnvelope(kAttributes, kPreviousFrameBlend, 0, &target.m_previousFrameBlend);
    BindPropertyEnvelope(kAttributes, kDirectionalDependence, 0, &target.m_directionalDependence);
    BindPropertyEnvelope(kAttributes, kOpticalFlowScale, 0, &target.m_opticalFlowScale);
    // Limited at this point because the property itself accepts any integer: an entry of 0 reaches
    // the engine as kMinFlowLevels.
    target.m_levels = ClampFlowLevels(m_numLevels);
    // Called on each update whatever m_shader holds, so a change of the shader property is passed
    // on as well.
    target.m_visionUtils.SetReplacementShader(ShaderOfResource(m_shader));
    // Takes the stored value, not the position in the list: "Motion Vector Estimate" is listed
    // second but arrives as 2.
    target.m_method = m_mode;
    // The document stores switches as integers and the engine takes a bool, so any value other
    // than 0 turns the output on. The angle and magnitude output below is converted in the same
    // way.
    target.m_magnitudeOutput = m_outputMagnitudes != 0;
    target.m_dilateIterations = m_numDilatePasses;
    target.m_angleMagnitudeOutput = m_outputAngleAndMagnitude != 0;
    ForceEngineUpdate(&target);
}

bool FwdVideoOpticalFlowNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoCompositeMotionWrapperDetail;
    // Level count, dilate passes, blend values and shader are not handled here and go to the base.
    return WrapperQueries::AnswerChoice(query, kFlowChoices) ||
           WrapperQueries::AnswerSwitch(query, {kOutputMagnitudes, kOutputAngleAndMagnitude}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Find features -------------------------------------------------------------------------

FwdVideoFindFeaturesNode::FwdVideoFindFeaturesNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoCompositeMotionWrapperDetail;
    // The default 0 is "Corners" in kFeatureModes.
    AddIntProperty(kAttributes, kMode, "0", &m_mode);
    AddFloatProperty(kAttributes, kFeatureThreshold, "0.001", &m_threshold);
    AddFloatProperty(kAttributes, kFeatureMinimumDistance, "5", &m_minimumDistance);
    AddFloatProperty(kAttributes, kEdgeJunctionRadius, "15", &m_edgeJunctionRadius);
    AddFloatProperty(kAttributes, kEdgeJunctionAngleThreshold, "15", &m_edgeJunctionAngleThreshold);
    AddResourceProperty(kAttributes, kShader, "0", &m_shader);
    SetName(kTypeName);
}

FwdVideoFindFeaturesNode::~FwdVideoFindFeaturesNode() = default;

void FwdVideoFindFeaturesNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoCompositeMotionWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoFindFeaturesNode& target = ChooseEngineNode(engineNode, m_node);
    // All four float settings are bound whichever mode is chosen, so changing the mode needs no
    // different set of bindings.
    BindPropertyEnvelope(kAttributes, kFeatureMinimumDistance, 0, &target.m_minimumDistance);
    BindPropertyEnvelope(kAttributes, kEdgeJunctionRadius, 0, &target.m_edgeJunctionRadius);
    BindPropertyEnvelope(kAttributes, kEdgeJunctionAngleThreshold, 0, &target.m_edgeJunctionAngleThreshold);
    target.m_mode = m_mode;
    BindPropertyEnvelope(kAttributes, kFeatureThreshold, 0, &target.m_threshold);
    // The offered shader acts as the optical flow's does: it replaces the
    // vision utilities' main effect.
    target.m_visionUtils.SetReplacementShader(ShaderOfResource(m_shader));
    // Follows the shader replacement too, so the forced update already sees the chosen shader.
    ForceEngineUpdate(&target);
}

bool FwdVideoFindFeaturesNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoCompositeMotionWrapperDetail;
    // Only "Mode" has a list to offer; the four float settings and the shader are left to the
    // base.
    return WrapperQueries::AnswerChoice(query, kFeatureChoices) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
