// Per-frame costs of the node kinds that many consumers call several times a
// frame: a light record, an image input's texture, an object input's
// geometry, and a spline rebuilt from its control nodes and evaluated.
#include "SceneNodeTimes.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Scenegraph/Render/BaseRenderManager.h"
#include "Scenegraph/Objects/LightNode.h"
#include "Scenegraph/Objects/SplineNode.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace Halvenmark;
using Bench::kLongTime;

// Times single calls on scene nodes that are built on the stack and filled in by hand, so no scene
// has to be loaded. Each benchmark sets up its nodes, links and context once and repeats just the
// call under test. Where a call needs a resource merely to pass on, Fake turns a small id into a
// distinct address, 2 becoming 0x200. Such pointers must not be dereferenced, so a timed call that
// starts reading its textures or buffers needs real objects here.
template <typename T>
T* Fake(uintptr_t id)
{
    return reinterpret_cast<T*>(id * 0x100);
}

void BM_LightRecord(benchmark::State& state)
{
    Scenegraph::LightNode light;
    light.m_parallelProjection = 0;
    light.m_castsShadows = 1;
    light.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    Scenegraph::BaseRenderManager rm;
    rm.m_linearColour = 1;
    Fwd::RenderContext ctx;
    for (auto _ : state)
    {
        // Emptied each time so that every append meets an empty list; otherwise the list would
        // grow with the iteration count and the timing with it.
        ctx.m_lightList.Clear();
        benchmark::DoNotOptimize(&light.AppendLightRecord(ctx, &rm));
    }
}
BENCHMARK(BM_LightRecord);

void BM_ImageInputTexture(benchmark::State& state)
{
    Fwd::ImageNodeInput input("Image", Core::kManyLinkInput);
    Fwd::FieldNode field;
    field.m_endTime = kLongTime;
    // The root's output copy, set by hand: a target around a texture.
    D3D11::Texture fieldTexture;
    D3D11::RenderTarget fieldOutput;
    fieldOutput.m_texture = Core::Ref<D3D11::Texture>(&fieldTexture);
    field.m_outputTarget2D = D3D11::RenderTargetLease::Unpooled(&fieldOutput);
    Fwd::BaseGeneratorNode generator;
    generator.m_endTime = kLongTime;
    // An invented address beside the field's real texture object: GetTexture may return or compare
    // it but must not read through it.
    generator.m_outputTexture = Fake<D3D11::Texture>(2);
    input.AddNode(&field);
    input.AddNode(&generator);
    Fwd::RenderContext ctx;
    ctx.m_sceneTime = 1.0f;
    Core::Matrix uv;
    bool placed = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(input.GetTexture(ctx, &uv, &placed));
}
BENCHMARK(BM_ImageInputTexture);

void BM_ObjectInputGeometry(benchmark::State& state)
{
    Fwd::ObjectNodeInput input("Object", Core::kManyLinkInput);
    Fwd::ObjectNode unloaded;
    unloaded.m_endTime = kLongTime;
    Fwd::Primitive3DNode shape;
    shape.m_endTime = kLongTime;
    for (int32_t role = 0; role < Fwd::ObjectDeformContext::kBufferCount; ++role)
        shape.m_geometry.m_vertexBuffers[role] = Fake<D3D11::StructuredBuffer>(static_cast<uintptr_t>(role + 1));
    shape.m_geometry.m_vertexCount = 24;
    shape.m_geometry.m_primitiveCount = 36;
    // The node left without geometry is linked ahead of the filled one, so the input holds both
    // kinds.
    input.AddNode(&unloaded);
    input.AddNode(&shape);
    Fwd::RenderContext ctx;
    ctx.m_sceneTime = 1.0f;
    Fwd::ObjectGeometryDesc desc;
    for (auto _ : state)
        benchmark::DoNotOptimize(input.ResolveAnyGeometry(desc, ctx, true));
}
BENCHMARK(BM_ObjectInputGeometry);

struct SplineGraph
{
    Scenegraph::SplineNode spline;
    std::vector<Scenegraph::Node> controls;

    // The vector gets its full size here because the spline is handed the addresses of its
    // elements; growing it later would move them and leave the spline with stale pointers.
    explicit SplineGraph(int32_t count) : controls(static_cast<size_t>(count))
    {
        for (int32_t i = 0; i < count; ++i)
        {
            Scenegraph::Node& control = controls[static_cast<size_t>(i)];
            control.m_transform[Scenegraph::Node::PositionX].m_currentValue = static_cast<float>(i);
            // Height repeats 0, 1, 2 while x rises by one, so the path bends: 16 controls run from
            // (0, 0) to (15, 0).
            control.m_transform[Scenegraph::Node::PositionY].m_currentValue = static_cast<float>(i % 3);
            spline.m_splineNodes.AddNode(&control);
        }
        spline.m_timeMode = 1;
    }
};

void BM_SplineBuild(benchmark::State& state)
{
    SplineGraph graph(static_cast<int32_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(graph.spline.BuildSpline());
    // Counts control nodes, not builds, so the rates for 16 and 256 can be compared: 10 builds of
    // 256 are 2560 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SplineBuild)->Arg(16)->Arg(256);

void BM_SplineEvaluate(benchmark::State& state)
{
    SplineGraph graph(static_cast<int32_t>(state.range(0)));
    // Built once outside the loop, before the length is asked for, so that evaluation alone is
    // timed.
    graph.spline.BuildSpline();
    const float length = graph.spline.GetLength();
    Core::Vector3 position, tangent, up;
    float parameter = 0.0f;
    for (auto _ : state)
    {
        parameter += 0.37f;
        // Wraps the parameter back onto the spline. With a length of 15, the step from 14.80
        // reaches 15.17 and continues at 0.17. One subtraction is enough while the length is at
        // least the step of 0.37.
        if (parameter > length)
            parameter -= length;
        graph.spline.Evaluate(position, tangent, up, parameter);
        benchmark::DoNotOptimize(position);
    }
}
BENCHMARK(BM_SplineEvaluate)->Arg(16)->Arg(256);

} // namespace
