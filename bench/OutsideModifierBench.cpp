// Modifiers fed from outside the scene, beside plain code doing the same
// work: 1,000 sound followers on 60 fps frames (four 0.004 s sub-steps each,
// every sub-step a 16-band weighted read of two analysis frames), and 1,000
// expression modifiers beside direct calls of the evaluator. A warm frame
// must not allocate: each benchmark counts the allocations of one frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "Core/Math/ExpressionParser.h"
#include "Core/System/SoundLevelHistory.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Modifiers/ExpressionModifierNode.h"
#include "Scenegraph/Modifiers/FFTModifierNode.h"
#include "Scenegraph/Render/RenderContext.h"

namespace {

using namespace Halvenmark;
using namespace Halvenmark::Scenegraph;

// Also the item count per iteration in the four benchmarks, so their items-per-second figures
// compare directly.
constexpr int kModifiers = 1000;
constexpr int32_t kLongTime = 100000000;
constexpr int32_t kFrames = 4096;
constexpr int32_t kRate = 44100;
constexpr float kFrameStep = 1.0f / 60.0f;

// An analysis of a made-up sound, whose arrays the plain loop reads too.
class BenchAnalysis : public Core::SoundLevelHistory
{
public:
    // Sines and cosines scaled to 0..1. A band follows the same curve as band 0 but seven frames
    // ahead per band number, so band 2 at frame 0 holds what band 0 holds at frame 14.
    BenchAnalysis()
    {
        Allocate(2, 16, kFrames, kRate);
        for (int32_t f = 0; f < kFrames; ++f)
        {
            SetFrameLevel(0, f, 0.5f + 0.5f * std::sin(0.01f * static_cast<float>(f)));
            SetFrameLevel(1, f, 0.5f + 0.5f * std::cos(0.013f * static_cast<float>(f)));
            for (int32_t b = 0; b < 16; ++b)
                SetFrameBand(b, f, 0.5f + 0.5f * std::sin(0.02f * static_cast<float>(f + 7 * b)));
        }
    }
    // Both channels' level histories, then each channel's 16 band
    // histories, kFrames values each.
    std::vector<float> Curves() const
    {
        // Rows of kFrames floats: rows 0 and 1 are the levels, and channel c's band b is row 2 + c
        // * 16 + b, so channel 1's band 3 is row 21. PlainLevel indexes by this layout, so change
        // the two together.
        std::vector<float> curves;
        for (int32_t c = 0; c < 2; ++c)
            curves.insert(curves.end(), LevelHistory(c), LevelHistory(c) + kFrames);
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t b = 0; b < 16; ++b)
                curves.insert(curves.end(), BandHistory(c, b), BandHistory(c, b) + kFrames);
        return curves;
    }
};

// Built on the first call, which both sound benchmarks make before their timed loops. The nodes
// keep a pointer to it, so it has to outlive them, and static storage sees to that.
const BenchAnalysis& Analysis()
{
    static const BenchAnalysis analysis;
    return analysis;
}

// Writes the current value along with the stored one, because the expression benchmark applies its
// nodes without calling Update on them first.
void SetValue(Core::Envelope& envelope, float value)
{
    envelope.m_value = value;
    envelope.m_currentValue = value;
}

// Weights run from 0 to 0.4 in steps of 0.1, shifted by the modifier's number: i = 3 starts 0.3,
// 0.4, 0, 0.1. Both sound benchmarks fill theirs here, so follower i reads with the same weights
// in each.
void Weights(float (&out)[16], int i)
{
    for (int b = 0; b < 16; ++b)
        out[b] = static_cast<float>((b + i) % 5) * 0.1f;
}

struct SoundScene
{
    std::vector<std::unique_ptr<FFTModifierNode>> nodes;
    Envelope target{"Target", 0.0f};
    RenderContext ctx;

    SoundScene()
    {
        for (int i = 0; i < kModifiers; ++i)
        {
            auto node = std::make_unique<FFTModifierNode>();
            node->m_endTime = kLongTime;
            node->m_analysis = &Analysis();
            node->m_restoreValues = 1;
            float weights[16];
            Weights(weights, i);
            node->SetBandWeights(weights, 16);
            // These five settings reappear as literals in BM_SoundPlainLoop (0.2, 0.1, the power
            // 1.5, 0.1 and the cap of 1). Changing one here without the other makes the two
            // benchmarks do different work.
            SetValue(node->m_attack, 0.2f);
            SetValue(node->m_decay, 0.1f);
            SetValue(node->m_spikiness, 1.5f);
            SetValue(node->m_smoothness, 0.1f);
            SetValue(node->m_maxValue, 1.0f);
            node->m_operation = BaseModifierNode::Add;
            nodes.push_back(std::move(node));
        }
    }
    float Frame(float time)
    {
        ctx.m_time = ctx.m_sceneTime = ctx.m_baseTime = time;
        ctx.m_timeStep = kFrameStep;
        // The nodes add to the target, so without this reset the sum would carry over from frame
        // to frame.
        target.m_currentValue = 0.0f;
        for (auto& node : nodes)
        {
            node->Update(ctx, nullptr);
            node->ApplyToEnvelope(ctx, nullptr, &target, time, 0);
        }
        return target.m_currentValue;
    }
};

void BM_SoundModifiers(benchmark::State& state)
{
    SoundScene scene;
    float time = 0.0f;
    // Frame zero runs uncounted, so that whatever the nodes make on first use is there before the
    // counted frame.
    scene.Frame(time);
    uint64_t allocations = 0;
    {
        // The inner scope holds the counter's life to one frame, and the count is read before the
        // counter goes.
        Testing::AllocationCounter counter;
        benchmark::DoNotOptimize(scene.Frame(time += kFrameStep));
        allocations = counter.GetCount();
    }
    // After SkipWithError the loop below runs no iterations, so a failed check reports an error
    // and no timing.
    if (allocations != 0)
        state.SkipWithError("a warm frame allocated");
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.Frame(time += kFrameStep));
    state.counters["warm_frame_allocations"] = static_cast<double>(allocations);
    state.SetItemsProcessed(state.iterations() * kModifiers);
}
BENCHMARK(BM_SoundModifiers)->Unit(benchmark::kMicrosecond);

// The same reads and follower steps on the analysis's arrays.
struct PlainFollower
{
    float weights[16];
    // The follower's state, carried from sub-step to sub-step and across frames.
    float peak = 0.0f;
    float envelope = 0.0f;
    float smoothed = 0.0f;
};

// The weighted level at h, a time in hundredths of a second, read from the rows Curves lays out.
float PlainLevel(const float* curves, const float* weights, double h)
{
    // Rounds to the nearest whole number, with the threshold a hair under one half: 12.3 gives 12
    // and 12.5 gives 13.
    const double whole = std::floor(h);
    int64_t k = static_cast<int64_t>(whole);
    if (h - whole >= 0.49998998641967773)
        ++k;
    // The product is 64-bit and the division drops the remainder: at one second k is 100, 4410000
    // / 51200 gives 86, and frame is 90, so the loop reads frames 89 and 88.
    const int32_t frame = static_cast<int32_t>(k * kRate / 51200 + 4);
    float sum = 0.0f;
    float weightSum = 0.0001f;
    float weight = 1.0f;
    for (int32_t step = 0; step < 2; ++step)
    {
        // Wraps into 0..kFrames - 1, also for a negative index, so a long run goes round the 4096
        // frames again instead of reading past a row.
        const int32_t f = ((frame - 1 - step) % kFrames + kFrames) % kFrames;
        float bands = 0.0f;
        for (int32_t c = 0; c < 2; ++c)
        {
            // A quiet channel's bands are turned down: level 0 leaves a tenth, 0.2 a half, and
            // 0.45 or more the whole.
            const float gate = std::min(2.0f * std::fabs(curves[c * kFrames + f]) + 0.1f, 1.0f);
            for (int32_t b = 0; b < 16; ++b)
                bands += weights[b] * std::fabs(curves[(2 + c * 16 + b) * kFrames + f] * gate);
        }
        // The half averages the two channels. The older frame then counts 0.94 against the newer
        // one's 1.
        sum += weight * 0.5f * bands;
        weightSum += weight;
        weight *= 1.0f - 0.3f * 0.2f;
    }
    return std::min(sum / weightSum, 1.0f);
}

void BM_SoundPlainLoop(benchmark::State& state)
{
    const std::vector<float> curveData = Analysis().Curves();
    const float* curves = curveData.data();
    std::vector<PlainFollower> followers(kModifiers);
    for (int i = 0; i < kModifiers; ++i)
        Weights(followers[size_t(i)].weights, i);
    // The rates come to 48, 24 and 24 per second, used below in exponentials over 0.004 s.
    const float attack = 0.2f * 240.0f;
    const float decay = 0.1f * 240.0f;
    const float g = 0.1f * 240.0f;
    float time = 0.0f;
    for (auto _ : state)
    {
        time += kFrameStep;
        float total = 0.0f;
        for (PlainFollower& s : followers)
        {
            // Runs for i = 0 to 3: 0.012 is within the limit of about 0.01267, and 0.016 is not.
            for (int32_t i = 0; i * 0.004 <= kFrameStep - 0.004; ++i)
            {
                const float n = PlainLevel(curves, s.weights, (time + i * 0.004) * 100.0);
                const float kA = 1.0f - std::exp(-attack * 0.004f);
                // The peak jumps to a higher level at once and otherwise shrinks to about 0.825 of
                // itself per sub-step.
                s.peak = std::max(n, (1.0f - kA) * s.peak);
                // Below the peak the envelope closes about 17.5% of the gap. At or above it, it
                // falls to about 0.908 of itself.
                if (s.peak > s.envelope)
                    s.envelope = (1.0f - kA) * s.envelope + kA * s.peak;
                else
                    s.envelope *= std::exp(-decay * 0.004f);
                const float p = std::min(std::pow(s.envelope, 1.5f), 1.0f);
                const float kS = 1.0f - std::exp(-g * 0.004f);
                // kS, about 0.09, is the share of the old value kept, so a larger g smooths more.
                s.smoothed = (1.0f - kS) * p + kS * s.smoothed;
            }
            total += s.smoothed;
        }
        benchmark::DoNotOptimize(total);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kModifiers);
}
BENCHMARK(BM_SoundPlainLoop)->Unit(benchmark::kMicrosecond);

// --- expressions

constexpr const char* kExpression = "Value0*2+Value1/(Value2+1)-Value3";

void BM_ExpressionModifiers(benchmark::State& state)
{
    std::vector<std::unique_ptr<ExpressionModifierNode>> nodes;
    for (int i = 0; i < kModifiers; ++i)
    {
        auto node = std::make_unique<ExpressionModifierNode>();
        node->m_endTime = kLongTime;
        node->m_expression = kExpression;
        node->m_operation = BaseModifierNode::Add;
        // Only Value0 differs between nodes; node i's expression comes to 2i + 0.5 / 4 - 0.25, or
        // 2i - 0.125.
        SetValue(node->m_value0, static_cast<float>(i));
        SetValue(node->m_value1, 0.5f);
        SetValue(node->m_value2, 3.0f);
        SetValue(node->m_value3, 0.25f);
        nodes.push_back(std::move(node));
    }
    Envelope target{"Target", 0.0f};
    TransformState ctx;
    const auto frame = [&] {
        target.m_currentValue = 0.0f;
        for (auto& node : nodes)
            node->ApplyToEnvelope(ctx, nullptr, &target, 0.0f, 0);
        return target.m_currentValue;
    };
    frame();
    uint64_t allocations = 0;
    {
        Testing::AllocationCounter counter;
        benchmark::DoNotOptimize(frame());
        allocations = counter.GetCount();
    }
    if (allocations != 0)
        state.SkipWithError("a warm frame allocated");
    for (auto _ : state)
        benchmark::DoNotOptimize(frame());
    state.counters["warm_frame_allocations"] = static_cast<double>(allocations);
    state.SetItemsProcessed(state.iterations() * kModifiers);
}
BENCHMARK(BM_ExpressionModifiers)->Unit(benchmark::kMicrosecond);

// The evaluator called directly with the same variables.
void BM_ExpressionDirect(benchmark::State& state)
{
    // One parser serves the whole run, and clearing and setting the four variables is part of the
    // measured time.
    Core::ExpressionParser parser;
    for (auto _ : state)
    {
        double total = 0.0;
        for (int i = 0; i < kModifiers; ++i)
        {
            parser.ClearVariables();
            parser.SetVariable("Value0", static_cast<float>(i));
            parser.SetVariable("Value1", 0.5f);
            parser.SetVariable("Value2", 3.0f);
            parser.SetVariable("Value3", 0.25f);
            double value = 0.0;
            // A failed evaluation adds nothing. With all of them succeeding the total is 998875.
            if (parser.Evaluate(kExpression, value))
                total += value;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kModifiers);
}
BENCHMARK(BM_ExpressionDirect)->Unit(benchmark::kMicrosecond);

} // namespace
