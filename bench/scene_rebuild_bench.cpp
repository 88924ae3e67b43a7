// The engine scene rebuild of a 3D layer against a plain loop that resolves
// the same child and input links by guid and applies them.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/GroupNode.h"
#include "FXBase/Document/GroupNodeInstance.h"
#include "FXBase/Document/Layer.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "Scenegraph/Graph/Node.h"

namespace {

using namespace Halvenmark;

constexpr const char* kInput = "Target Node";

// A placed node that owns a plain transformable engine node.
class BenchNode : public FXBase::Effect
{
public:
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    Scenegraph::Node m_engine;
};

// A 3D layer of about nodeCount nodes: a tree below the root (four children
// a node), one node in ten also the child of a second parent, one in five
// fed through an input link, and a group with four sub-nodes, a connector
// and an instance of its own for every hundred nodes.
struct BenchLayer
{
    explicit BenchLayer(int32_t nodeCount)
    {
        layer = Core::MakeRefAdopted(new FXBase::Layer());
        root = new FwdFX::FwdNodeHierarchy();
        root->GenerateNewGuid();
        layer->AddNode(root);
        root->Release();
        std::vector<FXBase::Node*> placed;
        for (int32_t i = 0; i < nodeCount; ++i)
        {
            FXBase::Node* node = nullptr;
            if (i % 100 == 99)
                node = MakeGroup(placed);
            else
            {
                node = new BenchNode();
                node->GenerateNewGuid();
                node->SetRect(FXBase::Rect{(i * 37) % 1000, (i * 53) % 1000, 0, 0});
                layer->AddNode(node);
                node->Release();
            }
            FXBase::Node* parent = i < 8 ? static_cast<FXBase::Node*>(root) : placed[static_cast<size_t>((i - 8) / 4)];
            parent->AddChildLink(node);
            if (i % 10 == 5 && i > 20)
                placed[static_cast<size_t>(i / 3)]->AddChildLink(node);
            if (i % 5 == 2 && i > 10)
                node->AddInputLink(placed[static_cast<size_t>(i / 2)]->GetGuid(), kInput);
            placed.push_back(node);
        }
        layer->RebuildNodeMaps();
        for (FXBase::Node* node : layer->GetEngineNodes())
            byGuid.emplace(node->GetGuid(), node->GetEngineNode());
    }

    FXBase::Node* MakeGroup(const std::vector<FXBase::Node*>& placed)
    {
        auto* group = new FXBase::GroupNode();
        group->GenerateNewGuid();
        layer->AddNode(group);
        group->Release();
        FXBase::GroupConnector* connector = group->AddConnector();
        for (int32_t s = 0; s < 4; ++s)
        {
            auto* sub = new BenchNode();
            sub->GenerateNewGuid();
            group->AddSubNode(sub);
            sub->Release();
            group->AddInternalParentLink(sub->GetGuid(), "");
            group->AddConnectorLink(connector->id, sub, nullptr, "", false, false);
        }
        group->AddConnectorLink(connector->id, placed[placed.size() / 2], nullptr, "", true, true);
        FXBase::Instance* made = group->CreateInstance();
        made->GenerateNewGuid();
        layer->AddNode(made);
        made->Release();
        static_cast<FXBase::GroupNodeInstance*>(made)->AddConnectorLink(connector->id, placed[placed.size() / 3],
                                                                        nullptr, "", true, true);
        return group;
    }

    ~BenchLayer() { layer->Clear(); }

    Core::Ref<FXBase::Layer> layer;
    FwdFX::FwdNodeHierarchy* root = nullptr;
    std::unordered_map<std::string, Scenegraph::BaseNode*> byGuid;
};

void BM_SceneRebuild(benchmark::State& state)
{
    BenchLayer bench(static_cast<int32_t>(state.range(0)));
    for (auto _ : state)
        bench.root->RebuildScene();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SceneRebuild)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The transform-path build that closes every rebuild, alone: the share of
// the rebuild that belongs to the scene graph rather than to the links.
void BM_SceneTransformPaths(benchmark::State& state)
{
    BenchLayer bench(static_cast<int32_t>(state.range(0)));
    for (auto _ : state)
        bench.root->GetScene().RebuildTransformPaths();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SceneTransformPaths)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// What any rebuild has to do at least: clear each engine node, resolve its
// child and input links by guid and apply them.
void BM_SceneRebuildPlainLoop(benchmark::State& state)
{
    BenchLayer bench(static_cast<int32_t>(state.range(0)));
    const std::vector<FXBase::Node*>& nodes = bench.layer->GetEngineNodes();
    const auto find = [&bench](const std::string& guid) {
        auto it = bench.byGuid.find(guid);
        return it == bench.byGuid.end() ? nullptr : it->second;
    };
    for (auto _ : state)
    {
        for (FXBase::Node* node : nodes)
        {
            Scenegraph::BaseNode* engine = node->GetEngineNode();
            engine->ClearChildren();
            engine->ClearParents();
            engine->ClearInputConnections();
        }
        for (FXBase::Node* node : nodes)
        {
            Scenegraph::BaseNode* engine = node->GetEngineNode();
            for (int32_t i = 0; i < node->GetNumChildLinks(); ++i)
                if (Scenegraph::BaseNode* child = find(node->GetChildLinkConst(i).guid))
                    engine->AddChild(child);
            for (int32_t i = 0; i < node->GetNumInputLinks(); ++i)
                if (Scenegraph::BaseNode* source = find(node->GetInputLink(i).guid))
                    engine->ConnectInputByName(source, node->GetInputLink(i).inputName.c_str());
        }
        benchmark::DoNotOptimize(nodes.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SceneRebuildPlainLoop)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
