#include "Core/Math/Keyframe.h"
#include "FXBase/Property/PropertyManager.h"
#include "FXBase/Property/PropertyNumber.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The per-frame property update of a scene's nodes against the least it
// could cost: the goal is within 1.5 times the plain loop. HM_BENCH_MANAGERS
// sets another scene size (20 managers fit in the caches).

namespace {

using namespace Halvenmark;

const int kManagers = std::getenv("HM_BENCH_MANAGERS") ? std::atoi(std::getenv("HM_BENCH_MANAGERS")) : 1000;
constexpr int kProperties = 20;
constexpr int kChannels = 3;

// The members one node's properties write: three floats each.
struct Members
{
    float values[kProperties][kChannels];
};

// 1,000 managers of 20 three-channel float properties in four groups; every
// other property has a keyframe set of four linear keys.
struct Scene
{
    Scene()
    {
        members.resize(kManagers);
        for (int m = 0; m < kManagers; ++m)
        {
            auto manager = std::make_unique<FXBase::PropertyManager>();
            for (int p = 0; p < kProperties; ++p)
            {
                const std::string group = "Group " + std::to_string(p % 4);
                FXBase::Property* property = manager->AddFloatProperty(group, "Value " + std::to_string(p),
                                                                       "0.5,0.25,1", members[m].values[p]);
                if (p % 2 == 0)
                    AddKeys(property, m + p);
            }
            managers.push_back(std::move(manager));
        }
    }

    static void AddKeys(FXBase::Property* property, int seed)
    {
        auto* keyframes = new Core::Keyframe();
        keyframes->Create(kChannels, false);
        property->SetKeyframes(keyframes);
        for (int k = 0; k < 4; ++k)
        {
            Core::KeyframeKey* key = keyframes->NewKey();
            key->SetFrame(k * 100);
            key->SetInterpolation(Core::kInterpolationLinear);
            for (int c = 0; c < kChannels; ++c)
                key->SetValue(c, static_cast<float>((seed + k * 7 + c) % 11));
            keyframes->AddKey(key);
        }
    }

    std::vector<Members> members;
    std::vector<std::unique_ptr<FXBase::PropertyManager>> managers;
};

float NextTime(float time)
{
    time += 1.7f;
    return time > 300.0f ? time - 300.0f : time;
}

void BM_UpdateEnvelopes(benchmark::State& state)
{
    Scene scene;
    float time = 0.0f;
    for (auto _ : state)
    {
        for (auto& manager : scene.managers)
            manager->UpdateEnvelopes(time, 0.0f);
        benchmark::DoNotOptimize(scene.members.data());
        time = NextTime(time);
    }
    state.SetItemsProcessed(state.iterations() * kManagers * kProperties);
}
BENCHMARK(BM_UpdateEnvelopes);

// The same keyframe sets evaluated into the same members by a plain loop
// over flat arrays: what the update costs without groups, virtual calls and
// held-value checks.
void BM_PlainLoop(benchmark::State& state)
{
    Scene scene;
    struct Slot
    {
        Core::Keyframe* keyframes;
        const float* values;
        float* target;
    };
    std::vector<Slot> slots;
    for (int m = 0; m < kManagers; ++m)
    {
        std::vector<FXBase::Property*> properties;
        scene.managers[m]->CollectProperties(properties);
        for (FXBase::Property* property : properties)
        {
            auto* number = static_cast<FXBase::PropertyNumber*>(property);
            slots.push_back({number->GetKeyframes(), number->GetValues(), static_cast<float*>(number->GetTarget())});
        }
    }
    float time = 0.0f;
    for (auto _ : state)
    {
        for (const Slot& slot : slots)
        {
            const float* values = slot.keyframes ? slot.keyframes->Evaluate(time) : slot.values;
            std::memcpy(slot.target, values, kChannels * sizeof(float));
        }
        benchmark::DoNotOptimize(scene.members.data());
        time = NextTime(time);
    }
    state.SetItemsProcessed(state.iterations() * kManagers * kProperties);
}
BENCHMARK(BM_PlainLoop);

} // namespace
