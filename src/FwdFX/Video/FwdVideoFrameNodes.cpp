/*
 * Ties the settings of the frame buffer, frame-delay frame, motion blur, resize and null nodes to
 * their engine nodes. Constructors register properties against members; UpdateEngineNode runs the
 * base's update first, then sets up its target and ends by forcing an engine update. Int settings
 * are copied across, whereas float settings are bound as envelopes to the engine's own field.
 * Resize always targets its own node, while the others let VideoTarget choose between the given
 * node and their own.
 */
#include "FwdFX/Video/FwdVideoFrameNodes.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace VideoFrameWrapperDetail {

using WrapperQueries::kAttributes;

// "Source" and "Destination" are property groups, not properties. The resize node's QueryProperty
// tests for the "Source" group, so its constructor and that test must keep using the same
// constant.
constexpr const char* kSource = "Source";
constexpr const char* kDestination = "Destination";
constexpr const char* kFrameGrabActive = "Frame Grab Active";
constexpr const char* kFrameGrabRate = "Frame Grab Rate";
constexpr const char* kFrameIndex = "Frame Index";
constexpr const char* kMotionBlurAmount = "Motion Blur Amount";
constexpr const char* kUseSourceImageDimensions = "Use Source Image Dimensions";
constexpr const char* kSourceX = "Source X";
constexpr const char* kSourceY = "Source Y";
constexpr const char* kSourceWidth = "Source Width";
constexpr const char* kSourceHeight = "Source Height";
constexpr const char* kDestinationWidth = "Destination Width";
constexpr const char* kDestinationHeight = "Destination Height";

// The video-processing engine node given, when it is of the wrapper's own
// class; the wrapper's own otherwise.
template <typename Engine>
Engine& VideoTarget(Scenegraph::BaseNode* given, Engine& own)
{
    return FwdBaseModifier::ChooseEngineNode(given, Fwd::VideoProcessingBaseNode::m_nodeTypeId, own);
}

} // namespace VideoFrameWrapperDetail

// ---- Frame buffer --------------------------------------------------------------------------

FwdVideoFrameBufferNode::FwdVideoFrameBufferNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoFrameWrapperDetail;
    AddIntProperty(kAttributes, kFrameGrabActive, "1", &m_frameGrabActive);
    AddFloatProperty(kAttributes, kFrameGrabRate, "0", &m_frameGrabRate);
    SetName(kTypeName);
}

FwdVideoFrameBufferNode::~FwdVideoFrameBufferNode() = default;

void FwdVideoFrameBufferNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoFrameWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoFrameBufferNode& target = VideoTarget(engineNode, m_node);
    target.m_frameGrabActive = m_frameGrabActive;
    // The rate is not copied from m_frameGrabRate: the call gets the property's group and name and
    // the address of the engine's field. Group and name must match those given to AddFloatProperty
    // in the constructor.
    BindPropertyEnvelope(kAttributes, kFrameGrabRate, 0, &target.m_frameGrabRate);
    // Comes after the switch and the rate binding, so the target already has its new settings when
    // the update is forced.
    ForceEngineUpdate(&target);
}

bool FwdVideoFrameBufferNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoFrameWrapperDetail;
    // The property is stored as an int, and naming it here is what has it answered as a switch.
    // Other queries fall through to the base.
    return WrapperQueries::AnswerSwitch(query, {kFrameGrabActive}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Frame-delay frame ---------------------------------------------------------------------

FwdVideoFrameDelayFrameNode::FwdVideoFrameDelayFrameNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoFrameWrapperDetail;
    AddFloatProperty(kAttributes, kFrameIndex, "0", &m_frameIndex);
    // A new frame buffer node carries this same name, so the node name cannot tell the two classes
    // apart; GetNodeTypeName can.
    SetName(kDefaultName);
}

FwdVideoFrameDelayFrameNode::~FwdVideoFrameDelayFrameNode() = default;

void FwdVideoFrameDelayFrameNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoFrameWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::FrameDelayFrameNode& target = VideoTarget(engineNode, m_node);
    // The index is a float property, so it takes the envelope route of the grab rate and not the
    // plain copy used for int settings.
    BindPropertyEnvelope(kAttributes, kFrameIndex, 0, &target.m_frameIndex);
    ForceEngineUpdate(&target);
}

// ---- Motion blur ---------------------------------------------------------------------------

FwdVideoMotionBlurNode::FwdVideoMotionBlurNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoFrameWrapperDetail;
    AddFloatProperty(kAttributes, kMotionBlurAmount, "1", &m_motionBlurAmount);
    SetName(kTypeName);
}

FwdVideoMotionBlurNode::~FwdVideoMotionBlurNode() = default;

void FwdVideoMotionBlurNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoFrameWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoMotionBlurNode& target = VideoTarget(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kMotionBlurAmount, 0, &target.m_motionBlurAmount);
    ForceEngineUpdate(&target);
}

// ---- Resize --------------------------------------------------------------------------------

FwdVideoResizeNode::FwdVideoResizeNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoFrameWrapperDetail;
    // The group given here decides the greying out: QueryProperty goes by group, so another
    // property added under kSource would be greyed with the rest, while those under kDestination
    // stay editable. The defaults describe a 1280 by 720 image on both sides and are repeated as
    // member initialisers in the header.
    AddIntProperty(kSource, kUseSourceImageDimensions, "0", &m_useSourceImageDimensions);
    AddIntProperty(kSource, kSourceX, "0", &m_sourceX);
    AddIntProperty(kSource, kSourceY, "0", &m_sourceY);
    AddIntProperty(kSource, kSourceWidth, "1280", &m_sourceWidth);
    AddIntProperty(kSource, kSourceHeight, "720", &m_sourceHeight);
    AddIntProperty(kDestination, kDestinationWidth, "1280", &m_destinationWidth);
    AddIntProperty(kDestination, kDestinationHeight, "720", &m_destinationHeight);
    SetName(kTypeName);
}

FwdVideoResizeNode::~FwdVideoResizeNode() = default;

void FwdVideoResizeNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // The rectangle belongs to this node's own resize: a node given from
    // elsewhere got the previews above and nothing more.
    Fwd::VideoResizeNode& target = m_node;
    // The switch travels with the rectangle, which is copied even when the whole input is used.
    // The entered numbers are thus kept and apply again once the switch is cleared.
    target.m_useSourceImageDimensions = m_useSourceImageDimensions;
    // The engine keeps position and size and reads them as the edges
    // left = x, top = y, right = x + width, bottom = y + height.
    target.m_sourceX = m_sourceX;
    target.m_sourceY = m_sourceY;
    // Width and height are extents, not far edges. With x = 100, y = 50 and the default size, the
    // engine reads right = 1380 and bottom = 770.
    target.m_sourceWidth = m_sourceWidth;
    target.m_sourceHeight = m_sourceHeight;
    target.m_destinationWidth = m_destinationWidth;
    target.m_destinationHeight = m_destinationHeight;
    ForceEngineUpdate(&target);
}

bool FwdVideoResizeNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoFrameWrapperDetail;
    // m_property is tested before it is dereferenced, since a query may come without one. The
    // switch belongs to the same group but is left out, otherwise setting it would grey it out too
    // and it could not be cleared again.
    if (query.m_kind == FXBase::kQueryFlag12 && query.m_property &&
        WrapperQueries::InGroup(*query.m_property, kSource) &&
        WrapperQueries::NameOf(query) != kUseSourceImageDimensions)
    {
        // The stored switch decides, so the fields grey out as soon as it
        // is set.
        query.m_kind12Flag = m_useSourceImageDimensions == 0;
        // The query counts as answered whichever way the flag went. With the switch at 1, "Source
        // X" gets false and is greyed; at 0 it gets true. Returning false here would let the base
        // answer instead.
        return true;
    }
    // Reached by the switch itself, by the destination fields and by other kinds of query about
    // the source fields.
    return WrapperQueries::AnswerSwitch(query, {kUseSourceImageDimensions}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Null ----------------------------------------------------------------------------------

FwdVideoNullNode::FwdVideoNullNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    SetName(kTypeName);
}

FwdVideoNullNode::~FwdVideoNullNode() = default;

void FwdVideoNullNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoFrameWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // There is no setting to copy, but the update is still forced so that a change to the base's
    // preview properties makes the node process again.
    ForceEngineUpdate(&VideoTarget(engineNode, m_node));
}

} // namespace Halvenmark::FwdFX
