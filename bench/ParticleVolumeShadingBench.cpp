// Voxel cone shading of 1,048,576 particles (the splat into the 128-cubed
// volume, its five levels by compute, the light record from two point
// lights and a spot light, and the cone-traced shading) and volume shadow
// shading of 262,144 particles from one spot light (the depth sort along
// the light, the deep shadow buffer of 256 x 256 cells of 16 samples and
// the attenuation of every particle), each beside a plain GL program making
// the same passes on buffers and textures of the same sizes. Each frame
// ends by reading one word back, so the time includes the GPU's work.
// Counters: the cache entries and device objects made after the second
// frame (0 when the frames reuse what they took).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Shading/ParticleGPUVolumeShadowShadingNode.h"
#include "Fwd/Particles/Shading/ParticleGPUVoxelConeShadingNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/RenderContext.h"
#include "ParticleBenchScenes.h"
#include "Scenegraph/Objects/LightNode.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kConeParticles = 1u << 20;
constexpr uint32_t kShadowParticles = 1u << 18;
// The plain GL shaders spell the matching sizes out as literals (128 texels, 5 levels, 256 x 256
// cells, 16 samples, 4096 sort cells), while the textures, buffers and viewport are sized from
// these engine constants. A changed engine constant therefore needs the shader texts changed with
// it.
constexpr uint32_t kGrid = Fwd::ParticleGPUVoxelConeShadingNode::kGridSize;
constexpr uint32_t kLevels = Fwd::ParticleGPUVoxelConeShadingNode::kLevels;
constexpr uint32_t kCells = Fwd::ParticleGPUVolumeShadowShadingNode::kNumCells;
// Used as the length in words of the whole sample buffer, not of one cell. The shaders address
// word cell * 16 + n, so the last one they can reach is 65535 * 16 + 15 = 1,048,575.
constexpr uint32_t kSamples = Fwd::ParticleGPUVolumeShadowShadingNode::kNumSamples;
constexpr uint32_t kSortCells = Fwd::ParticleDepthSort::kNumCells;
// 0x3C00 is 1.0 as a half float, so one word holds two ones and two words make the packed colour
// (1, 1, 1, 1).
constexpr uint32_t kHalfOnePair = 0x3C003C00u;

// Live particles inside -0.9..0.9 on each axis, of two emitters.
struct Particles
{
    // The initialisers read the parameter, which hides the member of the same name, so it does not
    // matter that the member count is set last. The vectors start at zero, so the elements the
    // loop leaves alone (velocity, the other three property words) stay zero.
    explicit Particles(uint32_t count)
        : positionLife(size_t(count) * 4), velocityTime(size_t(count) * 4), properties(size_t(count) * 4),
          colours(size_t(count) * 2, kHalfOnePair), count(count)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            // The seed i * 3 + c differs for every axis of every particle and depends on nothing
            // else, so each run gets the same cloud. The margin to the -1..1 cube keeps every
            // particle inside the grid: 0.9 maps to 0.95 and texel 121 of 128, -0.9 to 0.05 and
            // texel 6.
            for (int c = 0; c < 3; ++c)
                positionLife[4 * i + c] = Fwd::ShaderStructures::NormalisedRand(int32_t(i * 3 + c)) * 1.8f - 0.9f;
            // The fourth component is the life. The splat, sort and shadow write shaders skip a
            // particle whose life is not above zero, so a zero here would take it out of the work
            // being measured.
            positionLife[4 * i + 3] = 1.0f;
            velocityTime[4 * i + 3] = 2.0f;
            // Even particles get 1 and odd ones 2. The shading shaders accept only 1 in the low
            // five bits, so half the particles are shaded while all of them are splatted or
            // sorted.
            properties[4 * i] = 1 + (i & 1);
        }
    }

    std::vector<float> positionLife;
    std::vector<float> velocityTime;
    std::vector<uint32_t> properties;
    std::vector<uint32_t> colours;
    uint32_t count;
};

const Particles& ConeParticles()
{
    // Built on the first call and kept, so the engine benchmark, its plain peer and repeated runs
    // of either share one constant set, and filling it never falls inside a timed loop.
    static const Particles particles(kConeParticles);
    return particles;
}

const Particles& ShadowParticles()
{
    static const Particles particles(kShadowParticles);
    return particles;
}

// A light that is on for the whole benchmark.
struct BenchLight : Scenegraph::LightNode
{
    BenchLight(int32_t type, float x, float y, float z)
    {
        // These values are repeated by hand in PlainLightRecord, and the two must be changed
        // together or the benchmarks light the particles differently. The cone angles here are
        // full angles in degrees, whereas the record holds cosines of half angles. The matrix is
        // given only a translation, and the record's spot direction is +z to go with that.
        m_endTime = 100000;
        m_lightType = type;
        m_worldMatrix.SetTranslation(x, y, z);
        m_innerAttenuation.m_currentValue = 1.0f;
        m_attenuation.m_currentValue = 4.0f;
        m_coneAngle.m_currentValue = 60.0f;
        m_innerConeAngle.m_currentValue = 30.0f;
    }
};

int32_t CacheEntries(const D3D11::RenderTargetCache& cache)
{
    // The sum is only useful as a difference: RunShadingNode takes it before and after the timed
    // loop, and growth means that the cache had to make an entry rather than reuse one.
    return cache.m_structuredBuffers.GetCount() + cache.m_volumeTextures.GetCount() + cache.m_textures.GetCount() +
           cache.m_renderTargets.GetCount();
}

// The particles in a new system's buffers and a one-word staging copy to
// wait on; false, the benchmark skipped, without a device.
bool MakeSystem(benchmark::State& state, const Particles& particles, Fwd::ParticleBufferSet& set,
                Core::Ref<D3D11::StructuredBuffer>& staging)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return false;
    }
    staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    // The set is created with exactly particles.count slots because the uploads below pass no box.
    // Such an update fills the whole buffer, reading as many bytes from the vector as the buffer
    // holds.
    if (!set.Create(particles.count) || !staging->CreateStaging(1, 4))
    {
        state.SkipWithError("buffers not made");
        return false;
    }
    const std::pair<D3D11::StructuredBuffer*, const void*> contents[] = {
        {set.m_positionLife, particles.positionLife.data()},
        {set.m_velocityTime, particles.velocityTime.data()},
        {set.m_property, particles.properties.data()},
        {set.m_colour, particles.colours.data()}};
    for (const auto& [buffer, data] : contents)
        setup.context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, data, 0, 0);
    set.m_materialCount = Fwd::ParticleBufferSet::kMaxMaterials;
    (void)set.UploadMaterials();
    return true;
}

// The node over the particles of emitter 1: two untimed frames fill the
// cache and link the programs; then the timed ones, and what they made.
void RunShadingNode(benchmark::State& state, const Particles& particles, Fwd::ParticleGPUShadingNode& node,
                    Fwd::RenderContext& ctx)
{
    Fwd::ParticleBufferSet set;
    Core::Ref<D3D11::StructuredBuffer> staging;
    if (!MakeSystem(state, particles, set, staging))
        return;
    Fwd::ParticleGPUEmitterNode emitter;
    // Matches the 1 stored in the property word of the even particles, the same half that the
    // plain shaders pick with Affected.
    emitter.m_materialIndex = 1;
    emitter.m_flags = 1u;
    node.m_affectedEmitters.AddNode(&emitter);
    auto frame = [&] {
        // Shading scales the colour already in the buffer, so each frame has to start from white
        // again. Otherwise the light of one frame would be multiplied into the next and the
        // colours would drift away over the iterations.
        set.m_shadedColour->ClearUAVUint(kHalfOnePair);
        node.ShadeParticles(ctx, set, 1);
        Bench::WaitForGpu(set.m_shadedColour->m_buffer.Get(), staging->m_buffer.Get());
    };
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    frame();
    frame();
    // Both snapshots come after the untimed frames and before the loop, so what the first frames
    // had to make is left out of the counters.
    const int32_t entries = CacheEntries(*setup.renderDevice->m_renderTargetCache);
    const size_t objects = setup.renderDevice->m_listeners.size();
    for (auto _ : state)
        frame();
    state.counters["cache_entries_after_frame2"] = CacheEntries(*setup.renderDevice->m_renderTargetCache) - entries;
    // Each size is converted before the subtraction, so a list that shrank from 40 to 38 reports
    // -2 instead of wrapping round as an unsigned number.
    state.counters["device_objects_after_frame2"] = double(setup.renderDevice->m_listeners.size()) - double(objects);
    state.SetItemsProcessed(int64_t(state.iterations()) * particles.count);
    // The emitter lives on this function's stack while the node belongs to the caller, so it is
    // taken out of the node's input before it goes out of scope.
    node.m_affectedEmitters.RemoveNode(&emitter);
}

void BM_VoxelConeShading(benchmark::State& state)
{
    Fwd::ParticleGPUVoxelConeShadingNode node;
    // The three lights stand outside the particle cloud, at the same places and in the same order
    // as in PlainLightRecord. They reach the node through its own lights input, so the context's
    // light list stays empty here.
    BenchLight first(Scenegraph::LightNode::Omni, -1.5f, 0.0f, 0.0f);
    BenchLight second(Scenegraph::LightNode::Omni, 0.0f, 1.5f, 0.0f);
    BenchLight spot(Scenegraph::LightNode::Spot, 0.0f, 0.0f, -1.5f);
    for (BenchLight* light : {&first, &second, &spot})
        node.m_lightsInput.AddNode(light);
    Fwd::RenderContext ctx;
    RunShadingNode(state, ConeParticles(), node, ctx);
}
BENCHMARK(BM_VoxelConeShading)->Unit(benchmark::kMillisecond)->UseRealTime();

// The spot light's record: looking along +z from z = -5 through an
// orthographic projection over -1..1 in x and y.
Scenegraph::LightDescription ShadowLight(Scenegraph::LightNode& light)
{
    Scenegraph::LightDescription record;
    record.m_lightType = Scenegraph::LightNode::Spot;
    // Points at the light that BM_VolumeShadowShading also puts into the node's input, so the
    // record in the context's list and the input name the same object. The plain peer passes a
    // light of its own and uses only the matrices.
    record.m_lightNode = &light;
    // Moving the world by +5 places the eye at z = -5. Particles at z from -0.9 to 0.9 get view
    // depths from 4.1 to 5.9, well between the near plane 0.1 and the far plane 10.
    record.m_view.SetTranslation(0.0f, 0.0f, 5.0f);
    record.m_projection.SetOrthographic(2.0f, 2.0f, 0.1f, 10.0f);
    return record;
}

void BM_VolumeShadowShading(benchmark::State& state)
{
    Fwd::ParticleGPUVolumeShadowShadingNode node;
    BenchLight light(Scenegraph::LightNode::Spot, 0.0f, 0.0f, -5.0f);
    node.m_lightNode.AddNode(&light);
    Fwd::RenderContext ctx;
    ctx.m_lightList.Add(ShadowLight(light));
    RunShadingNode(state, ShadowParticles(), node, ctx);
}
BENCHMARK(BM_VolumeShadowShading)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peers -------------------------------------------------------

// A program of the given stages; 0 when a stage does not compile or the
// stages do not link.
GLuint BuildProgram(std::initializer_list<std::pair<GLenum, const char*>> stages)
{
    const GLuint program = glCreateProgram();
    bool compiled = true;
    for (const auto& [type, text] : stages)
    {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        // A failed stage is remembered but does not end the loop. The link is still tried, and
        // either failure leads to the single exit that deletes the program and returns 0.
        compiled = compiled && ok;
        glAttachShader(program, shader);
        // Deleting an attached shader only marks it. GL frees it when the program that holds it is
        // deleted, so callers have just the program to clean up.
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!compiled || !linked)
    {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// The particles' position/life, velocity/time, property, colour and
// shading colour buffers, bound as storage buffers 0 to 4.
std::vector<GLuint> ParticleBuffers(const Particles& particles)
{
    const GLsizeiptr n = particles.count;
    // The position in this vector is also the binding point, and it must follow the bindings 0 to
    // 4 declared in kParticleBlocks. A four-word element takes 16 bytes and a packed half colour
    // 8. The last buffer gets no contents here because every frame starts by clearing it.
    std::vector<GLuint> buffers = {
        Bench::StorageBuffer(n * 16, particles.positionLife.data()), Bench::StorageBuffer(n * 16, particles.velocityTime.data()),
        Bench::StorageBuffer(n * 16, particles.properties.data()), Bench::StorageBuffer(n * 8, particles.colours.data()),
        Bench::StorageBuffer(n * 8)};
    for (GLuint b = 0; b < buffers.size(); ++b)
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, b, buffers[b]);
    return buffers;
}

void ClearWords(GLuint buffer, uint32_t value)
{
    // Repeats one 32-bit word over the whole buffer. GL runs the clear in command order, so later
    // dispatches see it, but shader writes that came before need a buffer update barrier first.
    glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &value);
}

// Reads one word back, so that a frame's time includes the GPU's work.
void WaitForGl(GLuint buffer)
{
    uint32_t word = 0;
    // The read cannot return until the GPU has finished the work that writes this buffer. The
    // caller must have issued GL_BUFFER_UPDATE_BARRIER_BIT, since shader writes to storage buffers
    // are not made visible to such reads on their own.
    glGetNamedBufferSubData(buffer, 0, 4, &word);
    benchmark::DoNotOptimize(word);
}

// A GL context of the peer's own; false, the benchmark skipped, without one.
bool OpenDirect(benchmark::State& state, Bench::DirectContext& direct)
{
    // The caller owns the context object and declares it before making any GL object, so that it
    // is still there when the objects are deleted at the end.
    if (direct.Open())
        return true;
    state.SkipWithError("no direct GL context");
    return false;
}

template <typename Frame>
void RunPlainFrames(benchmark::State& state, Frame&& frame, uint32_t particles)
{
    // Two untimed frames, as in RunShadingNode, so that both sides enter the timed loop after the
    // same amount of warming up.
    frame();
    frame();
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * particles);
}

// Holds the #version line, so it must come first when joined to the sources that have none.
// Location 0 is the particle count in every program built on it. The first word of a packed colour
// holds red in its low half and blue in its high half, the second green and alpha; Pack and Unpack
// must agree on this. Affected looks at the low five bits only: 1 and 33 pass, 2 does not.
const char* const kParticleBlocks = R"(#version 450
layout(std430, binding = 0) readonly buffer PositionLife { vec4 positionLife[]; };
layout(std430, binding = 1) readonly buffer VelocityTime { vec4 velocityTime[]; };
layout(std430, binding = 2) readonly buffer Properties { uvec4 properties[]; };
layout(std430, binding = 3) readonly buffer Colours { uvec2 colours[]; };
layout(std430, binding = 4) buffer Shaded { uvec2 shaded[]; };
layout(location = 0) uniform uint count;
vec4 Unpack(uvec2 p)
{
    vec2 rb = unpackHalf2x16(p.x), ga = unpackHalf2x16(p.y);
    return vec4(rb.x, ga.x, rb.y, ga.y);
}
uvec2 Pack(vec4 c) { return uvec2(packHalf2x16(c.xz), packHalf2x16(c.yw)); }
bool Affected(uint i) { return (((properties[i].x & 255u) & 31u) == 1u); }
)";

// ---- Voxel cone -------------------------------------------------------------

const char* const kConeSplatVertex = R"(#version 450
layout(std430, binding = 0) readonly buffer PositionLife { vec4 positionLife[]; };
layout(location = 0) uniform mat4 toGrid;
out vec4 texelWeight;
void main()
{
    vec4 p = positionLife[gl_VertexID];
    vec3 uvw = (toGrid * vec4(p.xyz, 1.0)).xyz * 0.5 + 0.5;
    bool inside = p.w > 0.0 && all(greaterThanEqual(uvw, vec3(0.0))) && all(lessThan(uvw, vec3(1.0)));
    texelWeight = vec4(floor(uvw * 128.0), inside ? 1.0 : 0.0);
}
)";

// Turns a point into a quad over a single texel and sends it to the slice given by gl_Layer. In x,
// texel 64 spans 64/128 to 65/128, which is 0 to 0.015625 in clip space, exactly one pixel of a
// 128-wide viewport. Points of weight 0 (dead or outside the grid) emit nothing, so the layer
// stays within 0..127. The outputs are written again for each vertex because EmitVertex leaves
// them undefined.
const char* const kConeSplatGeometry = R"(#version 450
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
in vec4 texelWeight[];
out flat float weight;
void main()
{
    vec4 tw = texelWeight[0];
    if (tw.w <= 0.0)
        return;
    for (int c = 0; c < 4; ++c)
    {
        vec2 xy = (tw.xy + vec2(c & 1, c >> 1)) / 128.0;
        gl_Position = vec4(xy.x * 2.0 - 1.0, 1.0 - xy.y * 2.0, 0.5, 1.0);
        gl_Layer = int(tw.z);
        weight = tw.w;
        EmitVertex();
    }
    EndPrimitive();
}
)";

// Writes the weight to all four channels. With additive blending a texel ends up holding the
// number of live particles inside it, and the cone tracing later reads that density from alpha.
const char* const kConeSplatFragment = R"(#version 450
in flat float weight;
out vec4 colour;
void main() { colour = vec4(weight); }
)";

// Level 0 from the splat (source -1) times the density scale, or level
// source + 1 as the mean of 2 x 2 x 2 texels of level source.
const char* const kLevelSource = R"(#version 450
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(binding = 0) uniform sampler3D volume;
layout(binding = 0, rgba16f) uniform writeonly image3D level;
layout(location = 0) uniform int source;
layout(location = 1) uniform float densityScale;
void main()
{
    ivec3 t = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(t, ivec3(128 >> (source + 1)))))
        return;
    vec4 value = vec4(0.0);
    if (source < 0)
        value = texelFetch(volume, t, 0) * densityScale;
    else
    {
        for (int k = 0; k < 8; ++k)
            value += texelFetch(volume, t * 2 + ivec3(k & 1, (k >> 1) & 1, k >> 2), source) * 0.125;
    }
    imageStore(level, t, value);
}
)";

// The light record as the engine's effect reads it, in rows of four words.
const char* const kConeShadeSource = R"(
layout(local_size_x = 64) in;
layout(binding = 0) uniform sampler3D cone;
layout(std140, binding = 0) uniform LightRecord { vec4 rows[351]; };
layout(location = 1) uniform mat4 toGrid;
layout(location = 2) uniform mat4 world;
layout(location = 3) uniform mat4 worldInverse;
float Cone(vec3 uvw, vec3 direction)
{
    float tau = 0.0, along = 0.0;
    for (int level = 0; level < 5; ++level)
    {
        float texels = float(1 << level);
        along += 1.5 * texels / 128.0;
        vec3 at = uvw + direction * along;
        if (all(greaterThanEqual(at, vec3(0.0))) && all(lessThanEqual(at, vec3(1.0))))
            tau += textureLod(cone, at, float(level)).a * texels;
    }
    return exp(-tau);
}
float Falloff(float d, float inner, float outer) { return clamp((outer - d) / max(outer - inner, 1e-4), 0.0, 1.0); }
vec3 LightAt(vec3 grid)
{
    vec3 uvw = grid * 0.5 + 0.5;
    vec3 worldPosition = (world * vec4(grid, 1.0)).xyz;
    uvec4 counts = floatBitsToUint(rows[349]);
    vec3 sum = vec3(0.0);
    for (uint p = 0u; p < counts.y; ++p)
    {
        vec4 colour = rows[8u + 3u * p], position = rows[9u + 3u * p];
        float a = Falloff(length(position.xyz - worldPosition), position.w, rows[10u + 3u * p].x);
        vec3 towards = (worldInverse * vec4(position.xyz, 1.0)).xyz - grid;
        vec3 direction = length(towards) > 1e-6 ? normalize(towards) : vec3(0.0, 0.0, 1.0);
        sum += colour.rgb * a * Cone(uvw, direction);
    }
    for (uint s = 0u; s < counts.z; ++s)
    {
        uint base = 56u + 9u * s;
        vec4 colour = rows[base + 4u], position = rows[base + 5u], axis = rows[base + 6u], angles = rows[base + 7u];
        float a = Falloff(length(position.xyz - worldPosition), position.w, axis.w);
        vec3 towards = (worldInverse * vec4(position.xyz, 1.0)).xyz - grid;
        vec3 direction = length(towards) > 1e-6 ? normalize(towards) : -axis.xyz;
        float spot = clamp((dot(-direction, axis.xyz) - angles.y) / max(angles.x - angles.y, 1e-4), 0.0, 1.0);
        sum += colour.rgb * a * spot * Cone(uvw, direction);
    }
    return sum;
}
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count || !Affected(i))
        return;
    vec4 s = Unpack(shaded[i]);
    s.rgb *= LightAt((toGrid * vec4(positionLife[i].xyz, 1.0)).xyz);
    shaded[i] = Pack(s);
}
)";

// The record of the engine benchmark's three lights, filled by hand.
Fwd::ParticleGPUVoxelConeShadingNode::LightRecord PlainLightRecord()
{
    Fwd::ParticleGPUVoxelConeShadingNode::LightRecord record;
    // The whole record is uploaded, so it is zeroed first: unused light slots, fields not set
    // below and any padding then have defined contents.
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    const float points[2][3] = {{-1.5f, 0.0f, 0.0f}, {0.0f, 1.5f, 0.0f}};
    for (int p = 0; p < 2; ++p)
    {
        record.m_pointLights[p].m_colour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
        record.m_pointLights[p].m_position = Core::Vector3(points[p][0], points[p][1], points[p][2]);
        // The shader fades linearly between the inner and outer distance. A particle at the origin
        // is 1.5 from either point light and gets (4 - 1.5) / (4 - 1) = 0.83. The farthest corner
        // of the cloud, about 2.72 away, still gets 0.43, so no particle drops out of range.
        record.m_pointLights[p].m_attenuationInner = 1.0f;
        record.m_pointLights[p].m_attenuationOuter = 4.0f;
    }
    {
        auto& spot = record.m_spotLights[0];
        spot.m_colour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
        spot.m_position = Core::Vector3(0.0f, 0.0f, -1.5f);
        spot.m_direction = Core::Vector3(0.0f, 0.0f, 1.0f);
        spot.m_attenuationInner = 1.0f;
        spot.m_attenuationOuter = 4.0f;
        // Half of the 30 and 60 degree cone angles in BenchLight, as cosines: 0.966 for the inner
        // edge and 0.866 for the outer. The inner value is the larger one, as the shader's ramp
        // needs. A direction with cosine 0.9 gets (0.9 - 0.866) / 0.1, about 0.34 of the light.
        spot.m_spotAngleInner = std::cos(3.14159265f / 12.0f);
        spot.m_spotAngleOuter = std::cos(3.14159265f / 6.0f);
    }
    record.m_numPointLights = 2;
    record.m_numSpotLights = 1;
    return record;
}

GLuint Volume(GLsizei levels)
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_3D, 1, &texture);
    glTextureStorage3D(texture, levels, GL_RGBA16F, kGrid, kGrid, kGrid);
    // The single-level splat volume is read only by texelFetch, which needs no filtering. The cone
    // volume is sampled between texels at a chosen level, so it filters linearly. The format must
    // stay RGBA16F to match the rgba16f image declared in kLevelSource.
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, levels > 1 ? GL_LINEAR : GL_NEAREST);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glTextureParameteri(texture, wrap, GL_CLAMP_TO_EDGE);
    return texture;
}

void BM_PlainGlVoxelCone(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!OpenDirect(state, direct))
        return;
    const Particles& particles = ConeParticles();
    const std::string shadeText = std::string(kParticleBlocks) + kConeShadeSource;
    const GLuint splat = BuildProgram({{GL_VERTEX_SHADER, kConeSplatVertex},
                                       {GL_GEOMETRY_SHADER, kConeSplatGeometry},
                                       {GL_FRAGMENT_SHADER, kConeSplatFragment}});
    const GLuint level = BuildProgram({{GL_COMPUTE_SHADER, kLevelSource}});
    const GLuint shade = BuildProgram({{GL_COMPUTE_SHADER, shadeText.c_str()}});
    if (!splat || !level || !shade)
    {
        state.SkipWithError("a program did not link");
        return;
    }
    const std::vector<GLuint> buffers = ParticleBuffers(particles);
    const GLuint splatVolume = Volume(1);
    const GLuint coneVolume = Volume(GLsizei(kLevels));
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    // Attaches the whole 3D level as a layered target, which is what lets gl_Layer choose the
    // slice and lets one clear reach all 128 slices.
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, splatVolume, 0);
    GLuint lights = 0;
    glCreateBuffers(1, &lights);
    // Storage made this way is immutable, and the dynamic flag is what permits the
    // glNamedBufferSubData call in every frame.
    glNamedBufferStorage(lights, sizeof(Fwd::ParticleGPUVoxelConeShadingNode::LightRecord), nullptr,
                         GL_DYNAMIC_STORAGE_BIT);
    // The vertex shader fetches its particle by gl_VertexID and has no attributes, yet a core
    // profile still refuses to draw without a bound vertex array.
    GLuint vertexArray = 0;
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    float identity[16] = {};
    for (int d = 0; d < 4; ++d)
        identity[d * 5] = 1.0f;

    auto frame = [&] {
        ClearWords(buffers[4], kHalfOnePair);
        const float zero[4] = {0, 0, 0, 0};
        // Blending adds to what is there, so without this clear the density would grow from frame
        // to frame.
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, zero);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kGrid, kGrid);
        glDisable(GL_DEPTH_TEST);
        // The strip's winding is not something the splat relies on, so culling must be off or
        // whole quads could vanish.
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glUseProgram(splat);
        glUniformMatrix4fv(0, 1, GL_FALSE, identity);
        glDrawArrays(GL_POINTS, 0, GLsizei(particles.count));
        glDisable(GL_BLEND);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
        // Each level is made from the one before, so the order is fixed. Level 0 passes source -1
        // and reads the splat volume; level 2 passes source 1, reads 64-cubed texels and writes
        // 32-cubed ones with (128 >> 2) / 4 = 8 groups per axis. Reading and writing the same
        // texture works because the two always touch different levels.
        for (uint32_t l = 0; l < kLevels; ++l)
        {
            glUseProgram(level);
            glUniform1i(0, int(l) - 1);
            glUniform1f(1, 1.0f);
            glBindTextureUnit(0, l == 0 ? splatVolume : coneVolume);
            // GL_TRUE binds all slices of the level. With a single slice bound, the shader's
            // writes at other depths would be lost.
            glBindImageTexture(0, coneVolume, GLint(l), GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
            const GLuint groups = (kGrid >> l) / 4;
            glDispatchCompute(groups, groups, groups);
            // Makes the level just written visible to the fetches of the next round, and after the
            // last round to the cone tracing.
            glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        }
        // Filled and uploaded in every frame, so the CPU cost of the light record is part of the
        // measured time.
        const auto record = PlainLightRecord();
        glNamedBufferSubData(lights, 0, sizeof(record), &record);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, lights);
        glUseProgram(shade);
        glUniform1ui(0, particles.count);
        glUniformMatrix4fv(1, 1, GL_FALSE, identity);
        glUniformMatrix4fv(2, 1, GL_FALSE, identity);
        glUniformMatrix4fv(3, 1, GL_FALSE, identity);
        glBindTextureUnit(0, coneVolume);
        // Rounds up to whole groups of 64, which gives 16,384 here. Invocations past the count
        // return at once in the shader.
        glDispatchCompute((particles.count + 63) / 64, 1, 1);
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        WaitForGl(buffers[4]);
    };
    RunPlainFrames(state, frame, particles.count);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(1, &framebuffer);
    for (GLuint texture : {splatVolume, coneVolume})
        glDeleteTextures(1, &texture);
    glDeleteBuffers(1, &lights);
    glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
    for (GLuint program : {splat, level, shade})
        glDeleteProgram(program);
}
BENCHMARK(BM_PlainGlVoxelCone)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Volume shadow ------------------------------------------------------------

// The depth sort's passes: counts of 4096 cells, their scan, the slots in
// cell order (far to near), with the light's view depth as the key.
const char* const kSortCountSource = R"(
layout(local_size_x = 64) in;
layout(std430, binding = 5) buffer Cells { uint cells[]; };
layout(location = 1) uniform mat4 sortTransform;
uint Cell(uint i) { return uint(clamp((sortTransform * vec4(positionLife[i].xyz, 1.0)).z * 4096.0, 0.0, 4095.0)); }
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count || positionLife[i].w <= 0.0)
        return;
    atomicAdd(cells[Cell(i)], 1u);
}
)";

// One group: thread t owns cells 64t..64t+63; the runs' totals are scanned
// in shared memory by doubling strides, then each thread writes its run.
const char* const kSortScanSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 5) buffer Cells { uint cells[]; };
shared uint totals[64];
void main()
{
    uint t = gl_LocalInvocationID.x, first = t * 64u;
    uint own = 0u;
    for (uint k = 0u; k < 64u; ++k)
        own += cells[first + k];
    totals[t] = own;
    barrier();
    for (uint stride = 1u; stride < 64u; stride *= 2u)
    {
        uint add = t >= stride ? totals[t - stride] : 0u;
        barrier();
        totals[t] += add;
        barrier();
    }
    uint running = totals[t] - own;
    for (uint k = 0u; k < 64u; ++k)
    {
        running += cells[first + k];
        cells[first + k] = running;
    }
}
)";

// After the scan each cell holds the running total up to and including itself, so a cell starts
// where its predecessor ends: counts 2, 0, 3 become 2, 2, 5, and cell 2 fills entries 2 to 4. The
// words behind the first count entries are one cursor per cell and must be zero at the start.
// Order within a cell depends on which invocation comes first. Cell must stay the same as in
// kSortCountSource, or runs would overlap.
const char* const kSortScatterSource = R"(
layout(local_size_x = 64) in;
layout(std430, binding = 5) readonly buffer Cells { uint cells[]; };
layout(std430, binding = 6) buffer Sorted { uint sorted[]; };
layout(location = 1) uniform mat4 sortTransform;
uint Cell(uint i) { return uint(clamp((sortTransform * vec4(positionLife[i].xyz, 1.0)).z * 4096.0, 0.0, 4095.0)); }
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count || positionLife[i].w <= 0.0)
        return;
    uint cell = Cell(i);
    uint start = cell == 0u ? 0u : cells[cell - 1u];
    uint slot = atomicAdd(sorted[count + cell], 1u);
    sorted[start + slot] = i;
}
)";

// Shared by the write and shade passes so that both find the same cell and the same 16-bit depth
// for a position. Cells run row by row: (0.5, 0.25) gives column 128, row 64 and cell 64 * 256 +
// 128 = 16,512. Positions outside the light's square return false, while depth is clamped to the
// ends of its range.
const char* const kShadowCell = R"(
layout(location = 1) uniform mat4 sampleTransform;
bool ShadowCell(vec3 position, out uint cell, out uint depth)
{
    cell = 0u;
    depth = 0u;
    vec4 g = sampleTransform * vec4(position, 1.0);
    if (g.w <= 0.0)
        return false;
    vec3 p = g.xyz / g.w;
    if (any(lessThan(p.xy, vec2(0.0))) || any(greaterThanEqual(p.xy, vec2(1.0))))
        return false;
    uvec2 xy = min(uvec2(p.xy * 256.0), uvec2(255u));
    cell = xy.y * 256u + xy.x;
    depth = uint(clamp(p.z, 0.0, 1.0) * 65535.0 + 0.5);
    return true;
}
)";

// Each sample packs the depth in the high 16 bits and the opacity in the low 16; alpha 1 is halved
// to 0.5 and stored as 32,768. A cell keeps 16 samples, and its counter goes on rising past that.
// Entries of the sorted list that no live particle filled are zero and look like slot 0, so the
// counter's top bit lets slot 0 be stored just once.
const char* const kShadowWriteSource = R"(
layout(local_size_x = 64) in;
layout(std430, binding = 6) readonly buffer Sorted { uint sorted[]; };
layout(std430, binding = 7) buffer Counts { uint counts[]; };
layout(std430, binding = 8) buffer Samples { uint samples[]; };
layout(location = 2) uniform uint used;
void main()
{
    uint t = gl_GlobalInvocationID.x;
    if (t >= used)
        return;
    uint slot = sorted[t];
    vec4 p = positionLife[slot];
    uint cell, depth;
    if (p.w <= 0.0 || !ShadowCell(p.xyz, cell, depth))
        return;
    if (slot == 0u && (atomicOr(counts[cell], 0x80000000u) & 0x80000000u) != 0u)
        return;
    uint n = atomicAdd(counts[cell], 1u) & 0x7FFFFFFFu;
    if (n >= 16u)
        return;
    float opacity = clamp(Unpack(colours[slot]).a * 0.5, 0.0, 1.0);
    samples[cell * 16u + n] = (depth << 16) | uint(opacity * 65535.0 + 0.5);
}
)";

// Removes the top flag bit and caps the counter at the 16 samples that exist. Only samples
// strictly nearer to the light count, so a particle does not shadow itself. The factors are
// multiplied, so the order of samples in a cell is irrelevant: three samples of opacity 0.5 in
// front leave about 0.125 of the colour. Alpha is left as it was.
const char* const kShadowShadeSource = R"(
layout(local_size_x = 64) in;
layout(std430, binding = 7) readonly buffer Counts { uint counts[]; };
layout(std430, binding = 8) readonly buffer Samples { uint samples[]; };
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count || !Affected(i))
        return;
    uint cell, depth;
    if (!ShadowCell(positionLife[i].xyz, cell, depth))
        return;
    uint n = min(counts[cell] & 0x7FFFFFFFu, 16u);
    float transmittance = 1.0;
    for (uint k = 0u; k < n; ++k)
    {
        uint entry = samples[cell * 16u + k];
        if ((entry >> 16) < depth)
            transmittance *= 1.0 - float(entry & 0xFFFFu) / 65535.0;
    }
    vec4 s = Unpack(shaded[i]);
    s.rgb *= transmittance;
    shaded[i] = Pack(s);
}
)";

void BM_PlainGlVolumeShadow(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!OpenDirect(state, direct))
        return;
    const Particles& particles = ShadowParticles();
    const std::string blocks = kParticleBlocks;
    const std::string countText = blocks + kSortCountSource;
    const std::string scatterText = blocks + kSortScatterSource;
    // The order matters: the shared blocks bring the #version line, and ShadowCell has to be
    // defined before the main that calls it.
    const std::string writeText = blocks + kShadowCell + kShadowWriteSource;
    const std::string shadeText = blocks + kShadowCell + kShadowShadeSource;
    const GLuint countCells = BuildProgram({{GL_COMPUTE_SHADER, countText.c_str()}});
    const GLuint scan = BuildProgram({{GL_COMPUTE_SHADER, kSortScanSource}});
    const GLuint scatter = BuildProgram({{GL_COMPUTE_SHADER, scatterText.c_str()}});
    const GLuint write = BuildProgram({{GL_COMPUTE_SHADER, writeText.c_str()}});
    const GLuint shade = BuildProgram({{GL_COMPUTE_SHADER, shadeText.c_str()}});
    if (!countCells || !scan || !scatter || !write || !shade)
    {
        state.SkipWithError("a program did not link");
        return;
    }
    std::vector<GLuint> buffers = ParticleBuffers(particles);
    const GLuint cells = Bench::StorageBuffer(kSortCells * 4);
    // One entry per particle followed by one cursor word per sort cell, 262,144 + 4096 words,
    // which is where the scatter shader's sorted[count + cell] points.
    const GLuint sorted = Bench::StorageBuffer(GLsizeiptr(particles.count + kSortCells) * 4);
    const GLuint counts = Bench::StorageBuffer(kCells * 4);
    const GLuint samples = Bench::StorageBuffer(GLsizeiptr(kSamples) * 4);
    // Bound once and kept for all frames, since no pass uses these binding points for anything
    // else.
    for (auto [binding, buffer] : {std::pair{5u, cells}, {6u, sorted}, {7u, counts}, {8u, samples}})
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffer);

    // The engine's matrices: the sort key (z - 50) / -50 in the light's
    // view, and view x projection x the grid's mapping.
    Fwd::RenderContext ctx;
    Scenegraph::LightNode light;
    const Scenegraph::LightDescription record = ShadowLight(light);
    Core::Matrix range;
    range.SetIdentity();
    // Maps a key k to the depth 50 - 50k, so its inverse turns depth into key. View depth 4.1
    // gives 0.918 and cell 3760, depth 5.9 gives 0.882 and cell 3612. Nearer particles therefore
    // land in higher cells, and ascending cells run from far to near.
    range.m[2][2] = -50.0f;
    range.m[3][2] = 50.0f;
    Core::Matrix inverseRange;
    inverseRange.Invert(range, false);
    const Core::Matrix sortTransform = record.m_view * inverseRange;
    // The bias is the default of a newly made light node. BenchLight does not change it either, so
    // both benchmarks start from the same value.
    const Core::Matrix sampleTransform = Fwd::ParticleGPUVolumeShadowShadingNode::SampleTransform(
        record.m_view, record.m_projection, light.m_zBias.m_currentValue);
    const GLuint groups = (particles.count + 63) / 64;

    auto frame = [&] {
        ClearWords(buffers[4], kHalfOnePair);
        // The cells still hold the last frame's running totals and the end of the sorted buffer
        // its cursors, so both have to be zero before counting. The barrier that ended the
        // previous frame orders these clears after its shader writes.
        ClearWords(cells, 0);
        ClearWords(sorted, 0);
        glUseProgram(countCells);
        glUniform1ui(0, particles.count);
        glUniformMatrix4fv(1, 1, GL_FALSE, sortTransform.Data());
        glDispatchCompute(groups, 1, 1);
        // Every pass reads what the one before wrote, and storage writes are not ordered between
        // dispatches by themselves. Without these barriers the scan could read unfinished counts.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(scan);
        // A single group is enough: 64 threads with 64 cells each cover all 4096 cells. The shared
        // totals exist only within one group, so the scan cannot be split over several.
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(scatter);
        glUniform1ui(0, particles.count);
        glUniformMatrix4fv(1, 1, GL_FALSE, sortTransform.Data());
        glDispatchCompute(groups, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        // Only the counters are reset. The samples may keep old words, because shading reads just
        // the first entries of a cell, as many as were counted and written in this frame.
        ClearWords(counts, 0);
        glUseProgram(write);
        glUniform1ui(0, particles.count);
        glUniformMatrix4fv(1, 1, GL_FALSE, sampleTransform.Data());
        // All particles are alive, so the whole list is in use.
        glUniform1ui(2, particles.count);
        // The particle count is a multiple of 64, so plain division gives the same 4096 groups as
        // the rounded value.
        glDispatchCompute(particles.count / 64, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(shade);
        glUniform1ui(0, particles.count);
        glUniformMatrix4fv(1, 1, GL_FALSE, sampleTransform.Data());
        glDispatchCompute(groups, 1, 1);
        // Needed by the read in WaitForGl and also by the buffer clears that open the next frame.
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        WaitForGl(buffers[4]);
    };
    RunPlainFrames(state, frame, particles.count);
    buffers.insert(buffers.end(), {cells, sorted, counts, samples});
    glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
    for (GLuint program : {countCells, scan, scatter, write, shade})
        glDeleteProgram(program);
}
BENCHMARK(BM_PlainGlVolumeShadow)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
