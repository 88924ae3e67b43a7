// Modifier wrappers in the frame loop: 10,000 envelope-modifier wrappers,
// each with one property edited and then updated per frame, beside a plain
// loop that writes the same values straight into the engine nodes. The goal
// is within twice the plain loop; an unchanged frame must not allocate (the
// benchmark counts the allocations of one unchanged frame after warm-up).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "Base/Ref.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FwdFX/Modifiers/FwdEnvelopeModifiers.h"

namespace {

using namespace Halvenmark;

constexpr int kWrappers = 10000;

struct Wrappers
{
    Wrappers()
    {
        for (int i = 0; i < kWrappers; ++i)
        {
            Core::Ref<FwdFX::FwdEnvelopeModifierNode> wrapper =
                Core::MakeRefAdopted(new FwdFX::FwdEnvelopeModifierNode());
            wrapper->Initialise();
            values.push_back(static_cast<FXBase::PropertyNumber*>(wrapper->FindProperty("Attributes", "Value")));
            nodes.push_back(std::move(wrapper));
        }
    }
    std::vector<Core::Ref<FwdFX::FwdEnvelopeModifierNode>> nodes;
    std::vector<FXBase::PropertyNumber*> values;
};

Wrappers& Shared()
{
    static Wrappers wrappers;
    return wrappers;
}

// One frame: every wrapper takes a new "Value" through the editing path,
// then its per-frame update.
void WrapperFrame(Wrappers& w, const FXBase::UpdateContext& context, float value, bool edit)
{
    for (int i = 0; i < kWrappers; ++i)
    {
        if (edit)
        {
            w.values[static_cast<size_t>(i)]->SetChannelValue(value + static_cast<float>(i), 0);
            w.nodes[static_cast<size_t>(i)]->OnPropertyChanged(w.values[static_cast<size_t>(i)]);
        }
        w.nodes[static_cast<size_t>(i)]->Update(context);
    }
}

void BM_WrappersOneEditEach(benchmark::State& state)
{
    Wrappers& w = Shared();
    FXBase::UpdateContext context;
    float value = 0.0f;
    for (auto _ : state)
    {
        value += 1.0f;
        WrapperFrame(w, context, value, true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWrappers);
}
BENCHMARK(BM_WrappersOneEditEach)->Unit(benchmark::kMillisecond);

void BM_WrappersUnchangedFrame(benchmark::State& state)
{
    Wrappers& w = Shared();
    FXBase::UpdateContext context;
    WrapperFrame(w, context, 0.0f, false);
    uint64_t allocations = 0;
    {
        Testing::AllocationCounter counter;
        WrapperFrame(w, context, 0.0f, false);
        allocations = counter.GetCount();
    }
    for (auto _ : state)
    {
        WrapperFrame(w, context, 0.0f, false);
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(allocations);
    state.SetItemsProcessed(state.iterations() * kWrappers);
}
BENCHMARK(BM_WrappersUnchangedFrame)->Unit(benchmark::kMillisecond);

// The least the same frame could cost: the new value and the settings
// written straight into each engine node, and its result read back.
void BM_DirectEngineWrites(benchmark::State& state)
{
    Wrappers& w = Shared();
    std::vector<float> readBack(kWrappers);
    float value = 0.0f;
    for (auto _ : state)
    {
        value += 1.0f;
        for (int i = 0; i < kWrappers; ++i)
        {
            Scenegraph::EnvelopeModifierNode& node = w.nodes[static_cast<size_t>(i)]->GetNode();
            node.m_valueEnvelope.m_value = value + static_cast<float>(i);
            node.m_scale.m_value = 1.0f;
            node.m_threshold.m_value = 0.5f;
            node.m_operation = 0;
            node.m_function = 0;
            readBack[static_cast<size_t>(i)] = node.m_value;
        }
        benchmark::DoNotOptimize(readBack.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWrappers);
}
BENCHMARK(BM_DirectEngineWrites)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
