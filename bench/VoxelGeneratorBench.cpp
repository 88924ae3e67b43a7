// The voxel generator on a closed sphere of 10,000 triangles at
// 128 x 128 x 64 cells: eight stacks of eight slices rasterised, every slice
// compacted into its voxel list and quadtree with its two count read-backs,
// and the lists packed into the final voxel and cell-address buffers. Beside
// it, a plain GL program making the same passes (layered distance draw,
// level-0 and level compaction draws, the root dispatch, the two read-backs
// a slice, the prefix copies and the two packing dispatches) on resources
// made once. Each iteration ends by waiting for the GPU. Counters: voxels and
// address records of one structure, and the render-target cache entries
// made after the third generation (0 when every scratch resource goes back).
// Both halves build the same structure, so their voxel and record counters
// agree. The rasteriser shares the machine's cores with whatever else runs:
// compare medians of interleaved repetitions
// (--benchmark_repetitions=8 --benchmark_enable_random_interleaving=true).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "UnitSphereMesh.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GlobalIllumination/VoxelGenerator.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "ParticleBenchScenes.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"

namespace {

using namespace Halvenmark;

// Cells along x and y. The level count below is found by halving this side to 1, and the
// compaction passes read 2 x 2 blocks, so it has to be a power of two.
constexpr uint32_t kSide = 128;
constexpr uint32_t kDepth = 64;
// Slices rasterised by one layered draw. The geometry shader has this 8 written into its layer
// loop and into its 32 output vertices (8 layers x 4 corners), so the constant and the shader must
// change together.
constexpr uint32_t kStack = 8;
constexpr float kMargin = 0.001f;
// 2 x segments x (rings - 1) triangles.
constexpr uint32_t kRings = 51;
// With 51 rings this gives 2 x 100 x 50 = 10,000 triangles.
constexpr uint32_t kSegments = 100;
// Untimed runs made before the loop in both benchmarks, so that first-use allocation stays out of
// the measurement and out of the cache counter.
constexpr int32_t kWarmRuns = 3;

// An indexed triangle list. The positions double as normals, which holds only while the sphere is
// a unit one centred on the origin.
struct SphereMesh
{
    std::vector<float> positions; // three floats a point
    std::vector<uint32_t> indices;
};

// A unit sphere of rings x segments, wound outwards; its normals are its
// positions.
SphereMesh Sphere()
{
    Bench::UnitSphereMesh sphere = Bench::MakeUnitSphere(kRings, kSegments);
    return {std::move(sphere.points), std::move(sphere.indices)};
}

// The sphere as a Wavefront file of the temporary folder, normals per point.
std::string WriteSphereObj(const SphereMesh& mesh)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "hm_voxel_generator_bench.obj";
    std::string text = "g Sphere\nusemtl Paint\nvt 0 0\n";
    // The returned lengths are used as append counts, so no line may be cut short: snprintf
    // reports the length it wanted, not the length it wrote. The longest possible face line, six
    // indices of ten digits, is 73 characters and fits.
    char line[96];
    for (size_t i = 0; i < mesh.positions.size(); i += 3)
    {
        const float* p = &mesh.positions[i];
        int n = std::snprintf(line, sizeof(line), "v %.6f %.6f %.6f\n", p[0], p[1], p[2]);
        text.append(line, size_t(n));
        n = std::snprintf(line, sizeof(line), "vn %.6f %.6f %.6f\n", p[0], p[1], p[2]);
        text.append(line, size_t(n));
    }
    for (size_t i = 0; i < mesh.indices.size(); i += 3)
    {
        // Wavefront indices count from 1, so the triangle 0, 1, 2 becomes "f 1/1/1 2/1/2 3/1/3".
        // Position and normal share an index because they were written in pairs, and the middle 1
        // names the single texture coordinate that all corners use.
        const uint32_t a = mesh.indices[i] + 1, b = mesh.indices[i + 1] + 1, c = mesh.indices[i + 2] + 1;
        const int n = std::snprintf(line, sizeof(line), "f %u/1/%u %u/1/%u %u/1/%u\n", a, a, b, b, c, c);
        text.append(line, size_t(n));
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    // A file that did not open, or a write error seen by now, gives an empty path, which the
    // caller tests before it tries to load.
    return out ? path.string() : std::string();
}

// Imports the sphere through the engine's own loader, warms the generator up, then times whole
// generations. Setup failures leave through SkipWithError before the timed loop starts, while a
// generation that yields no voxel buffer is remembered and reported after it.
void BM_VoxelGenerator(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    Fwd::RenderServices* services = Fwd::RenderServices::Current();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache)
        return state.SkipWithError("no render services");
    const SphereMesh mesh = Sphere();
    const std::string path = WriteSphereObj(mesh);
    // The handler is given the address of this local. Being declared first, it is destroyed after
    // the handler on an early return.
    HalvenmarkResource::ObjectImportProperties properties;
    auto handler = Core::MakeRefAdopted(new Fwd::ObjectLoaderHandler);
    handler->SetImportProperties(&properties);
    Core::Ref<HalvenmarkResource::Object> object(handler->CreateObject(), Core::AdoptRef);
    if (path.empty() || !object->LoadWavefront(path, *handler) || object->GetNumLayers() < 1)
    {
        handler->SetImportProperties(nullptr);
        return state.SkipWithError("the sphere did not import");
    }
    HalvenmarkResource::ObjectLayer* layer = object->GetLayer(0);
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!staging->CreateStaging(1, 4))
        return state.SkipWithError("no staging buffer");
    Fwd::RenderContext ctx;
    // Stays false once any run, warm-up or timed, has ended without a voxel buffer; a later good
    // run does not hide the failure.
    bool built = true;
    {
        // The inner scope ends the generator's life before the object, the handler and the staging
        // buffer it worked with are let go.
        Fwd::VoxelGenerator generator;
        // One generation and the wait that closes it. Without the wait an iteration would time
        // little more than the submission of commands. With no voxel buffer there is nothing to
        // wait on, so only the flag records the run.
        auto run = [&] {
            generator.Generate(ctx, layer, kSide, kSide, kDepth, kMargin);
            built = built && generator.m_voxelBuffer;
            if (generator.m_voxelBuffer)
                Bench::WaitForGpu(generator.m_voxelBuffer->m_buffer.Get(), staging->m_buffer.Get());
        };
        for (int32_t i = 0; i < kWarmRuns; ++i)
            run();
        // Sums the cache's four pools. The sum is taken after the warm-up and again after the
        // loop, so the difference is what the timed runs added: a scratch resource that is not
        // handed back forces a new entry in the next run and shows up here.
        const auto entries = [&] {
            return cache->m_structuredBuffers.GetCount() + cache->m_textureArrays.GetCount() +
                   cache->m_depthTextureArrays.GetCount() + cache->m_textures.GetCount();
        };
        const int32_t entriesBefore = entries();
        for (auto _ : state)
            run();
        // The counters are read while the generator still holds its result, so Release has to stay
        // below them.
        state.counters["voxels"] = double(generator.m_voxelCount);
        state.counters["address_records"] = double(generator.m_addressCount);
        state.counters["cache_entries_made_after_run3"] = double(entries() - entriesBefore);
        generator.Release();
    }
    if (!built)
        state.SkipWithError("no voxels built");
    state.counters["triangles"] = double(mesh.indices.size() / 3);
    // An item is a grid cell: 128 x 128 x 64 = 1,048,576 an iteration, the same figure as in the
    // plain GL half, so the two rates compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide * kDepth);
    // The object goes before the handler that created it, and the handler loses its pointer to the
    // local properties before its own reference is dropped. The context belongs to the shared
    // device, so its state is cleared last to keep bindings from reaching the next benchmark.
    object = nullptr;
    handler->SetImportProperties(nullptr);
    handler = nullptr;
    staging = nullptr;
    setup.context->ClearState();
}
// Real time is used because the thread spends much of an iteration waiting for the GPU, which CPU
// time would not show.
BENCHMARK(BM_VoxelGenerator)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The generator's passes in plain GL --------------------------------------

const char* const kGeometryVertex = R"(#version 450
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 0) uniform vec3 boundsLow;
layout(location = 1) uniform vec3 invExtent;
out vec3 unitPosition;
out vec3 cornerNormal;
void main()
{
    unitPosition = (position - boundsLow) * invExtent;
    cornerNormal = dot(normal, normal) > 0.0 ? normalize(normal) : vec3(0.0);
}
)";

// Replaces a triangle by a screen-aligned quad over its xy bounds, repeated in all eight layers,
// and hands its corners on flat in -1..1 space. The quad grows by 4 cells a side: 4 / 128 =
// 0.03125 in unit space, or 0.0625 in -1..1 space. That is well above the 0.005 kept by the
// level-0 pass, so no cell near the surface is missed. Outputs are undefined after EmitVertex,
// hence the corners are set again for each vertex.
const char* const kGeometryGeometry = R"(#version 450
layout(triangles) in;
layout(triangle_strip, max_vertices = 32) out;
layout(location = 2) uniform vec3 invSize;
in vec3 unitPosition[];
in vec3 cornerNormal[];
flat out vec3 a;
flat out vec3 b;
flat out vec3 c;
flat out vec3 na;
flat out vec3 nb;
flat out vec3 nc;
void main()
{
    vec2 grow = 4.0 * invSize.xy;
    vec2 low = min(min(unitPosition[0].xy, unitPosition[1].xy), unitPosition[2].xy) - grow;
    vec2 high = max(max(unitPosition[0].xy, unitPosition[1].xy), unitPosition[2].xy) + grow;
    for (int s = 0; s < 8; ++s)
    {
        for (int k = 0; k < 4; ++k)
        {
            a = unitPosition[0] * 2.0 - 1.0; b = unitPosition[1] * 2.0 - 1.0; c = unitPosition[2] * 2.0 - 1.0;
            na = cornerNormal[0]; nb = cornerNormal[1]; nc = cornerNormal[2];
            gl_Layer = s;
            vec2 corner = vec2((k & 1) != 0 ? high.x : low.x, (k & 2) != 0 ? high.y : low.y);
            gl_Position = vec4(corner * 2.0 - 1.0, 0.5, 1.0);
            EmitVertex();
        }
        EndPrimitive();
    }
}
)";

// Writes the signed distance from the cell's sample point to the nearest point of the triangle,
// with the depth test keeping the smallest magnitude. x and y are sampled at cell centres but z on
// the slice plane, so slice 32 of 64 lies at z = 0. The sign is negative behind the interpolated
// normal; the added 0.0003 lets the positive side win a tie. Distances in the -1..1 cube stay
// below 3.47, so a depth of a tenth of that never reaches the far value 1.
const char* const kGeometryFragment = R"(#version 450
layout(location = 2) uniform vec3 invSize;
layout(location = 3) uniform int depthSlice;
flat in vec3 a;
flat in vec3 b;
flat in vec3 c;
flat in vec3 na;
flat in vec3 nb;
flat in vec3 nc;
layout(location = 0) out vec4 result;
vec3 nearest(vec3 p, out vec2 st)
{
    vec3 ab = b - a, ac = c - a, ap = p - a;
    float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0) { st = vec2(0.0); return a; }
    vec3 bp = p - b;
    float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3) { st = vec2(1.0, 0.0); return b; }
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) { float v = d1 / (d1 - d3); st = vec2(v, 0.0); return a + ab * v; }
    vec3 cp = p - c;
    float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6) { st = vec2(0.0, 1.0); return c; }
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) { float w = d2 / (d2 - d6); st = vec2(0.0, w); return a + ac * w; }
    float va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
    {
        float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        st = vec2(1.0 - w, w);
        return b + (c - b) * w;
    }
    float denominator = 1.0 / (va + vb + vc);
    st = vec2(vb * denominator, vc * denominator);
    return a + ab * st.x + ac * st.y;
}
void main()
{
    vec2 texel = floor(gl_FragCoord.xy);
    float k = float(depthSlice + gl_Layer);
    vec3 p = vec3(2.0 * (texel.x + 0.5) * invSize.x - 1.0, 2.0 * (texel.y + 0.5) * invSize.y - 1.0,
                  2.0 * k * invSize.z - 1.0);
    vec2 st;
    vec3 q = nearest(p, st);
    float d = length(q - p);
    vec3 n = na * (1.0 - st.x - st.y) + nb * st.x + nc * st.y;
    if (dot(n, n) <= 1e-12)
        n = cross(b - a, c - a);
    n = normalize(n);
    float value = dot(q - p, n) >= 0.0 ? -(d + 0.0003) : d;
    gl_FragDepth = abs(value) * 0.1;
    result = vec4(value);
}
)";

// Builds a full-viewport strip from the vertex number alone: 0 to 3 give (0,0), (1,0), (0,1),
// (1,1). No attributes are read, which is why it is drawn with an empty vertex array.
const char* const kQuadVertex = R"(#version 450
void main()
{
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.5, 1.0);
}
)";

// Turns cells near the surface into a list. The atomic counter hands out unique slots, so the
// order in the list is not fixed. A voxel packs x and y into one word and the slice and half-float
// distance into the other: texel (5, 3) gives 0x00030005. The cell image receives the slot plus
// the voxels of earlier slices, an index into the joined list. Writing the test as a negated "less
// than" also rejects NaN.
const char* const kCompactLevel0 = R"(#version 450
layout(binding = 0) uniform sampler2DArray sliceTexture;
layout(std430, binding = 0) buffer Counter { uint counter; };
layout(std430, binding = 1) buffer Voxels { uvec2 voxels[]; };
layout(location = 0) uniform int sliceOffset;
layout(location = 1) uniform int depthSlice;
layout(location = 2) uniform uint addressOffset;
layout(location = 0) out uint cell;
void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy);
    float v = texelFetch(sliceTexture, ivec3(texel, sliceOffset), 0).x;
    if (!(abs(v) < 0.005))
    {
        cell = 0xFFFFFFFFu;
        return;
    }
    uint index = atomicAdd(counter, 1u);
    voxels[index] = uvec2(uint(texel.x) | (uint(texel.y) << 16),
                          (uint(depthSlice) & 0xFFFFu) | (packHalf2x16(vec2(v, 0.0)) << 16));
    cell = index + addressOffset;
}
)";

// Draws one quadtree level from the level below it. Texel (x, y) gathers the four cells from (2x,
// 2y), and four empty children give an empty cell and no record. At level 1 the children are voxel
// indices; higher up they are record addresses. The counter runs on through the levels of a slice,
// so its records form one unbroken block.
const char* const kCompactLevel = R"(#version 450
layout(binding = 1) uniform usampler2D cellIndex;
layout(std430, binding = 0) buffer Counter { uint counter; };
layout(std430, binding = 2) buffer Records { uvec4 records[]; };
layout(location = 2) uniform uint addressOffset;
layout(location = 0) out uint cell;
void main()
{
    ivec2 base = ivec2(gl_FragCoord.xy) * 2;
    uvec4 children = uvec4(texelFetch(cellIndex, base, 0).x, texelFetch(cellIndex, base + ivec2(1, 0), 0).x,
                           texelFetch(cellIndex, base + ivec2(0, 1), 0).x, texelFetch(cellIndex, base + ivec2(1, 1), 0).x);
    if (all(equal(children, uvec4(0xFFFFFFFFu))))
    {
        cell = 0xFFFFFFFFu;
        return;
    }
    uint record = atomicAdd(counter, 1u);
    records[record] = children;
    cell = record + addressOffset;
}
)";

// Ends a slice's quadtree: the remaining 2 x 2 cells become the root record at the slice's own
// number. Roots use no counter slot, so they are not part of the slice's record count.
const char* const kCompactLast = R"(#version 450
layout(local_size_x = 1) in;
layout(binding = 1) uniform usampler2D cellIndex;
layout(std430, binding = 3) buffer Roots { uvec4 roots[]; };
layout(location = 1) uniform int depthSlice;
void main()
{
    roots[depthSlice] = uvec4(texelFetch(cellIndex, ivec2(0, 0), 0).x, texelFetch(cellIndex, ivec2(1, 0), 0).x,
                              texelFetch(cellIndex, ivec2(0, 1), 0).x, texelFetch(cellIndex, ivec2(1, 1), 0).x);
}
)";

// Copies one slice's voxels into place. A dispatch covers whole groups of 64, so invocations past
// the count must do nothing, and the length test keeps writes inside the destination.
const char* const kCompileVoxels = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 4) readonly buffer Source { uvec2 source[]; };
layout(std430, binding = 5) buffer Destination { uvec2 destination[]; };
layout(location = 0) uniform uint voxelOffset;
layout(location = 1) uniform uint sourceOffset;
layout(location = 2) uniform uint sourceCount;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    uint to = voxelOffset + i;
    if (i < sourceCount && to < uint(destination.length()))
        destination[to] = source[sourceOffset + i];
}
)";

// Copies one slice's records, shifting addresses by addressOffset while leaving the empty mark
// alone, since adding to 0xFFFFFFFF would wrap into a valid-looking address. The run below passes
// 0 because its addresses already count from the start of the final buffer.
const char* const kCopyRecords = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 6) readonly buffer Source { uvec4 source[]; };
layout(std430, binding = 7) buffer Destination { uvec4 destination[]; };
layout(location = 0) uniform uint recordOffset;
layout(location = 1) uniform uint sourceOffset;
layout(location = 2) uniform uint count;
layout(location = 3) uniform uint addressOffset;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    uint to = recordOffset + i;
    if (i < count && to < uint(destination.length()))
    {
        uvec4 record = source[i + sourceOffset];
        for (int k = 0; k < 4; ++k)
            record[k] = record[k] == 0xFFFFFFFFu ? 0xFFFFFFFFu : record[k] + addressOffset;
        destination[to] = record;
    }
}
)";

// Links the three-stage program. A shader deleted while attached lives on until its program goes,
// so nothing is left to free here. Compile status is not read on its own: a shader that failed to
// compile makes the link fail, and the caller tests for 0.
GLuint GeometryProgram()
{
    const char* const texts[3] = {kGeometryVertex, kGeometryGeometry, kGeometryFragment};
    const GLenum types[3] = {GL_VERTEX_SHADER, GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER};
    const GLuint program = glCreateProgram();
    for (int i = 0; i < 3; ++i)
    {
        const GLuint shader = glCreateShader(types[i]);
        glShaderSource(shader, 1, &texts[i], nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    return Bench::LinkOrDelete(program);
}

// Makes a buffer of fixed size. Without initial data its contents are undefined, so a pass may
// read only what an earlier pass has cleared or written.
GLuint Storage(GLsizeiptr bytes, const void* data = nullptr)
{
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, bytes, data, GL_DYNAMIC_STORAGE_BIT);
    return buffer;
}

// Rounds up to groups of 64, the local size of both packing shaders: 64 items take one group, 65
// take two.
uint32_t Groups(uint32_t count)
{
    return (count + 63) / 64;
}

// Makes all GL objects once, then repeats the pass sequence in the run lambda. A slice is
// compacted into scratch buffers, its counts are read back, and the used part is appended to the
// lists of all slices; packing starts only when all slices are done.
void BM_PlainGlVoxelGenerator(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint geometry = GeometryProgram();
    const GLuint level0 = Bench::GlslProgram(kQuadVertex, kCompactLevel0);
    const GLuint levelN = Bench::GlslProgram(kQuadVertex, kCompactLevel);
    const GLuint last = Bench::GlslComputeProgram(kCompactLast);
    const GLuint compileVoxels = Bench::GlslComputeProgram(kCompileVoxels);
    const GLuint copyRecords = Bench::GlslComputeProgram(kCopyRecords);
    if (!geometry || !level0 || !levelN || !last || !compileVoxels || !copyRecords)
        return state.SkipWithError("programs not linked");

    const SphereMesh mesh = Sphere();
    // The normals of a unit sphere are its positions.
    GLuint vertices = Storage(GLsizeiptr(mesh.positions.size() * 4), mesh.positions.data());
    GLuint elements = Storage(GLsizeiptr(mesh.indices.size() * 4), mesh.indices.data());
    GLuint meshArray = 0, quadArray = 0;
    glCreateVertexArrays(1, &meshArray);
    glCreateVertexArrays(1, &quadArray);
    // Both attributes read binding 0 at offset 0 with a stride of 12 bytes, so the position also
    // arrives as the normal.
    for (GLuint location : {0u, 1u})
    {
        glEnableVertexArrayAttrib(meshArray, location);
        glVertexArrayAttribFormat(meshArray, location, 3, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(meshArray, location, 0);
    }
    glVertexArrayVertexBuffer(meshArray, 0, vertices, 0, 12);
    glVertexArrayElementBuffer(meshArray, elements);

    // The sphere's bounds (its rings stop short of the equator in x and z),
    // grown by the margin.
    float low[3], inverseExtent[3];
    // Maps the mesh plus its margin onto 0..1. For a range of -1 to 1, low is -1.001 and the scale
    // is 1 / 2.002, so position 1 lands at about 0.9995, just inside the grid.
    for (int axis = 0; axis < 3; ++axis)
    {
        float lowest = 1e30f, highest = -1e30f;
        for (size_t i = size_t(axis); i < mesh.positions.size(); i += 3)
        {
            lowest = std::min(lowest, mesh.positions[i]);
            highest = std::max(highest, mesh.positions[i]);
        }
        low[axis] = lowest - kMargin;
        inverseExtent[axis] = 1.0f / (highest - lowest + 2.0f * kMargin);
    }
    // A side of 128 gives 8 levels, 128 down to 1. Only levels 0 to 6 are drawn; in place of level
    // 7 the 2 x 2 cells of level 6 go into the roots.
    uint32_t levels = 0;
    for (uint32_t s = kSide; s > 0; s >>= 1)
        ++levels;
    GLuint stack = 0, depthStack = 0, cells = 0, stackFramebuffer = 0;
    glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &stack);
    glTextureStorage3D(stack, 1, GL_R32F, kSide, kSide, kStack);
    glTextureParameteri(stack, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(stack, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &depthStack);
    glTextureStorage3D(depthStack, 1, GL_DEPTH24_STENCIL8, kSide, kSide, kStack);
    // Attaching the whole arrays makes the framebuffer layered, which is what lets gl_Layer choose
    // the slice. Colour and depth have the same number of layers.
    glCreateFramebuffers(1, &stackFramebuffer);
    glNamedFramebufferTexture(stackFramebuffer, GL_COLOR_ATTACHMENT0, stack, 0);
    glNamedFramebufferTexture(stackFramebuffer, GL_DEPTH_STENCIL_ATTACHMENT, depthStack, 0);
    glCreateTextures(GL_TEXTURE_2D, 1, &cells);
    glTextureStorage2D(cells, GLsizei(levels), GL_R32UI, kSide, kSide);
    // One view a level: a level is read while the one above is drawn.
    std::vector<GLuint> levelViews(levels), levelFramebuffers(levels);
    // The names come from glGenTextures because glTextureView needs a name that has no target yet;
    // glCreateTextures would already have given it one.
    glGenTextures(GLsizei(levels), levelViews.data());
    glCreateFramebuffers(GLsizei(levels), levelFramebuffers.data());
    for (uint32_t j = 0; j < levels; ++j)
    {
        glTextureView(levelViews[j], GL_TEXTURE_2D, cells, GL_R32UI, j, 1, 0, 1);
        glTextureParameteri(levelViews[j], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(levelViews[j], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glNamedFramebufferTexture(levelFramebuffers[j], GL_COLOR_ATTACHMENT0, cells, GLint(j));
    }

    // A slice has at most one voxel a cell, 16,384 in all. Its records number at most 64² + 32² +
    // 16² + 8² + 4² + 2² = 5,460, far below the capacity of 32,768.
    const GLsizeiptr cellCount = GLsizeiptr(kSide) * kSide;
    const GLsizeiptr recordCapacity = cellCount * 2;
    // 0 counter, 1 voxel scratch, 2 record scratch, 3 roots, 4 voxel lists of
    // all slices, 5 final voxels, 6 record lists, 7 final records.
    const GLuint buffers[8] = {Storage(16),
                               Storage(cellCount * 8),
                               Storage(recordCapacity * 16),
                               Storage(GLsizeiptr(kDepth) * 16),
                               Storage(cellCount * kDepth * 8),
                               Storage(cellCount * kDepth * 8),
                               Storage(recordCapacity * kDepth * 16),
                               Storage((recordCapacity + 1) * kDepth * 16)};
    // The empty mark has to match the 0xFFFFFFFF written and tested in the shaders.
    const uint32_t zero = 0, empty = 0xFFFFFFFFu, unwritten = 0xDEADBEEFu, one = 1;
    // The clear distance lies far outside the level-0 threshold, so a cell that no quad touched is
    // dropped as empty.
    const float far = 100000.0f;
    const float farColour[4] = {far, far, far, far};
    std::vector<uint32_t> sliceVoxels(kDepth), sliceRecords(kDepth);
    uint32_t totalVoxels = 0, totalRecords = 0;

    // The barrier makes the shaders' counter writes visible to the read, and the read then stalls
    // the CPU until the GPU has produced them. It also covers the buffer copies that follow both
    // calls, which would otherwise need a barrier of their own.
    auto readCounter = [&] {
        uint32_t count = 0;
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        glGetNamedBufferSubData(buffers[0], 0, 4, &count);
        return count;
    };
    auto run = [&] {
        // Slices without voxels skip the root dispatch, so their roots must already be marked
        // empty.
        const uint32_t values[4] = {empty, empty, empty, empty};
        glClearNamedBufferData(buffers[3], GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, values);
        // Addresses start at 64 because the final record buffer opens with one root a slice.
        uint32_t voxelCount = 0, addressCount = kDepth;
        for (uint32_t g = 0; g < kDepth; g += kStack)
        {
            glClearNamedFramebufferfv(stackFramebuffer, GL_COLOR, 0, farColour);
            glClearNamedFramebufferfi(stackFramebuffer, GL_DEPTH_STENCIL, 0, 1.0f, 0);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, stackFramebuffer);
            glViewport(0, 0, kSide, kSide);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LESS);
            glDepthMask(GL_TRUE);
            glDisable(GL_CULL_FACE);
            glUseProgram(geometry);
            glUniform3fv(0, 1, low);
            glUniform3fv(1, 1, inverseExtent);
            glUniform3f(2, 1.0f / kSide, 1.0f / kSide, 1.0f / kDepth);
            glUniform1i(3, int(g));
            glBindVertexArray(meshArray);
            glDrawElements(GL_TRIANGLES, GLsizei(mesh.indices.size()), GL_UNSIGNED_INT, nullptr);
            glDisable(GL_DEPTH_TEST);
            glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
            glBindTextureUnit(0, stack);
            glBindVertexArray(quadArray);
            for (uint32_t j = 0; j < kStack && g + j < kDepth; ++j)
            {
                const uint32_t slice = g + j;
                // Cleared before the early continue below, so the packing loop finds zeros for an
                // empty slice and not the counts of the run before.
                sliceVoxels[slice] = sliceRecords[slice] = 0;
                glClearNamedBufferData(buffers[0], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
                glClearNamedFramebufferuiv(levelFramebuffers[0], GL_COLOR, 0, &one);
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, levelFramebuffers[0]);
                glViewport(0, 0, kSide, kSide);
                glUseProgram(level0);
                glUniform1i(0, int(j));
                glUniform1i(1, int(slice));
                // The voxels of earlier slices are added in the shader, so cell values need no
                // correction when the lists are joined.
                glUniform1ui(2, voxelCount);
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffers[0]);
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, buffers[1]);
                glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
                // The count is needed on the CPU at once: it sizes the copy, places the next slice
                // and decides whether the quadtree is built at all.
                const uint32_t n = std::min(readCounter(), uint32_t(cellCount));
                if (n == 0)
                    continue;
                glCopyNamedBufferSubData(buffers[1], buffers[4], 0, GLintptr(voxelCount) * 8, GLsizeiptr(n) * 8);
                glClearNamedBufferData(buffers[2], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &unwritten);
                // The same counter now numbers records. It is reset here once and not between
                // levels, or the levels would overwrite each other's records.
                glClearNamedBufferData(buffers[0], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, buffers[2]);
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, buffers[3]);
                for (uint32_t level = 1; level < levels; ++level)
                {
                    // A level reads cells that the draw before it wrote and goes on with the same
                    // counter and record buffer, so both kinds of access are ordered before each
                    // pass.
                    glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
                    glBindTextureUnit(1, levelViews[level - 1]);
                    if (level == levels - 1)
                    {
                        glUseProgram(last);
                        glUniform1i(1, int(slice));
                        glDispatchCompute(1, 1, 1);
                        continue;
                    }
                    const GLsizei side = GLsizei(std::max(1u, kSide >> level));
                    glClearNamedFramebufferuiv(levelFramebuffers[level], GL_COLOR, 0, &one);
                    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, levelFramebuffers[level]);
                    glViewport(0, 0, side, side);
                    glUseProgram(levelN);
                    // addressCount stays fixed through the slice's levels. With 64 here, the
                    // slice's third record has counter value 2 and address 66, whichever level
                    // made it.
                    glUniform1ui(2, addressCount);
                    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
                }
                // The record list holds no roots, so the record at address a sits at a - 64 in it;
                // that is the reason for the subtraction in the copy below.
                const uint32_t m = std::min(readCounter(), uint32_t(recordCapacity));
                if (m > 0)
                    glCopyNamedBufferSubData(buffers[2], buffers[6], 0, GLintptr(addressCount - kDepth) * 16,
                                             GLsizeiptr(m) * 16);
                sliceVoxels[slice] = n;
                sliceRecords[slice] = m;
                voxelCount += n;
                addressCount += m;
            }
        }
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        totalVoxels = voxelCount;
        // Includes the 64 roots, as addressCount started from them.
        totalRecords = addressCount;
        if (voxelCount == 0)
            return;
        glClearNamedBufferData(buffers[7], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &empty);
        // The roots were written by compute shaders and are next read by a buffer copy, and the
        // lists are read as shader storage, so both kinds of access must see finished writes.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
        glCopyNamedBufferSubData(buffers[3], buffers[7], 0, 0, GLsizeiptr(kDepth) * 16);
        for (GLuint b = 4; b < 8; ++b)
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, b, buffers[b]);
        // The lists were appended in slice order without gaps, so source and destination offsets
        // advance together. Slices of 300 and 500 voxels take 5 groups at offset 0 and 8 groups at
        // 300. The ranges do not overlap, so no barrier is needed between the dispatches.
        uint32_t voxelsPlaced = 0, recordsPlaced = kDepth;
        for (uint32_t k = 0; k < kDepth; ++k)
        {
            if (sliceVoxels[k] > 0)
            {
                glUseProgram(compileVoxels);
                glUniform1ui(0, voxelsPlaced);
                glUniform1ui(1, voxelsPlaced);
                glUniform1ui(2, sliceVoxels[k]);
                glDispatchCompute(Groups(sliceVoxels[k]), 1, 1);
                voxelsPlaced += sliceVoxels[k];
            }
            if (sliceRecords[k] > 0)
            {
                glUseProgram(copyRecords);
                glUniform1ui(0, recordsPlaced);
                glUniform1ui(1, recordsPlaced - kDepth);
                glUniform1ui(2, sliceRecords[k]);
                glUniform1ui(3, 0u);
                glDispatchCompute(Groups(sliceRecords[k]), 1, 1);
                recordsPlaced += sliceRecords[k];
            }
        }
        // Reading one word of the final voxels blocks until the dispatches writing that buffer are
        // done, which closes the iteration. DoNotOptimize keeps the value from being discarded.
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        uint32_t word = 0;
        glGetNamedBufferSubData(buffers[5], 0, 4, &word);
        benchmark::DoNotOptimize(word);
    };
    for (int32_t i = 0; i < kWarmRuns; ++i)
        run();
    for (auto _ : state)
        run();
    // These are the totals of the last run; the mesh does not change, so the runs agree.
    state.counters["voxels"] = double(totalVoxels);
    state.counters["address_records"] = double(totalRecords);
    state.counters["triangles"] = double(mesh.indices.size() / 3);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide * kDepth);
    // The context object was declared first and is destroyed last, so it is still open for these
    // deletions.
    glDeleteFramebuffers(1, &stackFramebuffer);
    glDeleteFramebuffers(GLsizei(levels), levelFramebuffers.data());
    glDeleteTextures(GLsizei(levels), levelViews.data());
    glDeleteTextures(1, &cells);
    glDeleteTextures(1, &stack);
    glDeleteTextures(1, &depthStack);
    glDeleteVertexArrays(1, &meshArray);
    glDeleteVertexArrays(1, &quadArray);
    glDeleteBuffers(8, buffers);
    glDeleteBuffers(1, &vertices);
    glDeleteBuffers(1, &elements);
    for (GLuint program : {geometry, level0, levelN, last, compileVoxels, copyRecords})
        glDeleteProgram(program);
}
BENCHMARK(BM_PlainGlVoxelGenerator)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
