// The marching-cubes mesher's frame on a 128-cell field (extraction by
// marching cubes or surface nets, two smoothing passes, the index buffer,
// normals and the draw into a 64-pixel G-buffer), beside a plain GL program
// making the same compute passes of the marching-cubes frame on buffers made
// once. Each frame reads the index-draw arguments back, so its time holds
// the GPU's work. From the third frame on, the GPU objects made, the growth
// of the render-target cache and the heap blocks allocated are counted; a
// steady frame makes, grows and allocates nothing.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MarchingCubes.h"
#include "Fwd/Meshing/MarchingCubesMeshingShader.h"
#include "Fwd/Meshing/MarchingCubesTables.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

// Both benchmarks mesh the volume from Field() and report a triangle count, so the two paths can
// be compared on the same input. They run kWarmFrames before timing and wrap the frame in one
// lambda, whose last step brings the index count back to the CPU. In the GL path the shader
// strings share the buffer layout in kCommon and hand data on through numbered storage buffers:
// sign changes become vertices, vertices become triangles, the counts become indirect arguments,
// and those arguments size the later passes. CELLS in kCommon repeats kCells by hand, so the two
// must change together.
constexpr uint32_t kCells = 128;
constexpr uint32_t kTarget = 64;
// Frames run before the baselines are read and timing starts, so what the first frames set up
// stays out of the results. With 3, the fourth frame is the first one measured.
constexpr int32_t kWarmFrames = 3;

// Two blended spheres and a ripple: a surface of some hundred thousand
// triangles at 128 cells a side.
std::vector<float> Field()
{
    // One factor is widened to size_t first, so the product is formed in 64 bits on a 64-bit
    // build. At 128 it is 2,097,152 floats.
    std::vector<float> values(size_t(kCells) * kCells * kCells);
    for (uint32_t z = 0; z < kCells; ++z)
        for (uint32_t y = 0; y < kCells; ++y)
            for (uint32_t x = 0; x < kCells; ++x)
            {
                // Samples sit at cell centres in a cube from -1 to 1: x = 0 gives 0.5 / 128 * 2 -
                // 1 = -0.996 and x = 127 gives +0.996.
                const float p[3] = {(float(x) + 0.5f) / kCells * 2 - 1, (float(y) + 0.5f) / kCells * 2 - 1,
                                    (float(z) + 0.5f) / kCells * 2 - 1};
                // Signed distance to a sphere, negative inside. The spheres reach x = 0.7 and x =
                // -0.7, and the ripple moves the surface by at most 0.03, so it stays clear of the
                // volume's border.
                const float a = std::sqrt((p[0] - 0.2f) * (p[0] - 0.2f) + p[1] * p[1] + p[2] * p[2]) - 0.5f;
                const float b = std::sqrt((p[0] + 0.3f) * (p[0] + 0.3f) + (p[1] - 0.2f) * (p[1] - 0.2f) + p[2] * p[2]) - 0.4f;
                // x runs fastest, then y, then z, which is the order both texture uploads expect.
                // Taking the smaller distance joins the two spheres into one solid.
                values[x + kCells * (y + size_t(kCells) * z)] =
                    std::min(a, b) + 0.03f * std::sin(p[0] * 20.0f) * std::sin(p[1] * 17.0f);
            }
    return values;
}

// Sets up the volume, mesher and readback buffer once, then runs the same frame lambda in three
// loops: warm-up, timed and counted. The set-up failures checked here skip the benchmark with a
// message before any frame has run.
void BM_MarchingCubesFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    Fwd::RenderServices* services = Fwd::RenderServices::Current();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache)
        return state.SkipWithError("no render services");
    const std::vector<float> values = Field();
    auto volume = Core::MakeRefAdopted(new D3D11::VolumeTexture());
    // The row pitch is 128 floats of 4 bytes, 512 bytes, matching the tightly packed array from
    // Field().
    if (!volume->Create(kCells, kCells, kCells, 1, Format::R32_Float, values.data(), kCells * 4, Format::Unknown,
                        false))
        return state.SkipWithError("no volume");
    D3D11::SharedRef<Fwd::BaseShader> meshTemplate = Fwd::MarchingCubesMeshingShader::TakeShared();
    auto mesher = std::make_unique<Fwd::MarchingCubes>();
    // The benchmark argument goes straight into the mesher's mode, so the registration below
    // yields one result for mode 0 and one for mode 1.
    mesher->m_mode = int32_t(state.range(0));
    mesher->m_smoothingAmount = 2.0f;
    Fwd::RenderContext ctx;
    // Maps the unit cube to clip space with the translation in the last row: x and y become 2v -
    // 1, and z becomes 0.5z + 0.25, so depth runs from 0.25 to 0.75. kDrawVertex writes out the
    // same mapping, and the two must agree for the draws to cover the same pixels.
    Core::Matrix toTarget;
    toTarget.SetIdentity();
    toTarget.m[0][0] = toTarget.m[1][1] = 2.0f;
    toTarget.m[2][2] = 0.5f;
    toTarget.m[3][0] = toTarget.m[3][1] = -1.0f;
    toTarget.m[3][2] = 0.25f;
    ctx.m_worldViewProjection = toTarget;
    ctx.m_surface.m_colour = Core::Vector4(1, 1, 1, 1);
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    // The staging buffer takes its length from the argument buffer because CopyResource needs
    // source and destination of equal size.
    const uint32_t argumentWords = mesher->GetIndexDrawArguments()->GetWritableBuffer()->m_elementCount;
    if (!staging->CreateStaging(argumentWords, 4))
        return state.SkipWithError("no staging buffer");
    uint32_t indices = 0;
    // The calls follow the data: extraction first, then smoothing, and normals after smoothing so
    // that they belong to the moved vertices. Everything is captured by reference, and indices
    // keeps the value of the last frame run.
    auto frame = [&] {
        mesher->ReleaseBuffers();
        mesher->GenerateMarchingCubesGeometry(ctx, 0.0f, volume.Get(), nullptr);
        mesher->SmoothVertices(ctx);
        mesher->GenerateIndexBuffer(ctx);
        mesher->GenerateNormals(ctx);
        D3D11::RenderTargetLease gbuffer[4];
        // Plain pointers borrowed from the leases in gbuffer, which live to the end of the lambda
        // and so outlast both the push and the pop.
        D3D11::RenderTarget* targets[4];
        for (int i = 0; i < 4; ++i)
        {
            gbuffer[i] = cache->LeaseRenderTarget(kTarget, kTarget, Format::R16G16B16A16_Float, 1);
            targets[i] = gbuffer[i].Get();
        }
        D3D11::DepthStencilLease depth = cache->LeaseDepthStencil(kTarget, kTarget, Format::D32_Float, 1);
        depth->Clear(1.0f);
        D3D11::RenderTargetStack& stack = services->TargetStack();
        // Pop stands inside the branch so that it pairs with a successful Push. If Push fails, the
        // draw is left out but the readback still runs.
        if (stack.Push(targets, 4, depth.Get(), false))
        {
            stack.Apply();
            (void)mesher->RenderGeometry(ctx, meshTemplate.Get(), nullptr, 0.0f, -5, 1.0f);
            stack.Pop();
        }
        mesher->ReleaseConnectivity();
        setup.context->CopyResource(staging->m_buffer.Get(),
                                    mesher->GetIndexDrawArguments()->GetWritableBuffer()->m_buffer.Get());
        const auto* words = static_cast<const uint32_t*>(staging->LockRead(true));
        // The index count is the first word of indexed-draw arguments. A failed lock yields 0,
        // which shows up as a triangle count of zero.
        indices = words ? words[0] : 0;
        staging->Unlock();
    };
    for (int32_t i = 0; i < kWarmFrames; ++i)
        frame();
    // Baselines come after the warm-up, so the later differences cover the timed and the counted
    // frames together.
    const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
    const uint64_t cacheBefore = cache->GetTotalKilobytes();
    for (auto _ : state)
        frame();
    // Counted apart from the timing loop, whose own bookkeeping allocates.
    constexpr int32_t kCountedFrames = 5;
    const int64_t allocationsBefore = Bench::HeapAllocationCount();
    for (int32_t i = 0; i < kCountedFrames; ++i)
        frame();
    // The difference is taken before any counter is stored, since adding entries to the counter
    // map allocates heap blocks of its own.
    const int64_t allocations = Bench::HeapAllocationCount() - allocationsBefore;
    // A total over all frames since the baseline and not a per-frame figure, so one object made in
    // a long run still shows.
    state.counters["gpu_objects_made_in_steady_frames"] =
        double(setup.device->GetCreatedObjectCount() - createdBefore);
    // Both sizes become double before the subtraction, so a cache that shrank gives a negative
    // number where unsigned arithmetic would wrap.
    state.counters["cache_kilobytes_grown"] = double(cache->GetTotalKilobytes()) - double(cacheBefore);
    state.counters["heap_blocks_per_frame"] = double(allocations) / double(kCountedFrames);
    state.counters["triangles"] = double(indices / 3);
    // The device is shared, so the benchmark's own objects are released and the context state is
    // cleared before returning.
    mesher.reset();
    meshTemplate.Reset();
    staging.Reset();
    volume.Reset();
    setup.context->ClearState();
}
// Wall-clock time includes the waits for the GPU during readback, which CPU time would leave out.
BENCHMARK(BM_MarchingCubesFrame)->Arg(0)->Arg(1)->ArgName("mode")->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The marching-cubes frame's passes in plain GL ---------------------------

const char* const kCommon = R"(#version 450
#define CELLS 128
#define NO_VERTEX 0xFFFFFFFFu
layout(binding = 0) uniform sampler3D field;
layout(std430, binding = 0) buffer Counters { uint vertexCount; uint triangleCount; uint clampedVertices; uint clampedTriangles; };
layout(std430, binding = 1) buffer VertexIndex { uint vertexIndex[]; };
layout(std430, binding = 2) buffer Positions { vec4 positions[]; };
layout(std430, binding = 3) buffer Triangles { uint triangles[]; };
layout(std430, binding = 4) readonly buffer Tables { uint triangleCounts[256]; uvec4 edgeOrigins[256 * 16]; };
layout(std430, binding = 5) buffer PerVertex { uint perVertex[]; };
layout(std430, binding = 6) buffer PerVertexLists { uint perVertexLists[]; };
layout(std430, binding = 7) buffer Connected { uint connected[]; };
layout(std430, binding = 8) buffer Smoothed { vec4 smoothed[]; };
layout(std430, binding = 9) buffer Normals { vec4 normals[]; };
layout(std430, binding = 10) buffer Indices { uint indices[]; };
layout(std430, binding = 11) buffer Arguments { uint args[]; };
const uint vertexCapacity = (3u * CELLS * CELLS * CELLS) >> 3;
const uint triangleCapacity = 2u * CELLS * CELLS * CELLS;
float potential(ivec3 q) { return any(lessThan(q, ivec3(0))) || any(greaterThanEqual(q, ivec3(CELLS))) ? 0.0 : texelFetch(field, q, 0).x; }
uint linearCell(ivec3 c) { return uint(c.x + CELLS * (c.y + CELLS * c.z)); }
uint element() { return gl_GlobalInvocationID.x; }
)";

// Each cell handles the three edges leaving it along +x, +y and +z, so an edge shared by several
// cells gets one vertex, found again at 3 * cell + axis. Zero counts as non-negative, and reads
// outside the field return 0. The signs differ when the division is reached, so its divisor is not
// zero: p0 = -0.25 and p1 = 0.75 give t = 0.25. The counter keeps rising past capacity, and such
// edges store NO_VERTEX.
const char* const kVertices = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
void main()
{
    ivec3 c = ivec3(gl_GlobalInvocationID);
    float p0 = potential(c);
    for (int a = 0; a < 3; ++a)
    {
        ivec3 s = ivec3(a == 0, a == 1, a == 2);
        float p1 = potential(c + s);
        if ((p1 < 0.0) == (p0 < 0.0))
            continue;
        float t = -p0 / (p1 - p0);
        uint index = atomicAdd(vertexCount, 1u);
        uint stored = NO_VERTEX;
        if (index < vertexCapacity)
        {
            positions[index] = vec4((vec3(c) + t * vec3(s)) / float(CELLS), 1.0);
            stored = index;
        }
        vertexIndex[3u * linearCell(c) + uint(a)] = stored;
    }
}
)";

// Bit k of the case index is set when corner k is negative, so corners 0 and 1 alone give case 3.
// For each table entry, xyz is the offset to the cell owning the edge and w is the axis. NO_VERTEX
// exceeds any capacity, so one comparison drops triangles that lost a vertex. Corners are stored
// in reverse table order, which sets the winding that the normals pass relies on.
const char* const kTriangles = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
const ivec3 corners[8] = ivec3[8](ivec3(0,0,0), ivec3(1,0,0), ivec3(1,1,0), ivec3(0,1,0), ivec3(0,0,1), ivec3(1,0,1), ivec3(1,1,1), ivec3(0,1,1));
uint edgeVertex(ivec3 c, uint caseIndex, uint texel)
{
    uvec4 e = edgeOrigins[caseIndex * 16u + texel];
    return vertexIndex[3u * linearCell(c + ivec3(e.xyz)) + e.w];
}
void main()
{
    ivec3 c = ivec3(gl_GlobalInvocationID);
    uint caseIndex = 0u;
    for (uint k = 0u; k < 8u; ++k)
        if (potential(c + corners[k]) < 0.0)
            caseIndex |= 1u << k;
    uint n = triangleCounts[caseIndex];
    for (uint t = 0u; t < n; ++t)
    {
        uint v0 = edgeVertex(c, caseIndex, 3u * t), v1 = edgeVertex(c, caseIndex, 3u * t + 1u), v2 = edgeVertex(c, caseIndex, 3u * t + 2u);
        if (v0 >= vertexCapacity || v1 >= vertexCapacity || v2 >= vertexCapacity)
            continue;
        uint index = atomicAdd(triangleCount, 1u);
        if (index < triangleCapacity)
        {
            triangles[3u * index] = v2; triangles[3u * index + 1u] = v1; triangles[3u * index + 2u] = v0;
        }
    }
}
)";

// Clamps the counters, which may have run past the buffers, and turns them into groups of 64,
// rounded up: 100 vertices give (100 + 63) / 64 = 2 groups. An empty mesh gives 0 groups and 0
// indices, so the indirect calls do nothing. The dispatches start at bytes 0 and 12 and the draw
// at byte 24.
const char* const kArguments = R"(
layout(local_size_x = 1) in;
void main()
{
    clampedVertices = min(vertexCount, vertexCapacity);
    clampedTriangles = min(triangleCount, triangleCapacity);
    // Vertex dispatch, triangle dispatch, indexed draw.
    args[0] = (clampedVertices + 63u) / 64u; args[1] = 1u; args[2] = 1u;
    args[3] = (clampedTriangles + 63u) / 64u; args[4] = 1u; args[5] = 1u;
    args[6] = 3u * clampedTriangles; args[7] = 1u; args[8] = 0u; args[9] = 0u; args[10] = 0u;
}
)";

// Lists the triangles around each vertex, with room for 12. perVertex goes on counting beyond
// that, so its readers must clamp it to 12. It has to be zero at the start of a frame. The early
// return handles the spare invocations of the last group, as in the other indirect passes.
const char* const kCountPerVertex = R"(
layout(local_size_x = 64) in;
void main()
{
    uint t = element();
    if (t >= clampedTriangles)
        return;
    for (uint k = 0u; k < 3u; ++k)
    {
        uint v = triangles[3u * t + k];
        uint previous = atomicAdd(perVertex[v], 1u);
        if (previous < 12u)
            perVertexLists[12u * v + previous] = t;
    }
}
)";

// Gives each vertex 16 words: a neighbour count, then up to 15 distinct neighbours. The search for
// known entries is needed because adjacent triangles share an edge: a closed fan of 6 triangles
// names 12 other corners but has 6 neighbours. A duplicate would count double in the smoothing
// average.
const char* const kConnect = R"(
layout(local_size_x = 64) in;
void main()
{
    uint v = element();
    if (v >= clampedVertices)
        return;
    uint listed = min(perVertex[v], 12u);
    uint count = 0u;
    for (uint i = 0u; i < listed; ++i)
    {
        uint t = perVertexLists[12u * v + i];
        for (uint k = 0u; k < 3u; ++k)
        {
            uint u = triangles[3u * t + k];
            if (u == v)
                continue;
            bool known = false;
            for (uint j = 0u; j < count; ++j)
                known = known || connected[16u * v + 1u + j] == u;
            if (!known && count < 15u)
            {
                connected[16u * v + 1u + count] = u;
                ++count;
            }
        }
    }
    connected[16u * v] = count;
}
)";

// Moves a vertex to the average of its neighbours and itself, itself weighted 2: position 0 with
// neighbours 1 and 3 gives (0 + 1 + 3) / 4 = 1. A vertex without neighbours stays put. Source and
// destination are separate buffers, so no invocation reads a neighbour already moved in the same
// pass.
const char* const kSmooth = R"(
layout(local_size_x = 64) in;
layout(location = 0) uniform uint direction;
void main()
{
    uint v = element();
    if (v >= clampedVertices)
        return;
    vec3 p = direction == 0u ? positions[v].xyz : smoothed[v].xyz;
    uint count = min(connected[16u * v], 15u);
    vec3 sum = 2.0 * p;
    for (uint j = 0u; j < count; ++j)
    {
        uint u = connected[16u * v + 1u + j];
        sum += direction == 0u ? positions[u].xyz : smoothed[u].xyz;
    }
    vec3 result = p + (sum / (2.0 + float(count)) - p);
    if (direction == 0u)
        smoothed[v] = vec4(result, 1.0);
    else
        positions[v] = vec4(result, 1.0);
}
)";

// Smoothing moves positions but leaves the triangle list as it was, so the indices can be copied
// after it unchanged.
const char* const kCopyIndices = R"(
layout(local_size_x = 64) in;
void main()
{
    uint t = element();
    if (t >= clampedTriangles)
        return;
    for (uint k = 0u; k < 3u; ++k)
        indices[3u * t + k] = triangles[3u * t + k];
}
)";

// Sums unit face normals, so large and small triangles weigh the same. Nearly flat triangles are
// skipped because normalizing a zero vector is undefined; a right triangle with legs of 1/128
// gives about 6.1e-5, well above the 1e-7 limit. A zero sum is stored as it is for the same
// reason.
const char* const kNormals = R"(
layout(local_size_x = 64) in;
void main()
{
    uint v = element();
    if (v >= clampedVertices)
        return;
    uint listed = min(perVertex[v], 12u);
    vec3 sum = vec3(0.0);
    for (uint i = 0u; i < listed; ++i)
    {
        uint t = perVertexLists[12u * v + i];
        vec3 a = positions[triangles[3u * t]].xyz, b = positions[triangles[3u * t + 1u]].xyz, c = positions[triangles[3u * t + 2u]].xyz;
        vec3 f = cross(b - a, c - a);
        if (abs(f.x) + abs(f.y) + abs(f.z) > 1e-7)
            sum += normalize(cross(normalize(b - a), normalize(c - a)));
    }
    normals[v] = vec4(dot(sum, sum) > 0.0 ? normalize(sum) : sum, 0.0);
}
)";

// There are no vertex attributes. In an indexed draw gl_VertexID is the value fetched from the
// index buffer, so it addresses the position and normal buffers directly.
const char* const kDrawVertex = R"(#version 450
layout(std430, binding = 2) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 9) readonly buffer Normals { vec4 normals[]; };
out vec3 normal;
void main()
{
    vec3 p = positions[gl_VertexID].xyz;
    normal = normals[gl_VertexID].xyz;
    gl_Position = vec4(p.xy * 2.0 - 1.0, p.z * 0.5 + 0.25, 1.0);
}
)";

// Locations 0 to 3 follow the order of the draw buffers set on the framebuffer.
const char* const kDrawFragment = R"(#version 450
in vec3 normal;
layout(location = 0) out vec4 colour;
layout(location = 1) out vec4 outNormal;
layout(location = 2) out vec4 specular;
layout(location = 3) out vec4 baked;
void main() { colour = vec4(1.0); outNormal = vec4(normalize(normal), 0.0); specular = vec4(1.0); baked = vec4(0.0, 0.0, 0.0, 1.0); }
)";

// The shared text goes first because it holds the #version line, which must precede all other GLSL
// code. A result of 0 means failure and is checked by the caller.
GLuint Compute(const char* body)
{
    const std::string text = std::string(kCommon) + body;
    return Bench::GlslComputeProgram(text.c_str());
}

// Makes a buffer of fixed size that the caller must delete. Without data its contents are
// undefined, so a shader or a clear must write what is read later.
GLuint Storage(GLsizeiptr bytes, const void* data = nullptr)
{
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, bytes, data, GL_DYNAMIC_STORAGE_BIT);
    return buffer;
}

// Creates programs, textures and buffers once and reuses them in every frame. The context is
// declared first, so it is destroyed after the deletions at the end of the function.
void BM_PlainGlMarchingCubesFrame(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint vertices = Compute(kVertices), trianglePass = Compute(kTriangles), arguments = Compute(kArguments),
                 countPerVertex = Compute(kCountPerVertex), connect = Compute(kConnect), smooth = Compute(kSmooth),
                 copyIndices = Compute(kCopyIndices), normalPass = Compute(kNormals);
    const GLuint draw = Bench::GlslProgram(kDrawVertex, kDrawFragment);
    if (!vertices || !trianglePass || !arguments || !countPerVertex || !connect || !smooth || !copyIndices ||
        !normalPass || !draw)
        return state.SkipWithError("programs not linked");

    const std::vector<float> values = Field();
    GLuint field = 0;
    glCreateTextures(GL_TEXTURE_3D, 1, &field);
    glTextureStorage3D(field, 1, GL_R32F, kCells, kCells, kCells);
    glTextureSubImage3D(field, 0, 0, 0, 0, kCells, kCells, kCells, GL_RED, GL_FLOAT, values.data());

    namespace T = Fwd::MarchingCubesTables;
    // Matches the std430 Tables block: 256 counts, then 4096 uvec4 entries. The counts take 1024
    // bytes, a multiple of 16, so the vectors follow without padding. Table bytes are widened to
    // 32-bit words, and the edge table must not exceed 16,384 bytes.
    std::vector<uint32_t> tables(256 + 256 * 16 * 4);
    const std::vector<uint8_t> counts = T::BuildTriangleCountTexels();
    const std::vector<uint8_t> origins = T::BuildEdgeOriginTexels();
    for (size_t i = 0; i < 256; ++i)
        tables[i] = counts[i];
    for (size_t i = 0; i < origins.size(); ++i)
        tables[256 + i] = origins[i];

    // The capacities repeat the formulas in kCommon and must match them, since the shaders test
    // against their own values before writing. At 128 cells they are 786,432 vertices and
    // 4,194,304 triangles.
    const GLsizeiptr cells = GLsizeiptr(kCells) * kCells * kCells;
    const GLsizeiptr vertexCapacity = (3 * cells) >> 3;
    const GLsizeiptr triangleCapacity = 2 * cells;
    // The position in this array is the binding number in kCommon. Sizes follow the shader
    // layouts: 48 bytes per vertex hold 12 triangle numbers, 64 bytes hold the neighbour count and
    // 15 neighbours, and 12 bytes hold a triangle's three indices.
    const GLuint buffers[12] = {Storage(16),
                                Storage(3 * cells * 4),
                                Storage(vertexCapacity * 16),
                                Storage(triangleCapacity * 12),
                                Storage(GLsizeiptr(tables.size() * 4), tables.data()),
                                Storage(vertexCapacity * 4),
                                Storage(vertexCapacity * 48),
                                Storage(vertexCapacity * 64),
                                Storage(vertexCapacity * 16),
                                Storage(vertexCapacity * 16),
                                Storage(triangleCapacity * 12),
                                Storage(64)};
    GLuint colourTargets[4], depth = 0, framebuffer = 0;
    glCreateTextures(GL_TEXTURE_2D, 4, colourTargets);
    glCreateTextures(GL_TEXTURE_2D, 1, &depth);
    glCreateFramebuffers(1, &framebuffer);
    for (int i = 0; i < 4; ++i)
    {
        glTextureStorage2D(colourTargets[i], 1, GL_RGBA16F, kTarget, kTarget);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0 + i, colourTargets[i], 0);
    }
    glTextureStorage2D(depth, 1, GL_DEPTH_COMPONENT32F, kTarget, kTarget);
    glNamedFramebufferTexture(framebuffer, GL_DEPTH_ATTACHMENT, depth, 0);
    const GLenum attachments[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                   GL_COLOR_ATTACHMENT3};
    glNamedFramebufferDrawBuffers(framebuffer, 4, attachments);
    GLuint vertexArray = 0;
    glCreateVertexArrays(1, &vertexArray);
    const uint32_t zero = 0;
    uint32_t indexCount = 0;
    auto frame = [&] {
        // The atomic counters and the per-vertex triangle counts must start at zero, or they would
        // add to the previous frame's. Clearing the vertex-index buffer resets edges without a
        // sign change, which the vertex pass does not write.
        glClearNamedBufferData(buffers[0], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(buffers[1], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(buffers[5], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        for (GLuint b = 0; b < 12; ++b)
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, b, buffers[b]);
        glBindTextureUnit(0, field);
        glUseProgram(vertices);
        // With 4 cells per group side, 32 groups along each axis cover the volume. A cell count
        // not divisible by 4 would leave the last cells out.
        glDispatchCompute(kCells / 4, kCells / 4, kCells / 4);
        // Storage writes are not ordered between dispatches by themselves. The triangle pass looks
        // up vertices written by other cells, so all of them must be visible first.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(trianglePass);
        glDispatchCompute(kCells / 4, kCells / 4, kCells / 4);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(arguments);
        glDispatchCompute(1, 1, 1);
        // The command bit is needed as well, because the following dispatches take their group
        // counts from the buffer just written.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, buffers[11]);
        glUseProgram(countPerVertex);
        // Byte 12 is args[3], the group count for triangles; passes that run over vertices use
        // byte 0.
        glDispatchComputeIndirect(12);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(connect);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(smooth);
        // Pass 0 writes to the smoothed buffer and pass 1 writes back to positions, where the
        // normals pass and the draw read. An odd number of passes would leave the result in the
        // wrong buffer.
        for (GLuint pass = 0; pass < 2; ++pass)
        {
            glUniform1ui(0, pass);
            glDispatchComputeIndirect(0);
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        }
        glUseProgram(copyIndices);
        glDispatchComputeIndirect(12);
        // No barrier separates this from the index copy, since neither pass reads what the other
        // writes.
        glUseProgram(normalPass);
        glDispatchComputeIndirect(0);
        // Covers the three ways the draw uses shader output: storage reads in the vertex shader,
        // index fetches and the indirect arguments.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_ELEMENT_ARRAY_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);

        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kTarget, kTarget);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        const float depthOne = 1.0f;
        // Depth alone is cleared, so pixels the mesh misses keep their earlier colour values.
        glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &depthOne);
        glUseProgram(draw);
        glBindVertexArray(vertexArray);
        glVertexArrayElementBuffer(vertexArray, buffers[10]);
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, buffers[11]);
        // Byte 24 is args[6], where the five words of the indexed draw begin.
        glDrawElementsIndirect(GL_TRIANGLES, GL_UNSIGNED_INT, reinterpret_cast<const void*>(24));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Makes shader writes visible to the readback below and to the buffer clears that open the
        // next frame.
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        // Reads args[6], three times the clamped triangle count, which is why the counter below
        // divides by 3.
        glGetNamedBufferSubData(buffers[11], 24, 4, &indexCount);
    };
    for (int32_t i = 0; i < kWarmFrames; ++i)
        frame();
    for (auto _ : state)
        frame();
    state.counters["triangles"] = double(indexCount / 3);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(4, colourTargets);
    glDeleteTextures(1, &depth);
    glDeleteTextures(1, &field);
    glDeleteBuffers(12, buffers);
    for (GLuint program : {vertices, trianglePass, arguments, countPerVertex, connect, smooth, copyIndices, normalPass,
                           draw})
        glDeleteProgram(program);
}
BENCHMARK(BM_PlainGlMarchingCubesFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
