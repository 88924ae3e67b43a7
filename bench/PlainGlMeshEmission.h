#pragma once

// The mesh emitter's passes in plain GL compute, for the benchmarks that
// measure the emitter against them: the system's integration with its
// per-emitter lists of the living, the area tickets, their running sum, the
// polygon emission and the system's shading, on buffers made once.

#include <cstdint>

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
layout(location = 0) uniform uint triangles;
layout(location = 1) uniform float life;
int irand(int n)
{
    n = (n << 13) ^ n;
    return (n * (n * n * 15731 + 789221) + 1376312589) & 0x7fffffff;
}
float rand(int n) { return float(irand(n)) * (1.0 / 2147483647.0); }
void main()
{
    uint t = gl_GlobalInvocationID.x;
    if (t >= respawnCount)
        return;
    uint slot = respawn[t];
    uvec2 header = offsets[triangles];
    int s = int(slot);
    uint ticket = uint(fract(float(slot) / float(respawnCount + 1u)) * float(header.x)) % header.x;
    uint lo = 0u, hi = header.y - 1u;
    for (uint r = 0u; r < 40u && lo != hi; ++r)
    {
        uint mid = (lo + hi + 1u) / 2u;
        if (offsets[mid].x <= ticket)
            lo = mid;
        else
            hi = mid - 1u;
    }
    vec3 p0 = vertices[indices[3u * lo]].xyz, p1 = vertices[indices[3u * lo + 1u]].xyz,
         p2 = vertices[indices[3u * lo + 2u]].xyz;
    float b1 = rand(s), b2 = rand(3 * s + 17);
    if (b1 + b2 > 1.0)
    {
        b1 = 1.0 - b1;
        b2 = 1.0 - b2;
    }
    vec3 q = p0 + b1 * (p1 - p0) + b2 * (p2 - p0);
    vec3 n = normalize(cross(normalize(p1 - p0), normalize(p2 - p0)));
    positions[slot] = vec4(q, life);
    emission[slot] = vec4(q, life);
    velocities[slot] = vec4(0.0, 0.0, 0.0, life);
    properties[slot] = uvec4(1u, lo, properties[slot].z + 1u, 0u);
    colours[slot] = uvec2(packHalf2x16(vec2(1.0, 1.0)), packHalf2x16(vec2(1.0, 1.0)));
    normals[slot] = uvec2(packHalf2x16(n.xz), packHalf2x16(vec2(n.y, 1.0)));
}
)";

inline GLuint ComputeProgram(const char* source)
{
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    glDeleteShader(shader);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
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
        kBindings = 19
    };
    static constexpr uint32_t kListedEmitters = 64;
    // The system's motion smoothing and velocity damping at their defaults.
    static constexpr float kMotionSmoothing = 0.4f;
    static constexpr float kDamping = 1.0f;

    // Needs a current GL context; false when a program does not link.
    bool Open(const GridMesh& mesh, uint32_t capacity, float step, float life)
    {
        m_capacity = capacity;
        m_step = step;
        m_life = life;
        m_triangles = uint32_t(mesh.indices.size() / 3);
        m_update = ComputeProgram(kMeshUpdateSource);
        m_emitterOffsets = ComputeProgram(kMeshEmitterOffsetsSource);
        m_emitterList = ComputeProgram(kMeshEmitterListSource);
        m_areas = ComputeProgram(kMeshAreaSource);
        m_sum = ComputeProgram(kMeshSumSource);
        m_emit = ComputeProgram(kMeshEmitSource);
        m_shading = ComputeProgram(kMeshShadingSource);
        for (GLuint program : {m_update, m_emitterOffsets, m_emitterList, m_areas, m_sum, m_emit, m_shading})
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
            GLsizeiptr(sizeof(material))};
        glCreateBuffers(kBindings, m_buffers);
        for (GLuint i = 0; i < kBindings; ++i)
        {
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
        glUseProgram(m_emit);
        glUniform1ui(0, m_triangles);
        glUniform1f(1, m_life);
        glDispatchCompute(groups, 1, 1);
        glClearNamedBufferData(m_buffers[kShaded], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &halfOnes);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(m_shading);
        glUniform1ui(0, m_capacity);
        glDispatchCompute(groups, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    }

    GLuint Buffer(Binding binding) const { return m_buffers[binding]; }

    ~PlainGlMeshEmission()
    {
        if (m_buffers[0])
            glDeleteBuffers(kBindings, m_buffers);
        for (GLuint program : {m_update, m_emitterOffsets, m_emitterList, m_areas, m_sum, m_emit, m_shading})
            if (program)
                glDeleteProgram(program);
    }

    GLuint m_update = 0, m_emitterOffsets = 0, m_emitterList = 0, m_areas = 0, m_sum = 0, m_emit = 0, m_shading = 0;
    GLuint m_buffers[kBindings] = {};
    uint32_t m_capacity = 0, m_triangles = 0;
    float m_step = 0.0f, m_life = 0.0f;
};

} // namespace Halvenmark::Bench
