#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Math/Vector.h"
#include "FXBase/Document/InputTree.h"
#include "FXBase/Document/Time.h"
#include "FXBase/Property/PropertyManager.h"

namespace Halvenmark::Core {
class Envelope;
class NodeInput;
} // namespace Halvenmark::Core

namespace Halvenmark::Scenegraph {
class BaseNode;
class Scene;
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::FXBase {

class DisplayGroup;
class DrawList;
class Event;
class Layer;
class PropertyCopyContext;
class PropertyGroup;
struct RenderContext;
struct UpdateContext;

// Another node (or one sub-object of it) hangs below the holder in the
// layer's scene hierarchy. Keyed by the other node's guid text.
struct ChildLink
{
    std::string guid;
    // The uid of one child-node record of the linked node; empty for the node.
    std::string subNodeId;

    bool operator==(const ChildLink&) const = default;
};

// Another node (its sub-object, or one of its own inputs) feeds one named
// input of the holder's engine node.
struct InputLink
{
    std::string guid;
    std::string childId;
    std::string nodeInputName;
    // The fed input of the holder; matches one of its input descriptors.
    std::string inputName;

    bool operator==(const InputLink&) const = default;
};

// A new guid text: 36 upper-case characters 8-4-4-4-12 from 128 random bits
// of the operating system; empty, with a report, when it has none to give.
std::string CreateGuidString();

// The document-side node: the base of everything a user places in a layer.
// It is a property manager of its own parameters and a member of the
// document tree, with a guid, a name, time segments, sub-nodes and what an
// editor needs to draw it in a node graph. The layer drives it each frame
// through Update, Render and PostRender and sends it events; the node passes
// all four on to its active sub-nodes.
class Node : public Core::RefCounter, public PropertyManager
{
public:
    enum Kind : int32_t
    {
        kKindEffect = 0,
        kKindInstance = 1,
    };

    static constexpr uint32_t kDefaultColour = 0x808080;
    static constexpr uint32_t kSecondaryColour = 0x0A0A0A;
    static constexpr Rect kDefaultRect{0, 0, 130, 22};

    // One sub-object of an imported scene: its own engine node, properties,
    // links and block in the node graph. The holding node owns it.
    class ChildNode : public PropertyManager
    {
    public:
        explicit ChildNode(Node* owner);
        ~ChildNode() override;

        Core::Envelope* GetPropertyEnvelope(Property* property);

        std::string m_name;
        std::string m_uid;
        std::string m_infoText;
        // Owned; destroyed with the record.
        Scenegraph::BaseNode* m_lightwaveNode = nullptr;
        std::vector<ChildLink> m_childLinks;
        std::vector<InputLink> m_inputLinks;
        // Made by scene importers; not saved.
        std::vector<ChildLink> m_sceneChildLinks;
        std::vector<InputLink> m_sceneInputLinks;
        std::vector<std::unique_ptr<InputDescriptor>> m_inputDescriptors;
        std::vector<std::unique_ptr<InputTreeItem>> m_inputTree;
        Rect m_rect;
        uint32_t m_colour = kDefaultColour;
        bool m_visible = true;
    };

    Node();
    ~Node() override;

    // ---- Virtual operations -------------------------------------------------
    virtual int32_t GetNodeKind() const = 0;
    virtual bool Save(SaveContext* saveContext) = 0;
    virtual bool Initialise();
    virtual void Update(const UpdateContext& context);
    virtual void Render(const RenderContext& context);
    virtual void PostRender(const RenderContext& /*context*/) {}
    // An editor's property panel asks for a small picture of the property
    // (node types draw the curve of their coefficients) in the rectangle.
    virtual void DrawPropertyPreview(Property* /*property*/, DrawList& /*list*/, const Rect& /*rect*/) {}
    // The user renamed the parameter that a property stands for.
    virtual void OnPropertyDescriptionChanged(Property* /*property*/, const std::string& /*newName*/) {}
    virtual void HandleEvent(Event* event);
    virtual void SetLoadVersion(int32_t /*version*/) {}
    virtual void RebuildScene() {}
    virtual bool QueryTime(double /*time*/) { return false; }
    // A question a layer puts to its 3D root node; no node type answers true.
    virtual bool ReservedD(int32_t /*value*/) { return false; }
    virtual Scenegraph::BaseNode* GetEngineNode() = 0;
    virtual Scenegraph::Scene* GetRenderScene() { return nullptr; }
    virtual uint32_t GetColour() const { return m_colour; }
    virtual uint32_t GetSecondaryColour() const { return kSecondaryColour; }
    virtual int32_t GetHighlightAlpha() const { return 0; }
    virtual Rect& GetRect(Rect& out);
    virtual bool CanExportFrame() { return false; }
    virtual bool ExportFrame(const std::string& /*path*/) { return false; }
    virtual void GetActions(std::vector<std::string>& /*actions*/) {}
    virtual void RunAction(const std::string& /*action*/, void* /*ownerWindow*/) {}
    virtual void UpdateEngineNode(Scenegraph::BaseNode* /*engineNode*/) {}
    virtual void ApplyTimeRangesToChildren(Scenegraph::Scene* /*scene*/) {}
    virtual std::string& GetInfoText(std::string& out)
    {
        out.clear();
        return out;
    }
    virtual Core::Vector3& GetEnginePosition(Core::Vector3& out);
    virtual bool CanBeParented() const { return true; }
    virtual bool UsesTimeBar() const { return true; }
    virtual bool NeedsUpdate();
    virtual bool IsValid() const { return true; }
    virtual bool AcceptsChildType(uint32_t /*typeId*/) { return true; }
    virtual bool AcceptsChild(Node* node);
    // 0 none, 1 a 3D transform, 2 a 2D image transform.
    virtual int32_t GetTransformMode() const { return 0; }
    virtual void ReadExportSettings() {}
    virtual void WriteExportSettings() {}
    virtual void* GetExportSettings() { return nullptr; }
    virtual bool BeginExport(const std::string& /*path*/, int32_t /*flags*/) { return false; }
    virtual bool ExportNextFrame() { return false; }
    virtual void EndExport() {}
    virtual bool IsExporter() const { return false; }
    virtual void OnLoaded() {}
    // The project reader's last try for a stored property that neither its
    // name nor a legacy name finds, given the last group the reader reached
    // (null when none): a node type that moved or renamed a property beyond
    // what legacy names can say answers it here.
    virtual Property* FindLoadProperty(PropertyGroup* /*group*/, const std::string& /*name*/) { return nullptr; }
    virtual bool RequestThumbnail() { return false; }
    // Draws into the bound target, within the rectangle in pixels.
    virtual void DrawThumbnail(const Rect& /*rect*/) {}
    virtual void ExportCompiledShaders(const std::string& /*folder*/, int32_t /*flags*/) {}
    virtual void BeginManipulatorInput(void* /*input*/) {}
    virtual int32_t PickManipulatorHandle(const Core::Vector2& /*screenPosition*/) { return -1; }
    virtual std::string& GetName(std::string& out) const
    {
        out = m_name;
        return out;
    }
    virtual Property* FindNodeProperty(const std::string& group, const std::string& name)
    {
        return FindPropertyByString(group, name);
    }
    // The input names of the engine node of one of the node's sub-object
    // records; appended to the list.
    virtual void GetChildNodeInputNames(std::vector<std::string>& /*out*/, ChildNode* /*record*/,
                                        bool /*onlyNodeInputs*/)
    {
    }
    virtual void GetInputNames(std::vector<std::string>& /*out*/, bool /*onlyNodeInputs*/) {}
    virtual void CreateInputDescriptors(bool /*onlyNodeInputs*/) {}
    virtual Core::Envelope* GetPropertyEnvelope(Property* property);
    // Whether one of the node's input links feeds the named input.
    virtual bool HasInputLinkTo(const std::string& inputName) const;

    // ---- Links ------------------------------------------------------------------
    // The node and guid forms do nothing for a null node or an empty guid;
    // none checks for duplicates.
    void AddChildLink(const Node* node);
    void AddChildLink(const std::string& guid);
    void AddChildLink(const Node* node, const std::string& subNodeId);
    void AddChildLink(const std::string& guid, const std::string& subNodeId);
    void AddChildLink(const ChildLink& link) { m_childLinks.push_back(link); }
    void ClearChildLinks() { m_childLinks.clear(); }
    void RemoveChildLink(const Node* node);
    void RemoveChildLink(const std::string& guid);
    void RemoveChildLink(const Node* node, const std::string& subNodeId);
    void RemoveChildLink(const std::string& guid, const std::string& subNodeId);
    void RemoveChildLink(const ChildLink& link) { RemoveChildLink(link.guid, link.subNodeId); }
    virtual int32_t GetNumChildLinks() const { return static_cast<int32_t>(m_childLinks.size()); }
    // The index must be below the count.
    virtual const ChildLink& GetChildLinkConst(int32_t index) const { return m_childLinks[index]; }
    virtual ChildLink& GetChildLink(int32_t index) { return m_childLinks[index]; }

    void AddInputLink(const Node* node, const std::string& inputName);
    void AddInputLink(const std::string& guid, const std::string& inputName);
    void AddInputLink(const Node* node, const std::string& childId, const std::string& inputName);
    void AddInputLink(const std::string& guid, const std::string& childId, const std::string& inputName);
    // Kept once; marks every descriptor of the input name as fed.
    void AddInputLink(const InputLink& link);
    // Appended without the duplicate check or marking.
    void AppendInputLink(const Node* node, const std::string& nodeInputName, const std::string& inputName);
    void ClearInputLinks() { m_inputLinks.clear(); }
    // Links from child-node records (a child id) stay.
    void RemoveInputLinksByName(const std::string& inputName);
    void RemoveInputLink(const Node* node, const std::string& inputName);
    // Compares guid, input name and child id.
    void RemoveInputLink(const InputLink& link);
    virtual int32_t GetNumInputLinks() const { return static_cast<int32_t>(m_inputLinks.size()); }
    virtual InputLink& GetInputLink(int32_t index) { return m_inputLinks[index]; }

    // ---- Child-node records -------------------------------------------------------
    // The node owns the record from then on.
    void AddChildNode(ChildNode* record);
    void ClearChildNodes();
    int32_t GetNumChildNodes() const { return static_cast<int32_t>(m_childNodes.size()); }
    // The index must be below the count.
    ChildNode* GetChildNode(int32_t index) const { return m_childNodes[index].get(); }
    // Only this fills the indexes; with two records of one uid the first wins.
    void RebuildChildNodeMaps();
    ChildNode* FindChildNode(const std::string& uid) const;
    std::string GetChildNodeUid(const ChildNode* record) const;

    // ---- Copies -----------------------------------------------------------------------
    // A new node of the same type (the caller holds its reference), or null.
    Node* Clone(bool newGuid, bool copyLinks, PropertyCopyContext* context, bool withSubNodes);
    // Properties matched by position.
    virtual bool CopyTo(Node* destination, bool newGuid, bool copyLinks, PropertyCopyContext* context,
                        bool withSubNodes);
    // Properties matched by name.
    virtual bool CopyToByName(Node* destination, bool newGuid, bool copyLinks, PropertyCopyContext* context,
                              bool withSubNodes);
    // As CopyToByName, but the destination keeps its name.
    virtual bool CopySettingsTo(Node* destination, bool newGuid, bool copyLinks, PropertyCopyContext* context,
                                bool withSubNodes);
    static void CopyLinks(Node* destination, Node* source);
    // The empty node a clone of an instance is copied into.
    virtual Node* CloneInstance();
    // Merges this node's records into the destination's by uid.
    void CopyChildNodes(Node* destination);
    // Points links at the copies (entry i of newNodes copies entry i of
    // oldNodes) after a group of nodes was copied.
    virtual int32_t RemapLinks(Node* source, const std::vector<Node*>& oldNodes, const std::vector<Node*>& newNodes,
                               bool dropUnmapped);
    // Points links that name a sub-node of the source at this node's sub-node.
    virtual int32_t MergeLinksFrom(Node* source);
    std::string MapGuidFromSource(Node* source, const std::string& guid);

    // ---- Tree and property-manager side -------------------------------------
    int32_t GetTreeNodeType() const override { return kTreeNodeNode; }
    void Iterate(TreeNodeIterator* iterator) override;
    bool QueryProperty(PropertyQuery& query) override;
    void OnPropertyChanged(Property* property) override;
    std::string GetOwnerNodeName() const override { return m_name; }
    std::string GetOwnerNodeGuid() const override { return m_guid; }

    // ---- Identity and editor attributes -------------------------------------
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetGuid() const { return m_guid; }
    void SetGuid(const std::string& guid) { m_guid = guid; }
    void GenerateNewGuid() { m_guid = CreateGuidString(); }
    const std::string& GetExDesc() const { return m_exDesc; }
    void SetExDesc(const std::string& text) { m_exDesc = text; }
    bool GetExpanded() const { return m_expanded; }
    void SetExpanded(bool expanded) { m_expanded = expanded; }
    bool ToggleExpanded() { return m_expanded = !m_expanded; }
    bool GetThumbExpanded() const { return m_thumbExpanded; }
    void SetThumbExpanded(bool expanded) { m_thumbExpanded = expanded; }
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    bool ToggleVisible() { return m_visible = !m_visible; }
    void SetColour(uint32_t colour) { m_colour = colour; }
    int32_t GetNodeShape() const { return m_nodeShape; }
    void SetNodeShape(int32_t shape) { m_nodeShape = shape; }
    int32_t GetEffectiveNodeShape() const;
    const Rect& GetOwnRect() const { return m_rect; }
    void SetRect(const Rect& rect) { m_rect = rect; }
    uint32_t GetKeyframeColour() const { return m_keyframeColour; }
    void SetKeyframeColour(uint32_t colour) { m_keyframeColour = colour; }
    int32_t GetDisplayGroupKey() const { return m_displayGroupKey; }
    void SetDisplayGroupKey(int32_t key) { m_displayGroupKey = key; }
    // The node joins the group, or no group for null.
    void SetDisplayGroup(const DisplayGroup* group);

    Time& GetTime() { return m_time; }
    const Time& GetTime() const { return m_time; }
    Layer* GetLayer() const { return m_layer; }
    void SetLayer(Layer* layer, bool recursive);
    Node* GetParent() const { return m_parent; }
    void SetParent(Node* parent) { m_parent = parent; }

    // ---- Sub-nodes -------------------------------------------------------------
    // Takes a reference of its own.
    bool AddSubNode(Node* node);
    // The caller keeps its reference.
    bool RemoveSubNode(Node* node);
    bool DeleteSubNode(Node* node);
    int32_t GetNumSubNodes() const { return static_cast<int32_t>(m_subNodes.size()); }
    // Null, with a report, for an index outside the list.
    Node* GetSubNode(int32_t index) const;
    bool MoveSubNode(Node* node, Node* target, bool before);
    void CollectNodes(std::vector<Node*>& out);
    void CollectActiveNodesAt(int32_t time, std::vector<Node*>& out);
    Node* FindRootNode();

    // ---- Engine node -------------------------------------------------------------
    Scenegraph::BaseNode* GetEffectiveEngineNode();
    void SetEngineNodeOverride(Scenegraph::BaseNode* node) { m_engineNodeOverride = node; }
    Core::NodeInput* FindEngineInput(const std::string& name);

    // ---- Frame state ---------------------------------------------------------------
    void ResetRenderedFlag();
    bool HasStoppedRendering() const { return !m_renderedThisFrame && m_renderedLastFrame; }
    bool IsInTimeRange() const { return m_inRange; }
    void SetInTimeRange(bool inRange);
    int32_t GetStepIndex() const { return m_stepIndex; }
    void RenderOnce();

    // ---- Times -----------------------------------------------------------------------
    int32_t ToLocalTime(int32_t time) const;
    int32_t ToTimelineTime(int32_t time) const;
    int32_t GetAbsoluteStartTime() const;

    // ---- Inputs ----------------------------------------------------------------------
    // Initialise only marks the tree as due: most loaded nodes are never
    // asked for it, and a wrapper's engine node lists dozens of inputs. The
    // first question builds it, and so does any change to the input links
    // that a build made at Initialise would not have seen.
    int32_t BuildInputTree();
    void ClearInputTree();
    int32_t LayoutInputs(int32_t rowHeight);
    int32_t GetNumInputDescriptors() const
    {
        SettleInputTree();
        return static_cast<int32_t>(m_inputDescriptors.size());
    }
    InputDescriptor* GetInputDescriptor(int32_t index) const
    {
        return index >= 0 && index < GetNumInputDescriptors() ? m_inputDescriptors[index].get() : nullptr;
    }
    const std::vector<std::unique_ptr<InputTreeItem>>& GetInputTree() const
    {
        SettleInputTree();
        return m_inputTree;
    }
    // Whether the tree waits for its first question (for tests).
    bool IsInputTreeDue() const { return m_inputTreeDue; }

    static void RecordGroupValues(Node* node, PropertyGroup* group, int32_t frame);

protected:
    // Initialise's work; a node type that has just written its engine node
    // from the values Initialise would write it from again passes false.
    bool InitialiseNode(bool updateEngineNode);
    // Node types append their engine node's inputs here.
    void AddInputDescriptor(const std::string& name, Core::NodeInput* input, bool shown)
    {
        m_inputDescriptors.push_back(std::make_unique<InputDescriptor>(name, input, shown));
    }
    // The position of the node in the sub-node list, or the list's end.
    std::vector<Core::Ref<Node>>::iterator FindSubNode(const Node* node);
    // Whether a sub-node takes an event or an update at the parent's time t;
    // local is its time then.
    static bool SubNodeInRange(const Node* node, double time, double& local);

private:
    enum class CopyMode
    {
        kByPosition,
        kByName,
        kSettings,
    };
    bool CopyInto(Node* destination, bool newGuid, bool copyLinks, PropertyCopyContext* context,
                  bool withSubNodes, CopyMode mode);
    void AddBackInputLinks(std::vector<InputLink> links);
    // Builds a tree that Initialise left due.
    void SettleInputTree() const
    {
        if (m_inputTreeDue)
            const_cast<Node*>(this)->BuildInputTree();
    }

    std::vector<ChildLink> m_childLinks;
    std::vector<InputLink> m_inputLinks;
    std::vector<std::unique_ptr<ChildNode>> m_childNodes;
    std::map<std::string, ChildNode*> m_childNodesByUid;
    std::map<const ChildNode*, std::string> m_childNodeUids;
    std::string m_guid;
    std::string m_name = "Unnamed";
    std::vector<Core::Ref<Node>> m_subNodes;
    bool m_expanded = false;
    bool m_thumbExpanded = false;
    Time m_time;
    Layer* m_layer = nullptr;
    Node* m_parent = nullptr;
    bool m_visible = true;
    bool m_renderedThisFrame = false;
    bool m_renderedLastFrame = false;
    int32_t m_stepIndex = -1;
    std::string m_exDesc;
    int32_t m_nodeShape = 0;
    uint32_t m_colour = kDefaultColour;
    Rect m_rect = kDefaultRect;
    bool m_inRange = true;
    int32_t m_displayGroupKey = 0;
    uint32_t m_keyframeColour = 0;
    // Held by address from the tree items, so each lives on its own.
    std::vector<std::unique_ptr<InputDescriptor>> m_inputDescriptors;
    std::vector<std::unique_ptr<InputTreeItem>> m_inputTree;
    bool m_inputTreeDue = false;
    Scenegraph::BaseNode* m_engineNodeOverride = nullptr;
};

} // namespace Halvenmark::FXBase
