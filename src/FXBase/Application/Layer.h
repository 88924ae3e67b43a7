#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/Ref.h"
#include "Core/System/RefCounter.h"
#include "FXBase/Application/LayerAids.h"
#include "FXBase/Application/Time.h"
#include "FXBase/TreeNode/TreeNode.h"

namespace Halvenmark::FXBase {

class Event;
class LoadContext;
class Node;
class SaveContext;
class Scene;
struct RenderContext;
struct UpdateContext;

// One entry of a scene's stack: the top-level nodes of one graph, updated,
// rendered and sent events at layer-local time, with the layer's segments
// and the editing aids of the graph.
class Layer : public Core::RefCounter, public TreeNode
{
public:
    static constexpr uint32_t kDefaultColour = 8881538;

    Layer();
    ~Layer() override;

    int32_t GetTreeNodeType() const override { return kTreeNodeLayer; }
    void Iterate(TreeNodeIterator* iterator) override;

    virtual void Update(const UpdateContext& context);
    virtual void Render(const RenderContext& context);
    virtual void RenderOverlay(const RenderContext& /*context*/) {}
    bool SendEvent(Event* event);

    // ---- Nodes ----------------------------------------------------------------
    int32_t GetNumNodes() const { return static_cast<int32_t>(m_nodes.size()); }
    Node* GetNode(int32_t index) const;
    // Takes a reference; the maps wait for RebuildNodeMaps.
    bool AddNode(Node* node);
    // The reference goes to the caller.
    bool RemoveNode(Node* node);
    bool DeleteNode(Node* node);
    // Refused, with the list unchanged, when either is not a top-level node.
    bool MoveNode(Node* node, Node* target, bool before);
    void CollectNodes(std::vector<Node*>& out) const;
    Node* FindRootNode() const;
    // The guid, name and engine-node indexes; instances answer for their
    // sources' guids, and sources are attached to instances that only know
    // their source's guid (this layer first, then the current document's
    // layers through the lookup given to SetSourceLookup).
    void RebuildNodeMaps();
    Node* FindNodeByGuid(const std::string& guid) const;
    Node* FindNodeByName(const std::string& name) const;
    std::string GetNodeGuid(const Node* node) const;
    const std::vector<Node*>& GetEngineNodes() const { return m_engineNodes; }
    // Where a source not in this layer is looked for; unset, only here.
    void SetSourceLookup(NodeLookup lookup) { m_sourceLookup = std::move(lookup); }

    // ---- Attributes ----------------------------------------------------------------
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetGuid() const { return m_guid; }
    void SetGuid(const std::string& guid) { m_guid = guid; }
    void GenerateGuid();
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    bool ToggleVisible() { return m_visible = !m_visible; }
    bool IsExpanded() const { return m_expanded; }
    void SetExpanded(bool expanded) { m_expanded = expanded; }
    bool IsSolo() const { return m_solo; }
    void SetSolo(bool solo) { m_solo = solo; }
    uint32_t GetColour() const { return m_colour; }
    void SetColour(uint32_t colour) { m_colour = colour; }
    Time& GetTime() { return m_time; }
    double GetLastUpdateTime() const { return m_lastUpdateTime; }
    // The owning scene, not counted; null while the layer is in none.
    Scene* GetScene() const { return m_scene; }
    void SetScene(Scene* scene) { m_scene = scene; }

    // ---- Editing aids ------------------------------------------------------------------
    void AddDisplayGroup(DisplayGroup* group);
    // Nodes of the group leave it; the group goes back to the caller.
    bool RemoveDisplayGroup(DisplayGroup* group);
    DisplayGroup* FindDisplayGroup(int32_t key) const;
    int32_t GetNumDisplayGroups() const { return static_cast<int32_t>(m_displayGroups.size()); }
    void AddSelectionSet(SelectionSet* set);
    SelectionSet* FindSelectionSet(const std::string& name) const;
    int32_t GetNumSelectionSets() const { return static_cast<int32_t>(m_selectionSets.size()); }
    void AddPreset(SelectionSetProperties* preset);
    SelectionSetProperties* FindPreset(const std::string& name) const;
    int32_t GetNumPresets() const { return static_cast<int32_t>(m_presets.size()); }
    CuePoint* NewCuePoint();
    void AddCuePoint(CuePoint* cue);
    // By time, equal times by name ignoring case.
    void SortCuePoints();
    int32_t GetNumCuePoints() const { return static_cast<int32_t>(m_cuePoints.size()); }
    CuePoint* GetCuePoint(int32_t index) const { return m_cuePoints[index].get(); }
    NodeLookup Lookup() const
    {
        return [this](const std::string& guid) { return FindNodeByGuid(guid); };
    }

    bool Save(SaveContext* saveContext);
    bool Load(LoadContext* loadContext);
    void Clear();

private:
    // Whether the event reaches the node at the event's time, and the time
    // local to the node then.
    static bool NodeTakesEvent(Node* node, const Event* event, double& local);
    void StretchRootSegment();
    bool LoadAids(LoadContext* loadContext, const std::string& name);

    std::string m_name;
    std::string m_guid;
    std::vector<Core::Ref<Node>> m_nodes;
    bool m_expanded = false;
    Time m_time;
    bool m_visible = true;
    bool m_solo = false;
    uint32_t m_colour = kDefaultColour;
    double m_lastUpdateTime = 0.0;
    std::map<std::string, Node*> m_nodesByGuid;
    std::map<const Node*, std::string> m_guidsByNode;
    std::vector<Node*> m_engineNodes;
    std::map<std::string, Node*> m_nodesByName;
    std::vector<std::unique_ptr<CuePoint>> m_cuePoints;
    std::vector<std::unique_ptr<DisplayGroup>> m_displayGroups;
    std::vector<std::unique_ptr<SelectionSet>> m_selectionSets;
    std::vector<std::unique_ptr<SelectionSetProperties>> m_presets;
    NodeLookup m_sourceLookup;
    Scene* m_scene = nullptr;
};

} // namespace Halvenmark::FXBase
