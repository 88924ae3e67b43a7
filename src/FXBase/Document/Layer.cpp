/*
 * Keeps the top-level nodes of one graph and passes updates, drawing, events and saving on to
 * them. Update marks which nodes are in range and records how far they moved the document time;
 * Render then draws the visible ones in two passes. The guid, name and engine-node lookups answer
 * from maps that RebuildNodeMaps fills, and adding, removing or moving nodes leaves those maps as
 * they were, so a rebuild has to follow such edits before lookups match the list. Clone pairs old
 * and new nodes by their position in CollectNodes order, which is how links and selection sets are
 * turned to the copies.
 */
#include "FXBase/Document/Layer.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <unordered_set>

#include "Base/LogMessage.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Instance.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Document/UpdateContext.h"

namespace Halvenmark::FXBase {

Layer::LayerMapRebuild Layer::s_layerMapRebuild = nullptr;

Layer::Layer()
{
    m_time.SetLayer(this);
}

Layer::~Layer()
{
    // Clear also takes the layer pointer out of the nodes, so a node that someone else still
    // references does not keep pointing at a destroyed layer.
    Clear();
}

void Layer::Iterate(TreeNodeIterator* iterator)
{
    HM_ASSERT(iterator != 0) << "invalid iterator";
    if (!iterator)
        return;
    iterator->Visit(this);
    for (const Core::Ref<Node>& node : m_nodes)
        node->Iterate(iterator);
}

void Layer::SetGuid(const std::string& guid)
{
    m_guid = guid;
    RebuildSceneLayerMap();
}

void Layer::GenerateGuid()
{
    m_guid = CreateGuidString();
    RebuildSceneLayerMap();
}

void Layer::RebuildSceneLayerMap()
{
    // A layer in no scene has nothing to re-index, which is why Clone can call GenerateGuid on its
    // fresh copy.
    if (m_scene && s_layerMapRebuild)
        s_layerMapRebuild(m_scene);
}

// ---- Frame ---------------------------------------------------------------------------

void Layer::StretchRootSegment()
{
    Node* root = FindRootNode();
    if (!root || root->GetTime().GetNumSegments() == 0)
        return;
    // Start beyond both ends, so that the first segment replaces both values. Without segments
    // they stay as they are, the span below comes out negative and the clamp makes it 1.
    int32_t maxEnd = -2147483647;
    int32_t minStart = 2147483647;
    for (int32_t i = 0; i < m_time.GetNumSegments(); ++i)
    {
        const TimeSegment* segment = m_time.GetSegment(i);
        maxEnd = std::max(maxEnd, segment->GetEnd() + segment->GetLocalOffset());
        minStart = std::min(minStart, segment->GetStart());
    }
    // Taken in 64 bits because the difference of two 32-bit values can overflow. Segments 100 to
    // 300 with local offset 50 and 400 to 500 with offset 0 give a latest end of 500 and an
    // earliest start of 100, so the root's first segment becomes 0 to 400.
    const int64_t span = static_cast<int64_t>(maxEnd) - minStart;
    TimeSegment* first = root->GetTime().GetSegment(0);
    first->SetStart(0);
    first->SetEnd(static_cast<int32_t>(std::clamp<int64_t>(span, 1, INT32_MAX)));
}

void Layer::Update(const UpdateContext& context)
{
    // A hidden layer keeps the update time and shift of its last visible update.
    if (!m_visible)
        return;
    // The nodes share a context of the layer's own: a time control node in
    // global mode rewrites its document time, which the layer then adopts.
    UpdateContext nodeContext = context;
    if (!context.skipNodes)
    {
        // Runs before the loop so that the range check below already sees the root's new segment.
        StretchRootSegment();
        for (const Core::Ref<Node>& node : m_nodes)
        {
            if (!node->IsVisible())
            {
                // A hidden node gets no Update, so its flag is cleared here; otherwise it would
                // keep the value from when it was last visible.
                node->SetInTimeRange(false);
                continue;
            }
            const Time& time = node->GetTime();
            // Tested against the caller's context, so a node that rewrites the shared one does not
            // change the range of the nodes after it. Both ends count here: a node from 10 to 50
            // is in range at 50. Nodes out of range are still updated, with the flag telling them
            // so.
            node->SetInTimeRange(time.GetStartFrame() <= context.time && context.time <= time.GetEndFrame());
            node->Update(nodeContext);
        }
    }
    // If a node moved document time 500 to 620, the shift is 120 and GetAdoptedTime(510) gives
    // 630. With skipNodes set nothing rewrites the copy, so the shift returns to 0.
    m_lastUpdateTime = nodeContext.documentTime;
    m_adoptedShift = nodeContext.documentTime - context.documentTime;
}

void Layer::Render(const RenderContext& context)
{
    if (!m_visible)
        return;
    for (const Core::Ref<Node>& node : m_nodes)
        if (node->IsVisible())
            node->Render(context);
    // A second loop, so that PostRender starts only after the visible nodes have all rendered.
    for (const Core::Ref<Node>& node : m_nodes)
        if (node->IsVisible())
            node->PostRender(context);
}

// For a node from 100 to 200, t = 100 gives local 0 and is inside, while t = 200 gives local 100
// and is outside. The segment check also rules out gaps: with segments 0 to 50 and 80 to 100, t =
// 60 lies in the span but in no segment. The local time is written even when the answer is false.
bool Layer::NodeInRange(const Node* node, double t, double& local)
{
    const double s = node->GetTime().GetStartFrame();
    const double e = node->GetTime().GetEndFrame();
    local = t - s;
    return local >= 0.0 && local < e - s && node->GetTime().ContainsTime(t);
}

bool Layer::NodeTakesEvent(Node* node, const Event* event, double& local)
{
    const bool reachesInactive = event->ReachesInactiveNodes();
    if (!node->IsVisible() && !reachesInactive)
        return false;
    // Called before reachesInactive is looked at, because the call also fills in local. An event
    // that reaches inactive nodes can therefore carry a local time outside the span: at 40, a node
    // starting at 100 gets -60.
    const bool inRange = NodeInRange(node, event->GetTime(), local);
    return inRange || reachesInactive;
}

bool Layer::SendEvent(Event* event)
{
    // Having nothing to deliver counts as success, so a null event or a hidden layer gives true.
    if (!event || (!m_visible && !event->ReachesHiddenLayers()))
        return true;
    // A node may leave the list while it handles the event.
    std::vector<Core::Ref<Node>> nodes = m_nodes;
    // Walking the copy means that a node removed by an earlier handler still gets the event, and
    // one added meanwhile does not.
    for (const Core::Ref<Node>& node : nodes)
    {
        double local = 0.0;
        if (!node || !NodeTakesEvent(node.Get(), event, local))
            continue;
        const double t = event->GetTime();
        // Nodes expect their own time, and the next node's local time must again be measured from
        // layer time. An event at 130 reaches a node starting at 100 with time 30, then is set
        // back to 130.
        event->SetTime(local);
        node->HandleEvent(event);
        event->SetTime(t);
    }
    return true;
}

// ---- Nodes -----------------------------------------------------------------------------

Node* Layer::GetNode(int32_t index) const
{
    if (index < 0 || index >= GetNumNodes())
    {
        HM_REPORT(Core::Assert, "index < GetNumNodes()") << "index out of bounds";
        return nullptr;
    }
    return m_nodes[index].Get();
}

bool Layer::AddNode(Node* node)
{
    if (!node)
    {
        HM_REPORT(Core::Assert, "node != 0") << "invalid node";
        return false;
    }
    m_nodes.emplace_back(node);
    node->SetLayer(this, true);
    return true;
}

bool Layer::RemoveNode(Node* node)
{
    auto it = std::find_if(m_nodes.begin(), m_nodes.end(), [&](const Core::Ref<Node>& n) { return n.Get() == node; });
    if (!node || it == m_nodes.end())
        return false;
    StopEvent stop;
    node->HandleEvent(&stop);
    // The list's reference moves to the caller.
    Node* detached = it->Detach();
    m_nodes.erase(it);
    // The pointer is still valid here because the list's reference was detached, not released.
    detached->SetLayer(nullptr, true);
    return true;
}

bool Layer::DeleteNode(Node* node)
{
    if (!RemoveNode(node))
        return false;
    // The removal handed the list's reference over; it ends here.
    Core::Ref<Node> removed(node, Core::AdoptRef);
    return true;
}

bool Layer::MoveNode(Node* node, Node* target, bool before)
{
    auto has = [&](Node* n) {
        return std::any_of(m_nodes.begin(), m_nodes.end(), [&](const Core::Ref<Node>& e) { return e.Get() == n; });
    };
    if (!node || !target)
    {
        HM_ERROR() << "invalid param";
        return false;
    }
    // A target outside the list would drop the node from it.
    if (!has(node) || !has(target))
    {
        HM_ERROR() << "invalid param: node and target must be top-level nodes of the layer";
        return false;
    }
    // With A, B, C in the list, moving C before A gives C, A, B. The node stays in this layer, so
    // it needs neither a stop event nor a SetLayer call.
    std::vector<Core::Ref<Node>> rebuilt;
    Core::Ref<Node> moved(node);
    for (const Core::Ref<Node>& entry : m_nodes)
    {
        if (entry.Get() == node)
            continue;
        if (entry.Get() == target && before)
            rebuilt.push_back(moved);
        rebuilt.push_back(entry);
        if (entry.Get() == target && !before)
            rebuilt.push_back(moved);
    }
    m_nodes.swap(rebuilt);
    return true;
}

// Appends to out without clearing it, one top-level tree after another in list order. Clone relies
// on this order to match originals with copies.
void Layer::CollectNodes(std::vector<Node*>& out) const
{
    for (const Core::Ref<Node>& node : m_nodes)
        node->CollectNodes(out);
}

void Layer::CollectActiveNodesAtTime(double time, std::vector<Node*>& out) const
{
    if (!m_visible)
        return;
    for (const Core::Ref<Node>& node : m_nodes)
    {
        double local = 0.0;
        // The local time is not negative here, so the cast rounds down: 12.9 becomes 12.
        if (node->IsVisible() && NodeInRange(node.Get(), time, local))
            node->CollectActiveNodesAt(static_cast<int32_t>(local), out);
    }
}

bool Layer::HasNodeAtTime(double time) const
{
    if (!m_visible)
        return false;
    return std::any_of(m_nodes.begin(), m_nodes.end(),
                       [&](const Core::Ref<Node>& node) { return node->IsVisible() && node->QueryTime(time); });
}

bool Layer::QueryRootNode(int32_t value) const
{
    Node* root = FindRootNode();
    return root && root->ReservedD(value);
}

Node* Layer::FindRootNode() const
{
    // The first top-level node that yields a root decides; later ones are not asked.
    for (const Core::Ref<Node>& node : m_nodes)
        if (Node* root = node->FindRootNode())
            return root;
    return nullptr;
}

namespace {

// Whether target lies below from, through sub-nodes and the sources of
// instances: an instance shown through such a source would show itself.
bool Reaches(const Node* from, const Node* target, std::unordered_set<const Node*>& seen)
{
    if (from == target)
        return true;
    // A node met before has already been walked or is being walked now, so it adds nothing new.
    // This also ends the search when the links form a loop.
    if (!seen.insert(from).second)
        return false;
    for (int32_t i = 0; i < from->GetNumSubNodes(); ++i)
        if (Reaches(from->GetSubNode(i), target, seen))
            return true;
    if (from->GetNodeKind() == Node::kKindInstance)
        if (const Node* source = static_cast<const Instance*>(from)->GetSource())
            return Reaches(source, target, seen);
    return false;
}

} // namespace

void Layer::RebuildNodeMaps()
{
    m_nodesByGuid.clear();
    m_nodeMapStamp.Renew();
    m_guidsByNode.clear();
    m_engineNodes.clear();
    m_nodesByName.clear();
    std::vector<Node*> nodes;
    CollectNodes(nodes);
    // The guid map is filled for all nodes before sources are looked up, so an instance may come
    // before its source in the list.
    for (Node* node : nodes)
    {
        m_nodesByGuid.emplace(node->GetGuid(), node);
        m_guidsByNode.emplace(node, node->GetGuid());
        // Names can repeat; emplace keeps the first entry, so FindNodeByName gives the earliest
        // such node in collection order.
        m_nodesByName.emplace(node->GetName(), node);
    }
    // Attach sources that loaded instances know only by guid: this layer
    // first, then wherever the lookup reaches.
    for (Node* node : nodes)
    {
        if (node->GetNodeKind() != Node::kKindInstance)
            continue;
        auto* instance = static_cast<Instance*>(node);
        if (instance->GetSource() || instance->GetSourceGuid().empty())
            continue;
        Node* const* found = m_nodesByGuid.find(instance->GetSourceGuid());
        Node* source = found ? *found : nullptr;
        if (!source && m_sourceLookup)
            source = m_sourceLookup(instance->GetSourceGuid());
        std::unordered_set<const Node*> seen;
        // Sources attached earlier in this loop count. If A and B are instances naming each other,
        // A is attached to B first; for B the walk goes from A through its source to B, so B stays
        // without a source and the warning is logged.
        if (source && Reaches(source, instance, seen))
            HM_WARNING() << "instance " << instance->GetGuid() << " would show itself through its source";
        else if (source)
            instance->SetSource(source);
    }
    // A separate pass, because these entries map a source's guid to the instance. Added during the
    // loop above, they could make a later instance find another instance where it looks for the
    // source. Engine nodes are also gathered only now, since SetSource replaces an instance's
    // engine node.
    for (Node* node : nodes)
    {
        if (node->GetNodeKind() == Node::kKindInstance)
            if (Node* source = static_cast<Instance*>(node)->GetSource())
            {
                // A source in this layer already has an entry, which emplace leaves alone. A
                // source from elsewhere is listed under the guid of the first instance showing it,
                // and that is what GetNodeGuid returns for it.
                m_guidsByNode.emplace(source, node->GetGuid());
                m_nodesByGuid.emplace(source->GetGuid(), node);
            }
        if (node->GetEngineNode())
            m_engineNodes.push_back(node);
    }
    // The 3D root's engine scene follows the links the maps resolve.
    if (Node* root = FindRootNode())
        root->RebuildScene();
}

Node* Layer::FindNodeByGuid(const std::string& guid) const
{
    Node* const* found = m_nodesByGuid.find(guid);
    return found ? *found : nullptr;
}

Node* Layer::FindNodeByName(const std::string& name) const
{
    auto it = m_nodesByName.find(name);
    return it == m_nodesByName.end() ? nullptr : it->second;
}

std::string Layer::GetNodeGuid(const Node* node) const
{
    auto it = m_guidsByNode.find(node);
    return it == m_guidsByNode.end() ? std::string() : it->second;
}

// ---- Aids --------------------------------------------------------------------------------

void Layer::AddDisplayGroup(DisplayGroup* group)
{
    if (group)
        m_displayGroups.emplace_back(group);
}

bool Layer::RemoveDisplayGroup(DisplayGroup* group)
{
    auto it = std::find_if(m_displayGroups.begin(), m_displayGroups.end(),
                           [&](const auto& g) { return g.get() == group; });
    if (!group || it == m_displayGroups.end())
        return false;
    // Sub-nodes can belong to the group too, so whole trees are searched, not just the top level.
    std::vector<Node*> nodes;
    CollectNodes(nodes);
    for (Node* node : nodes)
        if (node->GetDisplayGroupKey() == group->GetKey())
            node->SetDisplayGroupKey(0);
    (void)it->release();
    // The pointer was released first, so erasing the entry does not destroy the group that goes
    // back to the caller.
    m_displayGroups.erase(it);
    return true;
}

DisplayGroup* Layer::FindDisplayGroup(int32_t key) const
{
    for (const auto& group : m_displayGroups)
        if (group->GetKey() == key)
            return group.get();
    return nullptr;
}

// The layer becomes the owner of the set and destroys it in Clear, unless RemoveSelectionSet hands
// it back first.
void Layer::AddSelectionSet(SelectionSet* set)
{
    if (set)
        m_selectionSets.emplace_back(set);
}

namespace {

// Takes the item out of the list, keeping the order of the rest; ownership
// goes to the caller.
template <typename T>
bool TakeOut(std::vector<std::unique_ptr<T>>& list, T* item)
{
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.get() == item; });
    if (!item || it == list.end())
        return false;
    (void)it->release();
    list.erase(it);
    return true;
}

} // namespace

bool Layer::RemoveSelectionSet(SelectionSet* set)
{
    return TakeOut(m_selectionSets, set);
}

bool Layer::RemovePreset(SelectionSetProperties* preset)
{
    return TakeOut(m_presets, preset);
}

SelectionSet* Layer::FindSelectionSet(const std::string& name) const
{
    for (const auto& set : m_selectionSets)
        if (set->GetName() == name)
            return set.get();
    return nullptr;
}

void Layer::AddSelectionSetProperties(SelectionSetProperties* preset)
{
    if (preset)
        m_presets.emplace_back(preset);
}

SelectionSetProperties* Layer::FindPreset(const std::string& name) const
{
    for (const auto& preset : m_presets)
        if (preset->GetName() == name)
            return preset.get();
    return nullptr;
}

// The layer owns the cue point. The returned pointer survives later additions and sorting, since
// those move only the holders, and ends with RemoveCuePoint or Clear.
CuePoint* Layer::NewCuePoint()
{
    m_cuePoints.push_back(std::make_unique<CuePoint>());
    return m_cuePoints.back().get();
}

void Layer::AddCuePoint(CuePoint* cue)
{
    if (cue)
        m_cuePoints.emplace_back(cue);
}

bool Layer::RemoveCuePoint(CuePoint* cue)
{
    if (!TakeOut(m_cuePoints, cue))
        return false;
    // TakeOut gave up the layer's ownership, so the cue point has to be destroyed here.
    delete cue;
    return true;
}

void Layer::SortCuePoints()
{
    auto lower = [](const std::string& text) {
        std::string out = text;
        // The cast to unsigned char matters: tolower is undefined for the negative values that a
        // signed char holds beyond ASCII.
        for (char& c : out)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    // Stable, so "Intro" and "intro" at the same time keep their present order.
    std::stable_sort(m_cuePoints.begin(), m_cuePoints.end(), [&](const auto& a, const auto& b) {
        if (a->m_time != b->m_time)
            return a->m_time < b->m_time;
        return lower(a->m_name) < lower(b->m_name);
    });
}

Layer* Layer::Clone(bool newGuids) const
{
    auto* copy = new Layer();
    copy->m_name = m_name;
    copy->m_visible = m_visible;
    copy->m_expanded = m_expanded;
    copy->m_solo = m_solo;
    copy->m_colour = m_colour;
    for (int32_t i = 0; i < m_time.GetNumSegments(); ++i)
        copy->m_time.AddSegment(m_time.GetSegment(i)->Clone());

    // Each top-level node with its copy; a node that could not be copied
    // (its failure is reported by the node) has none.
    std::vector<std::pair<Node*, Node*>> copied;
    for (const Core::Ref<Node>& node : m_nodes)
    {
        // The clone arrives with one reference, which is adopted here. AddNode takes its own, so
        // the copy is the holder once this one ends with the loop pass.
        Core::Ref<Node> clone(node->Clone(newGuids, true, nullptr, true), Core::AdoptRef);
        if (!clone)
            continue;
        copy->AddNode(clone.Get());
        copied.emplace_back(node.Get(), clone.Get());
    }
    for (const auto& set : m_selectionSets)
        copy->AddSelectionSet(set->Clone());
    for (const auto& preset : m_presets)
        copy->AddSelectionSetProperties(preset->Clone());
    for (const auto& cue : m_cuePoints)
        copy->AddCuePoint(cue->Clone());

    // Under unchanged guids, the names held by the copied selection sets and presets still fit, so
    // no remapping is done. The guid can be set directly because the copy is in no scene.
    if (!newGuids)
    {
        copy->m_guid = m_guid;
        return copy;
    }
    copy->GenerateGuid();
    std::vector<Node*> originals;
    std::vector<Node*> copies;
    CollectNodes(originals);
    copy->CollectNodes(copies);
    // The lists are paired by index, so one missing node would shift the pairs after it. With
    // trees of 3, 2 and 4 nodes and the second not copied, there are 9 originals and 7 copies, and
    // the fourth copy would meet a node of the missing tree. Pairing tree by tree leaves 7 and 7.
    if (originals.size() != copies.size())
    {
        HM_REPORT(Core::Assert, "nodes.size() == cloneNodes.size()") << "Error: size mismatch after copy.";
        // Pair only the trees that were copied whole, so that no link is
        // pointed at the copy of some other node.
        originals.clear();
        copies.clear();
        for (const auto& [original, clone] : copied)
        {
            std::vector<Node*> a;
            std::vector<Node*> b;
            original->CollectNodes(a);
            clone->CollectNodes(b);
            // A tree copied only in part stays in the new layer, but its nodes take no part in the
            // remapping.
            if (a.size() != b.size())
                continue;
            originals.insert(originals.end(), a.begin(), a.end());
            copies.insert(copies.end(), b.begin(), b.end());
        }
    }
    RemapCopiedNodes(*copy, originals, copies);
    return copy;
}

// Both lists must have the same length, which Clone sees to before calling.
void Layer::RemapCopiedNodes(Layer& copy, const std::vector<Node*>& originals, const std::vector<Node*>& copies)
{
    std::map<std::string, std::string> guids;
    for (size_t i = 0; i < originals.size(); ++i)
        guids.emplace(originals[i]->GetGuid(), copies[i]->GetGuid());
    // Each copy is given the full lists, since a link may lead to a node in another top-level
    // tree.
    for (size_t i = 0; i < copies.size(); ++i)
        copies[i]->RemapLinks(originals[i], originals, copies, false);
    for (const auto& set : copy.m_selectionSets)
        set->RemapNodeGuids(guids);
    for (const auto& preset : copy.m_presets)
        preset->RemapNodeGuids(guids);
}

void Layer::Clear()
{
    // Nodes get both events while they still belong to the layer, and are detached before the list
    // drops its references.
    for (const Core::Ref<Node>& node : m_nodes)
    {
        StopEvent stop;
        node->HandleEvent(&stop);
        OutOfRangeEvent outOfRange;
        node->HandleEvent(&outOfRange);
        node->SetLayer(nullptr, true);
    }
    m_nodes.clear();
    m_displayGroups.clear();
    m_selectionSets.clear();
    m_presets.clear();
    m_cuePoints.clear();
    // The maps hold plain pointers that do not keep nodes alive, so they are emptied along with
    // the list. The layer's name, guid, segments and scene stay.
    m_nodesByGuid.clear();
    m_nodeMapStamp.Renew();
    m_guidsByNode.clear();
    m_engineNodes.clear();
    m_nodesByName.clear();
}

// ---- Project file ----------------------------------------------------------------------------

bool Layer::Save(SaveContext* saveContext)
{
    Core::Stream* stream = LayerStreamOf(saveContext);
    if (!stream)
        return false;
    // The colour is written as a signed number, so 0xFF000000 appears as -16777216.
    ProjectText::Write(stream, "\t\t<Layer name=\"%s\" expanded=\"%d\" visible=\"%d\" solo=\"%d\" guid=\"%s\" colour=\"%d\">\n",
                       {m_name, m_expanded, m_visible, m_solo, m_guid, static_cast<int32_t>(m_colour)});
    if (!m_time.Save(saveContext))
    {
        HM_ERROR() << "unable to save time";
        return false;
    }
    for (const auto& group : m_displayGroups)
        if (!group->Save(saveContext))
        {
            HM_ERROR() << "unable to save display group";
            return false;
        }
    for (const Core::Ref<Node>& node : m_nodes)
        if (!node->Save(saveContext))
        {
            HM_ERROR() << "unable to save node";
            return false;
        }
    for (const auto& set : m_selectionSets)
        if (!set->Save(saveContext))
        {
            HM_ERROR() << "unable to save selection set";
            return false;
        }
    for (const auto& preset : m_presets)
        if (!preset->Save(saveContext))
        {
            HM_ERROR() << "unable to save preset";
            return false;
        }
    for (const auto& cue : m_cuePoints)
        if (!cue->Save(saveContext))
        {
            HM_ERROR() << "unable to save cue point";
            return false;
        }
    // The element is closed only after all parts were saved; a part that fails ends the save at
    // once with false, leaving the element open in the stream.
    return ProjectText::Write(stream, "\t\t</Layer>\n");
}

} // namespace Halvenmark::FXBase
