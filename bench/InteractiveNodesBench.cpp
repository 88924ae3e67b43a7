// One frame of 64 look-at triggers and 64 hot zones of 25 test points each
// with a headset open, each evaluated twice as a scene frame evaluates them,
// beside plain code making the same inverses, ray-box and point tests.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "Core/Math/BoundingBox.h"
#include "Core/Renderer/BaseHMD.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "Fwd/Interactive/HotZoneNode.h"
#include "Fwd/Interactive/VRLookatTriggerNode.h"
#include "Fwd/Render/RenderContext.h"
#include "HeapAccounting.h"

namespace Halvenmark::Bench {
namespace {

// Times interactive node evaluation against hand-written maths on the same placements. Placed
// gives both sides their world matrices, and the test point formula is repeated in each, so a
// change to one copy must be made in the other. InteractiveScene builds the device, context and
// nodes once, and its Frame runs two passes of all triggers followed by all zones. The plain
// benchmark keeps that pass structure but works on arrays, carrying its trigger values from one
// iteration to the next.
constexpr int32_t kNodes = 64;
constexpr int32_t kTestPoints = 25;

class BenchHeadset : public Core::BaseHMD
{
public:
    bool Update() override { return true; }
    void GetEyeTransform(Core::Matrix& out, int32_t) override { out = Core::Matrix(); }
    void GetProjection(Core::Matrix& out, int32_t, float, float) override { out = Core::Matrix(); }
};

class BenchDevice : public Core::BaseRenderDevice
{
public:
    BenchDevice() { m_headset = Core::MakeRefAdopted<Core::BaseHMD>(new BenchHeadset); }
    Core::BaseHMD* GetHMD() override { return m_headset.Get(); }
    Core::Ref<Core::BaseHMD> m_headset;
};

// Lays nodes on an 8 by 8 sheet at z = 10, spaced 3 apart from -12 to 9, each turned 0.1 radians
// more than the last. Node 9 lands at (-9, -9, 10). Stretching one element after the rotation
// makes the matrix more than a pure rotation, yet its determinant never drops below 1, so it can
// always be inverted.
Core::Matrix Placed(int32_t i)
{
    Core::Matrix m;
    m.SetRotationY(0.1f * float(i));
    m.m[0][0] *= 1.5f;
    m.m[3][0] = float(i % 8) * 3.0f - 12.0f;
    m.m[3][1] = float(i / 8) * 3.0f - 12.0f;
    m.m[3][2] = 10.0f;
    return m;
}

// The scene: triggers, zones and the test points they share.
struct InteractiveScene
{
    InteractiveScene()
    {
        ctx.m_timeStep = 1.0f / 60.0f;
        ctx.m_view.SetIdentity();
        // Comes after the view is set, as it derives from the context's matrices.
        ctx.UpdateViewProjection();
        for (int32_t i = 0; i < kTestPoints; ++i)
        {
            points.push_back(std::make_unique<Scenegraph::Node>());
            // A 5 by 5 sheet in the nodes' plane, 5 apart from -10 to 10: point 7 sits at (0, -5,
            // 10).
            points.back()->m_worldMatrix.SetTranslation(float(i % 5) * 5.0f - 10.0f, float(i / 5) * 5.0f - 10.0f, 10.0f);
        }
        for (int32_t i = 0; i < kNodes; ++i)
        {
            triggers.push_back(std::make_unique<Fwd::VRLookatTriggerNode>());
            triggers.back()->m_worldMatrix = Placed(i);
            zones.push_back(std::make_unique<Fwd::HotZoneNode>());
            zones.back()->m_worldMatrix = Placed(i);
            // Cycles through shape numbers 0 to 3, giving 16 zones to each.
            zones.back()->m_shape = i % 4;
            for (auto& point : points)
                zones.back()->m_testPoints.AddNode(point.get());
        }
    }
    ~InteractiveScene()
    {
        // The nodes belong to points while all 64 zones list the same raw pointers, so the lists
        // are emptied before any member is destroyed.
        for (auto& zone : zones)
            zone->m_testPoints.ClearNodes();
    }
    // The evaluations a scene frame runs (each node evaluates in its update
    // and again in its traversal); the traversals themselves are every
    // node's and not measured here.
    void Frame()
    {
        for (int32_t pass = 0; pass < 2; ++pass)
        {
            for (auto& trigger : triggers)
            {
                // Set before every call, so both passes enter Evaluate with the same flag.
                trigger->m_updated = true;
                trigger->Evaluate(ctx);
            }
            for (auto& zone : zones)
                zone->RunTest();
        }
    }

    // Declared first, so it is built before the context and nodes and destroyed after them.
    BenchDevice device;
    Fwd::RenderContext ctx;
    std::vector<std::unique_ptr<Scenegraph::Node>> points;
    std::vector<std::unique_ptr<Fwd::VRLookatTriggerNode>> triggers;
    std::vector<std::unique_ptr<Fwd::HotZoneNode>> zones;
};

void BM_InteractiveNodesFrame(benchmark::State& state)
{
    InteractiveScene scene;
    // Two frames run before the count is read, which keeps first-use allocations out of it.
    scene.Frame();
    scene.Frame();
    const int64_t allocations = HeapAllocationCount();
    for (auto _ : state)
    {
        scene.Frame();
        benchmark::DoNotOptimize(scene.triggers[0]->m_currentValue.m_value);
    }
    // A total over all timed frames, not an average per frame.
    state.counters["allocations"] = double(HeapAllocationCount() - allocations);
}
BENCHMARK(BM_InteractiveNodesFrame);

// The same tests written out over plain arrays.
void BM_PlainInteractiveTests(benchmark::State& state)
{
    std::array<Core::Matrix, kNodes> worlds;
    for (int32_t i = 0; i < kNodes; ++i)
        worlds[size_t(i)] = Placed(i);
    std::array<Core::Vector3, kTestPoints> points;
    for (int32_t i = 0; i < kTestPoints; ++i)
        points[size_t(i)] = Core::Vector3(float(i % 5) * 5.0f - 10.0f, float(i / 5) * 5.0f - 10.0f, 10.0f);
    const Core::BoundingBox unit(Core::Vector3(-1, -1, -1), Core::Vector3(1, 1, 1));
    std::array<float, kNodes> values{};
    float hits = 0.0f;
    for (auto _ : state)
    {
        for (int32_t pass = 0; pass < 2; ++pass)
        {
            for (int32_t i = 0; i < kNodes; ++i)
            {
                Core::Matrix inverse;
                // The ray is taken into the box's space instead of moving the box: the inverse's
                // last row is the world origin seen from the node, and its third row is the world
                // z axis. Node 36, at (0, 0, 10), is the one whose box lies on that ray.
                inverse.Invert(worlds[size_t(i)], false);
                const Core::Vector3 o(inverse.m[3][0], inverse.m[3][1], inverse.m[3][2]);
                Core::Vector3 d(inverse.m[2][0], inverse.m[2][1], inverse.m[2][2]);
                // The stretch in the placement changes the direction's length, so it is normalised
                // again.
                const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                d = Core::Vector3(d.x / length, d.y / length, d.z / length);
                float entry = 0.0f;
                float exit = 0.0f;
                const bool hit = Core::BoundingBox::IntersectRay(unit, o, d, &entry, &exit);
                // Moves by 1/60 a pass, up on a hit and down on a miss, held within 0 to 1. From
                // 0, a node that is always hit takes about 60 passes to fill.
                values[size_t(i)] = std::fmin(std::fmax(values[size_t(i)] + (hit ? 1.0f : -1.0f) / 60.0f, 0.0f), 1.0f);
            }
            for (int32_t i = 0; i < kNodes; ++i)
            {
                Core::Matrix local;
                local.Invert(worlds[size_t(i)], true);
                for (const Core::Vector3& p : points)
                {
                    const float x = p.x * local.m[0][0] + p.y * local.m[1][0] + p.z * local.m[2][0] + local.m[3][0];
                    const float y = p.x * local.m[0][1] + p.y * local.m[1][1] + p.z * local.m[2][1] + local.m[3][1];
                    const float z = p.x * local.m[0][2] + p.y * local.m[1][2] + p.z * local.m[2][2] + local.m[3][2];
                    // Strict comparisons leave a point on a face outside. Zone 36 rejects points 0
                    // to 11, then finds point 12 at its centre and stops, so a zone adds at most
                    // one hit a pass.
                    if (std::fabs(x) < 1.0f && std::fabs(y) < 1.0f && std::fabs(z) < 1.0f)
                    {
                        hits += 1.0f;
                        break;
                    }
                }
            }
        }
        benchmark::DoNotOptimize(values);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_PlainInteractiveTests);

} // namespace
} // namespace Halvenmark::Bench
