#pragma once

// The mesh emitter's passes in plain GL compute, for the benchmarks that
// measure the emitter against them: the system's integration with its
// per-emitter lists of the living, the area tickets, their running sum, the
// polygon emission and the system's shading, on buffers made once.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "DirectGl.h"
#include "ParticleBenchScenes.h"

namespace Halvenmark::Bench {

// The system's integration, as every particle frame runs it: positions
// move by the affectors' and their own velocity, the motion is smoothed,
// velocities are damped, the dead go on the respawn list and the living
// are counted per emitter.
inline const char* const kMeshUpdateSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) buffer Velocities { vec4 velocities[]; };
layout(std430, binding = 2) buffer Respawn { uint respawnCount; uint respawn[]; };
layout(std430, binding = 9) readonly buffer Properties { uvec4 properties[]; };
layout(std430, binding = 12) readonly buffer Affector { vec4 affector[]; };
layout(std430, binding = 13) buffer Motion { vec4 motion[]; };
layout(std430, binding = 14) buffer EmitterCounts { uint emitterCounts[]; };
layout(location = 0) uniform uint count;
layout(location = 1) uniform float dt;
layout(location = 2) uniform float damping;
layout(location = 3) uniform float smoothing;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count)
        return;
    vec4 p = positions[i];
    vec4 v = velocities[i];
    vec3 position = p.xyz + affector[i].xyz + v.xyz * dt;
    float life = p.w - dt;
    vec3 delta = position - p.xyz;
    vec4 m = motion[i];
    float k = dt < 0.0001 ? 1.0 : smoothing;
    vec3 smoothed = delta + k * (m.xyz - delta);
    motion[i] = vec4(smoothed, m.w + length(smoothed * dt));
    positions[i] = vec4(position, life);
    velocities[i] = vec4(v.xyz * damping, v.w);
    if (life <= 0.0)
    {
        motion[i] = vec4(0.0);
        respawn[atomicAdd(respawnCount, 1u)] = i;
    }
    else
        atomicAdd(emitterCounts[properties[i].x & 0xffu], 1u);
}
)";

// The per-emitter offsets of the living, then each living particle listed
// under its emitter.
inline const char* const kMeshEmitterOffsetsSource = R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 14) readonly buffer EmitterCounts { uint emitterCounts[]; };
layout(std430, binding = 15) buffer EmitterOffsets { uvec2 emitterOffsets[]; };
void main()
{
    uint sum = 0u;
    for (uint e = 0u; e < 64u; ++e)
    {
        uint n = emitterCounts[e];
        emitterOffsets[e] = uvec2(sum, n);
        sum += n;
    }
}
)";

inline const char* const kMeshEmitterListSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 9) readonly buffer Properties { uvec4 properties[]; };
layout(std430, binding = 14) buffer EmitterCounts { uint emitterCounts[]; };
layout(std430, binding = 15) readonly buffer EmitterOffsets { uvec2 emitterOffsets[]; };
layout(std430, binding = 16) buffer EmitterIndex { uint emitterIndex[]; };
layout(location = 0) uniform uint count;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count || positions[i].w <= 0.0)
        return;
    uint e = properties[i].x & 0xffu;
    if (e >= 64u)
        return;
    emitterIndex[emitterOffsets[e].x + atomicAdd(emitterCounts[e], 1u)] = i;
}
)";

// The shading every particle frame ends with: the material's colour, fade
// in and out over the particle's age, diffuse and emissive terms.
inline const char* const kMeshShadingSource = R"(#version 450
layout(local_size_x = 64) in;
struct Material { vec4 colour; float diffuse, emissiveness, glossiness, size, fadeIn, fadeOut, emitterLife, fadePower; };
layout(std430, binding = 0) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) readonly buffer Velocities { vec4 velocities[]; };
layout(std430, binding = 9) readonly buffer Properties { uvec4 properties[]; };
layout(std430, binding = 10) readonly buffer Colours { uvec2 colours[]; };
layout(std430, binding = 17) buffer Shaded { uvec2 shaded[]; };
layout(std430, binding = 18) readonly buffer Materials { Material materials[]; };
layout(location = 0) uniform uint count;
vec4 Unpack(uvec2 v)
{
    vec2 xz = unpackHalf2x16(v.x), yw = unpackHalf2x16(v.y);
    return vec4(xz.x, yw.x, xz.y, yw.y);
}
uvec2 Pack(vec4 c) { return uvec2(packHalf2x16(c.xz), packHalf2x16(c.yw)); }
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count)
        return;
    vec4 s = Unpack(shaded[i]);
    float total = velocities[i].w;
    float t = 1.0 - clamp(total > 0.0 ? positions[i].w / total : 0.0, 0.0, 1.0);
    Material m = materials[properties[i].x & 0xffu];
    float f = 1.0;
    if (t < m.fadeIn)
        f = t / m.fadeIn;
    else if (t > m.fadeOut)
        f = 1.0 - (t - m.fadeOut) / (1.0 - m.fadeOut);
    f = clamp(f, 0.0, 1.0);
    f = pow(f * f * (3.0 - 2.0 * f), m.fadePower);
    vec4 c = Unpack(colours[i]);
    c.a *= f;
    c = m.colour * c;
    shaded[i] = Pack(vec4((s.rgb * m.diffuse + m.emissiveness) * c.rgb, c.a));
}
)";

inline const char* const kMeshAreaSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 3) readonly buffer Vertices { vec4 vertices[]; };
layout(std430, binding = 4) readonly buffer Indices { uint indices[]; };
layout(std430, binding = 5) buffer Tickets { uint tickets[]; };
layout(std430, binding = 6) buffer Total { uint total; };
layout(location = 0) uniform uint triangles;
void main()
{
    uint t = gl_GlobalInvocationID.x;
    if (t >= triangles)
        return;
    uint i0 = indices[3u * t], i1 = indices[3u * t + 1u], i2 = indices[3u * t + 2u];
    float area = 0.0;
    if (i0 != i1 && i1 != i2 && i0 != i2)
    {
        vec3 p0 = vertices[i0].xyz;
        vec3 c = cross(vertices[i1].xyz - p0, vertices[i2].xyz - p0);
        area = 0.5 * (abs(c.x) + abs(c.y) + abs(c.z));
    }
    uint k = uint(area * 1000.0);
    if (area > 0.0 && k == 0u)
        k = 1u;
    tickets[t] = k;
    atomicAdd(total, k);
}
)";

inline const char* const kMeshSumSource = R"(#version 450
layout(local_size_x = 256) in;
layout(std430, binding = 5) readonly buffer Tickets { uint tickets[]; };
layout(std430, binding = 7) buffer Offsets { uvec2 offsets[]; };
layout(location = 0) uniform uint triangles;
shared uint sums[256];
void main()
{
    uint j = gl_LocalInvocationID.x;
    uint run = (triangles + 255u) / 256u;
    uint first = j * run, last = min(first + run, triangles);
    uint sum = 0u;
    for (uint t = first; t < last; ++t)
        sum += tickets[t];
    sums[j] = sum;
    barrier();
    if (j == 0u)
    {
        uint running = 0u;
        for (uint k = 0u; k < 256u; ++k)
        {
            uint value = sums[k];
            sums[k] = running;
            running += value;
        }
        offsets[triangles] = uvec2(running, triangles);
    }
    barrier();
    uint offset = sums[j];
    for (uint t = first; t < last; ++t)
    {
        offsets[t] = uvec2(offset, tickets[t]);
        offset += tickets[t];
    }
}
)";

// The emitter's tickets per bucket as a shift, as the emitter works it out:
// the smallest that puts the last ticket in a bucket below 4096.
inline const char* const kMeshTicketShift = R"(
uint ticketShift(uint total) { return uint(max(0, findMSB(total - 1u) - 12 + 1)); }
uint searchTriangle(uint ticket, uint lo, uint hi)
{
    for (uint r = 0u; r < 40u && lo != hi; ++r)
    {
        uint mid = (lo + hi + 1u) / 2u;
        if (offsets[mid].x <= ticket)
            lo = mid;
        else
            hi = mid - 1u;
    }
    return lo;
}
)";

// The triangle holding each bucket's first ticket, as the emitter's bucket
// pass stores it.
inline const char* const kMeshBucketSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 7) readonly buffer Offsets { uvec2 offsets[]; };
layout(std430, binding = 20) buffer Buckets { uint buckets[]; };
layout(location = 0) uniform uint triangles;
)";
inline const char* const kMeshBucketBody = R"(
void main()
{
    uint k = gl_GlobalInvocationID.x;
    if (k > 4096u)
        return;
    uvec2 header = offsets[triangles];
    uint found = 0u;
    if (header.y != 0u && header.x != 0u)
    {
        uint shift = ticketShift(header.x);
        found = k <= ((header.x - 1u) >> shift) ? searchTriangle(k << shift, 0u, header.y - 1u) : header.y - 1u;
    }
    buckets[k] = found;
}
)";

// The emission's count and its indirect dispatch, as the emitter grants it:
// the free slots, the frame's emission and what the emitter's maximum
// leaves beside its living particles, whichever is least.
inline const char* const kMeshEmitCountSource = R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 2) readonly buffer Respawn { uint respawnCount; uint respawn[]; };
layout(std430, binding = 14) readonly buffer EmitterCounts { uint emitterCounts[]; };
layout(std430, binding = 19) buffer EmitArguments { uvec4 emitArguments; };
layout(location = 0) uniform uint maxSpawnCount;
layout(location = 1) uniform uint frameEmission;
void main()
{
    uint alive = emitterCounts[1];
    uint n = min(min(respawnCount, frameEmission), maxSpawnCount > alive ? maxSpawnCount - alive : 0u);
    emitArguments = uvec4((n + 63u) / 64u, 1u, 1u, n);
}
)";

// The polygon emission: the slot's ticket (its share of the emitter's
// maximum, moved by the slot's hash when the order is randomised), the
// search between the ticket's two bucket entries, a folded barycentric
// point through the mesh's world transform, the normal, the viewing-angle
// gate, the jitter and the life with its randomness.
inline const char* const kMeshEmitSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) buffer Velocities { vec4 velocities[]; };
layout(std430, binding = 2) readonly buffer Respawn { uint respawnCount; uint respawn[]; };
layout(std430, binding = 3) readonly buffer Vertices { vec4 vertices[]; };
layout(std430, binding = 4) readonly buffer Indices { uint indices[]; };
layout(std430, binding = 7) readonly buffer Offsets { uvec2 offsets[]; };
layout(std430, binding = 8) buffer Emission { vec4 emission[]; };
layout(std430, binding = 9) buffer Properties { uvec4 properties[]; };
layout(std430, binding = 10) buffer Colours { uvec2 colours[]; };
layout(std430, binding = 11) buffer Normals { uvec2 normals[]; };
layout(std430, binding = 19) readonly buffer EmitArguments { uvec4 emitArguments; };
layout(std430, binding = 20) readonly buffer Buckets { uint buckets[]; };
layout(location = 0) uniform uint triangles;
layout(location = 1) uniform float life;
layout(location = 2) uniform float lifeRandomness;
layout(location = 3) uniform float randomness;
layout(location = 4) uniform uint maxSpawnCount;
layout(location = 5) uniform uint polyUseFraction;
layout(location = 6) uniform uint randomiseOrder;
layout(location = 7) uniform mat4 world;
layout(location = 11) uniform mat4 view;
int irand(int n)
{
    n = (n << 13) ^ n;
    return (n * (n * n * 15731 + 789221) + 1376312589) & 0x7fffffff;
}
uint rawHash(int n)
{
    n = (n << 13) ^ n;
    return uint(n * (n * n * 15731 + 789221) + 1376312589);
}
float rand(int n) { return float(irand(n)) * (1.0 / 2147483647.0); }
vec3 safeNormalize(vec3 v) { return dot(v, v) > 0.0 ? normalize(v) : v; }
)";
inline const char* const kMeshEmitBody = R"(
void main()
{
    uint t = gl_GlobalInvocationID.x;
    if (t >= emitArguments.w)
        return;
    uint slot = respawn[t];
    if (positions[slot].w > 0.0)
        return;
    uvec2 header = offsets[triangles];
    uint total = header.x;
    if (header.y == 0u || total == 0u)
        return;
    int s = int(slot);
    float u = fract(float(slot % max(polyUseFraction, 1u)) / float(max(maxSpawnCount, 1u))) * float(total);
    uint r = randomiseOrder != 0u ? (rawHash(s) >> 1) & 0x3fffffffu : 0u;
    uint ticket = (uint(u) + r) % total;
    uint k = ticket >> ticketShift(total);
    uint lo = searchTriangle(ticket, buckets[k], buckets[k + 1u]);
    vec3 p0 = vertices[indices[3u * lo]].xyz, p1 = vertices[indices[3u * lo + 1u]].xyz,
         p2 = vertices[indices[3u * lo + 2u]].xyz;
    float b1 = rand(s), b2 = rand(3 * s + 17);
    if (b1 + b2 > 1.0)
    {
        b1 = 1.0 - b1;
        b2 = 1.0 - b2;
    }
    vec3 w = (world * vec4(p0 + b1 * (p1 - p0) + b2 * (p2 - p0), 1.0)).xyz;
    vec3 w0 = (world * vec4(p0, 1.0)).xyz, w1 = (world * vec4(p1, 1.0)).xyz, w2 = (world * vec4(p2, 1.0)).xyz;
    vec3 n = safeNormalize(cross(safeNormalize(w1 - w0), safeNormalize(w2 - w0)));
    vec3 v = mat3(view) * n;
    float g = length(v) > 0.0 ? max(1.0 - abs(v.z / length(v)), 0.0) : 0.0;
    float h = 1.0 - g;
    float gate = clamp(h * h * h + 3.0 * g * h * h + 3.0 * g * g * h + g * g * g, 0.0, 1.0) > 0.5 ? 1.0 : 0.0;
    vec3 jitter = vec3(2.0 * rand(97 * s + 37) - 1.0, 2.0 * rand(197 * s + 1091) - 1.0,
                       2.0 * rand(297 * s + 98711) - 1.0) * randomness;
    vec3 q = w + jitter;
    float l = (life * (1.0 - lifeRandomness) + rand(s + 1268736) * life * lifeRandomness) * gate;
    positions[slot] = vec4(q, l);
    emission[slot] = vec4(q, l);
    velocities[slot] = vec4(0.0, 0.0, 0.0, l);
    properties[slot] = uvec4(1u, lo, properties[slot].z + 1u, 0u);
    colours[slot] = uvec2(packHalf2x16(vec2(1.0, 1.0)), packHalf2x16(vec2(1.0, 1.0)));
    normals[slot] = uvec2(packHalf2x16(n.xz), packHalf2x16(vec2(n.y, 1.0)));
}
)";

// One compute program of the sources joined in order.
inline GLuint ComputeProgram(std::initializer_list<const char*> sources)
{
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, GLsizei(sources.size()), sources.begin(), nullptr);
    glCompileShader(shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    glDeleteShader(shader);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

inline GLuint ComputeProgram(const char* source)
{
    return ComputeProgram({source});
}

struct PlainGlMeshEmission
{
    enum Binding : GLuint
    {
        kPositions = 0,
        kVelocities = 1,
        kRespawn = 2,
        kVertices = 3,
        kIndices = 4,
        kTickets = 5,
        kTotal = 6,
        kOffsets = 7,
        kEmission = 8,
        kProperties = 9,
        kColours = 10,
        kNormals = 11,
        kAffector = 12,
        kMotion = 13,
        kEmitterCounts = 14,
        kEmitterOffsets = 15,
        kEmitterIndex = 16,
        kShaded = 17,
        kMaterials = 18,
        kEmitArguments = 19,
        kBuckets = 20,
        kBindings = 21
    };
    // The emitter's settings the passes use: "Life", "Life Randomness",
    // "Randomness" and "Emission Rate"; the order is randomised as the
    // emitter's "Randomise Order" does by default.
    struct Settings
    {
        float life = 0.0f;
        float lifeRandomness = 0.0f;
        float randomness = 0.0f;
        float rate = 0.0f;
    };
    static constexpr uint32_t kTicketBuckets = 4096;
    static constexpr uint32_t kListedEmitters = 64;
    // The system's motion smoothing and velocity damping at their defaults.
    static constexpr float kMotionSmoothing = 0.4f;
    static constexpr float kDamping = 1.0f;

    // Needs a current GL context; false when a program does not link.
    // `external` may name, per binding, a buffer of another context sharing
    // this one's objects to use in place of one of its own (0: its own).
    bool Open(const GridMesh& mesh, uint32_t capacity, float step, const Settings& settings,
              const GLuint* external = nullptr)
    {
        m_capacity = capacity;
        m_step = step;
        m_settings = settings;
        const float life = settings.life;
        m_triangles = uint32_t(mesh.indices.size() / 3);
        m_update = ComputeProgram(kMeshUpdateSource);
        m_emitterOffsets = ComputeProgram(kMeshEmitterOffsetsSource);
        m_emitterList = ComputeProgram(kMeshEmitterListSource);
        m_areas = ComputeProgram(kMeshAreaSource);
        m_sum = ComputeProgram(kMeshSumSource);
        m_buckets = ComputeProgram({kMeshBucketSource, kMeshTicketShift, kMeshBucketBody});
        m_emitCount = ComputeProgram(kMeshEmitCountSource);
        m_emit = ComputeProgram({kMeshEmitSource, kMeshTicketShift, kMeshEmitBody});
        m_shading = ComputeProgram(kMeshShadingSource);
        for (GLuint program : Programs())
            if (!program)
                return false;
        const uint32_t tableSize = ((m_triangles - 1) & ~1023u) + 1024u;
        // The emitters' material table: white, diffuse 1, fades at 0.1 and
        // 0.9 with power 1, as an emitter's defaults write it.
        const float material[12] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.1f, 0.9f, life, 1.0f};
        // Binding: element bytes (per particle), or a fixed size.
        const GLsizeiptr sizes[kBindings] = {
            GLsizeiptr(capacity) * 16,       GLsizeiptr(capacity) * 16,     GLsizeiptr(capacity + 1) * 4,
            GLsizeiptr(mesh.positions.size()) * 4, GLsizeiptr(mesh.indices.size()) * 4, GLsizeiptr(tableSize) * 4,
            16,                              GLsizeiptr(tableSize + 1) * 8, GLsizeiptr(capacity) * 16,
            GLsizeiptr(capacity) * 16,       GLsizeiptr(capacity) * 8,      GLsizeiptr(capacity) * 8,
            GLsizeiptr(capacity) * 16,       GLsizeiptr(capacity) * 16,     GLsizeiptr(kListedEmitters) * 4,
            GLsizeiptr(kListedEmitters) * 8, GLsizeiptr(capacity) * 4,      GLsizeiptr(capacity) * 8,
            GLsizeiptr(sizeof(material)),    16,                            GLsizeiptr(kTicketBuckets + 1) * 4};
        glCreateBuffers(kBindings, m_buffers);
        for (GLuint i = 0; i < kBindings; ++i)
        {
            if (external && external[i])
            {
                m_external[i] = m_buffers[i];
                m_buffers[i] = external[i];
                continue;
            }
            const void* data = i == kVertices ? static_cast<const void*>(mesh.positions.data())
                                              : (i == kIndices ? static_cast<const void*>(mesh.indices.data())
                                                               : (i == kMaterials ? material : nullptr));
            glNamedBufferStorage(m_buffers[i], sizes[i], data, GL_DYNAMIC_STORAGE_BIT);
        }
        const uint32_t zero = 0;
        for (GLuint i : {kPositions, kVelocities, kProperties, kColours, kAffector, kMotion})
            glClearNamedBufferData(m_buffers[i], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        return true;
    }

    // Queues one frame's passes: the system's integration and its lists of
    // the living, the four emission passes, then the shading; binds its own
    // buffers first, so other passes may rebind the same points in between.
    void Frame()
    {
        for (GLuint i = 0; i < kBindings; ++i)
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, i, m_buffers[i]);
        const uint32_t zero = 0;
        const uint32_t halfOnes = 0x3C003C00u;
        const GLuint groups = (m_capacity + 63) / 64;
        glClearNamedBufferSubData(m_buffers[kRespawn], GL_R32UI, 0, 4, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(m_buffers[kEmitterCounts], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glUseProgram(m_update);
        glUniform1ui(0, m_capacity);
        glUniform1f(1, m_step);
        glUniform1f(2, kDamping);
        glUniform1f(3, kMotionSmoothing);
        glDispatchCompute(groups, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(m_emitterOffsets);
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glClearNamedBufferData(m_buffers[kEmitterCounts], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glUseProgram(m_emitterList);
        glUniform1ui(0, m_capacity);
        glDispatchCompute(groups, 1, 1);
        for (GLuint i : {kTickets, kTotal, kOffsets})
            glClearNamedBufferData(m_buffers[i], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(m_areas);
        glUniform1ui(0, m_triangles);
        glDispatchCompute((m_triangles + 63) / 64, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(m_sum);
        glUniform1ui(0, m_triangles);
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(m_buckets);
        glUniform1ui(0, m_triangles);
        glDispatchCompute((kTicketBuckets + 64) / 64, 1, 1);
        glUseProgram(m_emitCount);
        glUniform1ui(0, m_capacity);
        glUniform1ui(1, NextFrameEmission());
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
        static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        glUseProgram(m_emit);
        glUniform1ui(0, m_triangles);
        glUniform1f(1, m_settings.life);
        glUniform1f(2, m_settings.lifeRandomness);
        glUniform1f(3, m_settings.randomness);
        glUniform1ui(4, m_capacity);
        glUniform1ui(5, m_capacity + 1);
        glUniform1ui(6, 1u);
        glUniformMatrix4fv(7, 1, GL_FALSE, kIdentity);
        glUniformMatrix4fv(11, 1, GL_FALSE, kIdentity);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_buffers[kEmitArguments]);
        glDispatchComputeIndirect(0);
        glClearNamedBufferData(m_buffers[kShaded], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &halfOnes);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(m_shading);
        glUniform1ui(0, m_capacity);
        glDispatchCompute(groups, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    }

    GLuint Buffer(Binding binding) const { return m_buffers[binding]; }

    // The frame's emission as the emitter's budget runs: the rate's share of
    // the capacity each step, its fraction carried to the next.
    uint32_t NextFrameEmission()
    {
        const float toEmit = std::max(m_step * m_settings.rate * float(m_capacity), 0.0f);
        m_accumulator += toEmit;
        const uint32_t n = uint32_t(std::min(m_accumulator, 2147483520.0f));
        m_accumulator = std::fmod(m_accumulator, 1.0f);
        return n;
    }

    std::array<GLuint, 9> Programs() const
    {
        return {m_update, m_emitterOffsets, m_emitterList, m_areas, m_sum, m_buckets, m_emitCount, m_emit, m_shading};
    }

    ~PlainGlMeshEmission()
    {
        for (GLuint i = 0; i < kBindings; ++i)
            if (m_external[i])
                m_buffers[i] = m_external[i];
        if (m_buffers[0])
            glDeleteBuffers(kBindings, m_buffers);
        for (GLuint program : Programs())
            if (program)
                glDeleteProgram(program);
    }

    GLuint m_update = 0, m_emitterOffsets = 0, m_emitterList = 0, m_areas = 0, m_sum = 0, m_buckets = 0,
           m_emitCount = 0, m_emit = 0, m_shading = 0;
    GLuint m_buffers[kBindings] = {};
    // The own names set aside for the external buffers used in their place.
    GLuint m_external[kBindings] = {};
    uint32_t m_capacity = 0, m_triangles = 0;
    float m_step = 0.0f, m_accumulator = 0.0f;
    Settings m_settings;
};

} // namespace Halvenmark::Bench
