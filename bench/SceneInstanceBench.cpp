// The imported scene node's rebuild of a 2,000-item scene: the depth-first
// walk, one copy per item through the loader, the cross references pointed
// at the copies and the child nodes laid out. Beside it a plain C++ program
// makes the same copies through the same loader into a vector and points
// the same references at them through a map of walk positions. A frame of
// the unchanged instance is measured too, counting the blocks allocated from
// the third frame on (which must stay 0).
#include "HeapAccounting.h"

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "FwdFX/Geometry/FwdScene.h"
#include "FwdFX/Resources/FwdSceneResource.h"
#include "Resource/LightWave/LwsParser.h"
#include "Resource/LightWave/LwsScene.h"
#include "Resource/ObjectImportProperties.h"
#include "Scenegraph/Graph/Node.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace Halvenmark;

// With one null per group, 40 * (1 + 49) = 2,000 nodes lie below the root.
constexpr int32_t kGroups = 40;
constexpr int32_t kItemsPerGroup = 49;

// root -> 40 nulls -> 49 items each (2,001 nodes with the root); every item
// aims at the item before it and its group's null is its goal.
class TreeParser : public LwsParser
{
public:
    // The stream is never read: the tree is built from the two constants alone, so the file's
    // content has no effect on it.
    bool ParseScene(Core::Stream&, LwsScene& scene, HalvenmarkResource::BaseObjectLoaderHandler*) override
    {
        int32_t uid = 1;
        for (int32_t g = 0; g < kGroups; ++g)
        {
            auto* group = new Scenegraph::Node();
            group->SetName("Group");
            // Ids follow creation order, each null before its items: the first group takes 1 and
            // its items 2 to 50, the second group takes 51.
            group->m_importId = std::to_string(uid++);
            scene.GetRoot().AddChild(group);
            scene.AddSceneNode(group);
            // Starts again at null in every group, so a group's first item has no look-at target
            // and users of the tree must test for null.
            Scenegraph::Node* previous = nullptr;
            for (int32_t i = 0; i < kItemsPerGroup; ++i)
            {
                auto* item = new Scenegraph::Node();
                item->SetName("Item");
                item->m_importId = std::to_string(uid++);
                item->m_goalNode = group;
                item->m_lookAtTarget = previous;
                group->AddChild(item);
                scene.AddSceneNode(item);
                previous = item;
            }
        }
        return true;
    }
};

// Only the tree is replaced; the loader stays the real one, so both rebuilds copy nodes through
// the same code.
class TreeResource : public FwdFX::FwdSceneResource
{
public:
    using FwdSceneResource::FwdSceneResource;
    HalvenmarkResource::BaseObjectLoaderHandler* CreateObjectLoader() override
    {
        return new Fwd::ObjectLoaderHandler();
    }
    std::unique_ptr<LwsParser> CreateSceneParser() override { return std::make_unique<TreeParser>(); }
};

// Everything is set up once, outside the timed loops, so neither the load nor the property change
// is measured.
struct SceneFixture
{
    SceneFixture()
    {
        // The document is made current before the resource and the node are created, and stays so
        // until the fixture has let go of both.
        FXBase::Document::SetCurrent(&document);
        path = (std::filesystem::temp_directory_path() / "hm_scene_instance_bench.lws").string();
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement, before LoadScene is given its path.
        std::ofstream(path) << "LWSC";
        resource.Reset(new TreeResource(nullptr), Core::AdoptRef);
        resource->LoadScene(path, HalvenmarkResource::ObjectImportProperties());
        // This id must equal the text given to the "3D Scene" property below, which is how the
        // node names its resource.
        resource->SetId(5);
        document.GetResourceManager()->AddResource(resource.Get());
        node.Reset(new FwdFX::FwdScene(), Core::AdoptRef);
        node->Initialise();
        FXBase::Property* property = node->FindProperty("Attributes", "3D Scene");
        property->SetValueText("5");
        // The node is told of the change by hand, after the text is set, because the handler is
        // passed the property with its new value.
        node->OnPropertyChanged(property);
    }
    ~SceneFixture()
    {
        // Setup undone in reverse: the node goes before the resource it shows, and the current
        // document is cleared last.
        node.Reset();
        document.GetResourceManager()->Clear();
        resource.Reset();
        FXBase::Document::SetCurrent(nullptr);
        std::remove(path.c_str());
    }

    FXBase::Document document;
    std::string path;
    Core::Ref<TreeResource> resource;
    Core::Ref<FwdFX::FwdScene> node;
};

void BM_SceneInstanceRebuild(benchmark::State& state)
{
    SceneFixture fixture;
    for (auto _ : state)
    {
        fixture.node->BuildSceneInstance();
        benchmark::DoNotOptimize(fixture.node->GetNumChildNodes());
    }
    state.counters["child_nodes"] = fixture.node->GetNumChildNodes();
    state.SetItemsProcessed(state.iterations() * fixture.node->GetNumChildNodes());
}
BENCHMARK(BM_SceneInstanceRebuild)->Unit(benchmark::kMicrosecond);

// Three passes: flatten the tree, copy each node, redirect the references. The last waits until
// every copy exists, so it does not matter whether a target comes before or after the node that
// names it.
void BM_PlainCopyAndRemap(benchmark::State& state)
{
    SceneFixture fixture;
    Scenegraph::Node& root = fixture.resource->GetScene()->GetRoot();
    HalvenmarkResource::BaseObjectLoaderHandler& loader = *fixture.resource->GetLoader();
    size_t copied = 0;
    for (auto _ : state)
    {
        std::vector<Scenegraph::BaseNode*> walk;
        std::vector<Scenegraph::BaseNode*> stack{&root};
        while (!stack.empty())
        {
            Scenegraph::BaseNode* next = stack.back();
            stack.pop_back();
            walk.push_back(next);
            // Children are pushed last to first so that the first is popped next: root, first
            // null, its 49 items, second null.
            for (int32_t i = next->GetNumChildren() - 1; i >= 0; --i)
                stack.push_back(next->GetChild(i));
        }
        std::unordered_map<const Scenegraph::BaseNode*, size_t> positions;
        std::vector<std::unique_ptr<Scenegraph::BaseNode>> copies;
        copies.reserve(walk.size());
        for (size_t i = 0; i < walk.size(); ++i)
        {
            positions.emplace(walk[i], i);
            copies.emplace_back(loader.CreateSceneNode(walk[i]));
            // The copies form a flat list owned by the vector, so their own child lists are
            // emptied.
            copies.back()->ClearChildren();
        }
        for (size_t i = 0; i < walk.size(); ++i)
        {
            // Copy i belongs to walk[i], so a position found in the map indexes both vectors. Both
            // pointers are used untested, which needs a tree of transformable nodes only.
            auto* from = Scenegraph::Node::AsTransformable(walk[i]);
            auto* to = Scenegraph::Node::AsTransformable(copies[i].get());
            if (from->m_goalNode)
                to->m_goalNode = copies[positions.at(from->m_goalNode)].get();
            if (from->m_lookAtTarget)
                to->m_lookAtTarget = copies[positions.at(from->m_lookAtTarget)].get();
        }
        copied = copies.size();
        benchmark::DoNotOptimize(copies.data());
    }
    state.counters["child_nodes"] = double(copied);
    state.SetItemsProcessed(state.iterations() * int64_t(copied));
}
BENCHMARK(BM_PlainCopyAndRemap)->Unit(benchmark::kMicrosecond);

void BM_UnchangedInstanceFrame(benchmark::State& state)
{
    SceneFixture fixture;
    FXBase::UpdateContext context;
    int64_t frame = 0;
    int64_t allocationsBeforeThird = 0;
    for (auto _ : state)
    {
        fixture.node->Update(context);
        // The count is taken once, after frame 2. In a run of five frames the difference therefore
        // covers frames 3, 4 and 5; a run of fewer than three reports 0.
        if (++frame == 2)
            allocationsBeforeThird = Bench::HeapAllocationCount();
    }
    const double allocations = frame >= 3 ? double(Bench::HeapAllocationCount() - allocationsBeforeThird) : 0.0;
    state.counters["allocations_from_3"] = allocations;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnchangedInstanceFrame)->Unit(benchmark::kMicrosecond);

} // namespace
