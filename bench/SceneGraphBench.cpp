// Frame samples of a scene graph of transformable nodes beside a plain loop
// that evaluates the same constants and composes the same matrices parent
// first: the traversals, time rules and bookkeeping should cost little on
// top of the arithmetic, and the cost should grow linearly with the nodes.
#include "SceneNodeTimes.h"

#include "Core/Math/Matrix.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Render/BaseRenderManager.h"
#include "Scenegraph/Graph/Node.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace Halvenmark;
using Bench::kLongTime;
using Scenegraph::Node;

constexpr int kLevels = 4;

struct Constants
{
    float position[3];
    float rotation[3]; // pitch, heading, bank
    float scale[3];
};

Constants NodeConstants(int i)
{
    const float f = static_cast<float>(i);
    return {{0.01f * static_cast<float>(i % 7), 1.0f, 0.5f},
            {0.0005f * f, 0.001f * f, -0.0002f * f},
            {1.0f, 1.0f + 0.0001f * static_cast<float>(i % 11), 1.0f}};
}

// count transformable nodes in kLevels levels below the scene root; every
// tenth node below the first level has a second parent.
struct Graph
{
    Fwd::Scene scene;
    // Scenes render through a camera; it is found by the search each frame.
    Scenegraph::BaseCameraNode camera;
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<Constants> constants;
    // The plain loop's view of the same graph: one entry per route, parents
    // before children; parent -1 is the root.
    struct Route
    {
        int node;
        int parent;
    };
    std::vector<Route> routes;

    explicit Graph(int count)
    {
        scene.m_root.SetEndTime(kLongTime);
        camera.SetEndTime(kLongTime);
        scene.m_root.AddChild(&camera);
        const int perLevel = count / kLevels;
        std::vector<std::vector<int>> parentsOf(static_cast<size_t>(count));
        std::vector<std::unique_ptr<Node>> allocated(static_cast<size_t>(count));
        // Memory in the order the render traversal visits the nodes (each
        // first-level node and the chain below it), as a loader that creates
        // nodes depth first gives them.
        for (int index = 0; index < perLevel; ++index)
            for (int level = 0; level < kLevels; ++level)
                if (level * perLevel + index < count)
                    allocated[static_cast<size_t>(level * perLevel + index)] = std::make_unique<Node>();
        for (int i = 0; i < count; ++i)
        {
            auto node = std::move(allocated[static_cast<size_t>(i)]);
            node->SetEndTime(kLongTime);
            const Constants c = NodeConstants(i);
            constants.push_back(c);
            for (int k = 0; k < 3; ++k)
            {
                node->m_transform[Node::PositionX + k].m_value = c.position[k];
                node->m_transform[Node::ScaleX + k].m_value = c.scale[k];
            }
            node->m_transform[Node::RotationPitch].m_value = c.rotation[0];
            node->m_transform[Node::RotationHeading].m_value = c.rotation[1];
            node->m_transform[Node::RotationBank].m_value = c.rotation[2];
            const int level = i / perLevel;
            if (level == 0)
            {
                scene.m_root.AddChild(node.get());
                parentsOf[static_cast<size_t>(i)].push_back(-1);
            }
            else
            {
                const int index = i - level * perLevel;
                const int first = (level - 1) * perLevel + index % perLevel;
                nodes[static_cast<size_t>(first)]->AddChild(node.get());
                parentsOf[static_cast<size_t>(i)].push_back(first);
                if (index % 10 == 0)
                {
                    const int second = (level - 1) * perLevel + (index + 1) % perLevel;
                    nodes[static_cast<size_t>(second)]->AddChild(node.get());
                    parentsOf[static_cast<size_t>(i)].push_back(second);
                }
            }
            nodes.push_back(std::move(node));
        }
        scene.RebuildTransformPaths();
        BuildRoutes(parentsOf);
    }

    void BuildRoutes(const std::vector<std::vector<int>>& parentsOf)
    {
        // Routes of each node, level by level so parents come first.
        std::vector<std::vector<int>> routesOf(nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            for (int parent : parentsOf[i])
            {
                if (parent < 0)
                {
                    routesOf[i].push_back(static_cast<int>(routes.size()));
                    routes.push_back({static_cast<int>(i), -1});
                    continue;
                }
                for (int parentRoute : routesOf[static_cast<size_t>(parent)])
                {
                    routesOf[i].push_back(static_cast<int>(routes.size()));
                    routes.push_back({static_cast<int>(i), parentRoute});
                }
            }
        }
    }
};

void BM_SceneFrameSample(benchmark::State& state)
{
    Graph graph(static_cast<int>(state.range(0)));
    Fwd::RenderContext ctx;
    ctx.m_time = 0.5f;
    for (auto _ : state)
    {
        graph.scene.RenderScene(ctx, false);
        graph.scene.EndFrame(ctx);
        benchmark::DoNotOptimize(ctx.m_instances.GetCount());
    }
    // Every node of the graph plus the root, once per route.
    state.counters["routes"] = static_cast<double>(graph.routes.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(graph.routes.size()));
}
BENCHMARK(BM_SceneFrameSample)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_PlainLoop(benchmark::State& state)
{
    Graph graph(static_cast<int>(state.range(0)));
    std::vector<Core::Matrix> world(graph.routes.size());
    const Core::Matrix rootWorld;
    for (auto _ : state)
    {
        for (size_t r = 0; r < graph.routes.size(); ++r)
        {
            const Graph::Route& route = graph.routes[r];
            const Constants& c = graph.constants[static_cast<size_t>(route.node)];
            Core::Matrix local;
            Core::MatrixRotationZXY(local, c.rotation[0], c.rotation[1], c.rotation[2]);
            for (int k = 0; k < 3; ++k)
            {
                local.m[0][k] *= c.scale[0];
                local.m[1][k] *= c.scale[1];
                local.m[2][k] *= c.scale[2];
            }
            local.m[3][0] = c.position[0];
            local.m[3][1] = c.position[1];
            local.m[3][2] = c.position[2];
            const Core::Matrix& parent = route.parent < 0 ? rootWorld : world[static_cast<size_t>(route.parent)];
            Core::MatrixMultiply(world[r], local, parent);
        }
        benchmark::DoNotOptimize(world.data());
        benchmark::ClobberMemory();
    }
    state.counters["routes"] = static_cast<double>(graph.routes.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(graph.routes.size()));
}
BENCHMARK(BM_PlainLoop)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace
