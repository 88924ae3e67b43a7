#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "FXBase/Document/GuidIndex.h"
#include "FXBase/Document/MapStamp.h"
#include "FXBase/Editing/LayerAids.h"
#include "FXBase/Document/Time.h"
#include "FXBase/TreeNode/TreeNode.h"

namespace Halvenmark::FXBase {

class Event;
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
    // Nothing for a hidden layer; else each active top-level node in range
    // at the time, followed by its active sub-nodes in range, each level at
    // the time measured from its parent's earliest start.
    void CollectActiveNodesAtTime(double time, std::vector<Node*>& out) const;
    bool HasNodeAtTime(double time) const;
    // The root node's answer; false without a root node.
    bool QueryRootNode(int32_t value) const;
    Node* FindRootNode() const;
    // The guid, name and engine-node indexes; instances answer for their
    // sources' guids, and sources are attached to instances that only know
    // their source's guid (this layer first, then the current document's
    // layers through the lookup given to SetSourceLookup).
    void RebuildNodeMaps();
    Node* FindNodeByGuid(const std::string& guid) const;
    // Renewed whenever the map FindNodeByGuid answers from changes.
    const MapStamp& GetNodeMapStamp() const { return m_nodeMapStamp; }
    Node* FindNodeByName(const std::string& name) const;
    std::string GetNodeGuid(const Node* node) const;
    const std::vector<Node*>& GetEngineNodes() const { return m_engineNodes; }
    // Where a source not in this layer is looked for; unset, only here.
    void SetSourceLookup(NodeLookup lookup) { m_sourceLookup = std::move(lookup); }

    // ---- Attributes ----------------------------------------------------------------
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetGuid() const { return m_guid; }
    // Both re-index the scene's layers when the layer is in one.
    void SetGuid(const std::string& guid);
    void GenerateGuid();
    // How a scene re-indexes its layers by guid; the scene class registers
    // it, and until one does a guid change touches no scene.
    using LayerMapRebuild = void (*)(Scene* scene);
    static void SetLayerMapRebuild(LayerMapRebuild rebuild) { s_layerMapRebuild = rebuild; }
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    bool ToggleVisible() { return m_visible = !m_visible; }
    bool IsExpanded() const { return m_expanded; }
    void SetExpanded(bool expanded) { m_expanded = expanded; }
    bool ToggleExpanded() { return m_expanded = !m_expanded; }
    bool IsSolo() const { return m_solo; }
    void SetSolo(bool solo) { m_solo = solo; }
    bool ToggleSolo() { return m_solo = !m_solo; }
    // The project file carries the flag; nothing here uses it.
    void SetScratchRender(bool /*scratch*/) {}
    // Where the authoring edition's node-graph view of the layer stands;
    // the project loader places it from the root node's block.
    struct GraphView
    {
        int32_t zoom = 96;
        int32_t scrollX = 0;
        int32_t scrollY = 0;
        float positionX = 0.0f;
        float positionY = 0.0f;
    };
    const GraphView& GetGraphView() const { return m_graphView; }
    void SetGraphViewPosition(float x, float y)
    {
        m_graphView.positionX = x;
        m_graphView.positionY = y;
    }
    uint32_t GetColour() const { return m_colour; }
    void SetColour(uint32_t colour) { m_colour = colour; }
    Time& GetTime() { return m_time; }
    double GetLastUpdateTime() const { return m_lastUpdateTime; }
    // The document time the layer draws at for a frame of the given time:
    // moved by as much as a time control node in global mode moved the time
    // of the layer's last update (hundredths of a second).
    double GetAdoptedTime(double documentTime) const { return documentTime + m_adoptedShift; }
    // The owning scene, not counted; null while the layer is in none.
    Scene* GetScene() const { return m_scene; }
    void SetScene(Scene* scene) { m_scene = scene; }
    // The engine scene time of the last 3D render, in hundredths of a second.
    double GetLastRenderTime() const { return m_lastRenderTime; }
    void SetLastRenderTime(double time) { m_lastRenderTime = time; }

    // ---- Editing aids ------------------------------------------------------------------
    void AddDisplayGroup(DisplayGroup* group);
    // Nodes of the group leave it; the group goes back to the caller.
    bool RemoveDisplayGroup(DisplayGroup* group);
    DisplayGroup* FindDisplayGroup(int32_t key) const;
    int32_t GetNumDisplayGroups() const { return static_cast<int32_t>(m_displayGroups.size()); }
    DisplayGroup* GetDisplayGroup(int32_t index) const { return m_displayGroups[index].get(); }
    void AddSelectionSet(SelectionSet* set);
    // The set goes back to the caller; false when the layer does not hold it.
    bool RemoveSelectionSet(SelectionSet* set);
    SelectionSet* FindSelectionSet(const std::string& name) const;
    int32_t GetNumSelectionSets() const { return static_cast<int32_t>(m_selectionSets.size()); }
    SelectionSet* GetSelectionSet(int32_t index) const { return m_selectionSets[index].get(); }
    void AddSelectionSetProperties(SelectionSetProperties* preset);
    // The preset goes back to the caller; false when the layer does not hold it.
    bool RemovePreset(SelectionSetProperties* preset);
    SelectionSetProperties* FindPreset(const std::string& name) const;
    int32_t GetNumPresets() const { return static_cast<int32_t>(m_presets.size()); }
    SelectionSetProperties* GetPreset(int32_t index) const { return m_presets[index].get(); }
    CuePoint* NewCuePoint();
    void AddCuePoint(CuePoint* cue);
    // Destroys the cue point; one the layer does not hold is left alone.
    bool RemoveCuePoint(CuePoint* cue);
    // By time, equal times by name ignoring case.
    void SortCuePoints();
    int32_t GetNumCuePoints() const { return static_cast<int32_t>(m_cuePoints.size()); }
    CuePoint* GetCuePoint(int32_t index) const { return m_cuePoints[index].get(); }
    NodeLookup Lookup() const
    {
        return [this](const std::string& guid) { return FindNodeByGuid(guid); };
    }

    bool Save(SaveContext* saveContext);
    // A deep copy in no scene, its maps not built (one reference for the
    // caller). With new guids, links, selection sets and presets name the
    // copies.
    Layer* Clone(bool newGuids) const;
    void Clear();

private:
    // Whether the event reaches the node at the event's time, and the time
    // local to the node then.
    static bool NodeTakesEvent(Node* node, const Event* event, double& local);
    // Whether t lies in the node's span, end excluded, and in one of its
    // segments; local is t measured from the node's earliest start.
    static bool NodeInRange(const Node* node, double t, double& local);
    void RebuildSceneLayerMap();
    // Points the copy's links, selection sets and presets at the copied
    // nodes; entry i of copies copies entry i of originals.
    static void RemapCopiedNodes(Layer& copy, const std::vector<Node*>& originals,
                                 const std::vector<Node*>& copies);
    void StretchRootSegment();

    std::string m_name;
    std::string m_guid;
    std::vector<Core::Ref<Node>> m_nodes;
    bool m_expanded = false;
    Time m_time;
    GraphView m_graphView;
    static LayerMapRebuild s_layerMapRebuild;

    bool m_visible = true;
    bool m_solo = false;
    uint32_t m_colour = kDefaultColour;
    double m_lastUpdateTime = 0.0;
    double m_adoptedShift = 0.0;
    double m_lastRenderTime = 0.0;
    // Hashed: the scene rebuild resolves every link through these, and no
    // one walks them in order.
    GuidIndex<Node*> m_nodesByGuid;
    MapStamp m_nodeMapStamp;
    std::unordered_map<const Node*, std::string> m_guidsByNode;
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
