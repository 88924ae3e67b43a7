/*
 * Gives two renderers the same sites, so that the time of a frame can be compared between them.
 * VoronoiBenchClipPositions is the common source: the scene writes its points into an object file,
 * loads that and steps an emitter over its vertices, while the plain state uploads the points
 * directly or takes particle data read back from the scene. The plain shaders treat particle
 * positions as clip space and use one strength for every effect amount, so they match the scene
 * only while its camera is the identity and its envelopes are equal. In both halves Make comes
 * before any use and Release after it, also when Make has failed.
 */
#pragma once

// The Voronoi post process's benchmark scene, shared by the benchmarks that
// run it: 4,096 sites, the particles a system's mesh emitter put on the
// vertices of an object read from a LightWave file, in "Reflection
// Warping" with the wrapper's defaults under an identity camera; and the
// plain GL program making the same three passes (sites, per-tile search,
// cells) on buffers made once.

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUMeshEmitterNode.h"
#include "Fwd/PostProcess/Stylisation/VoronoiPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"

namespace Halvenmark::Bench {

constexpr uint32_t kVoronoiBenchWidth = 1920;
constexpr uint32_t kVoronoiBenchHeight = 1080;
// Has to equal kVoronoiBenchGrid squared (64 * 64 = 4,096): the generator makes one site per grid
// cell, while the file writer, the emitter cap and the plain buffers count by this constant.
constexpr uint32_t kVoronoiBenchSites = 4096;
constexpr uint32_t kVoronoiBenchGrid = 64;
// The wrapper's defaults.
constexpr float kVoronoiBenchStrength = 1.0f;
// Reaches the engine's context alone; the plain shaders have no time uniform, so a change here
// does not carry over to them.
constexpr float kVoronoiBenchTime = 1.5f;

// The site positions in clip space: a jittered 64 x 64 grid over the
// image, the same on both halves.
inline std::vector<float> VoronoiBenchClipPositions()
{
    std::vector<float> xy;
    xy.reserve(size_t(kVoronoiBenchSites) * 2);
    uint32_t seed = 12345u;
    // Each call advances the seed modulo 2^32 and keeps its top 24 bits, which a float holds
    // exactly, so the result runs from 0 up to but not including 1. From 12345 the first call
    // gives 342,300 / 2^24 = 0.0204, which puts the x of site 0 at -1 + 2 * 0.0204 / 64 =
    // -0.99936.
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (uint32_t j = 0; j < kVoronoiBenchGrid; ++j)
        for (uint32_t i = 0; i < kVoronoiBenchGrid; ++i)
        {
            // x draws before y, in two statements. As two arguments of one call the draws would
            // have no fixed order, and the sites could differ between compilers.
            xy.push_back(-1.0f + 2.0f * (float(i) + next()) / float(kVoronoiBenchGrid));
            xy.push_back(-1.0f + 2.0f * (float(j) + next()) / float(kVoronoiBenchGrid));
        }
    return xy;
}

// ---- LightWave file of the sites -------------------------------------------------------

inline void PutLwoU4(std::vector<uint8_t>& out, uint32_t v)
{
    // LightWave files are big-endian, so the highest byte goes first whatever the host's order:
    // 0.5f, bits 0x3F000000, becomes 3F 00 00 00.
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}
// Keeps the low 16 bits and drops the rest without notice. Point indices in the format have this
// two-byte form only below 0xFF00; the largest written here is 4,095.
inline void PutLwoU2(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
inline void PutLwoF4(std::vector<uint8_t>& out, float f)
{
    uint32_t bits;
    // Copies the bits instead of casting the pointer, which would break the aliasing rules.
    std::memcpy(&bits, &f, 4);
    PutLwoU4(out, bits);
}
inline void PutLwoId(std::vector<uint8_t>& out, const char* id)
{
    // Takes exactly four characters and no terminator, so a shorter id would be read past its end.
    out.insert(out.end(), id, id + 4);
}
// The size field counts the body without the pad byte, as IFF wants: a 5-byte body is stored as
// size 5 followed by 6 bytes. Counting the pad, or leaving it out, would shift every chunk after
// it for a reader.
inline void PutLwoChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& body)
{
    PutLwoId(out, id);
    PutLwoU4(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2)
        out.push_back(0);
}

// One layer with a point per site (the camera is the identity, so clip
// space is world space) and triangles over consecutive points.
inline std::vector<uint8_t> VoronoiBenchObjectFile(const std::vector<float>& xy)
{
    std::vector<uint8_t> file;
    // The name with its terminating zero is 6 bytes, already even, so it needs no padding of its
    // own. It is tag 0, the one the PTAG chunk refers to.
    std::vector<uint8_t> tags = {'P', 'a', 'i', 'n', 't', 0};
    PutLwoChunk(file, "TAGS", tags);
    std::vector<uint8_t> layer;
    PutLwoU2(layer, 0);
    PutLwoU2(layer, 0);
    // The layer's pivot. At the origin it leaves the points where the site positions put them.
    for (int i = 0; i < 3; ++i)
        PutLwoF4(layer, 0.0f);
    // A one-letter name and its zero, an even length as the format asks of strings. The chunk's
    // body is then 2 + 2 + 12 + 2 = 18 bytes.
    layer.push_back('S');
    layer.push_back(0);
    PutLwoChunk(file, "LAYR", layer);
    std::vector<uint8_t> points;
    // Takes x and y in pairs, and the bound skips a lone trailing value. The constant z lies
    // inside the clip volume; 4,096 points of 12 bytes make a body of 49,152 bytes.
    for (size_t i = 0; i + 1 < xy.size(); i += 2)
    {
        PutLwoF4(points, xy[i]);
        PutLwoF4(points, xy[i + 1]);
        PutLwoF4(points, 0.5f);
    }
    PutLwoChunk(file, "PNTS", points);
    std::vector<uint8_t> polygons;
    PutLwoId(polygons, "FACE");
    // Rounds down: 4,096 / 3 = 1,365 triangles use points 0 to 4,094 and leave out point 4,095.
    const uint32_t triangles = kVoronoiBenchSites / 3;
    for (uint32_t t = 0; t < triangles; ++t)
    {
        PutLwoU2(polygons, 3);
        for (uint32_t k = 0; k < 3; ++k)
            PutLwoU2(polygons, 3 * t + k);
    }
    // The last point in a triangle of its own.
    PutLwoU2(polygons, 3);
    // Indices 4,093, 4,094 and 4,095. The first two are used a second time, but no point is added,
    // so the object still has one point per site.
    for (uint32_t k = 0; k < 3; ++k)
        PutLwoU2(polygons, kVoronoiBenchSites - 3 + k);
    PutLwoChunk(file, "POLS", polygons);
    std::vector<uint8_t> ptag;
    PutLwoId(ptag, "SURF");
    // The bound includes `triangles` to count the extra triangle: 1,366 polygons, 0 to 1,365, each
    // paired with tag 0.
    for (uint32_t p = 0; p <= triangles; ++p)
    {
        PutLwoU2(ptag, p);
        PutLwoU2(ptag, 0);
    }
    PutLwoChunk(file, "PTAG", ptag);
    std::vector<uint8_t> form;
    PutLwoId(form, "FORM");
    // The FORM size counts the four bytes of the type id that follows but not its own 8-byte
    // header. With 4,096 sites the chunks take 65,616 bytes, so the field holds 65,620 and the
    // whole file is 65,628 bytes.
    PutLwoU4(form, uint32_t(file.size() + 4));
    PutLwoId(form, "LWO2");
    form.insert(form.end(), file.begin(), file.end());
    return form;
}

// ---- The engine half -------------------------------------------------------------------

// The object, the particle system on its vertices and the effect linked
// to it, under an identity camera.
struct VoronoiBenchScene
{
    // Builds the chain from file to object, node, emitter, particle system and effect, and returns
    // true only if the effect finds all the sites. Members are linked by address along the way, so
    // the scene has to stay where it is in memory until Release has undone the links.
    bool Make(Fwd::RenderContext& ctx)
    {
        // The process id keeps benchmarks running at the same time from overwriting each other's
        // file.
        const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                           ("voronoi-bench-" + std::to_string(::getpid()) + ".lwo");
        {
            const std::vector<uint8_t> bytes = VoronoiBenchObjectFile(VoronoiBenchClipPositions());
            // The enclosing block closes the stream, and so flushes it, before the loader opens
            // the path.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        handler = Core::MakeRefAdopted(new Fwd::ObjectLoaderHandler);
        handler->SetImportProperties(&properties);
        object = Core::Ref<HalvenmarkResource::Object>(handler->CreateObject(), Core::AdoptRef);
        const bool loaded = object->LoadLightwave(path.string().c_str(), *handler);
        // Removed before the result is tested, so that a failed load leaves no file behind either.
        std::filesystem::remove(path);
        if (!loaded)
            return false;
        slot = object.Get();
        node.m_endTime = 100000;
        // The node is given the address of a pointer, not the object itself, which is why `slot`
        // is a member and not a local.
        node.SetObject(&slot);
        node.SetLayerIndex(1);

        root.SetEndTime(100000);
        emitter.SetEndTime(100000);
        root.AddChild(&emitter);
        root.BuildTransformPaths(nullptr);
        // Has to come before the lines that reach through m_preRenderJob.
        root.CreateRenderJobs(kVoronoiBenchSites);
        root.m_preRenderJob->m_updateShader = root.GetUpdateShader();
        emitter.m_maxParticleCount.m_currentValue = float(kVoronoiBenchSites);
        // Over a step of 0.1 this rate comes to 100,000, far above the cap of 4,096, so the cap
        // and not the rate limits the count.
        emitter.m_emissionRate.m_currentValue = 1.0e6f;
        emitter.m_lifeRandomness.m_currentValue = 0.0f;
        emitter.m_randomness.m_currentValue = 0.0f;
        emitter.m_spawnMode = Fwd::ParticleGPUMeshEmitterNode::kVertices;
        emitter.m_randomiseOrder = false;
        emitter.m_respawnEnabled = 0;
        emitter.m_objectNodes.AddNode(&node);
        // A context of its own for the warm-up, so the long step does not reach the caller's
        // `ctx`, which the measured frames use.
        Fwd::RenderContext step;
        step.m_timeStep = 0.1f;
        root.RequestReset();
        for (int frame = 0; frame < 7; ++frame)
        {
            // The job's local time is moved on by hand after each run, by the same 0.1 as the
            // step; seven runs take it forward by 0.7. The two values have to change together.
            root.m_preRenderJob->Execute(step, nullptr);
            root.m_preRenderJob->m_localTime += 0.1f;
        }

        voronoi.m_endTime = 100000;
        voronoi.m_particleNode.AddNode(&root);
        // Written straight into the current values. The plain program gets the same number as its
        // one Strength uniform, so giving one envelope another value would make the two sides do
        // different work.
        for (Scenegraph::Envelope* e : {&voronoi.m_warpAmount, &voronoi.m_amount, &voronoi.m_noiseDistortion,
                                        &voronoi.m_crackAmount, &voronoi.m_chromaticAberration})
            e->m_currentValue = kVoronoiBenchStrength;
        ctx.m_view = Core::Matrix();
        ctx.m_projection = Core::Matrix();
        ctx.UpdateViewProjection();
        ctx.m_time = kVoronoiBenchTime;
        ctx.m_sceneTime = kVoronoiBenchTime;
        // Checks the end of the chain: a system that emitted too few particles fails here instead
        // of giving a faster, meaningless timing.
        return voronoi.FindSource(ctx).m_count == kVoronoiBenchSites;
    }

    // Undoes the links from the effect back to the object, so that no member still refers to
    // another when they are destroyed. It also runs after a Make that failed early or was never
    // reached, hence the test of `handler`.
    void Release()
    {
        voronoi.m_particleNode.ClearNodes();
        emitter.m_objectNodes.ClearNodes();
        root.RemoveChild(&emitter);
        node.SetObject(nullptr);
        slot = nullptr;
        object = nullptr;
        if (handler)
            handler->SetImportProperties(nullptr);
    }

    // Declared before `handler`, which is given its address, and so destroyed after it.
    HalvenmarkResource::ObjectImportProperties properties;
    Core::Ref<Fwd::ObjectLoaderHandler> handler;
    Core::Ref<HalvenmarkResource::Object> object;
    HalvenmarkResource::Object* slot = nullptr;
    Fwd::ObjectNode node;
    Fwd::ParticleGPUNode root;
    Fwd::ParticleGPUMeshEmitterNode emitter;
    Fwd::VoronoiPostProcess voronoi;
};


// The hash, value noise and distortion the three passes share.
inline const char* const kVoronoiPlainCommon = R"(
layout(location = 0) uniform ivec2 Size;
layout(location = 1) uniform float Strength;
layout(location = 2) uniform uint Count;
struct Record { uint k1; float d1; uint k2; float d2; };
layout(std430, binding = 0) buffer PositionLife { vec4 positionLife[]; };
layout(std430, binding = 1) buffer VelocityTime { vec4 velocityTime[]; };
layout(std430, binding = 2) buffer Shaded { uvec2 shaded[]; };
layout(std430, binding = 3) buffer Sites { vec2 sites[]; };
layout(std430, binding = 4) buffer Warps { vec2 warps[]; };
layout(std430, binding = 5) buffer Scales { vec2 scales[]; };
layout(std430, binding = 6) buffer Records { Record records[]; };
uint Hash(uint k) { k = (k << 13) ^ k; return (k * (k * k * 15731u + 789221u) + 1376312589u) & 0x7fffffffu; }
float G(float m) { return fract(sin(m) * 43758.5469); }
float N2(vec2 q) { vec2 i = floor(q); vec2 f = q - i; vec2 w = f * f * (3.0 - 2.0 * f); float m = i.x + 57.0 * i.y;
  return mix(mix(G(m), G(m + 1.0), w.x), mix(G(m + 57.0), G(m + 58.0), w.x), w.y); }
float N3(vec3 q) { vec3 i = floor(q); vec3 f = q - i; vec3 w = f * f * (3.0 - 2.0 * f);
  float m = i.x + 57.0 * i.y + 113.0 * i.z;
  float a = mix(mix(G(m), G(m + 1.0), w.x), mix(G(m + 57.0), G(m + 58.0), w.x), w.y);
  float n = m + 113.0;
  float b = mix(mix(G(n), G(n + 1.0), w.x), mix(G(n + 57.0), G(n + 58.0), w.x), w.y);
  return mix(a, b, w.z); }
vec2 Distort(vec2 q) { float nd = Strength; float u = q.x; float v = q.y; v += 0.01 * nd * sin(6.0 * u);
  vec2 a = vec2(u, v); u += 0.008 * nd * (0.5 * N2(20.0 * a) + 0.25 * N2(40.0 * a) + 0.125 * N2(80.0 * a));
  vec3 p = vec3(17.0 * u + 0.1, 17.0 * v + 0.1, 0.9);
  v += 0.008 * nd * (0.5 * N3(p) + 0.25 * N3(2.0 * p) + 0.125 * N3(4.0 * p)); return vec2(u, v); }
)";

inline const char* const kVoronoiPlainGenerate = R"(
layout(local_size_x = 64) in;
void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i >= Count) { sites[i] = vec2(10000.0); warps[i] = vec2(0.0); scales[i] = vec2(1.0); return; }
  float a = unpackHalf2x16(shaded[i].y).y; vec4 p = positionLife[i];
  bool dead = a < 0.001 || p.w < 0.0001; a = clamp(a, 0.0, 1.0);
  vec2 c = p.xy; if (dead) c.x += 10000.0;
  sites[i] = vec2(0.5 * c.x + 0.5, 0.5 - 0.5 * c.y);
  float total = velocityTime[i].w; float left = total > 0.0 ? p.w / total : 0.0;
  vec2 r = vec2(float(Hash(2u * i)) / 1073741824.0 - 1.0, float(Hash(2u * i + 1u)) / 1073741824.0 - 1.0);
  warps[i] = Strength * left * a * r; scales[i] = vec2(1.0);
}
)";

// The 64 invocations of a tile share each scan, taking every 64th site: 64 each of 4,096. Around
// the tile's centre they find the nearest distance, then the next one more than 0.001 beyond it,
// then list the sites within that plus a pixel's diagonal; each pixel ranks only this list.
// Distances are stored as float bits, which order like integers when not negative, so atomicMin
// works on them. The barriers keep a phase from reading unfinished results. `count` may pass 64,
// so both the store and the loop are capped.
inline const char* const kVoronoiPlainSearch = R"(
layout(local_size_x = 8, local_size_y = 8) in;
shared uint nearest; shared uint beyond; shared uint count; shared uint candidates[64];
float D(uint j, vec2 q) { return length((sites[j] - q) * scales[j]); }
void main() {
  uint t = gl_LocalInvocationIndex;
  if (t == 0u) { nearest = floatBitsToUint(1.0); beyond = floatBitsToUint(1.0); count = 0u; }
  barrier();
  vec2 size = vec2(Size);
  vec2 c = Distort((vec2(8u * gl_WorkGroupID.xy) + 4.0) / size);
  vec2 p = Distort(vec2(gl_GlobalInvocationID.xy) / size);
  for (uint j = t; j < Count; j += 64u) atomicMin(nearest, floatBitsToUint(min(0.1 * D(j, c), 1.0)));
  barrier();
  float narrow = 10.0 * uintBitsToFloat(nearest) + 0.001;
  for (uint j = t; j < Count; j += 64u) { float d = D(j, c); if (d > narrow) atomicMin(beyond, floatBitsToUint(min(0.1 * d, 1.0))); }
  barrier();
  float reach = 10.0 * uintBitsToFloat(beyond) + length(1.0 / size);
  for (uint j = t; j < Count; j += 64u) if (D(j, c) < reach) { uint s = atomicAdd(count, 1u); if (s < 64u) candidates[s] = j; }
  barrier();
  uint n = min(count, 64u);
  Record r; r.k1 = 0u; r.d1 = 10000.0;
  for (uint k = 0u; k < n; ++k) { uint j = candidates[k]; float d = D(j, p); if (d < r.d1) { r.k1 = j; r.d1 = d; } }
  r.k2 = r.k1; r.d2 = 10000.0;
  for (uint k = 0u; k < n; ++k) { uint j = candidates[k]; float d = D(j, p); if (j != r.k1 && d < r.d2) { r.k2 = j; r.d2 = d; } }
  uvec2 xy = gl_GlobalInvocationID.xy;
  if (xy.x < uint(Size.x) && xy.y < uint(Size.y)) records[xy.y * uint(Size.x) + xy.x] = r;
}
)";

// The corners (-1, 1), (3, 1) and (-1, -3) make one triangle that covers the whole viewport, with
// no vertex buffer and no diagonal seam.
inline const char* const kVoronoiPlainVertex = R"(#version 450
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? -3.0 : 1.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Counts how many of the 5 x 5 pixels around belong to another site; 10 or more give the full edge
// weight. At strength 1 the crack fades out once the two nearest distances differ by 0.002, the
// rim at 0.005. Darkening starts at a crack of 0.4 and is full at 0.6, then is scaled by the edge
// weight squared plus 0.1. Red, green and blue are read at growing offsets for the colour fringe,
// and sites within 0.05 of the image's centre do not shift the picture.
inline const char* const kVoronoiPlainCells = R"(
layout(binding = 0) uniform sampler2D Input;
layout(location = 0) out vec4 colour;
Record At(int x, int y) { int row = clamp(y, 0, Size.y - 1); return records[clamp(row * Size.x + x, 0, Size.x * Size.y - 1)]; }
void main() {
  ivec2 xy = ivec2(gl_FragCoord.xy); vec2 uv = vec2(xy) / vec2(Size);
  Record r = At(xy.x, xy.y); vec2 s = sites[r.k1]; vec2 o = warps[r.k1];
  if (length(s - vec2(0.5)) < 0.05) o = vec2(0.0);
  uint others = 0u;
  for (int j = -2; j <= 2; ++j) for (int i = -2; i <= 2; ++i) if (At(xy.x + i, xy.y + j).k1 != r.k1) ++others;
  float e = min(0.1 * float(others), 1.0);
  float delta = r.d2 - r.d1; float crack = max(1.0 - 500.0 * abs(delta) / max(Strength, 0.01), 0.0);
  float rim = max(1.0 - 200.0 * abs(delta), 0.0);
  vec2 off = clamp(Strength, 0.0, 1.0) * 0.1 * o; float ca = (abs(o.x) + rim) * Strength;
  vec4 ra = textureLod(Input, uv + off, 0.0);
  float g = textureLod(Input, uv + off * (1.0 + 0.07 * ca), 0.0).g;
  float b = textureLod(Input, uv + off * (1.0 + 0.15 * ca), 0.0).b;
  float dark = clamp(5.0 * (crack * Strength - 0.5) + 0.5, 0.0, 1.0) * min(e * e + 0.1, 1.0);
  vec4 result = (1.0 - dark * Strength) * vec4(ra.r, g, b, ra.a);
  colour = max(result, vec4(0.0));
}
)";

// The particle state the engine's sites come from, read back: float4
// position and life, float4 velocity and total life, and two words of
// half-float shaded colour a particle.
struct VoronoiParticleData
{
    std::vector<float> positionLife;
    std::vector<float> velocityTime;
    // The upper half of each particle's second word is the alpha that the generate shader tests
    // and scales by.
    std::vector<uint32_t> shaded;
};

// `count` is in elements of T, not particles: 4,096 particles of four floats are 16,384, or 65,536
// bytes. On failure `out` is left as it was.
template <typename T>
bool ReadVoronoiParticleBuffer(D3D11::StructuredBuffer* buffer, std::vector<T>& out, size_t count)
{
    if (!buffer || size_t(buffer->m_elementCount) * buffer->m_elementSize < count * sizeof(T))
        return false;
    const void* data = buffer->LockDebugBuffer();
    // The unlock goes through m_debugBuffer, so it is tested before anything is copied.
    if (!data || !buffer->m_debugBuffer)
        return false;
    out.resize(count);
    std::memcpy(out.data(), data, count * sizeof(T));
    buffer->m_debugBuffer->Unlock();
    return true;
}

// The scene's particles as its effect reads them; false when the system
// has no buffers yet.
inline bool ReadVoronoiParticles(VoronoiBenchScene& scene, VoronoiParticleData& out)
{
    if (!scene.root.m_preRenderJob)
        return false;
    Fwd::ParticleBufferSet& buffers = scene.root.m_preRenderJob->m_buffers;
    // Stops at the first buffer that cannot be read, so after false `out` may hold some arrays
    // filled and others not.
    return ReadVoronoiParticleBuffer(buffers.m_positionLife.Get(), out.positionLife, size_t(kVoronoiBenchSites) * 4) &&
           ReadVoronoiParticleBuffer(buffers.m_velocityTime.Get(), out.velocityTime, size_t(kVoronoiBenchSites) * 4) &&
           ReadVoronoiParticleBuffer(buffers.m_shadedColour.Get(), out.shaded, size_t(kVoronoiBenchSites) * 2);
}

// The plain program's buffers, input and output made once; its passes can
// also run from another image into another framebuffer.
struct PlainVoronoiState
{
    // Without `particles`, sites on the same grid with a life of 4 of 5
    // and white shading stand in for the system's.
    bool Make(const VoronoiParticleData* particles = nullptr)
    {
        // GLSL wants the version line ahead of all other code, so it is put before the shared
        // text. The vertex shader shares nothing and carries its own.
        const std::string head = "#version 450\n";
        generate = Bench::GlslComputeProgram((head + kVoronoiPlainCommon + kVoronoiPlainGenerate).c_str());
        search = Bench::GlslComputeProgram((head + kVoronoiPlainCommon + kVoronoiPlainSearch).c_str());
        cells = Bench::GlslProgram(kVoronoiPlainVertex, (head + kVoronoiPlainCommon + kVoronoiPlainCells).c_str());
        // Leaves the buffers and textures at name 0, which the delete calls in Release ignore.
        if (!generate || !search || !cells)
            return false;
        const std::vector<float> xy = VoronoiBenchClipPositions();
        std::vector<float> positions(size_t(kVoronoiBenchSites) * 4), velocities(size_t(kVoronoiBenchSites) * 4);
        std::vector<uint32_t> shaded(size_t(kVoronoiBenchSites) * 2);
        for (uint32_t i = 0; i < kVoronoiBenchSites; ++i)
        {
            positions[i * 4 + 0] = xy[i * 2];
            positions[i * 4 + 1] = xy[i * 2 + 1];
            positions[i * 4 + 2] = 0.5f;
            positions[i * 4 + 3] = 4.0f;
            velocities[i * 4 + 3] = 5.0f;
            // Half-float 1 in every channel.
            shaded[i * 2] = shaded[i * 2 + 1] = 0x3C003C00u;
        }
        if (particles)
        {
            // The arrays have to hold kVoronoiBenchSites particles: the buffers are sized from
            // them, but the shaders read up to the fixed Count.
            positions = particles->positionLife;
            velocities = particles->velocityTime;
            shaded = particles->shaded;
        }
        const uint32_t padded = Fwd::VoronoiPostProcess::PaddedSiteCount(kVoronoiBenchSites);
        // In the order of the binding numbers in kVoronoiPlainCommon. The three site arrays use
        // the padded count because the generate pass also writes past Count; a Record is 16 bytes,
        // so the last buffer takes 1,920 * 1,080 * 16 = 33,177,600 bytes.
        const GLsizeiptr sizes[7] = {GLsizeiptr(positions.size() * 4), GLsizeiptr(velocities.size() * 4),
                                     GLsizeiptr(shaded.size() * 4),    GLsizeiptr(padded) * 8,
                                     GLsizeiptr(padded) * 8,           GLsizeiptr(padded) * 8,
                                     GLsizeiptr(kVoronoiBenchWidth) * kVoronoiBenchHeight * 16};
        // The null entries start with undefined contents, which works because each pass writes its
        // buffers before a later one reads them.
        const void* data[7] = {positions.data(), velocities.data(), shaded.data(), nullptr, nullptr, nullptr, nullptr};
        glCreateBuffers(7, buffers);
        for (int b = 0; b < 7; ++b)
        {
            // Flags of 0 rule out mapping and updates from the CPU; shaders can still write to the
            // buffers.
            glNamedBufferStorage(buffers[b], sizes[b], data[b], 0);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(b), buffers[b]);
        }
        glCreateTextures(GL_TEXTURE_2D, 2, textures);
        for (GLuint texture : textures)
            glTextureStorage2D(texture, 1, GL_RGBA16F, kVoronoiBenchWidth, kVoronoiBenchHeight);
        // One colour over the whole input: the shifted reads cost their time but return the same
        // value, so only the darkening shows in the output.
        const float fill[4] = {0.75f, 0.5f, 0.25f, 1.0f};
        glClearTexImage(textures[0], 0, GL_RGBA, GL_FLOAT, fill);
        glCreateSamplers(1, &sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, textures[1], 0);
        // Has no attributes, but a core profile context draws nothing without a vertex array
        // bound.
        glCreateVertexArrays(1, &vertexArray);
        return true;
    }

    // Uniform values belong to a program, so they are set again for each of the three, after it is
    // made current.
    void Uniforms(GLuint program) const
    {
        glUseProgram(program);
        glUniform2i(0, GLint(kVoronoiBenchWidth), GLint(kVoronoiBenchHeight));
        glUniform1f(1, kVoronoiBenchStrength);
        glUniform1ui(2, kVoronoiBenchSites);
    }

    void Frame() const
    {
        Passes(textures[0], framebuffer);
        // Waits for the GPU, so that a timer around Frame covers the work and not just its
        // submission.
        glFinish();
    }

    // The three passes from `input` into `target`'s framebuffer.
    void Passes(GLuint input, GLuint target) const
    {
        // Bound again on every call, since other code in the same context may have used these
        // binding points since Make.
        for (int b = 0; b < 7; ++b)
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(b), buffers[b]);
        Uniforms(generate);
        glDispatchCompute(Fwd::VoronoiPostProcess::GeneratorGroups(kVoronoiBenchSites), 1, 1);
        // Without it the search could read sites, warps or scales that the generate pass has not
        // finished writing.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        Uniforms(search);
        // The shader's tiles are 8 pixels a side, so covering the image takes 240 by 135 groups.
        glDispatchCompute(Fwd::VoronoiPostProcess::SearchGroups(kVoronoiBenchWidth),
                          Fwd::VoronoiPostProcess::SearchGroups(kVoronoiBenchHeight), 1);
        // The same bit serves here, as the fragment shader reads the records from a storage buffer
        // too.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        Uniforms(cells);
        glBindFramebuffer(GL_FRAMEBUFFER, target);
        glViewport(0, 0, kVoronoiBenchWidth, kVoronoiBenchHeight);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glBindTextureUnit(0, input);
        glBindSampler(0, sampler);
        glBindVertexArray(vertexArray);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        // A bound sampler overrides the texture's own settings, so it is taken off unit 0 for
        // later users. The program, framebuffer, viewport, depth and blend state stay as set here,
        // and a caller has to restore what it needs.
        glBindSampler(0, 0);
    }

    // Needs the context that made the objects to be current. The names are not reset to 0, so call
    // it once for each Make; a second call could delete newer objects that were given the same
    // names.
    void Release()
    {
        glDeleteProgram(generate);
        glDeleteProgram(search);
        glDeleteProgram(cells);
        glDeleteBuffers(7, buffers);
        glDeleteTextures(2, textures);
        glDeleteSamplers(1, &sampler);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteVertexArrays(1, &vertexArray);
    }

    GLuint generate = 0, search = 0, cells = 0;
    GLuint buffers[7] = {};
    // The first is the input that Frame reads, the second the colour attachment of `framebuffer`.
    GLuint textures[2] = {};
    GLuint sampler = 0, framebuffer = 0, vertexArray = 0;
};


} // namespace Halvenmark::Bench
