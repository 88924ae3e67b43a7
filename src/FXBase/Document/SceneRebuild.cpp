// The rebuild of a 3D layer's engine scene graph from the document's links:
// children and input connections from child links, input links, sub-object
// records, group connectors and group instances; children ordered by block
// position, cycles cut, the needed nodes flagged, and the free-standing
// nodes listed after their sources.
#include "FXBase/Document/SceneRebuild.h"

#include <algorithm>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/System/NodeInput.h"
#include "FXBase/Document/BaseRootNode.h"
#include "FXBase/Document/GroupNode.h"
#include "FXBase/Document/GroupNodeInstance.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/UpdateContext.h"
#include "Scenegraph/Graph/Scene.h"

namespace Halvenmark::FXBase {

namespace {

using Scenegraph::BaseNode;

// Set on whatever can be reached from the scene root through children. A block whose engine node
// lacks it counts as free-standing and goes to the scene's node list.
constexpr uint32_t kInHierarchyBit = 1u;
// Set by the output search, then spread to sources, parents and children. It doubles as the mark
// that keeps a node from entering the work stack twice.
constexpr uint32_t kNeededBit = 2u;
// A node is expected to list fewer inputs than this.
constexpr int32_t kInputsReportLimit = 2048;
// Scratch storage shared by every rebuild; nothing beyond it is listed.
constexpr int32_t kScratchInputs = 65536;
constexpr int32_t kScratchGroupInputs = 65536;

// Lists the inputs of a node into the shared storage; a node that fills it
// is reported and the rest of its inputs are not seen.
int32_t ListInputs(BaseNode* node, std::vector<Core::NodeInput*>& scratch)
{
    scratch.resize(kScratchInputs);
    const int32_t count = node->GetInputs(scratch.data(), kScratchInputs);
    // A list of exactly 65536 inputs cannot be told from one that was cut off, so a full list is
    // reported too.
    if (count >= kScratchInputs)
        HM_REPORT(Core::Assert, "numInputs < 65536") << "input list full: further inputs are not followed";
    // Callers index the scratch list with this value, so it is held within the storage whatever
    // the node answered: 70000 becomes 65536 and a negative count becomes 0.
    return std::clamp(count, 0, kScratchInputs);
}

// Calls visit for every node connected to an input of node; answers how many
// inputs the node listed.
template <typename Visit>
int32_t ForEachConnected(BaseNode* node, std::vector<Core::NodeInput*>& scratch, Visit visit)
{
    // The scratch list is shared, so visit must not list inputs into the same storage while this
    // loop runs. A source that feeds two inputs is visited twice.
    const int32_t count = ListInputs(node, scratch);
    for (int32_t i = 0; i < count; ++i)
        if (Core::NodeInput* input = scratch[static_cast<size_t>(i)])
            for (int32_t c = 0; c < input->GetNumNodes(); ++c)
                if (auto* source = static_cast<BaseNode*>(input->GetNode(c)))
                    visit(source);
    return count;
}

Node::ChildNode* FindRecord(Node* node, const std::string& uid)
{
    if (Node::ChildNode* record = node->FindChildNode(uid))
        return record;
    // Records added since the last index rebuild are found by a scan.
    for (int32_t i = 0; i < node->GetNumChildNodes(); ++i)
        if (node->GetChildNode(i)->m_uid == uid)
            return node->GetChildNode(i);
    return nullptr;
}

bool IsOnList(const std::vector<BaseNode*>& list, const BaseNode* node)
{
    return std::find(list.begin(), list.end(), node) != list.end();
}

// Walks down from node and cuts each child link that leads back to the node itself or to one of
// its ancestors. With root, A and B in a chain and A also a child of B, the walk reaches B with
// root and A on the path and removes A from B. Links back are cut before the walk goes deeper,
// which is what ends the recursion. A node shared by two parents is not a cycle; it stays under
// both and is walked once for each.
void BreakCycles(BaseNode* node, std::vector<BaseNode*>& path)
{
    for (bool removed = true; removed;)
    {
        removed = false;
        for (int32_t i = 0; i < node->GetNumChildren(); ++i)
        {
            BaseNode* child = node->GetChild(i);
            if (child == node || IsOnList(path, child))
            {
                node->RemoveChild(child);
                removed = true;
                // The removal shifts the child indices, so the scan starts again from the first
                // child.
                break;
            }
        }
    }
    path.push_back(node);
    for (int32_t i = 0; i < node->GetNumChildren(); ++i)
        BreakCycles(node->GetChild(i), path);
    path.pop_back();
}

// The bit is also the stop condition: a node shared by several parents is entered once, and
// everything below it is already marked or being marked.
void MarkHierarchy(BaseNode* node)
{
    if (node->m_flags & kInHierarchyBit)
        return;
    node->m_flags |= kInHierarchyBit;
    for (int32_t i = 0; i < node->GetNumChildren(); ++i)
        MarkHierarchy(node->GetChild(i));
}

bool IsActive(const BaseNode* node)
{
    return node->HasActiveFlag();
}

// Bits of the output search, set only while FlagNeededNodes runs and taken
// off every node that had them before it returns.
constexpr uint32_t kVisitedBit = 4u;
constexpr uint32_t kDeadEndBit = 8u;

// The visited set of one output search, as a bit on the nodes themselves: a
// new search takes the bit off the nodes the last one marked.
struct VisitedSet
{
    // Only the nodes recorded in m_marked are touched, so a new search costs as much as the last
    // one marked, not a pass over the whole graph.
    void Start()
    {
        for (BaseNode* node : m_marked)
            node->m_flags &= ~kVisitedBit;
        m_marked.clear();
    }
    bool Contains(const BaseNode* node) const { return (node->m_flags & kVisitedBit) != 0; }
    void Add(BaseNode* node)
    {
        if (node->m_flags & kVisitedBit)
            return;
        node->m_flags |= kVisitedBit;
        m_marked.push_back(node);
    }
    ~VisitedSet() { Start(); }

    std::vector<BaseNode*> m_marked;
};

// Searches that found nothing below a node and skipped no child on the way
// find nothing there again: no node of that subtree counts. They are not
// walked a second time. Marked by a bit, the nodes listed to take it off.
struct DeadEnds
{
    bool count(const BaseNode* node) const { return (node->m_flags & kDeadEndBit) != 0; }
    void emplace(BaseNode* node, bool)
    {
        if (node->m_flags & kDeadEndBit)
            return;
        node->m_flags |= kDeadEndBit;
        m_marked.push_back(node);
    }
    ~DeadEnds()
    {
        for (BaseNode* node : m_marked)
            node->m_flags &= ~kDeadEndBit;
    }

    std::vector<BaseNode*> m_marked;
};

// Answers whether node or something below it produces output, flagging each node that does and
// adding it to output. When the answer is no, complete turns false if a child was skipped on the
// way, because the answer then holds for this search only.
bool CollectOutputNodes(BaseNode* node, std::vector<BaseNode*>& output, VisitedSet& visited, DeadEnds& deadEnds,
                        bool& complete)
{
    if (node->m_flags & kNeededBit)
        return true;
    // This verdict came from a walk that skipped nothing, so complete stays as it is and the
    // parent may still become a dead end itself.
    if (deadEnds.count(node))
        return false;
    // Writing frames counts only for an active node, while a requested output, tested further
    // down, counts for an inactive one too.
    bool counts = IsActive(node) && node->WritesFrames();
    bool whole = true;
    for (int32_t i = 0; i < node->GetNumChildren(); ++i)
    {
        BaseNode* child = node->GetChild(i);
        if (child == node)
            continue;
        if (visited.Contains(child))
        {
            // Suppose a start node has children X and Y, and Y has X as a child as well. X is
            // skipped below Y, so Y's no is not final. Y is left out of the dead ends and a later
            // search may walk it again.
            whole = false;
            continue;
        }
        bool childWhole = true;
        // The child is walked even when counts is already true, because the walk itself flags the
        // needed nodes below; a short circuit would leave siblings unflagged.
        const bool childCounts = CollectOutputNodes(child, output, visited, deadEnds, childWhole);
        visited.Add(child);
        whole = whole && childWhole;
        counts = counts || childCounts;
    }
    if (node->IsOutputRequested())
        counts = true;
    if (!counts)
    {
        // Only a walk without skipped children may be remembered, since the dead ends outlive this
        // search while the visited set does not.
        if (whole)
            deadEnds.emplace(node, true);
        complete = complete && whole;
        return false;
    }
    if (!(node->m_flags & kNeededBit))
    {
        node->m_flags |= kNeededBit;
        output.push_back(node);
    }
    return true;
}

// One free-standing node of the scene's list and the positions of the
// free-standing nodes that feed it.
struct FreeNode
{
    Node* node = nullptr;
    BaseNode* engineNode = nullptr;
    int32_t top = 0;
    // These are indices into the vector that holds this node, so they are valid only once that
    // vector has its final order.
    std::vector<size_t> dependencies;
};

// Depth first: the sources of a node are appended before the node itself. If entry 1 feeds entry
// 0, starting at 0 gives the order 1, 0.
void OrderByInputs(size_t index, std::vector<FreeNode>& nodes, std::vector<BaseNode*>& order,
                   std::vector<char>& visited)
{
    if (visited[index])
        return;
    // Marked before the recursion, so two nodes that feed each other end the walk instead of
    // repeating it; the one reached second is then listed first.
    visited[index] = 1;
    for (size_t dependency : nodes[index].dependencies)
        OrderByInputs(dependency, nodes, order, visited);
    // Two entries may hold the same engine node, which must be listed once only.
    if (!IsOnList(order, nodes[index].engineNode))
        order.push_back(nodes[index].engineNode);
}

// The keys have to be in place before Run sorts the children, which happens after all links are
// made.
void SetSortKeys(BaseNode* node, const Rect& rect)
{
    node->m_sortKey = rect.top;
    node->m_secondarySortKey = rect.left;
}

void ClearLinks(BaseNode* node)
{
    node->ClearChildren();
    node->ClearParents();
    node->ClearInputConnections();
    // A needed bit left from the last rebuild would make the output search take the node as
    // already found and never put it on the work stack.
    node->m_flags = 0;
}

// The work of one rebuild; the scratch lists live as long as the process.
class SceneRebuilder
{
public:
    // The engine node list is held by reference, so the layer must outlive the rebuilder and its
    // list must not change while Run is at work.
    SceneRebuilder(BaseRootNode& root, Layer& layer, Scenegraph::Scene& scene)
        : m_root(root), m_layer(layer), m_scene(scene), m_engineNodes(layer.GetEngineNodes())
    {
    }

    // The order of the steps matters. Links must be complete before children are sorted, and
    // cycles below the root must be gone before the output search, which has no ancestor check of
    // its own. The hierarchy marks must be set before needed nodes are spread and before
    // free-standing nodes are picked, because both steps read them.
    void Run()
    {
        ClearAll();
        UpdateAtTimeZero();
        AttachViewportCameras();
        for (Node* node : m_engineNodes)
            LinkNode(node);
        LinkGroups();
        for (BaseNode* node : m_remembered)
        {
            node->SortChildren();
            node->SortInputConnections();
            node->OnConnectionsRebuilt();
        }
        std::vector<BaseNode*> path;
        BreakCycles(&m_scene.m_root, path);
        // A plain assignment rather than an or, so a needed bit from an earlier rebuild is
        // dropped; ClearAll empties the root's links but leaves its flags.
        m_scene.m_root.m_flags = kInHierarchyBit;
        for (int32_t i = 0; i < m_scene.m_root.GetNumChildren(); ++i)
            MarkHierarchy(m_scene.m_root.GetChild(i));
        FlagNeededNodes();
        ListFreeStandingNodes();
        m_scene.RebuildTransformPaths();
    }

private:
    // Finds the engine object at the end of a link: the block's own engine node for an empty uid,
    // otherwise the object of the record with that uid. An unknown guid, an unknown uid or a
    // record without an object gives null, and the callers then drop the link.
    BaseNode* Resolve(const std::string& guid, const std::string& uid, bool recordOnly = false)
    {
        Node* node = m_layer.FindNodeByGuid(guid);
        if (!node)
            return nullptr;
        if (uid.empty())
            return recordOnly ? nullptr : node->GetEngineNode();
        Node::ChildNode* record = FindRecord(node, uid);
        return record ? record->m_lightwaveNode : nullptr;
    }

    void ClearAll()
    {
        BaseNode& sceneRoot = m_scene.m_root;
        sceneRoot.ClearChildren();
        sceneRoot.ClearParents();
        sceneRoot.ClearInputConnections();
        m_scene.ClearNodes();
        for (Node* node : m_engineNodes)
        {
            BaseNode* engineNode = node->GetEngineNode();
            // The root was emptied above. A block without an engine node is passed over here with
            // its records, as LinkNode does too.
            if (!engineNode || engineNode == &sceneRoot)
                continue;
            ClearLinks(engineNode);
            for (int32_t i = 0; i < node->GetNumChildNodes(); ++i)
                if (BaseNode* object = node->GetChildNode(i)->m_lightwaveNode)
                    ClearLinks(object);
        }
    }

    void UpdateAtTimeZero()
    {
        UpdateContext context;
        context.skipNodes = true;
        for (Node* node : m_engineNodes)
            node->Update(context);
    }

    // Hanging the cameras on the root puts them in the hierarchy even when no link of the document
    // mentions them.
    void AttachViewportCameras()
    {
        BaseNode& sceneRoot = m_scene.m_root;
        sceneRoot.AddChild(&m_root.GetPerspectiveCameraPivot());
        sceneRoot.AddChild(&m_root.GetLeftCamera());
        sceneRoot.AddChild(&m_root.GetFrontCamera());
        sceneRoot.AddChild(&m_root.GetUpCamera());
        sceneRoot.AddChild(&m_root.GetOrbitCameraPivot());
    }

    void LinkNode(Node* node)
    {
        BaseNode* engineNode = node->GetEngineNode();
        if (!engineNode)
            return;
        // ClearAll passes over the scene root, so this is where its flags are reset when the root
        // is a block's engine node.
        engineNode->m_flags = 0;
        Rect rect;
        node->GetRect(rect);
        SetSortKeys(engineNode, rect);
        m_remembered.push_back(engineNode);
        for (int32_t i = 0; i < node->GetNumChildLinks(); ++i)
        {
            const ChildLink& link = node->GetChildLinkConst(i);
            if (BaseNode* child = Resolve(link.guid, link.subNodeId))
                engineNode->AddChild(child);
        }
        for (int32_t i = 0; i < node->GetNumInputLinks(); ++i)
        {
            const InputLink& link = node->GetInputLink(i);
            if (BaseNode* source = Resolve(link.guid, link.childId))
                engineNode->ConnectInputByName(source, link.inputName.c_str());
        }
        ConnectGroupInputs(node, engineNode);
        // Only the first record is hung below the block's engine node; the others become part of
        // the graph through links alone.
        for (int32_t i = 0; i < node->GetNumChildNodes(); ++i)
            LinkRecord(node->GetChildNode(i), i == 0, engineNode, rect);
    }

    // An input of the group block named "Sub::Input" feeds the sub-node's
    // engine input directly.
    void ConnectGroupInputs(Node* node, BaseNode* engineNode)
    {
        Node* parent = node->GetParent();
        GroupNodeInstance* instance = nullptr;
        GroupNode* group = parent ? ResolveGroupNode(parent, &instance) : nullptr;
        // Only links of the group block feed a sub-node: without any, the
        // sub-node's input names are not worth listing.
        if (!group || instance || group->GetNumInputLinks() == 0)
            return;
        std::vector<std::string> names;
        // Entry i of the sources belongs to entry i of the names. Both lists are members reused
        // from block to block, so they are emptied before each call.
        node->GetInputNames(names, false);
        m_groupSources.clear();
        m_groupNames.clear();
        const int32_t count =
            group->ResolveGroupInputLinks(node, m_groupSources, m_groupNames, names, kScratchGroupInputs);
        for (int32_t i = 0; i < count; ++i)
            if (BaseNode* source = m_groupSources[static_cast<size_t>(i)]->GetEngineNode())
                engineNode->ConnectInputByName(source, m_groupNames[static_cast<size_t>(i)].c_str());
    }

    void LinkRecord(Node::ChildNode* record, bool first, BaseNode* engineNode, const Rect& nodeRect)
    {
        BaseNode* object = record->m_lightwaveNode;
        if (!object)
            return;
        object->m_flags = 0;
        // A record's rect is relative to its block. A record at top 20, left 5 in a block at top
        // 100, left 40 gets the keys 120 and 45, comparable with those of other blocks.
        SetSortKeys(object, Rect{record->m_rect.left + nodeRect.left, record->m_rect.top + nodeRect.top, 0, 0});
        m_remembered.push_back(object);
        if (first)
            engineNode->AddChild(object);
        for (const auto* links : {&record->m_sceneChildLinks, &record->m_childLinks})
            for (const ChildLink& link : *links)
                if (BaseNode* child = Resolve(link.guid, link.subNodeId))
                    object->AddChild(child);
        for (const auto* links : {&record->m_inputLinks, &record->m_sceneInputLinks})
            for (const InputLink& link : *links)
                if (BaseNode* source = Resolve(link.guid, link.childId))
                    object->ConnectInputByName(source, link.inputName.c_str());
    }

    // ---- Groups ---------------------------------------------------------------------------

    Node* Find(const std::string& guid) { return m_layer.FindNodeByGuid(guid); }
    BaseNode* EngineOf(const std::string& guid)
    {
        Node* node = Find(guid);
        return node ? node->GetEngineNode() : nullptr;
    }

    // A group is handled once for itself and once for each instance of it among the layer's nodes.
    // An instance uses the group's connectors, each paired with the instance's own record of the
    // same id; without such a record only the group's links are followed.
    void LinkGroups()
    {
        std::vector<Node*> nodes;
        m_layer.CollectNodes(nodes);
        for (Node* node : nodes)
        {
            GroupNodeInstance* instance = nullptr;
            GroupNode* group = ResolveGroupNode(node, &instance);
            if (!group)
                continue;
            LinkInternalParents(*group);
            for (int32_t i = 0; i < group->GetNumConnectors(); ++i)
            {
                GroupConnector& connector = *group->GetConnector(i);
                LinkConnector(connector, instance ? instance->FindConnector(connector.id) : nullptr);
            }
        }
    }

    void LinkInternalParents(GroupNode& group)
    {
        BaseNode* groupEngine = group.GetEngineNode();
        for (const ChildLink& link : group.GetInternalParentLinks())
        {
            Node* node = Find(link.guid);
            if (!node)
                continue;
            BaseNode* target = nullptr;
            if (!link.subNodeId.empty())
            {
                Node::ChildNode* record = nullptr;
                for (int32_t i = 0; i < node->GetNumChildNodes() && !record; ++i)
                    if (node->GetChildNode(i)->m_uid == link.subNodeId)
                        record = node->GetChildNode(i);
                // A link that names a missing record is dropped; it does not fall back to the
                // block's own engine node.
                if (!record)
                    continue;
                target = record->m_lightwaveNode;
            }
            else
                target = node->GetEngineNode();
            if (target && groupEngine)
                groupEngine->AddChild(target);
        }
    }

    // Connects source to the input the link names and marks that input as shown on the block. The
    // mark is set even when source is null, so the input still appears although nothing feeds it.
    void ConnectInput(const InputLink& link, BaseNode* source)
    {
        Node* node = Find(link.guid);
        BaseNode* target = node ? node->GetEngineNode() : nullptr;
        if (!target)
            return;
        if (source)
            target->ConnectInputByName(source, link.inputName.c_str());
        for (int32_t d = 0; d < node->GetNumInputDescriptors(); ++d)
            if (InputDescriptor* descriptor = node->GetInputDescriptor(d); descriptor->m_name == link.inputName)
                descriptor->m_shown = true;
    }

    // An outside parent takes the connector's inside children and feeds its
    // inside inputs.
    void LinkOutsideParent(const ChildLink& parentLink, const GroupConnector& connector)
    {
        // May be null. The inside children are then skipped, but the inside inputs still go to
        // ConnectInput to be marked as shown.
        BaseNode* parent = EngineOf(parentLink.guid);
        for (const ChildLink& link : connector.links[kLinkInsideChild])
            if (BaseNode* child = EngineOf(link.guid); child && parent)
                parent->AddChild(child);
        for (const InputLink& link : connector.inputLinks[kInputInside])
            ConnectInput(link, parent);
    }

    // A connector has no engine node; it is dissolved by joining its two sides directly. Outside
    // parents are paired with inside children and inputs, inside parents with outside children and
    // inputs. Two outside parents and three inside children make six child links. For an instance,
    // the outside links of its record are added to those of the group.
    void LinkConnector(const GroupConnector& connector, const GroupConnectorRecord* record)
    {
        for (const ChildLink& parentLink : connector.links[kLinkOutsideParent])
            LinkOutsideParent(parentLink, connector);
        if (record)
            for (const ChildLink& parentLink : record->outsideParents)
                LinkOutsideParent(parentLink, connector);
        for (const ChildLink& sourceLink : connector.links[kLinkInsideParent])
        {
            BaseNode* source = EngineOf(sourceLink.guid);
            for (const ChildLink& link : connector.links[kLinkOutsideChild])
                LinkOutsideChild(link, source);
            for (const InputLink& link : connector.inputLinks[kInputOutside])
                ConnectInput(link, source);
            if (!record)
                continue;
            for (const ChildLink& link : record->outsideChildren)
                if (BaseNode* child = EngineOf(link.guid); child && source)
                    source->AddChild(child);
            for (const InputLink& link : record->outsideInputs)
                ConnectInput(link, source);
        }
    }

    // An outside child that is a nested group (or an instance of one) and
    // whose link names one of its connectors passes the source on to that
    // connector's inside children and inputs. Groups always have an engine
    // node of their own, so the connector is looked for first.
    void LinkOutsideChild(const ChildLink& link, BaseNode* source)
    {
        Node* node = Find(link.guid);
        if (!node)
            return;
        GroupNodeInstance* nestedInstance = nullptr;
        GroupNode* nested = link.subNodeId.empty() ? nullptr : ResolveGroupNode(node, &nestedInstance);
        // A link id that matches no connector leaves this null, and the source then takes the
        // nested block itself as its child.
        const GroupConnector* connector = nested ? nested->FindConnector(link.subNodeId) : nullptr;
        if (!connector)
        {
            if (BaseNode* child = node->GetEngineNode(); child && source)
                source->AddChild(child);
            return;
        }
        for (const ChildLink& inside : connector->links[kLinkInsideChild])
            if (BaseNode* child = EngineOf(inside.guid); child && source)
                source->AddChild(child);
        for (const InputLink& inside : connector->inputLinks[kInputInside])
            ConnectInput(inside, source);
    }

    // ---- Needed nodes and the node list ----------------------------------------------

    void PushNeeded(BaseNode* node)
    {
        node->m_flags |= kNeededBit;
        m_work.push_back(node);
    }

    // Answers how many inputs the node listed.
    int32_t FlagSources(BaseNode* node)
    {
        // Inactive sources are not followed. A source in the hierarchy is still pushed, unlike in
        // the spread to parents and children.
        return ForEachConnected(node, m_inputs, [this](BaseNode* source) {
            if (!(source->m_flags & kNeededBit) && IsActive(source))
                PushNeeded(source);
        });
    }

    // The same for a node of the hierarchy or a needed node, which is
    // expected to list fewer than 2048 inputs; all are followed either way.
    void FlagSourcesReportingMany(BaseNode* node)
    {
        if (FlagSources(node) >= kInputsReportLimit)
            HM_REPORT(Core::Assert, "numInputs < 2048") << "a node lists 2048 inputs or more";
    }

    // Works in three passes over one stack. The output search fills it with nodes that lead to
    // output, the second pass adds the direct sources of active nodes that are in the hierarchy or
    // needed, and the last drains the stack, following sources, parents and children until nothing
    // new turns up.
    void FlagNeededNodes()
    {
        m_work.clear();
        VisitedSet visited;
        DeadEnds deadEnds;
        for (Node* node : m_engineNodes)
        {
            BaseNode* engineNode = node->GetEngineNode();
            if (engineNode && IsActive(engineNode))
            {
                // The visited set starts afresh for each block, while the dead ends are kept
                // across all of them.
                visited.Start();
                bool complete = true;
                CollectOutputNodes(engineNode, m_work, visited, deadEnds, complete);
            }
        }
        for (Node* node : m_engineNodes)
        {
            BaseNode* engineNode = node->GetEngineNode();
            if (!engineNode || !IsActive(engineNode) || !(engineNode->m_flags & (kInHierarchyBit | kNeededBit)))
                continue;
            FlagSourcesReportingMany(engineNode);
            for (int32_t i = 0; i < node->GetNumChildNodes(); ++i)
            {
                BaseNode* object = node->GetChildNode(i)->m_lightwaveNode;
                if (object && IsActive(object) && (object->m_flags & (kInHierarchyBit | kNeededBit)))
                {
                    FlagSourcesReportingMany(object);
                }
            }
        }
        while (!m_work.empty())
        {
            // Taken off before its neighbours are looked at, since those calls push onto the same
            // stack.
            BaseNode* node = m_work.back();
            m_work.pop_back();
            FlagSources(node);
            const auto spread = [this](BaseNode* other) {
                // Nodes of the hierarchy are not pushed from here, so the spread stays among
                // free-standing nodes unless a hierarchy node is an active source. Activity is not
                // asked for.
                if (other && !(other->m_flags & (kNeededBit | kInHierarchyBit)))
                    PushNeeded(other);
            };
            for (int32_t i = 0; i < node->GetNumParents(); ++i)
                spread(node->GetParent(i));
            for (int32_t i = 0; i < node->GetNumChildren(); ++i)
                spread(node->GetChild(i));
        }
    }

    // Lists every block outside the hierarchy, needed or not, by block height and then moved
    // behind its sources.
    void ListFreeStandingNodes()
    {
        std::vector<FreeNode> free;
        for (Node* node : m_engineNodes)
        {
            BaseNode* engineNode = node->GetEngineNode();
            if (!engineNode || (engineNode->m_flags & kInHierarchyBit))
                continue;
            Rect rect;
            node->GetRect(rect);
            free.push_back(FreeNode{node, engineNode, rect.top, {}});
        }
        // Orders by top. Equal tops may change places: 20a, 20b, 10 becomes 10, 20b, 20a, so a
        // stable sort would give another order. Writing i + 1 keeps an empty list from wrapping
        // the unsigned size.
        for (size_t i = 0; i + 1 < free.size(); ++i)
            for (size_t j = i + 1; j < free.size(); ++j)
                if (free[j].top < free[i].top)
                    std::swap(free[i], free[j]);
        // An index from engine node to list position, sorted by pointer for the binary search
        // below. It must be built after the ordering by top, or the positions would be wrong.
        std::vector<std::pair<BaseNode*, size_t>> positions;
        positions.reserve(free.size());
        for (size_t i = 0; i < free.size(); ++i)
            positions.emplace_back(free[i].engineNode, i);
        std::sort(positions.begin(), positions.end());
        for (FreeNode& f : free)
            ForEachConnected(f.engineNode, m_inputs, [&](BaseNode* source) {
                if (source == f.engineNode)
                    return;
                // Position 0 is the smallest possible, so the search lands on the first entry of
                // this source and the loop takes all its entries. A source in the hierarchy has no
                // entry and adds no dependency.
                auto it = std::lower_bound(positions.begin(), positions.end(), std::make_pair(source, size_t{0}));
                for (; it != positions.end() && it->first == source; ++it)
                    f.dependencies.push_back(it->second);
            });
        // A node visited by an earlier walk is in the order list already, so
        // one visited list serves every walk.
        std::vector<BaseNode*> order;
        std::vector<char> visited(free.size(), 0);
        for (size_t i = 0; i < free.size(); ++i)
            OrderByInputs(i, free, order, visited);
        for (BaseNode* node : order)
        {
            // The earlier cut started at the scene root and could not reach these nodes, so each
            // one gets its own walk with an empty path.
            std::vector<BaseNode*> path;
            BreakCycles(node, path);
            m_scene.AddNode(node);
        }
    }

    BaseRootNode& m_root;
    Layer& m_layer;
    Scenegraph::Scene& m_scene;
    const std::vector<Node*>& m_engineNodes;
    // Engine nodes and record objects in the order they were linked, kept so that their
    // connections can be sorted once all links exist.
    std::vector<BaseNode*> m_remembered;
    std::vector<BaseNode*> m_work;
    std::vector<Core::NodeInput*> m_inputs;
    std::vector<Node*> m_groupSources;
    std::vector<std::string> m_groupNames;
};

} // namespace

GroupNode* ResolveGroupNode(Node* node, GroupNodeInstance** instance)
{
    // Cleared before any return, so the caller can read it whatever the answer is. It is set again
    // only after the source has proved to be a group.
    if (instance)
        *instance = nullptr;
    if (!node)
        return nullptr;
    if (auto* group = dynamic_cast<GroupNode*>(node); group && group->IsGroupClass())
        return group;
    if (node->GetNodeKind() != Node::kKindInstance)
        return nullptr;
    auto* asInstance = dynamic_cast<GroupNodeInstance*>(node);
    GroupNode* source = asInstance ? dynamic_cast<GroupNode*>(asInstance->GetSource()) : nullptr;
    if (!source)
        return nullptr;
    if (instance)
        *instance = asInstance;
    return source;
}

void BaseRootNode::RebuildScene()
{
    Layer* layer = GetLayer();
    if (!layer)
        return;
    Scenegraph::Scene* scene = GetRenderScene();
    if (!scene)
        return;
    // Counts only rebuilds that really run; a root without a layer or render scene has returned by
    // now.
    ++m_rebuildCount;
    SceneRebuilder(*this, *layer, *scene).Run();
    SelectCurrentCamera();
}

} // namespace Halvenmark::FXBase
