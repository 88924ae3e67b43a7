// The SPH affector's pass per frame on 262,144 particles in a 64-cell grid
// (mode 0): the particles summed into two grid volumes by one point draw,
// the cell counts drawn slice by slice into level 0 of a seven-level count
// volume, six count-down and six count-up draws of the histopyramid, the
// cell list filled by a dispatch and the SPH velocities written into a
// copy of the velocity buffer. The particles fill the middle half of the
// grid, eight to a cell on average, and interact within one cell's width.
// Beside it a plain GL program runs the same passes with the same
// arithmetic on textures and buffers made once. Each frame ends by reading
// one word back, so the time includes the GPU's work. Counter: the
// render-target cache entries added after the third frame (0 when the
// cache grows no more).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "Fwd/Particles/Affectors/ParticleGPUSPHAffectorNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "ParticleBenchScenes.h"
#include "PlainGlLineConnection.h"

namespace {

using namespace Halvenmark;

// The GL peer divides this count by its group size of 64, and 262144 / 64 = 4096 leaves no
// remainder. A count that is not a multiple of 64 would leave the last particles without an
// invocation.
constexpr uint32_t kParticles = 262144;
// The GL shaders hold the same 64 as their own constant R, so the two must change together. It is
// a power of two so that halving ends at exactly one cell.
constexpr uint32_t kResolution = 64;
// Level 0 has 64 cells a side and each level halves that, so level 6 has 64 >> 6 = 1. The last
// level must be the single cell, because the upward passes start from it.
constexpr uint32_t kLevels = 7;
constexpr float kStep = 1.0f / 60.0f;
// The grid spans -1 to 1 on each axis, so a cell is 2 / 64 = 0.03125 wide. The GL peer also uses
// this as the interaction radius h.
constexpr float kCellWidth = 2.0f / float(kResolution);

// Both arrays hold four floats per particle, matching the 16-byte elements of the GPU buffers. The
// fourth position float is the life, which must be above 0 for the GL shaders to sort the
// particle.
struct Scene
{
    std::vector<float> positions;
    std::vector<float> velocities;
};

// The seed is fixed, so each call returns the same particles and the engine and GL halves start
// from identical data.
Scene MakeScene()
{
    Scene scene;
    uint32_t seed = 2024;
    // The seed wraps modulo 2^32. Its top 24 bits fit a float exactly, so the result runs from 0
    // up to but not including 1.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (uint32_t i = 0; i < kParticles; ++i)
    {
        // Calls inside a braced list run left to right, so x, y and z take the numbers in a fixed
        // order. A coordinate of -0.5 maps to 0.25 of the grid, cell 16, so 32 cells are filled
        // along each axis: 262144 / 32^3 = 8 particles a cell.
        scene.positions.insert(scene.positions.end(), {next() - 0.5f, next() - 0.5f, next() - 0.5f, 1000.0f});
        scene.velocities.insert(scene.velocities.end(), {0.0f, 0.0f, 0.0f, 1000.0f});
    }
    return scene;
}

// The summed speed of all particles after the first frame: the same in both
// halves when they do the same work.
double SpeedSum(const std::vector<float>& velocities)
{
    // Adds the absolute x, y and z components, not the vector's length, and skips the fourth
    // float. Signs are dropped so that opposite velocities do not cancel out and hide a
    // difference.
    double sum = 0.0;
    for (size_t i = 0; i + 3 < velocities.size(); i += 4)
        sum += std::abs(velocities[i]) + std::abs(velocities[i + 1]) + std::abs(velocities[i + 2]);
    return sum;
}

// Counts just the volume textures and structured buffers of the cache. The result means something
// only as a difference between two calls, since the cache is shared with whatever ran before.
int32_t CacheEntries(D3D11::RenderTargetCache& cache)
{
    return cache.m_volumeTextures.GetCount() + cache.m_structuredBuffers.GetCount();
}

// The whole pass, or with `sortOnly` the histopyramid sort without the SPH
// dispatch, to tell where the time goes.
void RunEngineFrames(benchmark::State& state, bool sortOnly)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    const Scene scene = MakeScene();
    Fwd::ParticleBufferSet buffers;
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    // The one-word staging buffer serves the wait at the end of each frame. The larger one for the
    // whole velocity buffer is made later, outside the timed loop.
    if (!buffers.Create(kParticles) || !staging->CreateStaging(1, 4))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    // The null box means the whole buffer is written, so the source must hold kParticles * 16
    // bytes, which MakeScene supplies.
    setup.context->UpdateSubresource(buffers.m_positionLife->m_buffer.Get(), 0, nullptr, scene.positions.data(), 0,
                                     0);
    setup.context->UpdateSubresource(buffers.m_velocityTime->m_buffer.Get(), 0, nullptr, scene.velocities.data(), 0,
                                     0);
    buffers.m_timeStep = kStep;
    Fwd::ParticleGPUSPHAffectorNode sph;
    // The sort-only path dereferences this shader in each frame, so a missing one has to end the
    // benchmark here.
    if (!sph.GetCurrentShader())
    {
        state.SkipWithError("no effect");
        return;
    }
    sph.m_gridResolution = int32_t(kResolution);
    sph.m_cellSize.m_currentValue = kCellWidth;
    Fwd::RenderContext ctx;
    ctx.m_timeStep = kStep;
    D3D11::RenderTargetCache* cache = Fwd::RenderCache();
    // The sort-only branch does not go through ApplyForces, so it binds the particle buffers and
    // the parameters itself before it sorts. The sort's result is dropped, as only its time is
    // wanted.
    auto frame = [&] {
        if (sortOnly)
        {
            Fwd::ParticleGPUSPHAffectorNode::HistopyramidCells cells;
            sph.BindParticleBuffers(buffers, *sph.GetCurrentShader());
            sph.BindParameters(ctx);
            (void)sph.SortByHistopyramid(ctx, *sph.GetCurrentShader(), kParticles, kResolution, cells);
        }
        else
        {
            sph.ApplyForces(ctx, buffers);
        }
        // The velocity buffer is looked up through the set on each call, so the wait is on
        // whichever buffer the set holds once the pass has run.
        Bench::WaitForGpu(buffers.m_velocityTime->m_buffer.Get(), staging->m_buffer.Get());
    };
    // The first frame stands alone because the speed sum must be taken after exactly one step from
    // the starting scene, as in the GL half.
    frame();
    {
        auto whole = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        // Filled with zeros so that a failed staging buffer or map gives a sum of 0 instead of
        // stray values.
        std::vector<float> velocities(size_t(kParticles) * 4, 0.0f);
        Platform::Gpu::MappedSubresource mapped;
        if (whole->CreateStaging(kParticles, 16))
        {
            setup.context->CopyResource(whole->m_buffer.Get(), buffers.m_velocityTime->m_buffer.Get());
            if (setup.context->Map(whole->m_buffer.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped) >= 0)
            {
                // The size is in bytes: 262144 * 4 floats * 4 = 4,194,304, the same as the staging
                // buffer's 262144 elements of 16 bytes.
                std::memcpy(velocities.data(), mapped.data, velocities.size() * 4);
                setup.context->Unmap(whole->m_buffer.Get(), 0);
            }
        }
        if (!sortOnly)
            state.counters["speed_sum_frame_1"] = SpeedSum(velocities);
    }
    // Two more frames make three before the entry count is taken, so entries made while the cache
    // warms up are not counted as growth.
    for (int i = 0; i < 2; ++i)
        frame();
    const int32_t entries = CacheEntries(*cache);
    for (auto _ : state)
        frame();
    state.counters["cache_entries_added_after_frame_3"] = double(CacheEntries(*cache) - entries);
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
    buffers.Release();
}

void BM_SPHAffectorFrame(benchmark::State& state)
{
    RunEngineFrames(state, false);
}
// Real time is used because the thread spends much of a frame waiting for the GPU, which CPU time
// could leave out.
BENCHMARK(BM_SPHAffectorFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SPHAffectorSortOnly(benchmark::State& state)
{
    RunEngineFrames(state, true);
}
BENCHMARK(BM_SPHAffectorSortOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

const char* const kHeader = R"(#version 450
#extension GL_ARB_shader_viewport_layer_array : require
layout(std430, binding = 0) buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) buffer Velocities { vec4 velocities[]; };
layout(std430, binding = 2) buffer NewVelocities { vec4 newVelocities[]; };
layout(std430, binding = 3) buffer Occupancy { uint occupancy[]; };
layout(std430, binding = 4) buffer CellIndices { uint cellIndices[]; };
uniform uint numParticles;
uniform ivec3 levelSize;
const int R = 64;
bool CellOf(vec3 p, out ivec3 cell)
{
    vec3 g = (p + 1.0) * 0.5;
    cell = ivec3(floor(g * float(R)));
    return all(greaterThanEqual(g, vec3(0.0))) && all(greaterThanEqual(cell, ivec3(0))) &&
           all(lessThan(cell, ivec3(R)));
}
bool Sorted(uint i, out vec4 p, out ivec3 cell)
{
    cell = ivec3(0);
    p = positions[i];
    return i < numParticles && p.w > 0.0 && CellOf(p.xyz, cell);
}
uint Linear(ivec3 c) { return uint(c.x + R * (c.y + R * c.z)); }
)";

// Draws a particle as a point at the centre of its cell's texel, in the layer of its z. Cell x 16
// gives uv 16.5 / 64 = 0.2578 and clip x -0.4844, which lands at pixel 16.5 of 64. A particle that
// is dead or outside the grid goes to -4, where it is clipped. The position's w is set to 1, so
// that additive blending turns it into a count.
const char* const kPointVS = R"(
out vec4 vPosition;
out vec4 vVelocity;
void main()
{
    uint i = uint(gl_VertexID);
    vec4 p;
    ivec3 cell;
    bool sorted = Sorted(i, p, cell);
    vec2 uv = (vec2(cell.xy) + 0.5) / float(R);
    // Plain GL's rows count up from the bottom: row y is the cell's y.
    gl_Position = sorted ? vec4(uv.x * 2.0 - 1.0, uv.y * 2.0 - 1.0, 0.5, 1.0) : vec4(-4.0, -4.0, 0.5, 1.0);
    gl_Layer = cell.z;
    vPosition = vec4(p.xyz, 1.0);
    vVelocity = sorted ? vec4(velocities[i].xyz, 0.0) : vec4(0.0);
}
)";

// The two outputs go to the two grid volumes in one draw. With blending on, a texel ends up with
// the sum of its particles' positions and, in w, how many there were.
const char* const kPointFS = R"(
in vec4 vPosition;
in vec4 vVelocity;
layout(location = 0) out vec4 gridPosition;
layout(location = 1) out vec4 gridVelocity;
void main() { gridPosition = vPosition; gridVelocity = vVelocity; }
)";

// Makes two triangles per slice from the vertex number alone, with no vertex buffer. Vertex 13 is
// corner 13 % 6 = 1 of slice 13 / 6 = 2. A draw therefore needs 6 vertices for each slice of the
// target level.
const char* const kSliceVS = R"(
out flat int vSlice;
void main()
{
    int corner = gl_VertexID % 6;
    float x = (corner == 1 || corner == 4 || corner == 5) ? 1.0 : 0.0;
    float y = (corner == 2 || corner == 3 || corner == 5) ? 1.0 : 0.0;
    gl_Position = vec4(x * 2.0 - 1.0, 1.0 - y * 2.0, 0.5, 1.0);
    vSlice = gl_VertexID / 6;
}
)";

// Sends each triangle to the layer of its slice. The slice number is also passed on, since the
// fragment shaders need it as the z of the cell they compute.
const char* const kSliceGS = R"(
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
in flat int vSlice[];
out flat int gSlice;
void main()
{
    for (int i = 0; i < 3; ++i)
    {
        gl_Position = gl_in[i].gl_Position;
        gl_Layer = vSlice[i];
        gSlice = vSlice[i];
        EmitVertex();
    }
    EndPrimitive();
}
)";

// Adding 0.5 rounds the blended float to the nearest whole number. The cap of 255 is the longest
// list a cell can have, and the fill and SPH shaders apply the same cap. If they differed, a
// cell's list could run into the next cell's range.
const char* const kCountFS = R"(
in flat int gSlice;
layout(binding = 0) uniform sampler3D gridPositions;
layout(location = 0) out uint count;
void main()
{
    float c = texelFetch(gridPositions, ivec3(ivec2(gl_FragCoord.xy), gSlice), 0).w;
    count = min(uint(c + 0.5), 255u);
}
)";

// Sums the eight child cells of the level below, with bits 0, 1 and 2 of k as the x, y and z
// steps: k = 5 is (1, 0, 1). The mask is an upper limit applied with min, not a bit mask. At the
// top level the one cell holds the number of all listed particles.
const char* const kDownFS = R"(
in flat int gSlice;
layout(binding = 0) uniform usampler3D below;
uniform uint mask;
layout(location = 0) out uint sum;
void main()
{
    ivec3 cell = ivec3(ivec2(gl_FragCoord.xy), gSlice);
    uint s = 0u;
    for (int k = 0; k < 8; ++k)
        s += min(texelFetch(below, cell * 2 + ivec3(k & 1, (k >> 1) & 1, (k >> 2) & 1), 0).x, mask);
    sum = s;
}
)";

// A cell's offset is its parent's offset plus the counts of the siblings before it. Cell (5, 2, 1)
// has parent (2, 1, 0) and place (1, 0, 1) in it, so its order is 1 + 4 = 5 and it adds siblings 0
// to 4. The order formula and the bits of k must agree, or the ranges of two cells would overlap.
const char* const kUpFS = R"(
in flat int gSlice;
layout(binding = 0) uniform usampler3D parentOffsets;
layout(binding = 1) uniform usampler3D counts;
layout(location = 0) out uint offset;
void main()
{
    ivec3 cell = ivec3(ivec2(gl_FragCoord.xy), gSlice);
    ivec3 parent = cell >> 1;
    ivec3 within = cell - parent * 2;
    int order = within.x + within.y * 2 + within.z * 4;
    uint o = texelFetch(parentOffsets, parent, 0).x;
    for (int k = 0; k < order; ++k)
        o += texelFetch(counts, parent * 2 + ivec3(k & 1, (k >> 1) & 1, (k >> 2) & 1), 0).x;
    offset = o;
}
)";

// The atomic add hands each particle of a cell its own slot, so no two write the same entry,
// though their order can differ between runs. In a cell of 300 particles the slots 255 to 299 fail
// the count test, and those particles are left out of the list. The occupancy buffer must be zero
// before the dispatch.
const char* const kFillCS = R"(
layout(local_size_x = 64) in;
layout(binding = 0) uniform usampler3D counts;
layout(binding = 1) uniform usampler3D offsets;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    vec4 p;
    ivec3 cell;
    if (!Sorted(i, p, cell)) return;
    uint slot = atomicAdd(occupancy[Linear(cell)], 1u);
    uint first = texelFetch(offsets, cell, 0).x;
    uint count = min(texelFetch(counts, cell, 0).x, 255u);
    if (slot < count && first + slot < numParticles)
        cellIndices[first + slot] = i;
}
)";

// Searching 27 cells is enough because h is no wider than a cell. Two particles at rest h / 2
// apart have q = 0.5, density 0.25 and near density 0.125, so pressures 15 * 0.15 = 2.25 and
// 1.875, and a push of 0.5 * 2.25 + 0.25 * 1.875 = 1.59. Near-zero distances are skipped to avoid
// dividing by zero. Old velocities are read and new ones written elsewhere, so the order of
// invocations does not matter.
const char* const kSphCS = R"(
layout(local_size_x = 64) in;
layout(binding = 0) uniform usampler3D counts;
layout(binding = 1) uniform usampler3D offsets;
uniform float h;
uniform float timeDelta;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= numParticles) return;
    vec4 v = velocities[i];
    vec4 p;
    ivec3 cell;
    if (!Sorted(i, p, cell)) { newVelocities[i] = v; return; }
    float density = 0.0, nearDensity = 0.0;
    vec3 push = vec3(0.0), nearPush = vec3(0.0), cohesion = vec3(0.0), viscous = vec3(0.0);
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                ivec3 n = cell + ivec3(dx, dy, dz);
                if (any(lessThan(n, ivec3(0))) || any(greaterThanEqual(n, ivec3(R)))) continue;
                uint first = texelFetch(offsets, n, 0).x;
                uint count = min(texelFetch(counts, n, 0).x, 255u);
                for (uint k = 0u; k < count; ++k)
                {
                    uint other = first + k < numParticles ? cellIndices[first + k] : 0xFFFFFFFFu;
                    if (other == i || other >= numParticles) continue;
                    vec3 d = p.xyz - positions[other].xyz;
                    float r2 = dot(d, d);
                    if (r2 >= h * h || r2 <= 1e-12) continue;
                    float r = sqrt(r2);
                    float q = 1.0 - r / h;
                    vec3 away = d / r;
                    density += q * q;
                    nearDensity += q * q * q;
                    push += away * q;
                    nearPush += away * q * q;
                    cohesion -= away * q * (1.0 - q);
                    viscous += away * (q * dot(velocities[other].xyz - v.xyz, away));
                }
            }
    float pressure = 15.0 * (density - 0.1);
    float nearPressure = 15.0 * nearDensity;
    vec3 a = push * pressure + nearPush * nearPressure + viscous * 0.2;
    float l2 = dot(a, a);
    if (l2 > 100.0 * 100.0) a *= 100.0 * inversesqrt(l2);
    vec3 velocity = v.xyz + (a + vec3(0.0, -1.0, 0.0)) * timeDelta;
    newVelocities[i] = vec4(velocity, v.w);
}
)";

// The header goes first because it carries the version line, which must open the source; the
// bodies have none. The compile result is not read here: a shader that failed to compile makes its
// program fail to link.
GLuint Stage(GLenum type, const char* body)
{
    const char* sources[] = {kHeader, body};
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 2, sources, nullptr);
    glCompileShader(shader);
    return shader;
}

GLuint Link(std::initializer_list<std::pair<GLenum, const char*>> stages)
{
    const GLuint program = glCreateProgram();
    std::vector<GLuint> shaders;
    for (const auto& [type, body] : stages)
    {
        shaders.push_back(Stage(type, body));
        glAttachShader(program, shaders.back());
    }
    // Deleting an attached shader only marks it, so it stays usable for the link below and goes
    // away with the program.
    for (GLuint shader : shaders)
        glDeleteShader(shader);
    return Bench::LinkOrDelete(program);
}

// Nearest filtering: an integer texture with the default linear filters
// is incomplete, and its fetches read 0.
void Nearest(GLuint texture)
{
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// Storage is allocated as immutable, which texture views require. Its contents start undefined, so
// a level must be cleared or fully drawn before it is read.
GLuint Volume(GLenum format, GLsizei levels)
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_3D, 1, &texture);
    glTextureStorage3D(texture, levels, format, kResolution, kResolution, kResolution);
    Nearest(texture);
    return texture;
}

// One level of a volume as a texture of its own, read while another level
// of the same volume is drawn.
GLuint LevelView(GLuint texture, GLenum format, GLuint level)
{
    GLuint view = 0;
    // The name comes from glGenTextures because a view needs one that has not yet been given a
    // target, which glCreateTextures would do.
    glGenTextures(1, &view);
    // The view has one level, numbered 0 in it, so the shaders fetch at level 0 whichever level
    // they are given.
    glTextureView(view, GL_TEXTURE_3D, texture, format, level, 1, 0, 1);
    Nearest(view);
    return view;
}

// Runs the same scene through plain GL. The grid sums feed the counts, the counts the offsets, and
// both of these the cell list and the SPH step, so the order within a frame is fixed. With
// sortOnly the SPH dispatch is left out.
void RunPlainFrames(benchmark::State& state, bool sortOnly)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const GLuint toGrid = Link({{GL_VERTEX_SHADER, kPointVS}, {GL_FRAGMENT_SHADER, kPointFS}});
    const GLuint countCells =
        Link({{GL_VERTEX_SHADER, kSliceVS}, {GL_GEOMETRY_SHADER, kSliceGS}, {GL_FRAGMENT_SHADER, kCountFS}});
    const GLuint countDown =
        Link({{GL_VERTEX_SHADER, kSliceVS}, {GL_GEOMETRY_SHADER, kSliceGS}, {GL_FRAGMENT_SHADER, kDownFS}});
    const GLuint countUp =
        Link({{GL_VERTEX_SHADER, kSliceVS}, {GL_GEOMETRY_SHADER, kSliceGS}, {GL_FRAGMENT_SHADER, kUpFS}});
    const GLuint fill = Link({{GL_COMPUTE_SHADER, kFillCS}});
    const GLuint sph = Link({{GL_COMPUTE_SHADER, kSphCS}});
    if (!toGrid || !countCells || !countDown || !countUp || !fill || !sph)
    {
        state.SkipWithError("programs not linked");
        return;
    }
    const Scene scene = MakeScene();
    const auto bytes = GLsizeiptr(scene.positions.size() * 4);
    const GLuint positions = Bench::StorageBuffer(bytes, scene.positions.data());
    // One buffer holds the current velocities and the other receives the next ones. The second
    // starts without data, as each frame writes it before it is read.
    GLuint velocities[2] = {Bench::StorageBuffer(bytes, scene.velocities.data()), Bench::StorageBuffer(bytes)};
    // One counter per cell: 64^3 * 4 bytes is 1 MiB.
    const GLuint occupancy = Bench::StorageBuffer(GLsizeiptr(kResolution) * kResolution * kResolution * 4);
    const GLuint cellIndices = Bench::StorageBuffer(GLsizeiptr(kParticles) * 4);
    const GLuint gridPositions = Volume(GL_RGBA32F, 1);
    const GLuint gridVelocities = Volume(GL_RGBA32F, 1);
    const GLuint counts = Volume(GL_R32UI, kLevels);
    const GLuint offsets = Volume(GL_R32UI, kLevels);
    GLuint countLevels[kLevels], offsetLevels[kLevels];
    for (GLuint level = 0; level < kLevels; ++level)
    {
        countLevels[level] = LevelView(counts, GL_R32UI, level);
        offsetLevels[level] = LevelView(offsets, GL_R32UI, level);
    }
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    GLuint vertexArray = 0;
    // The draws take no vertex attributes, but a core profile still needs a vertex array bound.
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glDisable(GL_DEPTH_TEST);
    // The slice triangles wind clockwise, which GL takes as back faces by default, so culling them
    // would draw nothing.
    glDisable(GL_CULL_FACE);
    const GLenum two[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};

    // Programs that do not use numParticles return location -1, which glUniform1ui ignores, so
    // this works for the slice passes too.
    auto uniforms = [](GLuint program) {
        glUseProgram(program);
        glUniform1ui(glGetUniformLocation(program, "numParticles"), kParticles);
    };
    // Attaching a whole 3D level makes the framebuffer layered, so gl_Layer picks the slice. The
    // second attachment is removed because it still holds the 64-cell velocity volume, while these
    // passes have one output and mostly smaller levels.
    auto target = [&](GLuint texture, GLint level, GLsizei size) {
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, level);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT1, 0, 0);
        glNamedFramebufferDrawBuffer(framebuffer, GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, size, size);
    };
    uint32_t current = 0;
    auto frame = [&] {
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, positions);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, velocities[current]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, velocities[1 - current]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, occupancy);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, cellIndices);
        // The particles into the grid volumes, summed.
        const float zero[4] = {0, 0, 0, 0};
        // The point draw adds to what is already there, so without this clear the counts would
        // grow from frame to frame.
        glClearTexImage(gridPositions, 0, GL_RGBA, GL_FLOAT, zero);
        glClearTexImage(gridVelocities, 0, GL_RGBA, GL_FLOAT, zero);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, gridPositions, 0);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT1, gridVelocities, 0);
        glNamedFramebufferDrawBuffers(framebuffer, 2, two);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kResolution, kResolution);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        uniforms(toGrid);
        glDrawArrays(GL_POINTS, 0, kParticles);
        glDisable(GL_BLEND);
        // Counts, then the pyramid down and up.
        target(counts, 0, kResolution);
        uniforms(countCells);
        glBindTextureUnit(0, gridPositions);
        glDrawArrays(GL_TRIANGLES, 0, 6 * kResolution);
        uniforms(countDown);
        // Each level is drawn from the one before it, so the order must be upwards from 1: sizes
        // 32, 16, 8, 4, 2 and 1, six draws in all.
        for (GLuint level = 1; level < kLevels; ++level)
        {
            const GLsizei size = GLsizei(kResolution >> level);
            target(counts, GLint(level), size);
            // Only the first step reads the raw cell counts, which are limited to 255 a cell.
            // Higher levels hold sums over many cells and must not be capped, or later offsets
            // would come out too small.
            glUniform1ui(glGetUniformLocation(countDown, "mask"), level == 1 ? 255u : 0xFFFFFFFFu);
            glBindTextureUnit(0, countLevels[level - 1]);
            glDrawArrays(GL_TRIANGLES, 0, 6 * size);
        }
        const GLuint none = 0;
        // No draw writes the top level of the offsets, so it is set here: the whole volume's list
        // starts at entry 0.
        glClearTexImage(offsets, kLevels - 1, GL_RED_INTEGER, GL_UNSIGNED_INT, &none);
        uniforms(countUp);
        // The counter is signed because the loop ends below 0, and an unsigned one would never get
        // there. Levels run from 5 to 0, as each reads the offsets of its parent level.
        for (int32_t level = int32_t(kLevels) - 2; level >= 0; --level)
        {
            const GLsizei size = GLsizei(kResolution >> level);
            target(offsets, level, size);
            glBindTextureUnit(0, offsetLevels[level + 1]);
            glBindTextureUnit(1, countLevels[level]);
            glDrawArrays(GL_TRIANGLES, 0, 6 * size);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // The cell lists, then the SPH velocities into the other buffer.
        glClearNamedBufferData(occupancy, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &none);
        glClearNamedBufferData(cellIndices, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &none);
        // In a sort-only frame this copy is the one write to the other buffer, so the swap still
        // hands on valid velocities. In a full frame the SPH dispatch overwrites every element.
        glCopyNamedBufferSubData(velocities[current], velocities[1 - current], 0, 0, bytes);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        uniforms(fill);
        glBindTextureUnit(0, counts);
        glBindTextureUnit(1, offsets);
        glDispatchCompute(kParticles / 64, 1, 1);
        // Makes the list entries written by the fill visible to the SPH shader, which reads them
        // from the same storage buffer.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        if (!sortOnly)
        {
            uniforms(sph);
            glUniform1f(glGetUniformLocation(sph, "h"), kCellWidth);
            glUniform1f(glGetUniformLocation(sph, "timeDelta"), kStep);
            glDispatchCompute(kParticles / 64, 1, 1);
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        }
        // After the flip, current names the buffer just written. The read below and the speed sum
        // after the first frame both rely on that.
        current = 1 - current;
        float word = 0.0f;
        glGetNamedBufferSubData(velocities[current], 0, 4, &word);
        benchmark::DoNotOptimize(word);
    };
    frame();
    if (!sortOnly)
    {
        std::vector<float> speeds(size_t(kParticles) * 4, 0.0f);
        glGetNamedBufferSubData(velocities[current], 0, bytes, speeds.data());
        state.counters["speed_sum_frame_1"] = SpeedSum(speeds);
    }
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
    for (GLuint program : {toGrid, countCells, countDown, countUp, fill, sph})
        glDeleteProgram(program);
    // The views share storage with their volumes, and GL frees it when the last texture using it
    // is gone, so views and volumes may be deleted in either order.
    glDeleteTextures(GLsizei(kLevels), countLevels);
    glDeleteTextures(GLsizei(kLevels), offsetLevels);
    const GLuint textures[4] = {gridPositions, gridVelocities, counts, offsets};
    glDeleteTextures(4, textures);
    const GLuint all[5] = {positions, velocities[0], velocities[1], occupancy, cellIndices};
    glDeleteBuffers(5, all);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteVertexArrays(1, &vertexArray);
}

void BM_PlainGlSPHFrame(benchmark::State& state)
{
    RunPlainFrames(state, false);
}
BENCHMARK(BM_PlainGlSPHFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainGlSPHSortOnly(benchmark::State& state)
{
    RunPlainFrames(state, true);
}
BENCHMARK(BM_PlainGlSPHSortOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
