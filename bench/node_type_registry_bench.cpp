// Creating every published node type by its class identifier through the
// factory manager, against making the same objects from their rows
// directly. The difference is what the lookup by identifier costs.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Base/Ref.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/NodeTypeRegistry.h"

namespace {

using namespace Halvenmark;

void BM_CreateAllDirect(benchmark::State& state)
{
    for (auto _ : state)
        for (int32_t i = 0; i < FwdFX::kNumNodeTypes; ++i)
        {
            FXBase::Node* node = FwdFX::CreateNodeType(i);
            benchmark::DoNotOptimize(node);
            node->Release();
        }
    state.SetItemsProcessed(state.iterations() * FwdFX::kNumNodeTypes);
}
BENCHMARK(BM_CreateAllDirect);

void BM_CreateAllByIdentifier(benchmark::State& state)
{
    FXBase::FactoryManager::ResetInstance();
    Core::Ref<FXBase::FactoryManager> manager = Core::MakeRefAdopted(new FXBase::FactoryManager());
    // The document layer's factory is searched first, as at start-up.
    auto* builtIn = new FXBase::Factory();
    FXBase::RegisterFXBaseClasses(builtIn);
    manager->AddFactory(builtIn);
    auto* plugin = new FXBase::Factory();
    FwdFX::RegisterFwdFXClasses(plugin);
    manager->AddFactory(plugin);
    std::vector<std::string> ids;
    for (int32_t i = 0; i < FwdFX::kNumNodeTypes; ++i)
        ids.push_back(FwdFX::GetNodeTypeRow(i)->classId);

    for (auto _ : state)
        for (const std::string& id : ids)
        {
            FXBase::Node* node = manager->CreateEffect(id);
            benchmark::DoNotOptimize(node);
            node->Release();
        }
    state.SetItemsProcessed(state.iterations() * FwdFX::kNumNodeTypes);
    manager = nullptr;
    FXBase::FactoryManager::ResetInstance();
}
BENCHMARK(BM_CreateAllByIdentifier);

} // namespace
