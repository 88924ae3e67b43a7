/*
 * Exposes seven video effects as document nodes: two masks, a mask refinement, a per-segment
 * aggregate, a channel swizzle, a mirror and a range remap. They share one pattern. The
 * constructor registers properties on members, and UpdateEngineNode runs the base update, picks
 * the engine node, transfers the settings and forces an update as its last step. Single floats are
 * bound by group and name, while integers and colours are copied, so a change to a copied value
 * needs another UpdateEngineNode call. The QueryProperty overrides describe choices, switches and
 * colours and leave other queries to the base class.
 */
#include "FwdFX/Video/FwdVideoMaskChannelNodes.h"

#include "Core/Math/Colour.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace VideoMaskChannelWrapperDetail {

using WrapperQueries::kAttributes;

// These names are lookup keys as well as labels: the constructors register them, UpdateEngineNode
// binds by them and QueryProperty matches them. Sharing one constant keeps the three in step.
constexpr const char* kOutputMaskOnly = "Output Mask Only";
constexpr const char* kInvertMask = "Invert Mask";
constexpr const char* kBlendMode = "Blend Mode";
constexpr const char* kColourDifference = "Colour Difference";
constexpr const char* kHardness = "Hardness";
constexpr const char* kKeyColour = "Key Colour";
constexpr const char* kErosionActive = "Erosion Active";
constexpr const char* kDistanceFromMaskEdge = "Distance From Mask Edge";
constexpr const char* kBackgroundColour = "Background Colour";
constexpr const char* kForegroundColour = "Foreground Colour";
constexpr const char* kEdgeSharpness = "Edge Sharpness";
constexpr const char* kNumIterations = "Num Iterations";
constexpr const char* kNumDownsampleLevels = "Num Downsample Levels";
constexpr const char* kOutputMode = "Output Mode";
constexpr const char* kIgnoreTransparent = "Ignore 0-Alpha Pixels";
// Ordered red, green, blue, alpha. The swizzle node uses the same index for its names, defaults
// and m_sources, so reordering this array would attach the names to the wrong outputs.
constexpr const char* kSourceNames[4] = {"Red Source", "Green Source", "Blue Source", "Alpha Source"};
constexpr const char* kPositionX = "Position X";
constexpr const char* kPositionY = "Position Y";
constexpr const char* kRotation = "Rotation";
constexpr const char* kInMin = "In Min";
constexpr const char* kInMax = "In Max";
constexpr const char* kOutMin = "Out Min";
constexpr const char* kOutMax = "Out Max";
constexpr const char* kClampRange = "Clamp Range";

// How a mask combines with the image it is drawn over.
constexpr WrapperQueries::Option kMaskBlendModes[] = {
    {0, "Multiply"}, {1, "Add"}, {2, "Subtract"}, {3, "Max"}, {4, "Min"}};
// The numbers are the values held in m_outputMode and copied to the engine node unchanged, so an
// entry can be renamed here but not renumbered on its own.
constexpr WrapperQueries::Option kRefineOutputModes[] = {
    {0, "Mask"}, {1, "Colour RGB / Mask Alpha"}, {2, "Velocity"}};
// Values 0 to 3 name a channel of the image in the same order as kSourceNames, which is why the
// swizzle defaults of 0, 1, 2 and 3 leave each channel in place. Values 4 to 6 go beyond the four
// channels, to luminance and two constants.
constexpr WrapperQueries::Option kChannels[] = {{0, "Red"},       {1, "Green"}, {2, "Blue"}, {3, "Alpha"},
                                                {4, "Luminance"}, {5, "One"},   {6, "Zero"}};

// Each table pairs a property name with its options, for AnswerChoice to search. The key colour
// and region masks share this one, since both register a "Blend Mode" with the same meaning.
constexpr WrapperQueries::ChoiceProperty kMaskChoices[] = {{kBlendMode, kMaskBlendModes}};
constexpr WrapperQueries::ChoiceProperty kRefineChoices[] = {{kOutputMode, kRefineOutputModes}};
// Four properties with one option list: any output channel can take any of the seven sources, and
// several outputs may take the same one.
constexpr WrapperQueries::ChoiceProperty kSwizzleChoices[] = {{kSourceNames[0], kChannels},
                                                              {kSourceNames[1], kChannels},
                                                              {kSourceNames[2], kChannels},
                                                              {kSourceNames[3], kChannels}};

// Takes a reference to an array of exactly four floats, so an array of another length does not
// compile. The order is red, green, blue, alpha.
inline Core::Colour ToColour(const float (&channels)[4])
{
    return Core::Colour(channels[0], channels[1], channels[2], channels[3]);
}

} // namespace VideoMaskChannelWrapperDetail

// ---- Key colour mask -----------------------------------------------------------------------

FwdVideoKeyColourMaskNode::FwdVideoKeyColourMaskNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoMaskChannelWrapperDetail;
    AddIntProperty(kAttributes, kOutputMaskOnly, "0", &m_outputMaskOnly);
    AddIntProperty(kAttributes, kInvertMask, "0", &m_invertMask);
    AddIntProperty(kAttributes, kBlendMode, "0", &m_blendMode);
    AddFloatProperty(kAttributes, kColourDifference, "0", &m_colourDifference);
    // The default text has four components, one for each element of m_keyColour. The array is
    // passed without an ampersand because it already decays to a pointer to its first float.
    AddFloatProperty(kAttributes, kKeyColour, "0,0,0,0", m_keyColour);
    AddFloatProperty(kAttributes, kHardness, "1", &m_hardness);
    SetName(kTypeName);
}

FwdVideoKeyColourMaskNode::~FwdVideoKeyColourMaskNode() = default;

void FwdVideoKeyColourMaskNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoMaskChannelWrapperDetail;
    // The base class transfers its own settings first; this node's follow on the node chosen
    // below.
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // The result can be the engine node passed in or this object's m_node, so the settings must go
    // through `target`; writing to m_node directly could miss the node in use.
    Fwd::VideoKeyColourMaskNode& target =
        ChooseEngineNode(engineNode, Fwd::VideoProcessingBaseNode::m_nodeTypeId, m_node);
    target.m_outputMaskOnly = m_outputMaskOnly;
    target.m_invertMask = m_invertMask;
    target.m_maskBlendMode = m_blendMode;
    // Bound rather than copied: the binding names the property by group and name and gives the
    // engine field that receives its value. The group must be the one used in the constructor.
    BindPropertyEnvelope(kAttributes, kColourDifference, 0, &target.m_colourDifference);
    // The colour is converted and copied as a whole, unlike the two floats around it, so it keeps
    // this value until the next update.
    target.m_keyColour = ToColour(m_keyColour);
    BindPropertyEnvelope(kAttributes, kHardness, 0, &target.m_hardness);
    // Comes after the last transfer, so the forced update finds the complete set of new settings.
    ForceEngineUpdate(&target);
}

bool FwdVideoKeyColourMaskNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoMaskChannelWrapperDetail;
    // The helpers are tried in turn and the first true answer stops the chain. Each covers another
    // kind of property: option lists, on/off integers and colour widgets. A new integer switch has
    // to be added to the list here as well as to the constructor.
    return WrapperQueries::AnswerChoice(query, kMaskChoices) ||
           WrapperQueries::AnswerSwitch(query, {kOutputMaskOnly, kInvertMask}) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {kKeyColour}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Region mask ---------------------------------------------------------------------------

FwdVideoRegionMaskNode::FwdVideoRegionMaskNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoMaskChannelWrapperDetail;
    AddIntProperty(kAttributes, kOutputMaskOnly, "0", &m_outputMaskOnly);
    AddIntProperty(kAttributes, kInvertMask, "0", &m_invertMask);
    AddIntProperty(kAttributes, kBlendMode, "0", &m_blendMode);
    // From here on the properties belong to the erosion group, not to the general attributes.
    // "Colour Difference" and "Hardness" also exist on the key colour mask, but in kAttributes, so
    // code moved between the two nodes must change the group as well.
    AddIntProperty(kErosionGroup, kErosionActive, "0", &m_erosionActive);
    AddFloatProperty(kErosionGroup, kDistanceFromMaskEdge, "0", &m_distanceFromMaskEdge);
    AddFloatProperty(kErosionGroup, kColourDifference, "0", &m_colourDifference);
    AddFloatProperty(kErosionGroup, kBackgroundColour, "0,0,0,0", m_backgroundColour);
    AddFloatProperty(kErosionGroup, kForegroundColour, "1,1,1,1", m_foregroundColour);
    // The default is 20 here, against 1 for the property of the same name on the key colour mask.
    AddFloatProperty(kErosionGroup, kHardness, "20", &m_hardness);
    SetName(kTypeName);
}

FwdVideoRegionMaskNode::~FwdVideoRegionMaskNode() = default;

void FwdVideoRegionMaskNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoMaskChannelWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoRegionMaskNode& target =
        ChooseEngineNode(engineNode, Fwd::VideoProcessingBaseNode::m_nodeTypeId, m_node);
    target.m_outputMaskOnly = m_outputMaskOnly;
    target.m_invertMask = m_invertMask;
    target.m_maskBlendMode = m_blendMode;
    // Only copied as a flag: the erosion settings below are transferred whether it is on or off,
    // so switching it on later finds them already in place.
    target.m_erosionActive = m_erosionActive;
    // These bindings use kErosionGroup to match the constructor; with kAttributes they would name
    // properties that this node does not register there.
    BindPropertyEnvelope(kErosionGroup, kDistanceFromMaskEdge, 0, &target.m_distanceFromMaskEdge);
    BindPropertyEnvelope(kErosionGroup, kColourDifference, 0, &target.m_colourDifference);
    // Both colours are copies, so a change to either takes effect through another call of this
    // method, while the three bound floats have their own path.
    target.m_backgroundColour = ToColour(m_backgroundColour);
    target.m_foregroundColour = ToColour(m_foregroundColour);
    BindPropertyEnvelope(kErosionGroup, kHardness, 0, &target.m_hardness);
    ForceEngineUpdate(&target);
}

bool FwdVideoRegionMaskNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoMaskChannelWrapperDetail;
    // The blend mode list is shared with the key colour mask. The switch and colour lists are this
    // node's own, with "Erosion Active" and the two erosion colours added.
    return WrapperQueries::AnswerChoice(query, kMaskChoices) ||
           WrapperQueries::AnswerSwitch(query, {kOutputMaskOnly, kInvertMask, kErosionActive}) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {kBackgroundColour, kForegroundColour}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Refine mask by segmentation -----------------------------------------------------------

FwdVideoRefineMaskSegmentationNode::FwdVideoRefineMaskSegmentationNode()
    : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoMaskChannelWrapperDetail;
    // Sharpness is a float and gets bound later; the iteration count, level count and output mode
    // are integers and get copied.
    AddFloatProperty(kAttributes, kEdgeSharpness, "2", &m_edgeSharpness);
    AddIntProperty(kAttributes, kNumIterations, "8", &m_iterations);
    AddIntProperty(kAttributes, kNumDownsampleLevels, "4", &m_downsampleLevels);
    AddIntProperty(kAttributes, kOutputMode, "0", &m_outputMode);
    SetName(kTypeName);
}

FwdVideoRefineMaskSegmentationNode::~FwdVideoRefineMaskSegmentationNode() = default;

void FwdVideoRefineMaskSegmentationNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoMaskChannelWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // Chosen from the passed node and m_node alone, without the base node type id that the other
    // six nodes in these sources hand over.
    Fwd::VideoRefineMaskSegmentationNode& target = ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kEdgeSharpness, 0, &target.m_edgeSharpness);
    // The counts pass through as set; no limit is applied to them here.
    target.m_iterations = m_iterations;
    target.m_downsampleLevels = m_downsampleLevels;
    target.m_outputMode = m_outputMode;
    ForceEngineUpdate(&target);
}

bool FwdVideoRefineMaskSegmentationNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoMaskChannelWrapperDetail;
    // Only the output mode needs an answer of its own; queries about the sharpness and the two
    // counts go to the base class.
    return WrapperQueries::AnswerChoice(query, kRefineChoices) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Aggregate by segment ------------------------------------------------------------------

FwdVideoAggregateBySegmentNode::FwdVideoAggregateBySegmentNode()
    : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoMaskChannelWrapperDetail;
    // The node's single setting, an integer used as a switch, off by default.
    AddIntProperty(kAttributes, kIgnoreTransparent, "0", &m_ignoreTransparentPixels);
    SetName(kTypeName);
}

FwdVideoAggregateBySegmentNode::~FwdVideoAggregateBySegmentNode() = default;

void FwdVideoAggregateBySegmentNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoAggregateBySegmentNode& target =
        ChooseEngineNode(engineNode, Fwd::VideoProcessingBaseNode::m_nodeTypeId, m_node);
    // With no float to bind, this copy is the whole transfer, so the setting changes in the engine
    // only through this method.
    target.m_ignoreTransparentPixels = m_ignoreTransparentPixels;
    ForceEngineUpdate(&target);
}

bool FwdVideoAggregateBySegmentNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoMaskChannelWrapperDetail;
    return WrapperQueries::AnswerSwitch(query, {kIgnoreTransparent}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Channel swizzle -----------------------------------------------------------------------

FwdVideoSwizzleNode::FwdVideoSwizzleNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoMaskChannelWrapperDetail;
    // Each default is its own index, so a new node is an identity: red from red, green from green,
    // blue from blue and alpha from alpha.
    const char* defaults[4] = {"0", "1", "2", "3"};
    for (int32_t i = 0; i < 4; ++i)
        AddIntProperty(kChannelsGroup, kSourceNames[i], defaults[i], &m_sources[i]);
    SetName(kTypeName);
}

FwdVideoSwizzleNode::~FwdVideoSwizzleNode() = default;

void FwdVideoSwizzleNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoSwizzleNode& target = ChooseEngineNode(engineNode, Fwd::VideoProcessingBaseNode::m_nodeTypeId, m_node);
    // Spreads the array over the engine node's four named fields, in kSourceNames order. Sources
    // of 2, 1, 0, 3 make red read Blue and blue read Red, which swaps the two and keeps green and
    // alpha.
    target.m_redSource = m_sources[0];
    target.m_greenSource = m_sources[1];
    target.m_blueSource = m_sources[2];
    target.m_alphaSource = m_sources[3];
    ForceEngineUpdate(&target);
}

bool FwdVideoSwizzleNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoMaskChannelWrapperDetail;
    // One table answers for all four source properties, so each offers the same seven options.
    return WrapperQueries::AnswerChoice(query, kSwizzleChoices) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Mirror --------------------------------------------------------------------------------

FwdVideoMirrorNode::FwdVideoMirrorNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoMaskChannelWrapperDetail;
    // All three settings are floats in the transform group and start at 0.
    AddFloatProperty(kTransformGroup, kPositionX, "0", &m_positionX);
    AddFloatProperty(kTransformGroup, kPositionY, "0", &m_positionY);
    AddFloatProperty(kTransformGroup, kRotation, "0", &m_rotation);
    SetName(kTypeName);
}

FwdVideoMirrorNode::~FwdVideoMirrorNode() = default;

void FwdVideoMirrorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoMaskChannelWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoMirrorNode& target = ChooseEngineNode(engineNode, Fwd::VideoProcessingBaseNode::m_nodeTypeId, m_node);
    // Nothing is copied here: position and rotation are all bound, under the same group as in the
    // constructor.
    BindPropertyEnvelope(kTransformGroup, kPositionX, 0, &target.m_positionX);
    BindPropertyEnvelope(kTransformGroup, kPositionY, 0, &target.m_positionY);
    BindPropertyEnvelope(kTransformGroup, kRotation, 0, &target.m_rotation);
    ForceEngineUpdate(&target);
}

// ---- Range remap ---------------------------------------------------------------------------

FwdVideoRangeRemapNode::FwdVideoRangeRemapNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoMaskChannelWrapperDetail;
    // The defaults make the input and output ranges equal, both 0 to 1, with clamping off.
    AddFloatProperty(kAttributes, kInMin, "0", &m_inMin);
    AddFloatProperty(kAttributes, kInMax, "1", &m_inMax);
    AddFloatProperty(kAttributes, kOutMin, "0", &m_outMin);
    AddFloatProperty(kAttributes, kOutMax, "1", &m_outMax);
    AddIntProperty(kAttributes, kClampRange, "0", &m_clampRange);
    SetName(kTypeName);
}

FwdVideoRangeRemapNode::~FwdVideoRangeRemapNode() = default;

void FwdVideoRangeRemapNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoMaskChannelWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoRangeRemapNode& target =
        ChooseEngineNode(engineNode, Fwd::VideoProcessingBaseNode::m_nodeTypeId, m_node);
    // The four limits are bound one by one, so each can change independently of the others; this
    // method neither compares nor reorders them.
    BindPropertyEnvelope(kAttributes, kInMin, 0, &target.m_inMin);
    BindPropertyEnvelope(kAttributes, kInMax, 0, &target.m_inMax);
    BindPropertyEnvelope(kAttributes, kOutMin, 0, &target.m_outMin);
    BindPropertyEnvelope(kAttributes, kOutMax, 0, &target.m_outMax);
    // An integer switch, so it is copied, and unlike the limits it changes only on the next
    // update.
    target.m_clampRange = m_clampRange;
    ForceEngineUpdate(&target);
}

bool FwdVideoRangeRemapNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoMaskChannelWrapperDetail;
    // Only the clamp switch is described here; queries about the four limits fall through to the
    // base class.
    return WrapperQueries::AnswerSwitch(query, {kClampRange}) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
