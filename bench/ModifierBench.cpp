// Envelopes driven by value modifiers: 10,000 envelopes per frame, each with
// an Add combiner, a Range Remap and a Math modifier linked, beside a plain
// loop that does the same arithmetic on arrays. A warm frame must not
// allocate: the benchmark counts the allocations of one frame after warm-up.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Modifiers/CombinerModifierNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Modifiers/MathModifierNode.h"
#include "Scenegraph/Modifiers/RangeRemapModifierNode.h"
#include "Scenegraph/Graph/TransformState.h"

namespace {

using namespace Halvenmark;
using namespace Halvenmark::Scenegraph;

constexpr int kEnvelopes = 10000;
constexpr int32_t kLongTime = 100000000;
constexpr float kTwoPi = static_cast<float>(6.283185307179586);

class Consumer : public BaseNode
{
public:
    Consumer() { m_endTime = kLongTime; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        int32_t count = 0;
        AppendBounded<Core::Envelope>(out, capacity, count, &m_target);
        return count;
    }
    Envelope m_target{"Target", 1.0f};
};

void SetValue(Core::Envelope& envelope, float value)
{
    envelope.m_value = value;
    envelope.m_currentValue = value;
}

// One envelope with its three modifiers: target += a + b; target *= the
// remap of v from 0..1 onto 0.5..1.5; target += offset + scale x |sin(2 pi t)|.
struct Chain
{
    Consumer consumer;
    CombinerModifierNode add;
    RangeRemapModifierNode remap;
    MathModifierNode math;

    explicit Chain(int i)
    {
        for (BaseModifierNode* m : {static_cast<BaseModifierNode*>(&add), static_cast<BaseModifierNode*>(&remap),
                                    static_cast<BaseModifierNode*>(&math)})
            m->m_endTime = kLongTime;
        add.m_operation = BaseModifierNode::Add;
        SetValue(add.m_value1, 0.25f);
        SetValue(add.m_value2, static_cast<float>(i % 7));
        remap.m_operation = BaseModifierNode::Multiply;
        SetValue(remap.m_valueEnvelope, static_cast<float>(i % 10) * 0.1f);
        SetValue(remap.m_outLower, 0.5f);
        SetValue(remap.m_outUpper, 1.5f);
        math.m_operation = BaseModifierNode::Add;
        SetValue(math.m_scale, 2.0f);
        SetValue(math.m_offset, 0.5f);
        consumer.m_target.AddInputNode(&add);
        consumer.m_target.AddInputNode(&remap);
        consumer.m_target.AddInputNode(&math);
    }
};

struct Scene
{
    std::vector<std::unique_ptr<Chain>> chains;
    explicit Scene(int count)
    {
        chains.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            chains.push_back(std::make_unique<Chain>(i));
    }
    float Frame(float time)
    {
        TransformState block;
        block.m_time = block.m_sceneTime = block.m_baseTime = time;
        float sum = 0.0f;
        for (auto& chain : chains)
        {
            chain->consumer.UpdateEnvelopes(block, time, 0);
            sum += chain->consumer.m_target.m_currentValue;
        }
        return sum;
    }
};

void BM_ModifierChains(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Scene scene(count);
    float time = 0.0f;
    scene.Frame(time);
    uint64_t allocations = 0;
    {
        Testing::AllocationCounter counter;
        benchmark::DoNotOptimize(scene.Frame(0.01f));
        allocations = counter.GetCount();
    }
    if (allocations != 0)
        state.SkipWithError("a warm frame allocated");
    for (auto _ : state)
    {
        time += 0.02f;
        benchmark::DoNotOptimize(scene.Frame(time));
    }
    state.counters["warm_frame_allocations"] = static_cast<double>(allocations);
    state.SetItemsProcessed(state.iterations() * count);
}
// 10,000 is the frame the engine is asked to carry; 1,000 fits the caches
// and shows the arithmetic and call cost without the memory traffic of
// 40,000 nodes.
BENCHMARK(BM_ModifierChains)->Arg(kEnvelopes)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The same arithmetic on plain arrays: the yardstick.
void BM_PlainLoop(benchmark::State& state)
{
    // Each envelope has its own local time, as each node has its own start,
    // so the sine is computed per envelope as the modifiers compute it.
    std::vector<float> base(kEnvelopes, 1.0f), a(kEnvelopes, 0.25f), b(kEnvelopes), v(kEnvelopes),
        start(kEnvelopes, 0.0f);
    for (int i = 0; i < kEnvelopes; ++i)
    {
        b[i] = static_cast<float>(i % 7);
        v[i] = static_cast<float>(i % 10) * 0.1f;
    }
    float time = 0.0f;
    for (auto _ : state)
    {
        time += 0.02f;
        float sum = 0.0f;
        for (int i = 0; i < kEnvelopes; ++i)
        {
            float c = base[i];
            c += a[i] + b[i];
            const float t = std::clamp((v[i] - 0.0f) / 1.0f, 0.0f, 1.0f);
            c = c * (1.0f * t + 0.5f);
            c += 0.5f + std::fabs(2.0f * std::sin(kTwoPi * (time - start[i])));
            sum += c;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEnvelopes);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

} // namespace
