/*
 * These wrappers expose engine nodes that bring in pictures from outside: NDI network sources,
 * multiplexed sources, colour with depth, geometry images and RealSense streams. They share one
 * pattern: the constructor registers properties against members, and UpdateEngineNode writes to
 * the chosen engine node, binding envelopes and copying plain values before it forces an update.
 * The NDI wrapper adds a picking step. Its editor list is filled from the render device's handler,
 * and a choice made there is turned into a stored name and IP, which are what the engine node
 * receives. Without a device or handler the list offers only the empty choice, and a pick changes
 * nothing.
 */
#include "FwdFX/Video/FwdVideoNetworkDeviceSourceNodes.h"

#include <string>
#include <vector>

#include "Core/Renderer/BaseRenderDevice.h"
#include "D3D11/NDIHandler.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace VideoNetworkDeviceWrapperDetail {

using WrapperQueries::kAttributes;

// Label of the entry that stands for kNoSource. It is added before the handler is asked, so the
// list is never empty.
constexpr const char* kNoneLabel = "<None>";
// As in any wrapper, the name is the key that links registration to binding. Both depth sources
// use the clip plane names, each for properties of its own.
constexpr const char* kSourceIndex = "Source Index";
constexpr const char* kNearClipPlane = "Near Clip Plane";
constexpr const char* kFarClipPlane = "Far Clip Plane";
constexpr const char* kDepthClipHardness = "Depth Clip Hardness";
constexpr const char* kColourOffsetX = "Colour Image Offset X";
constexpr const char* kColourOffsetY = "Colour Image Offset Y";
constexpr const char* kOutputDepth = "Output Depth";
constexpr const char* kClipPositionMin = "Clip Position Min";
constexpr const char* kClipPositionMax = "Clip Position Max";
constexpr const char* kEdgeFadeWidth = "Edge Fade Width";
constexpr const char* kDepthScale = "Depth Scale";
constexpr const char* kStreamPort = "Realsense Stream Port";
constexpr const char* kHoleFillIterations = "Hole Fill Iterations";

// The video-processing engine node given, when it is of the wrapper's own
// class; the wrapper's own otherwise.
template <typename Engine>
Engine& VideoTarget(Scenegraph::BaseNode* given, Engine& own)
{
    return FwdBaseModifier::ChooseEngineNode(given, Fwd::VideoProcessingBaseNode::m_nodeTypeId, own);
}

// Gives null both when there is no render device and when the device has no NDI handler, so
// callers need a single check. The handler belongs to the device and is fetched anew for each use,
// not kept.
D3D11::NDIHandler* DeviceNDIHandler()
{
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    return device ? device->GetNDIHandler() : nullptr;
}

} // namespace VideoNetworkDeviceWrapperDetail

// ---- NDI source ----------------------------------------------------------------------------

FwdVideoNDISourceNode::FwdVideoNDISourceNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoNetworkDeviceWrapperDetail;
    // Sets the node's shape to the one named for sources, which the other constructors here do not
    // do.
    SetNodeShape(kSourceNodeShape);
    // The selector is only a way of picking. The name and IP registered after it are the lasting
    // settings and can also be typed by hand, without choosing from the list.
    AddIntProperty(kAttributes, kSource, "0", &m_selector);
    AddStringProperty(kAttributes, kSourceName, "", &m_sourceName);
    AddStringProperty(kAttributes, kSourceIP, "", &m_sourceIP);
    SetName(kTypeName);
}

FwdVideoNDISourceNode::~FwdVideoNDISourceNode()
{
    m_sourceName.clear();
    m_sourceIP.clear();
}

// The selector is not passed on; the engine gets the source by name and IP alone. Both are copied
// as text, so an edit reaches the engine only when this runs again.
void FwdVideoNDISourceNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoNDISourceNode& target = ChooseEngineNode<Fwd::VideoNDISourceNode>(engineNode, m_node);
    target.m_sourceName = m_sourceName;
    target.m_sourceIP = m_sourceIP;
    ForceEngineUpdate(&target);
}

bool FwdVideoNDISourceNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoNetworkDeviceWrapperDetail;
    // Only the widget and option queries are answered for the selector. Other kinds of query about
    // it, and queries about other properties, go on to the base class.
    if (WrapperQueries::NameOf(query) == kSource)
    {
        if (query.m_kind == FXBase::kQueryWidget)
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
        if (query.m_kind == FXBase::kQueryOptions)
        {
            // The empty choice comes first and carries kNoSource as its value, so the number of an
            // entry is not its row: the first real source has value 0 but sits in the second row.
            query.m_options.push_back(FXBase::PropertyOption{kNoSource, std::string(), kNoneLabel});
            if (D3D11::NDIHandler* handler = DeviceNDIHandler())
            {
                const std::vector<Core::NDISource> sources = handler->GetSources();
                for (size_t i = 0; i < sources.size(); ++i)
                    query.m_options.push_back(FXBase::PropertyOption{
                        int32_t(i), std::string(), sources[i].m_name + " (" + sources[i].m_ip + ")"});
            }
            return true;
        }
    }
    return FwdBaseVideoProcessingNode::QueryProperty(query);
}

// Turns the picked index into a name and IP. An index means something only against the handler's
// current list, which can change as sources come and go, so the lasting values are stored in its
// place. With no handler the method returns early and the earlier source is kept.
void FwdVideoNDISourceNode::TakePickedSource()
{
    D3D11::NDIHandler* handler = VideoNetworkDeviceWrapperDetail::DeviceNDIHandler();
    if (!handler)
        return;
    const std::vector<Core::NDISource> sources = handler->GetSources();
    // Rejects an index outside the current list. With three sources, 0 to 2 are accepted, while -1
    // or 3 returns with the name and IP untouched. An empty list rejects every index.
    if (m_selector < 0 || size_t(m_selector) >= sources.size())
        return;
    const Core::NDISource& picked = sources[size_t(m_selector)];
    // The members are set first and the properties are then written from them, so that the editor
    // shows the same text as the engine will get. Each property is looked up and skipped if it is
    // not found.
    m_sourceName = picked.m_name;
    m_sourceIP = picked.m_ip;
    if (FXBase::Property* name = FindProperty(WrapperQueries::kAttributes, kSourceName))
        name->SetValueString(m_sourceName);
    if (FXBase::Property* ip = FindProperty(WrapperQueries::kAttributes, kSourceIP))
        ip->SetValueString(m_sourceIP);
    // Puts the selector back to the empty choice once the pick is taken. The index is used up at
    // this point, and leaving it set could later point at a different source.
    if (FXBase::Property* selector = FindProperty(WrapperQueries::kAttributes, kSource))
        selector->SetValueString(std::to_string(kNoSource));
}

// The order matters. Envelopes and the changed property are brought up to time 0 first, so that
// m_selector holds the new choice when TakePickedSource reads it. The base class is told last,
// when the name and IP are already in place. A null property skips the middle steps but still
// reaches the base class.
void FwdVideoNDISourceNode::OnPropertyChanged(FXBase::Property* property)
{
    UpdateEnvelopes(0.0f, 0.0f);
    if (property)
        property->Update(0.0f, true);
    // The group is checked as well as the name, so a property called the same in another group
    // does not set off a pick.
    if (property && property->GetName() == kSource && WrapperQueries::InGroup(*property, WrapperQueries::kAttributes))
        TakePickedSource();
    FwdBaseVideoProcessingNode::OnPropertyChanged(property);
}

// ---- Multiplex sources ---------------------------------------------------------------------

FwdVideoMultiplexSourceNode::FwdVideoMultiplexSourceNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoNetworkDeviceWrapperDetail;
    // Registered as a float although it is an index, which lets it be bound as an envelope and so
    // switch sources over time.
    AddFloatProperty(kAttributes, kSourceIndex, "0", &m_sourceIndex);
    SetName(kDefaultName);
}

FwdVideoMultiplexSourceNode::~FwdVideoMultiplexSourceNode() = default;

// The source index is the only setting and is bound, not copied, so a keyed change of source needs
// no further call here.
void FwdVideoMultiplexSourceNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoNetworkDeviceWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoMultiplexSourceNode& target = ChooseEngineNode<Fwd::VideoMultiplexSourceNode>(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kSourceIndex, 0, &target.m_sourceIndex);
    ForceEngineUpdate(&target);
}

// ---- Colour and depth source ---------------------------------------------------------------

FwdVideoColourAndDepthSourceNode::FwdVideoColourAndDepthSourceNode()
    : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoNetworkDeviceWrapperDetail;
    // The default clip planes of 0 and 1 and the zero offsets leave the colour image unshifted.
    AddFloatProperty(kAttributes, kNearClipPlane, "0", &m_nearPlane);
    AddFloatProperty(kAttributes, kFarClipPlane, "1", &m_farPlane);
    AddFloatProperty(kAttributes, kDepthClipHardness, "1", &m_depthClipHardness);
    AddFloatProperty(kAttributes, kColourOffsetX, "0", &m_offsetX);
    AddFloatProperty(kAttributes, kColourOffsetY, "0", &m_offsetY);
    AddIntProperty(kAttributes, kOutputDepth, "0", &m_outputDepth);
    // The range is symmetric about the default of 0. It is stated again in QueryProperty with the
    // same constant, and the two have to agree or the editor would show limits other than the
    // declared ones.
    SetPropertyRange(kAttributes, kColourOffsetX, -kOffsetRange, kOffsetRange);
    SetPropertyRange(kAttributes, kColourOffsetY, -kOffsetRange, kOffsetRange);
    SetName(kDefaultName);
}

FwdVideoColourAndDepthSourceNode::~FwdVideoColourAndDepthSourceNode() = default;

// The five float settings are bound and can be animated, while the depth output switch is copied
// and holds until the next update.
void FwdVideoColourAndDepthSourceNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoNetworkDeviceWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoColourAndDepthSourceNode& target = VideoTarget(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kNearClipPlane, 0, &target.m_nearPlane);
    BindPropertyEnvelope(kAttributes, kFarClipPlane, 0, &target.m_farPlane);
    BindPropertyEnvelope(kAttributes, kDepthClipHardness, 0, &target.m_depthClipHardness);
    BindPropertyEnvelope(kAttributes, kColourOffsetX, 0, &target.m_colourOffsetX);
    BindPropertyEnvelope(kAttributes, kColourOffsetY, 0, &target.m_colourOffsetY);
    // The engine's depth scale keeps its own value: no property feeds it.
    target.m_outputDepth = m_outputDepth;
    ForceEngineUpdate(&target);
}

bool FwdVideoColourAndDepthSourceNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoNetworkDeviceWrapperDetail;
    // The number layer keeps the declared range but does not answer it.
    return WrapperQueries::AnswerSwitch(query, {kOutputDepth}) ||
           WrapperQueries::AnswerRange(query, kColourOffsetX, -kOffsetRange, kOffsetRange) ||
           WrapperQueries::AnswerRange(query, kColourOffsetY, -kOffsetRange, kOffsetRange) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Geometry image source -----------------------------------------------------------------

FwdVideoGeometryImageSourceNode::FwdVideoGeometryImageSourceNode()
    : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoNetworkDeviceWrapperDetail;
    // The default clip range is centred on zero and spans 10000 units, from -5000 to 5000.
    AddFloatProperty(kAttributes, kClipPositionMin, "-5000", &m_clipMin);
    AddFloatProperty(kAttributes, kClipPositionMax, "5000", &m_clipMax);
    SetName(kDefaultName);
}

FwdVideoGeometryImageSourceNode::~FwdVideoGeometryImageSourceNode() = default;

// Minimum and maximum are bound separately and are not compared here, so keeping them in order is
// up to whoever sets or animates them.
void FwdVideoGeometryImageSourceNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoNetworkDeviceWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoGeometryImageSourceNode& target = VideoTarget(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kClipPositionMin, 0, &target.m_clipMin);
    BindPropertyEnvelope(kAttributes, kClipPositionMax, 0, &target.m_clipMax);
    ForceEngineUpdate(&target);
}

// ---- RealSense stream source ---------------------------------------------------------------

FwdVideoRealsenseStreamSourceNode::FwdVideoRealsenseStreamSourceNode()
    : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoNetworkDeviceWrapperDetail;
    // The clip settings have the same names and defaults as in the colour and depth source, but
    // the depth scale is a property only here.
    AddFloatProperty(kAttributes, kNearClipPlane, "0", &m_nearPlane);
    AddFloatProperty(kAttributes, kFarClipPlane, "1", &m_farPlane);
    AddFloatProperty(kAttributes, kDepthClipHardness, "1", &m_depthClipHardness);
    AddFloatProperty(kAttributes, kEdgeFadeWidth, "0.2", &m_edgeFadeWidth);
    AddFloatProperty(kAttributes, kDepthScale, "1.0", &m_depthScale);
    AddIntProperty(kAttributes, kOutputDepth, "0", &m_outputDepth);
    AddIntProperty(kAttributes, kStreamPort, "0", &m_streamPort);
    AddIntProperty(kAttributes, kHoleFillIterations, "0", &m_holeFillIterations);
    SetName(kTypeName);
}

FwdVideoRealsenseStreamSourceNode::~FwdVideoRealsenseStreamSourceNode() = default;

// Clip planes, hardness and depth scale are bound as envelopes. The depth switch, port and hole
// filling are copied as integers, so a new port takes effect only when this runs again.
void FwdVideoRealsenseStreamSourceNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoNetworkDeviceWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoRealsenseStreamSourceNode& target = VideoTarget(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kNearClipPlane, 0, &target.m_nearPlane);
    BindPropertyEnvelope(kAttributes, kFarClipPlane, 0, &target.m_farPlane);
    BindPropertyEnvelope(kAttributes, kDepthClipHardness, 0, &target.m_depthClipHardness);
    BindPropertyEnvelope(kAttributes, kDepthScale, 0, &target.m_depthScale);
    target.m_outputDepth = m_outputDepth;
    target.m_streamPort = m_streamPort;
    // The property and the engine field have different names for the same number. The default of 0
    // asks for no hole filling.
    target.m_holeFillCount = m_holeFillIterations;
    ForceEngineUpdate(&target);
}

// Valid means that a streamer can be found at the moment of asking. The call is made on the engine
// class and not on m_node, so the answer does not depend on this node's port or other settings.
// The two pointers exist only to receive the results and are then dropped.
bool FwdVideoRealsenseStreamSourceNode::IsValid() const
{
    D3D11::Realsense2StreamerHandler* handler = nullptr;
    Core::Realsense2Streamer* streamer = nullptr;
    return Fwd::VideoRealsenseStreamSourceNode::FindStreamer(handler, streamer);
}

bool FwdVideoRealsenseStreamSourceNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoNetworkDeviceWrapperDetail;
    // Only the depth output switch needs a special widget; the port and the hole filling count are
    // left to the base class as plain numbers.
    return WrapperQueries::AnswerSwitch(query, {kOutputDepth}) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
