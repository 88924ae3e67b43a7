#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/BaseRootNode.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/GroupNode.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/LinkTestSupport.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "Scenegraph/Cameras/CameraNode.h"

namespace Halvenmark::FXBase::Testing {

// An engine node with named inputs that may write frames or ask for output.
class OutputEngineNode : public TestEngineNode
{
public:
    bool WritesFrames() override { return m_writesFrames; }
    bool IsOutputRequested() override { return m_outputRequested; }

    bool m_writesFrames = false;
    bool m_outputRequested = false;
};

// A placed node that owns the engine node it is given.
class SceneEffect : public LinkEffect
{
public:
    explicit SceneEffect(std::unique_ptr<Scenegraph::BaseNode> engine) : m_owned(std::move(engine))
    {
        m_engineNode = m_owned.get();
    }

    std::unique_ptr<Scenegraph::BaseNode> m_owned;
};

// The test's own registration: link test nodes, groups and the 3D root.
inline intptr_t SceneQuery(int32_t field, int32_t index)
{
    static constexpr const char* kIds[] = {kTestClassId, GroupNode::kClassId, FwdFX::FwdNodeHierarchy::kClassId};
    if (index < 0 || index > 2)
        return 0;
    if (field == Factory::kFieldClassId)
        return reinterpret_cast<intptr_t>(kIds[index]);
    if (field == Factory::kFieldName)
        return reinterpret_cast<intptr_t>(index == 0 ? "Link" : index == 1 ? "Group" : "3D Scene");
    if (field == Factory::kFieldNode)
    {
        Node* node = index == 0   ? static_cast<Node*>(new LinkEffect())
                     : index == 1 ? static_cast<Node*>(new GroupNode())
                                  : static_cast<Node*>(new FwdFX::FwdNodeHierarchy());
        return reinterpret_cast<intptr_t>(node);
    }
    return 0;
}

// A current document in editor mode, factories that make the nodes above, a
// layer with a 3D root (outside any scene, so the root answers from the
// current document), and helpers that place nodes with engine nodes.
class SceneFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FactoryManager::ResetInstance();
        m_factories = Core::MakeRefAdopted(new FactoryManager());
        auto* factory = new Factory();
        factory->SetEffectQuery(&SceneQuery);
        m_factories->AddFactory(factory);
        m_document = std::make_unique<Document>();
        Document::SetCurrent(m_document.get());
        m_document->SetEditorMode(true);
        m_layer = Core::MakeRefAdopted(new Layer());
        m_layer->GenerateGuid();
        Node* made = m_factories->CreateEffect(FwdFX::FwdNodeHierarchy::kClassId);
        ASSERT_NE(made, nullptr);
        m_root = static_cast<FwdFX::FwdNodeHierarchy*>(made);
        m_root->GenerateNewGuid();
        m_layer->AddNode(m_root);
        m_root->Release();
    }
    void TearDown() override
    {
        m_layer = nullptr;
        m_document.reset();
        m_factories = nullptr;
        FactoryManager::ResetInstance();
    }

    template <typename Engine = Scenegraph::Node>
    SceneEffect* Place(const std::string& name, int32_t left = 0, int32_t top = 0, Node* parent = nullptr)
    {
        auto* node = new SceneEffect(std::make_unique<Engine>());
        node->SetName(name);
        node->GenerateNewGuid();
        node->SetRect(Rect{left, top, left + 130, top + 22});
        if (parent)
            parent->AddSubNode(node);
        else
            m_layer->AddNode(node);
        node->Release();
        return node;
    }
    template <typename Engine>
    static Engine* EngineOf(Node* node)
    {
        return dynamic_cast<Engine*>(node->GetEngineNode());
    }
    GroupNode* PlaceGroup(const std::string& name)
    {
        auto* group = new GroupNode();
        group->SetName(name);
        group->GenerateNewGuid();
        m_layer->AddNode(group);
        group->Release();
        return group;
    }
    // The maps, and with them the engine scene.
    void Rebuild() { m_layer->RebuildNodeMaps(); }
    Scenegraph::Node& SceneRoot() { return m_root->GetScene().m_root; }

    Core::Ref<FactoryManager> m_factories;
    std::unique_ptr<Document> m_document;
    Core::Ref<Layer> m_layer;
    FwdFX::FwdNodeHierarchy* m_root = nullptr;
};

} // namespace Halvenmark::FXBase::Testing
