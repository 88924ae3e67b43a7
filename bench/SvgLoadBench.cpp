// Loading an SVG map of 20,000 shapes (about 5 MB) into triangles: the file
// read, parsed at 96 dpi, every path flattened, every fill tessellated and
// every stroke built as a strip. Beside it, the two yardsticks whose sum the
// load should stay within 1.3x of: librsvg parsing the same file and
// building its paths (no rendering), and the GLU tessellator fed the same
// flattened contours by a plain program that keeps the triangles in vectors.
//
// The map is generated once per run into the temporary folder: a grid of
// countries, each a closed outline of line and curve commands with a fill and
// most with a border stroke, in groups with transforms and inherited paints.
#include <benchmark/benchmark.h>

#ifndef CALLBACK
#define CALLBACK
#endif
#include <GL/glu.h>

#if HM_BENCH_LIBRSVG
#include <librsvg/rsvg.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Resource/SVG/SVGFileLoader.h"
#include "Resource/SVG/SVGFlattener.h"
#include "Resource/SVG/SVGImage.h"

namespace {

using namespace Halvenmark;
using namespace Halvenmark::HalvenmarkResource;

constexpr int kSvgBenchShapes = 20000;
constexpr int kSvgBenchColumns = 200;

std::string SvgMapText()
{
    std::ostringstream out;
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"2000\" viewBox=\"0 0 4000 2000\">\n";
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    for (int group = 0; group < kSvgBenchShapes / 100; ++group)
    {
        out << "<g fill=\"#" << std::hex << (((group * 2654435761u) & 0xFFFFFF) | 0x101010) << std::dec
            << "\" stroke=\"black\" stroke-width=\"0.5\" transform=\"translate(" << (group % 2) << ",0)\">\n";
        for (int i = 0; i < 100; ++i)
        {
            const int shape = group * 100 + i;
            const float x = static_cast<float>(shape % kSvgBenchColumns) * 20.0f;
            const float y = static_cast<float>(shape / kSvgBenchColumns) * 20.0f;
            char buffer[512];
            int n = std::snprintf(buffer, sizeof(buffer), "<path d=\"M%.2f,%.2f", x, y);
            // An outline of twelve pieces around the cell, lines and curves.
            for (int k = 1; k <= 12; ++k)
            {
                const float angle = static_cast<float>(k) * 6.2831853f / 12.0f;
                const float r = 6.0f + 3.0f * next();
                const float px = x + 10.0f - std::cos(angle) * r;
                const float py = y + 10.0f - std::sin(angle) * r;
                if (k % 3 == 0)
                    n += std::snprintf(buffer + n, sizeof(buffer) - static_cast<size_t>(n), " Q%.2f,%.2f %.2f,%.2f",
                                       px + next() * 2.0f, py + next() * 2.0f, px, py);
                else
                    n += std::snprintf(buffer + n, sizeof(buffer) - static_cast<size_t>(n), " L%.2f,%.2f", px, py);
            }
            out << buffer << " Z\"" << (i % 4 == 3 ? " stroke=\"none\"" : "") << "/>\n";
        }
        out << "</g>\n";
    }
    out << "</svg>\n";
    return out.str();
}

const std::string& SvgMapPath()
{
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() / "hm_bench_map.svg").string();
        std::ofstream(file, std::ios::binary) << SvgMapText();
        return file;
    }();
    return path;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_SvgLoaderLoad(benchmark::State& state)
{
    const std::string& path = SvgMapPath();
    size_t triangles = 0;
    for (auto _ : state)
    {
        SVGFileLoader loader;
        if (!loader.Load(path))
        {
            state.SkipWithError("the map did not load");
            return;
        }
        triangles = static_cast<size_t>(loader.m_triangles.GetCount());
        benchmark::DoNotOptimize(loader.m_points.GetData());
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_SvgLoaderLoad)->Unit(benchmark::kMillisecond);

#if HM_BENCH_LIBRSVG
void BM_LibrsvgParse(benchmark::State& state)
{
    const std::string text = ReadWholeFile(SvgMapPath());
    for (auto _ : state)
    {
        GError* error = nullptr;
        RsvgHandle* handle =
            rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error);
        if (!handle)
        {
            state.SkipWithError("librsvg refused the map");
            if (error)
                g_error_free(error);
            return;
        }
        benchmark::DoNotOptimize(handle);
        g_object_unref(handle);
    }
}
BENCHMARK(BM_LibrsvgParse)->Unit(benchmark::kMillisecond);
#endif

// The plain program's tessellation: GLU with the loader's settings, the
// triangles of every primitive kept as they come.
struct PlainTessOutput
{
    std::vector<GLdouble> combined;
    std::vector<uintptr_t> indices;
    GLenum type = 0;
    size_t triangles = 0;
};

void CALLBACK PlainBegin(GLenum type, void* data)
{
    static_cast<PlainTessOutput*>(data)->type = type;
}
void CALLBACK PlainVertex(void* vertex, void* data)
{
    static_cast<PlainTessOutput*>(data)->indices.push_back(reinterpret_cast<uintptr_t>(vertex));
}
void CALLBACK PlainCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* data)
{
    auto* output = static_cast<PlainTessOutput*>(data);
    output->combined.insert(output->combined.end(), coords, coords + 3);
    *out = reinterpret_cast<void*>(output->combined.size());
}
void CALLBACK PlainEnd(void* data)
{
    auto* output = static_cast<PlainTessOutput*>(data);
    const size_t n = output->indices.size();
    output->triangles += output->type == GL_TRIANGLES ? n / 3 : n >= 2 ? n - 2 : 0;
    output->indices.clear();
}

void BM_GluTessellatePlain(benchmark::State& state)
{
    // The same flattened contours the loader hands the tessellator.
    const std::string text = ReadWholeFile(SvgMapPath());
    SVG::SvgImage image;
    SVG::ParseSvg(text.c_str(), text.size(), image);
    SVG::SvgPathFlattener flattener;
    std::vector<std::vector<std::vector<GLdouble>>> fills;
    for (const SVG::SvgShape& shape : image.shapes)
    {
        auto& contours = fills.emplace_back();
        for (const SVG::SvgPath& path : shape.paths)
        {
            flattener.FlattenFill(path);
            auto& contour = contours.emplace_back();
            for (const auto& p : flattener.Points())
                contour.insert(contour.end(), {p.x, p.y, 0.0});
        }
    }
    GLUtesselator* tess = gluNewTess();
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&PlainBegin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&PlainVertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&PlainCombine));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(&PlainEnd));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    gluTessProperty(tess, GLU_TESS_TOLERANCE, 1e-4);
    gluTessNormal(tess, 0.0, 0.0, 1.0);
    size_t triangles = 0;
    for (auto _ : state)
    {
        PlainTessOutput output;
        for (auto& contours : fills)
        {
            gluTessBeginPolygon(tess, &output);
            for (auto& contour : contours)
            {
                gluTessBeginContour(tess);
                for (size_t i = 0; i + 2 < contour.size(); i += 3)
                    gluTessVertex(tess, &contour[i], reinterpret_cast<void*>(i + 1));
                gluTessEndContour(tess);
            }
            gluTessEndPolygon(tess);
        }
        triangles = output.triangles;
        benchmark::DoNotOptimize(output.triangles);
    }
    gluDeleteTess(tess);
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_GluTessellatePlain)->Unit(benchmark::kMillisecond);

} // namespace
