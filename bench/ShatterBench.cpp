// The shatter cutter on the CPU: the 41 x 41 sphere cut by 500 hashed
// planes, grouped by side mask and built into pieces, as the node does once
// per parameter change. Beside it, a plain loop on standard vectors making
// the same fill and the same edge and polygon splits (no grouping or
// geometry), so the cut itself can be compared.
#include "Core/Math/Random.h"
#include "Fwd/GeometryII/VoronoiShatterPrimitiveGenerator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace Halvenmark;

// The cut count of both engine benchmarks and of the plain peer; their polygon counters can be
// compared only while all of them use this number.
constexpr int32_t kShatterCuts = 500;

void BM_ShatterSphere500Cut(benchmark::State& state)
{
    uint64_t polygons = 0;
    for (auto _ : state)
    {
        // Made anew in every iteration, so no cut goes on from the polygons of the one before; its
        // construction and destruction are part of the time.
        Fwd::VoronoiShatterPrimitiveGenerator generator;
        generator.BuildSphere(kShatterCuts, 0);
        polygons = uint64_t(generator.GetPolygons().GetCount());
        benchmark::DoNotOptimize(polygons);
    }
    state.counters["polygons"] = double(polygons);
}
BENCHMARK(BM_ShatterSphere500Cut)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ShatterSphere500Build(benchmark::State& state)
{
    uint64_t vertices = 0;
    for (auto _ : state)
    {
        Fwd::VoronoiShatterPrimitiveGenerator generator;
        generator.BuildSphere(kShatterCuts, 0);
        generator.GroupPieces(0, 64, 0);
        Fwd::ShatterMesh mesh;
        generator.BuildMesh(0.04f, mesh);
        vertices = uint64_t(mesh.m_positions.GetCount());
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["output_vertices"] = double(vertices);
}
BENCHMARK(BM_ShatterSphere500Build)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---------------------------------------------------------------- The peer

struct PlainShatter
{
    // The ends are kept lower index first, so walking the edge either way gives the same key. The
    // split field is the index of the vertex that cuts the edge, or 0xFFFFFFFF while it is whole.
    struct Edge
    {
        uint32_t low, high, split;
    };
    std::vector<float> p;  // x, y, z a vertex
    std::vector<std::vector<uint32_t>> edgesOf;
    std::vector<Edge> edges;
    std::vector<std::vector<uint32_t>> polygons; // vertex runs
    // Runs beside polygons: entry k is the edge from vertex k to the next one, the last going back
    // to vertex 0. Both lists have to be written together.
    std::vector<std::vector<uint32_t>> polygonEdges;

    uint32_t Vertex(float x, float y, float z)
    {
        p.insert(p.end(), {x, y, z});
        edgesOf.emplace_back();
        return uint32_t(edgesOf.size() - 1);
    }
    uint32_t AddEdge(uint32_t a, uint32_t b)
    {
        const uint32_t lo = std::min(a, b), hi = std::max(a, b);
        edges.push_back({lo, hi, 0xFFFFFFFFu});
        edgesOf[lo].push_back(uint32_t(edges.size() - 1));
        return uint32_t(edges.size() - 1);
    }
    uint32_t FindOrAdd(uint32_t a, uint32_t b)
    {
        const uint32_t lo = std::min(a, b), hi = std::max(a, b);
        for (uint32_t e : edgesOf[lo])
            if (edges[e].high == hi)
                return e;
        return AddEdge(lo, hi);
    }
    // Writes a polygon and its edges at a slot: the slot equal to the count appends, a lower one
    // overwrites. An edge shared with a neighbour is found rather than added, which lets one split
    // serve both polygons.
    void Polygon(const std::vector<uint32_t>& v, size_t at)
    {
        std::vector<uint32_t> e(v.size());
        for (size_t k = 0; k < v.size(); ++k)
            e[k] = FindOrAdd(v[k], v[(k + 1) % v.size()]);
        if (at == polygons.size())
        {
            polygons.push_back(v);
            polygonEdges.push_back(std::move(e));
        }
        else
        {
            polygons[at] = v;
            polygonEdges[at] = std::move(e);
        }
    }
    float Side(const float* plane, uint32_t v) const
    {
        return plane[0] * p[3 * v] + plane[1] * p[3 * v + 1] + plane[2] * p[3 * v + 2] - plane[3];
    }
    void Cut(const float* plane)
    {
        // Taken before the loop, because splitting appends edges; the halves end on this plane and
        // need no test against it. Edges are reached by index, as the appends may move the array.
        const size_t edgeCount = edges.size();
        for (size_t e = 0; e < edgeCount; ++e)
        {
            if (edges[e].split != 0xFFFFFFFFu)
                continue;
            const uint32_t lo = edges[e].low, hi = edges[e].high;
            const float d0 = Side(plane, lo), d1 = Side(plane, hi);
            // An edge that merely touches the plane at one end stays whole, and since the signs
            // differ, d0 - d1 below can't be zero. With d0 = -1 and d1 = 3, t is 0.25.
            if ((d0 < 0.0f && d1 > 0.0f) || (d0 > 0.0f && d1 < 0.0f))
            {
                const float t = d0 / (d0 - d1);
                const uint32_t v = Vertex(p[3 * lo] + (p[3 * hi] - p[3 * lo]) * t,
                                          p[3 * lo + 1] + (p[3 * hi + 1] - p[3 * lo + 1]) * t,
                                          p[3 * lo + 2] + (p[3 * hi + 2] - p[3 * lo + 2]) * t);
                edges[e].split = v;
                // No search is needed, as no edge can reach a vertex just made. Its index is the
                // highest yet, so the halves are filed under lo and hi, where FindOrAdd looks for
                // them.
                AddEdge(lo, v);
                AddEdge(hi, v);
            }
        }
        const size_t polygonCount = polygons.size();
        std::vector<uint32_t> halves[2];
        for (size_t q = 0; q < polygonCount; ++q)
        {
            bool split = false;
            for (uint32_t e : polygonEdges[q])
                split = split || edges[e].split != 0xFFFFFFFFu;
            if (!split)
                continue;
            halves[0].clear();
            halves[1].clear();
            int on = 0;
            for (size_t k = 0; k < polygons[q].size(); ++k)
            {
                // For a square a b c d with s on the edge a b and t on c d, the first half
                // collects a s t d and the second s b c t; both keep the winding.
                halves[on].push_back(polygons[q][k]);
                const uint32_t s = edges[polygonEdges[q][k]].split;
                if (s != 0xFFFFFFFFu)
                {
                    halves[0].push_back(s);
                    halves[1].push_back(s);
                    on = 1 - on;
                }
            }
            // One half is appended and the other takes the old slot, so a split raises the count
            // by one and leaves no polygon pointing at a split edge.
            Polygon(halves[0], polygons.size());
            Polygon(halves[1], q);
        }
    }
};

void BM_PlainShatterSphere500Cut(benchmark::State& state)
{
    uint64_t count = 0;
    for (auto _ : state)
    {
        PlainShatter s;
        const float step = float(2.0 * 3.14159265358979323846) / 40.0f;
        float a = 0.0f;
        for (int r = 0; r < 41; ++r, a += step)
        {
            float b = 0.0f;
            // The 41 values of b run from pole to pole and those of a once round, so the last row
            // repeats the first, to rounding, under indices of its own.
            for (int c = 0; c < 41; ++c, b += 0.07853982f)
                s.Vertex(float(std::cos(double(a)) * std::sin(double(b))), float(std::cos(double(b))),
                         float(std::sin(double(a)) * std::sin(double(b))));
        }
        for (uint32_t r = 0; r < 40; ++r)
            for (uint32_t c = 0; c < 40; ++c)
                s.Polygon({41 * (r + 1) + c, 41 * (r + 1) + c + 1, 41 * r + c + 1, 41 * r + c}, s.polygons.size());
        uint32_t n = 0;
        for (int i = 0; i < kShatterCuts; ++i, n += 6)
        {
            float plane[4] = {Core::SignedHashFloat(n), Core::SignedHashFloat(n + 1), Core::SignedHashFloat(n + 2), 0};
            const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
            // A zero normal is left as it is; the whole plane is then zero, Side gives 0 for every
            // vertex and nothing is cut.
            for (int k = 0; k < 3 && length != 0.0f; ++k)
                plane[k] /= length;
            const float q[3] = {Core::SignedHashFloat(n + 3) * 0.5f + 0.3f, Core::SignedHashFloat(n + 4) * 0.5f,
                                Core::SignedHashFloat(n + 5) * 0.5f};
            plane[3] = plane[0] * q[0] + plane[1] * q[1] + plane[2] * q[2];
            s.Cut(plane);
        }
        count = s.polygons.size();
        benchmark::DoNotOptimize(count);
    }
    state.counters["polygons"] = double(count);
}
BENCHMARK(BM_PlainShatterSphere500Cut)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
