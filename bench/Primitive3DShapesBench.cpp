// The Shape 3D generators' rebuild on the CPU: the 1024 x 1024 sphere (the
// largest sphere the node builds), the default rounded box and a long Plane
// with its neighbour lists. A rebuild happens once per shape change, so the
// figure is the pause a user sees when dragging a shape value.
#include "Fwd/GeometryII/Primitive3DShapes.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Halvenmark::Fwd;

void BuildShape(benchmark::State& state, Primitive3DShapeType type, int x, int y)
{
    Primitive3DShapeParameters p;
    p.m_shapeType = static_cast<int>(type);
    p.m_subdivisionsX = x;
    p.m_subdivisionsY = y;
    Primitive3DShapeMesh mesh;
    for (auto _ : state)
    {
        if (!BuildPrimitive3DShape(p, mesh))
            state.SkipWithError("the shape was not built");
        benchmark::DoNotOptimize(mesh.m_positions.data());
    }
    state.counters["triangles"] = mesh.GetTriangleCount();
}

void BM_Sphere1024(benchmark::State& state) { BuildShape(state, Primitive3DShapeType::Sphere, 1024, 1024); }
void BM_RoundedBoxDefault(benchmark::State& state) { BuildShape(state, Primitive3DShapeType::RoundedBox, 20, 20); }
void BM_Plane16384x20(benchmark::State& state) { BuildShape(state, Primitive3DShapeType::Plane, 16384, 20); }

BENCHMARK(BM_Sphere1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundedBoxDefault)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plane16384x20)->Unit(benchmark::kMillisecond);

} // namespace
