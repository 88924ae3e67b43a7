// Writes the Background Wave's stored model as a C++ source: a closed wave
// tube of 160 x 120 vertices (two triangles a grid cell, so every vertex is
// used), fitted to the model's bounds, with the model's own first vertex
// record and first two triangles.
//   hm_background_wave_tables <output.cpp>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Fwd/GeometryII/BackgroundWaveTables.h"

namespace {

using namespace Halvenmark::Fwd::BackgroundWaveTables;

constexpr uint32_t kAround = 160; // along the tube
constexpr uint32_t kAcross = 120; // around its section
// A grid closed in both directions has as many cells as vertices, 160 * 120 = 19200, and each cell
// gives two triangles, 38400. Changing either grid size without the table's counts stops the build
// here.
static_assert(kAround * kAcross == kVertexCount && 2 * kAround * kAcross == kTriangleCount);

// The scaled bounds of the model (scene units) and the scale the node uses.
constexpr double kMin[3] = {-14.011295, -14.365597, -33.622326};
constexpr double kMax[3] = {23.027632, 12.453488, 10.750902};
constexpr float kScale = 0.01f;

// The model's first vertex record and first two triangles.
constexpr float kFirstRecord[8] = {1429.93f, -356.874f, 953.972f, -0.598952f, 0.484802f, -0.637357f,
                                   0.044922f, 3.1022f};
constexpr uint32_t kFirstTriangles[2][3] = {{8678, 4699, 1}, {2372, 15852, 2}};

// Kept in double until the records are filled. `p` first holds the raw Shape result and is then
// overwritten in place with stored units.
struct Vertex
{
    double p[3];
    double n[3];
    double uv[2];
};

// Both directions wrap, so GridIndex(160, 0) is 0 and the tube closes without a duplicated seam. A
// step back must be passed as i + kAround - 1: the unsigned 0 - 1 is 4294967295, whose remainder
// by 160 is 95 instead of 159.
uint32_t GridIndex(uint32_t i, uint32_t j)
{
    return (j % kAcross) * kAround + (i % kAround);
}

// A tube swept round a ring, its section swelling and curling like a
// breaking wave as it goes round.
void Shape(double u, double v, double out[3])
{
    const double pi = 3.14159265358979323846;
    const double theta = 2.0 * pi * u, phi = 2.0 * pi * v;
    // The radius stays between 0.30 and 0.54, so `ring` never drops below 0.46 and the hole in the
    // middle stays open. The angles enter only in whole multiples, which makes u = 1 meet u = 0,
    // and likewise v; a fractional multiple would tear the seam that GridIndex joins.
    const double radius = 0.42 + 0.12 * std::sin(3.0 * theta);
    const double curl = 0.35 * std::sin(2.0 * theta + phi);
    const double ring = 1.0 + radius * std::cos(phi + curl);
    out[0] = ring * std::cos(theta) + 0.2 * std::sin(2.0 * theta);
    out[1] = radius * std::sin(phi + curl) * (1.0 + 0.3 * std::cos(theta)) + 0.15 * std::sin(4.0 * theta);
    out[2] = 1.2 * ring * std::sin(theta);
}

// `out` must be a different array from `a` and `b`, because it is written while they are still
// being read.
void Cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

uint32_t Bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

} // namespace

// Returns 2 for wrong arguments, 1 when a check or the writing fails, and 0 on success. Both
// checks run before the output is opened.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: hm_background_wave_tables <output.cpp>\n");
        return 2;
    }
    std::vector<Vertex> grid(kVertexCount);
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (uint32_t j = 0; j < kAcross; ++j)
        for (uint32_t i = 0; i < kAround; ++i)
        {
            Vertex& v = grid[GridIndex(i, j)];
            Shape(double(i) / kAround, double(j) / kAcross, v.p);
            v.uv[0] = double(i) / kAround;
            v.uv[1] = 4.0 * double(j) / kAcross;
            for (int a = 0; a < 3; ++a)
            {
                lo[a] = std::min(lo[a], v.p[a]);
                hi[a] = std::max(hi[a], v.p[a]);
            }
        }
    // Fitted axis by axis to the bounds, in stored units; the extremes land
    // exactly on the bounds.
    float rawMin[3], rawMax[3];
    for (int a = 0; a < 3; ++a)
    {
        // Dividing by the same float the scaled check multiplies by lets the bounds come back
        // within its tolerance; -14.011295 is stored as about -1401.13.
        rawMin[a] = float(kMin[a] / kScale);
        rawMax[a] = float(kMax[a] / kScale);
    }
    for (Vertex& v : grid)
        for (int a = 0; a < 3; ++a)
        {
            const double t = (v.p[a] - lo[a]) / (hi[a] - lo[a]);
            // The end cases return the float bound itself, free of interpolation rounding. The
            // search for vertex 0 relies on this when it compares positions with the bounds for
            // equality.
            v.p[a] = t <= 0.0 ? rawMin[a] : t >= 1.0 ? rawMax[a] : rawMin[a] + t * (double(rawMax[a]) - rawMin[a]);
        }
    // Normals across the grid's neighbours, which wrap both ways.
    for (uint32_t j = 0; j < kAcross; ++j)
        for (uint32_t i = 0; i < kAround; ++i)
        {
            // Must follow the fit, which stretches each axis by its own factor and so would turn
            // normals taken earlier away from the surface.
            const Vertex& e = grid[GridIndex(i + 1, j)];
            const Vertex& w = grid[GridIndex(i + kAround - 1, j)];
            const Vertex& n = grid[GridIndex(i, j + 1)];
            const Vertex& s = grid[GridIndex(i, j + kAcross - 1)];
            double du[3], dv[3], c[3];
            for (int a = 0; a < 3; ++a)
            {
                du[a] = e.p[a] - w.p[a];
                dv[a] = n.p[a] - s.p[a];
            }
            Cross(du, dv, c);
            const double length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            Vertex& v = grid[GridIndex(i, j)];
            // A zero cross product has no direction, so the normal falls back to +y rather than
            // dividing by zero.
            for (int a = 0; a < 3; ++a)
                v.n[a] = length > 0.0 ? c[a] / length : (a == 1 ? 1.0 : 0.0);
        }
    std::vector<std::array<uint32_t, 3>> triangles;
    triangles.reserve(kTriangleCount);
    for (uint32_t j = 0; j < kAcross; ++j)
        for (uint32_t i = 0; i < kAround; ++i)
        {
            const uint32_t a = GridIndex(i, j), b = GridIndex(i + 1, j), c = GridIndex(i, j + 1),
                           d = GridIndex(i + 1, j + 1);
            // Both triangles wind the same way, in the sense of du x dv used for the normals. Cell
            // (i, j) owns triangles 2 * GridIndex(i, j) and the one after it, which is how
            // `secondGrid` finds its cell.
            triangles.push_back({a, b, c});
            triangles.push_back({b, d, c});
        }
    // Stored numbers: the corners of two disjoint grid triangles become the
    // model's first two triangles, the grid vertex nearest the model's first
    // vertex becomes vertex 0, the rest follow in grid order.
    const size_t firstGrid = 0, secondGrid = 2 * size_t(GridIndex(80, 60));
    // `stored` maps a grid vertex to its output number, -1 while it has none; `taken` is indexed
    // by output number.
    std::vector<int64_t> stored(kVertexCount, -1);
    std::vector<bool> taken(kVertexCount, false);
    for (int k = 0; k < 3; ++k)
    {
        // Grid vertices 0, 1 and 160 become 8678, 4699 and 1; 9680, 9681 and 9840 become 2372,
        // 15852 and 2. The two triangles must share no corner, or one vertex would need two
        // numbers.
        stored[triangles[firstGrid][k]] = kFirstTriangles[0][k];
        stored[triangles[secondGrid][k]] = kFirstTriangles[1][k];
        taken[kFirstTriangles[0][k]] = taken[kFirstTriangles[1][k]] = true;
    }
    uint32_t nearest = 0;
    double best = 1e300;
    for (uint32_t g = 0; g < kVertexCount; ++g)
    {
        if (stored[g] >= 0)
            continue;
        double d = 0.0;
        for (int a = 0; a < 3; ++a)
            d += (grid[g].p[a] - kFirstRecord[a]) * (grid[g].p[a] - kFirstRecord[a]);
        // Record 0 is later overwritten with the model's own, so a vertex that carries a bound
        // must not be chosen, or that bound could be lost.
        bool extreme = false;
        for (int a = 0; a < 3; ++a)
            extreme = extreme || float(grid[g].p[a]) == rawMin[a] || float(grid[g].p[a]) == rawMax[a];
        if (!extreme && d < best)
        {
            best = d;
            nearest = g;
        }
    }
    stored[nearest] = 0;
    taken[0] = true;
    uint32_t nextFree = 0;
    for (uint32_t g = 0; g < kVertexCount; ++g)
    {
        if (stored[g] >= 0)
            continue;
        // Numbers 0, 1 and 2 are already taken, so the first unnumbered vertex gets 3. There are
        // as many free numbers as vertices left, which keeps the scan inside the array.
        while (taken[nextFree])
            ++nextFree;
        stored[g] = nextFree;
        taken[nextFree] = true;
    }
    std::vector<float> records(size_t(kVertexCount) * kFloatsPerVertex);
    for (uint32_t g = 0; g < kVertexCount; ++g)
    {
        float* r = &records[size_t(stored[g]) * kFloatsPerVertex];
        for (int a = 0; a < 3; ++a)
        {
            r[a] = float(grid[g].p[a]);
            r[3 + a] = float(grid[g].n[a]);
        }
        r[6] = float(grid[g].uv[0]);
        r[7] = float(grid[g].uv[1]);
    }
    // Has to come after the loop, which fills record 0 from the grid. It replaces position, normal
    // and uv together.
    std::memcpy(records.data(), kFirstRecord, sizeof kFirstRecord);
    std::vector<uint32_t> indices;
    indices.reserve(size_t(kTriangleCount) * 3);
    // Triangles hold grid numbers up to here; this turns them into stored numbers.
    auto append = [&](const std::array<uint32_t, 3>& t) {
        for (uint32_t g : t)
            indices.push_back(uint32_t(stored[g]));
    };
    append(triangles[firstGrid]);
    append(triangles[secondGrid]);
    for (size_t t = 0; t < triangles.size(); ++t)
        if (t != firstGrid && t != secondGrid)
            append(triangles[t]);

    // The model must keep its bounds once scaled as the node scales it.
    for (int a = 0; a < 3; ++a)
    {
        float smin = 3.4e38f, smax = -3.4e38f;
        for (uint32_t v = 0; v < kVertexCount; ++v)
        {
            const float s = records[size_t(v) * kFloatsPerVertex + a] * kScale;
            smin = std::min(smin, s);
            smax = std::max(smax, s);
        }
        // Near 33.6 floats lie about 3.8e-6 apart, so the tolerance is barely more than half a
        // step there.
        if (std::fabs(smin - kMin[a]) > 2e-6 || std::fabs(smax - kMax[a]) > 2e-6)
        {
            std::fprintf(stderr, "hm_background_wave_tables: axis %d spans %.7f..%.7f\n", a, smin, smax);
            return 1;
        }
    }
    for (size_t t = 0; t < kTriangleCount; ++t)
    {
        const uint32_t* c = &indices[t * 3];
        // Compares vertex numbers only, not areas.
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
        {
            std::fprintf(stderr, "hm_background_wave_tables: triangle %zu is degenerate\n", t);
            return 1;
        }
    }

    // Written under a temporary name, so a failed write leaves the target as it was. The inner
    // block closes the stream before the rename.
    const std::string temporary = std::string(argv[1]) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << "// Written by hm_background_wave_tables.\n"
            << "#include \"Fwd/GeometryII/BackgroundWaveTables.h\"\n"
            << "namespace Halvenmark::Fwd::BackgroundWaveTables {\n"
            << "alignas(16) const uint32_t kVertexWords[kVertexCount * kFloatsPerVertex] = {";
        char word[16];
        for (size_t i = 0; i < records.size(); ++i)
        {
            // Bit patterns keep every float exact where decimal text could round; 1.0f becomes
            // 0x3F800000u. An entry takes 12 characters and the terminator, within the 16 of
            // `word`.
            std::snprintf(word, sizeof word, "0x%08Xu,", Bits(records[i]));
            out << (i % 8 == 0 ? "\n" : "") << word;
        }
        out << "\n};\nalignas(16) const uint32_t kTriangleIndices[kTriangleCount * 3] = {";
        for (size_t i = 0; i < indices.size(); ++i)
            out << (i % 12 == 0 ? "\n" : "") << indices[i] << "u,";
        out << "\n};\n}\n";
        if (!out)
        {
            std::fprintf(stderr, "hm_background_wave_tables: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[1]) != 0)
    {
        std::fprintf(stderr, "hm_background_wave_tables: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
