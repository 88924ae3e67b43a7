/*
 * Implements the tree of nodes that documents are built from. A node holds references to its
 * sub-nodes, and AddSubNode and RemoveSubNode keep the plain parent and layer pointers in step
 * with that list. Update, Render and HandleEvent pass down the tree; updates hand on the same
 * context, while events have their time converted to each sub-node's own start. QueryProperty
 * gives the default answers that node types override. The input tree groups the input descriptors
 * by name and is laid out into rows and pins for the editor.
 */
#include "FXBase/Document/Node.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>

#include "Core/System/Envelope.h"
#include "Base/LogMessage.h"
#include "Core/System/NodeInput.h"
#include "Core/System/StringTokenizer.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Editing/LayerAids.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::FXBase {

namespace {

constexpr float kQueryColour[4] = {0.6f, 0.6f, 0.6f, 1.0f};
constexpr int32_t kNumDefaultColours = 16;
// How far an expanded block reaches beyond its sub-nodes' blocks.
constexpr int32_t kExpandedMarginX = 40;
constexpr int32_t kExpandedMarginY = 60;
// Pins: the first ones down the block's left edge, the rest to the right
// along the bottom row.
constexpr int32_t kPinSize = 13;
constexpr int32_t kPinStartX = -13;
constexpr int32_t kPinStartY = -11;
constexpr int32_t kPinStepX = 14;
constexpr int32_t kPinsDownTheEdge = 3;

} // namespace

// Returns an empty string if no random bytes can be had, so a caller can tell failure from a guid.
// The bytes are formatted as they come, with no version or variant bits set.
std::string CreateGuidString()
{
    unsigned char bytes[16];
    size_t filled = 0;
    while (filled < sizeof(bytes))
    {
        // The call may deliver fewer bytes than asked for, so the loop goes on from where the last
        // one stopped.
        const ssize_t got = ::getrandom(bytes + filled, sizeof(bytes) - filled, 0);
        if (got <= 0)
        {
            HM_ERROR() << "unable to create guid";
            return {};
        }
        filled += static_cast<size_t>(got);
    }
    // 32 hex digits, 4 dashes and the closing null make 37.
    char text[37];
    std::snprintf(text, sizeof(text),
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0], bytes[1],
                  bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11],
                  bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

Node::Node()
{
    SetOwnerNode(this);
    m_time.SetNode(this);
}

Node::~Node()
{
    // The sub-nodes get their stop event while this node still holds them; their references go
    // only afterwards.
    for (const Core::Ref<Node>& node : m_subNodes)
    {
        StopEvent stop;
        node->HandleEvent(&stop);
    }
    m_subNodes.clear();
    ClearInputTree();
}

// ---- Frame operations ------------------------------------------------------------

bool Node::Initialise()
{
    return InitialiseNode(true);
}

bool Node::InitialiseNode(bool updateEngineNode)
{
    // A node without an engine node lists nothing, and one that gains its
    // engine node later (an instance) keeps the empty tree it had then.
    if (GetEngineNode())
    {
        // With an engine node the tree is only marked as due, and the old one is cleared so that
        // no stale descriptors remain. BuildInputTree resets the mark.
        ClearInputTree();
        m_inputTreeDue = true;
    }
    else
        BuildInputTree();
    if (updateEngineNode)
        UpdateEngineNode(nullptr);
    // Zero stands for "not set", so a colour set earlier is kept.
    if (m_keyframeColour == 0)
        m_keyframeColour = GetColour();
    return true;
}

void Node::Update(const UpdateContext& context)
{
    // The node's own envelopes are brought up to date before the engine node and the sub-nodes are
    // handled.
    UpdateEnvelopes(static_cast<float>(context.time), static_cast<float>(context.deltaTime));
    if (Scenegraph::BaseNode* engineNode = GetEngineNode())
    {
        engineNode->SetStartTime(m_time.GetStartFrame());
        engineNode->SetEndTime(m_time.GetEndFrame());
        engineNode->SetActiveFlag(m_visible);
        engineNode->m_nodeColour = GetColour();
    }
    m_stepIndex = context.stepIndex;
    // The node itself is fully updated by now; the flag holds back only its sub-nodes.
    if (context.skipNodes)
        return;
    for (const Core::Ref<Node>& node : m_subNodes)
    {
        if (node->m_visible)
        {
            // Visibility alone decides here, not the sub-node's start and end. A hidden one is not
            // updated, and its whole subtree is marked out of range.
            node->m_inRange = true;
            node->Update(context);
        }
        else
            node->SetInTimeRange(false);
    }
}

void Node::Render(const RenderContext& context)
{
    m_renderedThisFrame = true;
    for (const Core::Ref<Node>& node : m_subNodes)
    {
        if (!node->m_visible)
            continue;
        node->Render(context);
        // PostRender of a sub-node is called by its parent. For the node where rendering starts,
        // the caller has to do it, as RenderOnce does.
        node->PostRender(context);
    }
}

bool Node::SubNodeInRange(const Node* node, double time, double& local)
{
    const int64_t start = node->m_time.GetStartFrame();
    const int64_t end = node->m_time.GetEndFrame();
    // Written even when the answer is false, as HandleEvent still needs it for events that reach
    // inactive nodes. The range excludes its end: with start 100 and end 250, time 100 gives local
    // 0 and is inside, while 250 gives 150 and is outside. The segments must contain the time as
    // well.
    local = time - static_cast<double>(start);
    return local >= 0.0 && local < static_cast<double>(end - start) && node->m_time.ContainsTime(time);
}

void Node::HandleEvent(Event* event)
{
    if (!event)
        return;
    // The event's time is already local to this node. It is kept here because the loop below
    // overwrites it in the event.
    const double time = event->m_time;
    const int32_t type = event->GetType();
    // Held values are dropped before the event goes further down, so sub-nodes are reached after
    // this node's groups are cleared.
    if (type == Event::kTime || type == Event::kState)
        for (int32_t i = 0; i < GetNumGroups(); ++i)
            GetGroup(i)->ClearHeldValues();
    if (type == Event::kRecordValues && GetEngineNode())
        for (int32_t i = 0; i < GetNumGroups(); ++i)
            RecordGroupValues(this, GetGroup(i), static_cast<int32_t>(time));
    if (!event->PropagatesToChildren())
        return;
    const bool reachesInactive = event->ReachesInactiveNodes();
    // A sub-node may leave the list while it handles the event.
    const std::vector<Core::Ref<Node>> subNodes = m_subNodes;
    for (const Core::Ref<Node>& node : subNodes)
    {
        if (!node->m_visible && !reachesInactive)
            continue;
        double local = 0.0;
        if (!SubNodeInRange(node.Get(), time, local) && !reachesInactive)
            continue;
        // Each level subtracts its own start: at time 130 a sub-node starting at 100 sees 30, and
        // one below it starting at 10 sees 20. The time is put back after the call, since the
        // siblings and the caller use the same event.
        event->m_time = local;
        node->HandleEvent(event);
        event->m_time = time;
    }
}

void Node::RecordGroupValues(Node* node, PropertyGroup* group, int32_t frame)
{
    if (!node || !group)
        return;
    // Without an engine node there are no envelopes to read, so nothing is recorded at any depth.
    Scenegraph::BaseNode* engineNode = node->GetEngineNode();
    for (int32_t i = 0; engineNode && i < group->GetNumProperties(); ++i)
    {
        Property* property = group->GetProperty(i);
        if (property->GetPropertyType() != Property::kTypeNumber || !property->GetRecordValues())
            continue;
        // The property name is the link to the engine's envelope; a property without an envelope
        // of that name is passed over.
        if (Core::Envelope* envelope = engineNode->GetEnvelope(property->GetName().c_str()))
            static_cast<PropertyNumber*>(property)->AddRecordedValue(frame, envelope->GetValue());
    }
    for (int32_t i = 0; i < group->GetNumGroups(); ++i)
        RecordGroupValues(node, group->GetSubGroup(i), frame);
}

void Node::ResetRenderedFlag()
{
    // Meant to run once between frames. A second call without a Render in between would clear both
    // flags.
    m_renderedLastFrame = m_renderedThisFrame;
    m_renderedThisFrame = false;
}

void Node::SetInTimeRange(bool inRange)
{
    m_inRange = inRange;
    for (const Core::Ref<Node>& node : m_subNodes)
        node->SetInTimeRange(inRange);
}

void Node::RenderOnce()
{
    if (GetNodeKind() == kKindEffect)
    {
        RenderContext context;
        context.warmUp = true;
        Render(context);
        PostRender(context);
    }
    // Goes to hidden sub-nodes too, which Render leaves out, so they also get their warm-up pass.
    for (const Core::Ref<Node>& node : m_subNodes)
        node->RenderOnce();
}

// ---- Editor answers ---------------------------------------------------------------

void Node::SetDisplayGroup(const DisplayGroup* group)
{
    // Only the key is kept, not the pointer, so the group need not outlive this call. Zero means
    // no group.
    m_displayGroupKey = group ? group->GetKey() : 0;
}

Rect& Node::GetRect(Rect& out)
{
    out = m_rect;
    if (!m_expanded)
        return out;
    for (const Core::Ref<Node>& node : m_subNodes)
    {
        Rect r;
        node->GetRect(r);
        out.left = std::min(out.left, r.left);
        out.top = std::min(out.top, r.top);
        // The margin is added on the right and bottom only. A block {0, 0, 100, 50} with a
        // sub-node at {20, 60, 80, 100} becomes {0, 0, 120, 160}. The sub-node's own rectangle
        // already includes its margins, so they add up with depth.
        out.right = std::max(out.right, r.right + kExpandedMarginX);
        out.bottom = std::max(out.bottom, r.bottom + kExpandedMarginY);
    }
    return out;
}

int32_t Node::GetEffectiveNodeShape() const
{
    // The stored shape is never changed. Several shapes share one expanded form, so the original
    // could not be worked out from the result.
    if (!m_thumbExpanded)
        return m_nodeShape;
    switch (m_nodeShape)
    {
    case 0:
    case 6:
    case 7:
        return 10;
    case 5:
        return 9;
    case 8:
        return 3;
    case 13:
        return 12;
    default:
        return m_nodeShape;
    }
}

Core::Vector3& Node::GetEnginePosition(Core::Vector3& out)
{
    Scenegraph::BaseNode* engineNode = GetEngineNode();
    // Row 3 of the world matrix holds the translation. A node without an engine node reports the
    // origin.
    out = engineNode ? engineNode->m_worldMatrix.GetRow3(3) : Core::Vector3(0.0f, 0.0f, 0.0f);
    return out;
}

bool Node::NeedsUpdate()
{
    Scenegraph::BaseNode* engineNode = GetEngineNode();
    // A node without an engine node counts as needing an update, and so do all nodes above it,
    // since one such answer below is enough.
    if (!engineNode || (engineNode->m_flags & 3u) != 0)
        return true;
    for (const Core::Ref<Node>& node : m_subNodes)
        if (node->NeedsUpdate())
            return true;
    return false;
}

bool Node::AcceptsChild(Node* node)
{
    if (!node)
        return true;
    Scenegraph::BaseNode* engineNode = node->GetEngineNode();
    // Only the type of the engine node can lead to a refusal; null and nodes without an engine
    // node are accepted.
    return !engineNode || AcceptsChildType(engineNode->GetNodeTypeId());
}

Core::Envelope* Node::GetPropertyEnvelope(Property* property)
{
    Scenegraph::BaseNode* engineNode = GetEngineNode();
    return engineNode && property ? engineNode->GetEnvelope(property->GetName().c_str()) : nullptr;
}

Scenegraph::BaseNode* Node::GetEffectiveEngineNode()
{
    // The override wins even when the node has an engine node of its own.
    return m_engineNodeOverride ? m_engineNodeOverride : GetEngineNode();
}

Core::NodeInput* Node::FindEngineInput(const std::string& name)
{
    Scenegraph::BaseNode* engineNode = GetEngineNode();
    return engineNode ? engineNode->GetInput(name.c_str()) : nullptr;
}

// ---- Tree and property-manager side -------------------------------------------------

void Node::Iterate(TreeNodeIterator* iterator)
{
    HM_ASSERT(iterator != 0) << "invalid iterator";
    if (!iterator)
        return;
    // The node comes first, then its properties, then its sub-nodes, so a visitor sees a parent
    // before anything below it.
    iterator->Visit(this);
    PropertyManager::Iterate(iterator);
    for (const Core::Ref<Node>& node : m_subNodes)
        node->Iterate(iterator);
}

bool Node::QueryProperty(PropertyQuery& query)
{
    Property* property = query.m_property;
    // False means that there is no answer, here and in the cases below, and the output fields are
    // then not to be used.
    if (!property)
        return false;
    const int32_t type = property->GetPropertyType();
    const auto* number = type == Property::kTypeNumber ? static_cast<const PropertyNumber*>(property) : nullptr;
    switch (query.m_kind)
    {
    case kQueryChannelLabels:
    {
        const uint32_t channels = property->GetNumChannels();
        query.m_channelLabels.clear();
        // A single channel carries the property's name; three channels become "ch-1", "ch-2" and
        // "ch-3".
        if (channels == 1)
            query.m_channelLabels.push_back(property->GetName());
        else
            for (uint32_t c = 1; c <= channels; ++c)
                query.m_channelLabels.push_back("ch-" + std::to_string(c));
        return true;
    }
    case kQueryOptions:
        query.m_options.clear();
        return true;
    case kQueryAnimatable:
        // Only number properties that are not integers can be animated.
        query.m_animatable = number && !number->IsInt();
        return true;
    case kQueryWidget:
        query.m_widget = number ? kWidgetNumber : type == Property::kTypeResource ? kWidgetChoice : kWidgetText;
        return true;
    case kQueryHandled:
        return true;
    case kQueryRange:
    {
        // A range set by the user comes before any default.
        if (property->HasUserRange())
        {
            query.m_min = property->GetUserMin();
            query.m_max = property->GetUserMax();
            return true;
        }
        if (!number || number->GetNumChannels() != 4)
            return false;
        // A node type's own widget answer counts.
        PropertyQuery widget;
        widget.m_kind = kQueryWidget;
        widget.m_property = property;
        // This call is virtual, so an override can report a colour widget; the base answers
        // kWidgetNumber for numbers. It asks a different kind of question, and the widget case
        // here asks nothing further, so the recursion ends. Four channels shown as a colour get
        // the range 0 to 1.
        if (!QueryProperty(widget) || widget.m_widget != kWidgetColour)
            return false;
        query.m_min = 0.0f;
        query.m_max = 1.0f;
        return true;
    }
    case kQueryResourceClasses:
        query.m_resourceClassIds.clear();
        return true;
    case kQueryDefaultColours:
        for (int32_t i = 0; i < kNumDefaultColours; ++i)
            query.m_defaultColours.push_back({kQueryColour[0], kQueryColour[1], kQueryColour[2], kQueryColour[3]});
        return true;
    case kQueryStep:
        if (!number)
            return false;
        query.m_step = number->IsInt() ? 1.0f : 0.01f;
        return true;
    case kQueryFlag12:
        query.m_kind12Flag = true;
        return true;
    case kQueryFlag14:
        query.m_kind14Flag = true;
        return true;
    case kQueryExposable:
        query.m_kind15Flag = true;
        return true;
    default:
        return false;
    }
}

void Node::OnPropertyChanged(Property* property)
{
    if (property)
        property->Update(0.0f, true);
}

// ---- Layer and sub-nodes -----------------------------------------------------------------

void Node::SetLayer(Layer* layer, bool recursive)
{
    m_layer = layer;
    if (recursive)
        for (const Core::Ref<Node>& node : m_subNodes)
            node->SetLayer(layer, true);
}

bool Node::AddSubNode(Node* node)
{
    if (!node)
    {
        HM_REPORT(Core::Assert, "node != 0") << "invalid node";
        return false;
    }
    // The list takes a reference of its own, so the caller keeps and must release the one it has.
    // A node that has another parent must be removed from it first, as
    // LayerInstanceNode::AddInstances does.
    m_subNodes.emplace_back(node);
    node->m_parent = this;
    node->m_layer = m_layer;
    // The layer has to reach the whole subtree, because each node stores its own pointer to it.
    for (const Core::Ref<Node>& sub : node->m_subNodes)
        sub->SetLayer(m_layer, true);
    return true;
}

std::vector<Core::Ref<Node>>::iterator Node::FindSubNode(const Node* node)
{
    return std::find_if(m_subNodes.begin(), m_subNodes.end(),
                        [node](const Core::Ref<Node>& sub) { return sub.Get() == node; });
}

bool Node::RemoveSubNode(Node* node)
{
    if (!node || FindSubNode(node) == m_subNodes.end())
        return false;
    // Sent first, while the node still knows its parent and layer, which are cleared right after.
    StopEvent stop;
    node->HandleEvent(&stop);
    node->m_parent = nullptr;
    node->m_layer = nullptr;
    for (const Core::Ref<Node>& sub : node->m_subNodes)
        sub->SetLayer(nullptr, true);
    // The stop event may have changed the list. The list's reference passes
    // to the caller.
    const auto again = FindSubNode(node);
    if (again != m_subNodes.end())
    {
        // Detach empties the entry without releasing the reference, so that erase does not drop
        // it. The caller then adopts it, as DeleteSubNode does.
        static_cast<void>(again->Detach());
        m_subNodes.erase(again);
    }
    return true;
}

bool Node::DeleteSubNode(Node* node)
{
    if (!RemoveSubNode(node))
        return false;
    // The removal handed the list's reference over; it ends here.
    Core::Ref<Node> removed(node, Core::AdoptRef);
    return true;
}

Node* Node::GetSubNode(int32_t index) const
{
    if (index < 0 || index >= GetNumSubNodes())
    {
        HM_REPORT(Core::Assert, "index < GetNumSubNodes()") << "index out of bounds";
        return nullptr;
    }
    return m_subNodes[index].Get();
}

bool Node::MoveSubNode(Node* node, Node* target, bool before)
{
    if (!node || !target)
    {
        HM_ERROR() << "invalid param";
        return false;
    }
    // The checks must all come before the loop, which moves entries out of the list and could not
    // be abandoned halfway.
    if (node == target || FindSubNode(node) == m_subNodes.end() || FindSubNode(target) == m_subNodes.end())
        return false;
    const Core::Ref<Node> moved(node);
    std::vector<Core::Ref<Node>> order;
    order.reserve(m_subNodes.size());
    for (Core::Ref<Node>& item : m_subNodes)
    {
        if (item.Get() == node)
            continue;
        // Worked out before the entry is moved, because afterwards item is empty and would no
        // longer match the target. Moving D before B in A, B, C, D gives A, then D and B together,
        // then C, and the old D is skipped.
        const bool isTarget = item.Get() == target;
        if (isTarget && before)
            order.push_back(moved);
        order.push_back(std::move(item));
        if (isTarget && !before)
            order.push_back(moved);
    }
    m_subNodes.swap(order);
    return true;
}

void Node::CollectNodes(std::vector<Node*>& out)
{
    // The pointers carry no references, so they are good only while the tree stays as it is.
    out.push_back(this);
    for (const Core::Ref<Node>& node : m_subNodes)
        node->CollectNodes(out);
}

void Node::CollectActiveNodesAt(int32_t time, std::vector<Node*>& out)
{
    // This node is added without any test; visibility and range are checked by the parent before
    // it descends. The time is relative to this node, as in HandleEvent.
    out.push_back(this);
    for (const Core::Ref<Node>& node : m_subNodes)
    {
        double local = 0.0;
        if (node->m_visible && SubNodeInRange(node.Get(), time, local))
            node->CollectActiveNodesAt(static_cast<int32_t>(local), out);
    }
}

Node* Node::FindRootNode()
{
    // The node itself comes first, then the first hit depth first. The result may therefore lie
    // far below, which LayerInstanceNode::Qualifies uses to detect roots inside groups.
    if (GetRenderScene())
        return this;
    for (const Core::Ref<Node>& node : m_subNodes)
        if (Node* root = node->FindRootNode())
            return root;
    return nullptr;
}

// ---- Times -----------------------------------------------------------------------------

int32_t Node::ToLocalTime(int32_t time) const
{
    // The layer's own segments map first once layers exist.
    return m_time.TimelineToLocalClamped(time, false, nullptr);
}

int32_t Node::ToTimelineTime(int32_t time) const
{
    return m_time.LocalToTimeline(time, nullptr);
}

int32_t Node::GetAbsoluteStartTime() const
{
    const int64_t start = m_time.GetStartFrame();
    // Starts are relative to the parent, so they add up along the chain: 10 within 100 within 0
    // gives 110.
    return static_cast<int32_t>(m_parent ? start + m_parent->GetAbsoluteStartTime() : start);
}

// ---- Input tree --------------------------------------------------------------------------

int32_t Node::BuildInputTree()
{
    // Items and descriptors point at each other with plain pointers, so both lists are always
    // thrown away together and rebuilt.
    ClearInputTree();
    m_inputTreeDue = false;
    CreateInputDescriptors(false);
    auto root = std::make_unique<InputTreeItem>();
    // The root item has an empty name and stands first in m_inputTree. It takes the inputs whose
    // names have no group.
    root->m_expanded = true;
    InputTreeItem* rootItem = root.get();
    m_inputTree.push_back(std::move(root));
    if (m_inputDescriptors.empty())
        return 0;
    std::vector<std::string> parts;
    for (const std::unique_ptr<InputDescriptor>& owned : m_inputDescriptors)
    {
        InputDescriptor* d = owned.get();
        // An input with a link is always shown; otherwise its flag stays as it was created.
        if (HasInputLinkTo(d->m_name))
            d->m_shown = true;
        parts.clear();
        // Either colon separates; empty parts drop out.
        size_t begin = 0;
        while (begin <= d->m_name.size())
        {
            // The min turns "not found" into the end of the name. For "Material::Color" the first
            // part ends at 8, the second colon gives an empty part that is dropped, and the last
            // part runs from 10 to 15.
            const size_t end = std::min(d->m_name.find(':', begin), d->m_name.size());
            if (end > begin)
                parts.push_back(d->m_name.substr(begin, end - begin));
            begin = end + 1;
        }
        if (!parts.empty())
            d->m_displayName = parts.back();
        InputTreeItem* current = rootItem;
        if (parts.size() >= 2)
        {
            current = nullptr;
            // The last part names the input itself, so the loop stops before it. "A:B:C" puts the
            // input C under item B, whose path is "A::B".
            for (size_t p = 0; p + 1 < parts.size(); ++p)
            {
                // Top-level groups sit beside the root item in m_inputTree, not below it, which is
                // why the search there starts at 1.
                std::vector<std::unique_ptr<InputTreeItem>>& siblings = current ? current->m_children : m_inputTree;
                InputTreeItem* match = nullptr;
                for (size_t s = current ? 0 : 1; s < siblings.size() && !match; ++s)
                    if (siblings[s]->m_name == parts[p])
                        match = siblings[s].get();
                if (!match)
                {
                    auto item = std::make_unique<InputTreeItem>();
                    item->m_name = parts[p];
                    item->m_path = current ? current->m_path + "::" + parts[p] : parts[p];
                    item->m_parent = current;
                    // Fetched before the move leaves item empty. The pointer stays good when the
                    // vector grows, since the vector holds only unique_ptrs.
                    match = item.get();
                    siblings.push_back(std::move(item));
                }
                current = match;
            }
        }
        current->m_descriptors.push_back(d);
        d->m_treeItem = current;
    }
    return GetNumInputDescriptors();
}

void Node::ClearInputTree()
{
    m_inputTreeDue = false;
    m_inputTree.clear();
    m_inputDescriptors.clear();
}

int32_t Node::LayoutInputs(int32_t rowHeight)
{
    // The descriptors have to be settled before they can be placed, as InitialiseNode may have
    // left them due.
    SettleInputTree();
    int32_t y = 0;
    for (const std::unique_ptr<InputTreeItem>& item : m_inputTree)
        item->Layout(y, rowHeight);
    int32_t x = kPinStartX;
    int32_t pinY = kPinStartY;
    int32_t k = 0;
    for (const std::unique_ptr<InputDescriptor>& d : m_inputDescriptors)
    {
        if (!d->m_shown)
            continue;
        // The first four pins land at (-13, -11), (-13, 2), (-13, 15) and (-13, 28); the fourth is
        // the corner of the bottom row, and the fifth follows at (1, 28).
        d->m_pinRect = {x, pinY, x + kPinSize, pinY + kPinSize};
        if (k < kPinsDownTheEdge)
            pinY += kPinSize;
        else
            x += kPinStepX;
        ++k;
    }
    return GetNumInputDescriptors();
}

void InputTreeItem::Layout(int32_t& y, int32_t rowHeight)
{
    m_rect = {0, y, kRowWidth, y + rowHeight};
    // The root item has no name and takes no header row, so its inputs start at y itself.
    if (!m_name.empty())
        y += rowHeight;
    if (!m_expanded)
        return;
    // With rows of 16 and y at 32, a named item has its header at 32 to 48 and its one input at 48
    // to 64. y leaves at 64 for the next item.
    for (InputDescriptor* d : m_descriptors)
    {
        d->m_rowRect = {0, y, kRowWidth, y + rowHeight};
        y += rowHeight;
    }
    for (const std::unique_ptr<InputTreeItem>& child : m_children)
    {
        if (child->m_expanded)
            child->Layout(y, rowHeight);
        else
        {
            child->m_rect = {0, y, kRowWidth, y + rowHeight};
            y += rowHeight;
        }
    }
    // Stretches an expanded item over its rows and children; a collapsed one returned earlier and
    // keeps the height of a single row.
    m_rect.bottom = y;
}

} // namespace Halvenmark::FXBase
