#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {

// The engine root of an imported scene: the copies of the scene's items hang
// below it. Its time controller maps the time it is rendered at onto the
// scene's animation time, which it hands to its subtree as the context's
// scene time; "Visible" fades the whole subtree; and its named inputs let
// one node feed the same input of many imported items at once (one input
// per distinct name, each forwarding its connections to every target input
// registered under that name).
class LWSSceneRootNode : public Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 31;
    // The named inputs an editor shows; the others stay listed but hidden.
    static constexpr int32_t kExposedNamedInputs = 8;

    struct NamedInput
    {
        explicit NamedInput(const std::string& name);

        std::string m_name;
        NodeInput m_input;
        bool m_exposed = false;
        // Inputs of other nodes; not owned.
        std::vector<Core::NodeInput*> m_targets;
    };

    LWSSceneRootNode();
    ~LWSSceneRootNode() override;

    uint32_t GetNodeTypeId() const override { return Node::m_nodeTypeId * m_nodeTypeId; }
    Core::BaseNode* CreateClone() override;
    void RenderChildren(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyTimeRemap(TransformState& ctx, float time, float prevTime) override;
    void OnConnectionsRebuilt() override;

    // Registers the target under the name (compared exactly), making the
    // named input on first use.
    void AddNamedInput(const std::string& name, Core::NodeInput* target);
    // Orders the named inputs by name without regard to case and exposes the
    // first kExposedNamedInputs.
    void SortNamedInputs();
    void ClearNamedInputs();
    int32_t GetNumNamedInputs() const { return static_cast<int32_t>(m_namedInputs.size()); }
    NamedInput* GetNamedInput(int32_t index) const
    {
        return index >= 0 && index < GetNumNamedInputs() ? m_namedInputs[index].get() : nullptr;
    }

    Envelope m_visibleEnvelope{"Visible", 1.0f};
    // The name is the one projects and links know it by.
    Envelope m_timeController{"LWS Time Controlller", 0.0f};

private:
    std::vector<std::unique_ptr<NamedInput>> m_namedInputs;
};

} // namespace Halvenmark::Scenegraph
