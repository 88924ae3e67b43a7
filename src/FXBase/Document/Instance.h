#pragma once

#include <string>

#include "Base/Ref.h"
#include "FXBase/Document/Effect.h"

namespace Halvenmark::FXBase {

// A node that shows another node, its source: the source's properties,
// keyframes and links, through an engine node of its own (a clone of the
// source's), with its own guid, segments and place in the graph.
class Instance : public Effect
{
public:
    static constexpr uint32_t kSourcelessColour = 0x5A5A5A;

    Instance() = default;
    ~Instance() override;

    // Replaces the engine clone and the child-node records; null detaches.
    virtual void SetSource(Node* source);
    Node* GetSource() const { return m_source.Get(); }
    // The source's guid; kept from the file while no source is attached.
    const std::string& GetSourceGuid() const { return m_sourceGuid; }
    void SetSourceGuid(const std::string& guid) { m_sourceGuid = guid; }
    // The source's class as the file names it; kept while no source is
    // attached.
    void SetSourceClassId(const std::string& classId) { m_sourceClassId = classId; }

    int32_t GetNodeKind() const override { return kKindInstance; }
    bool Save(SaveContext* saveContext) override;
    void Update(const UpdateContext& context) override;
    void HandleEvent(Event* event) override;
    Scenegraph::BaseNode* GetEngineNode() override { return m_engineNode; }
    uint32_t GetColour() const override;
    void UpdateEngineNode(Scenegraph::BaseNode* target) override;
    std::string& GetInfoText(std::string& out) override;
    int32_t GetNumChildLinks() const override;
    const ChildLink& GetChildLinkConst(int32_t index) const override;
    ChildLink& GetChildLink(int32_t index) override;
    int32_t GetNumInputLinks() const override;
    InputLink& GetInputLink(int32_t index) override;
    std::string& GetName(std::string& out) const override;
    Property* FindNodeProperty(const std::string& group, const std::string& name) override;
    void GetChildNodeInputNames(std::vector<std::string>& out, ChildNode* record, bool onlyNodeInputs) override;
    void GetInputNames(std::vector<std::string>& out, bool onlyNodeInputs) override;
    bool QueryProperty(PropertyQuery& query) override;
    void OnPropertyChanged(Property* property) override;
    Node* CloneInstance() override;

private:
    // Runs work with the source's values written into this instance's
    // engine node.
    template <typename Work>
    void ThroughSource(Work work);
    void DestroyEngineNode();

    Core::Ref<Node> m_source;
    Scenegraph::BaseNode* m_engineNode = nullptr;
    std::string m_sourceGuid;
    std::string m_sourceClassId;
};

} // namespace Halvenmark::FXBase
