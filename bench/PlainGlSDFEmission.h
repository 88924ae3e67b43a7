/*
 * Fills a closed mesh with particles on the GPU, rebuilding the mesh's distance volume each frame.
 * A particle's remaining life is the w of its position, and a slot without life can be given out
 * again. The respawn list carries free slots from the update to the emission, while the counters
 * carry the grant and, across frames, the place the walk through the volume has reached. Open has
 * to succeed once before Frame or Distance, and Distance can then run alone.
 */
#pragma once

// The SDF emitter's frame in plain GL compute, for the benchmark that
// measures the emitter against it: the update that ages particles and lists
// the dead, the brute-force distance volume of a closed mesh (closest point
// and winding over every triangle for every texel), the one-thread grant
// that numbers the frame's emissions and writes the indirect arguments, and
// the emission that walks the volume's cells. Buffers and the volume are
// made once.

#include <cstdint>
#include <vector>

#include "DirectGl.h"
#include "PlainGlMeshEmission.h"

namespace Halvenmark::Bench {

// The distance of every texel to the mesh, negative where the triangles'
// solid angles wind more than half a turn around it.
inline const char* const kSdfDistanceSource = R"(#version 450
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(std430, binding = 3) readonly buffer Vertices { vec4 vertices[]; };
layout(std430, binding = 4) readonly buffer Indices { uint indices[]; };
layout(r32f, binding = 0) uniform writeonly image3D field;
layout(location = 0) uniform uint triangles;
layout(location = 1) uniform uint vertexCount;
layout(location = 2) uniform uvec3 size;
layout(location = 3) uniform mat4 cubeToMesh;
vec3 closest(vec3 p, vec3 a, vec3 b, vec3 c)
{
    vec3 ab = b - a, ac = c - a, ap = p - a;
    float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0)
        return a;
    vec3 bp = p - b;
    float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3)
        return b;
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0)
        return a + ab * (d1 / (d1 - d3));
    vec3 cp = p - c;
    float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6)
        return c;
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0)
        return a + ac * (d2 / (d2 - d6));
    float va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    float denominator = 1.0 / (va + vb + vc);
    return a + ab * (vb * denominator) + ac * (vc * denominator);
}
float solidAngle(vec3 a, vec3 b, vec3 c)
{
    float la = length(a), lb = length(b), lc = length(c);
    float numerator = dot(a, cross(b, c));
    float denominator = la * lb * lc + dot(a, b) * lc + dot(a, c) * lb + dot(b, c) * la;
    return 2.0 * atan(numerator, denominator);
}
void main()
{
    uvec3 id = gl_GlobalInvocationID;
    if (any(greaterThanEqual(id, size)))
        return;
    vec3 s = (vec3(id) + 0.5) / vec3(size) * 2.0 - 1.0;
    vec3 p = (cubeToMesh * vec4(s, 1.0)).xyz;
    float nearest = 3.402823e38;
    float winding = 0.0;
    for (uint t = 0u; t < triangles; ++t)
    {
        uint i0 = indices[3u * t], i1 = indices[3u * t + 1u], i2 = indices[3u * t + 2u];
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
            continue;
        vec3 a = vertices[i0].xyz, b = vertices[i1].xyz, c = vertices[i2].xyz;
        vec3 q = closest(p, a, b, c);
        nearest = min(nearest, dot(p - q, p - q));
        winding += solidAngle(a - p, b - p, c - p);
    }
    float distance = sqrt(nearest);
    if (abs(winding) > 2.0 * 3.14159265)
        distance = -distance;
    imageStore(field, ivec3(id), vec4(distance));
}
)";

// One thread: the frame's grant (the dead slots, at most the frame's share
// of the rate), the running total advanced past it and the emission's
// dispatch arguments.
inline const char* const kSdfGrantSource = R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 2) readonly buffer Respawn { uint respawnCount; uint respawn[]; };
layout(std430, binding = 5) buffer Counters { uint total; uint granted; uint pad0; uint pad1; uvec4 dispatch; };
layout(location = 0) uniform uint frameEmissions;
void main()
{
    uint n = min(respawnCount, frameEmissions);
    granted = n;
    total += n;
    dispatch = uvec4((n + 63u) / 64u, 1u, 1u, 0u);
}
)";

// Each granted emission takes the next cell of the walk and gives life to a
// particle at its corner when the volume says inside.
inline const char* const kSdfEmitSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) buffer Velocities { vec4 velocities[]; };
layout(std430, binding = 2) readonly buffer Respawn { uint respawnCount; uint respawn[]; };
layout(std430, binding = 5) readonly buffer Counters { uint total; uint granted; uint pad0; uint pad1; uvec4 dispatch; };
layout(std430, binding = 8) buffer Emission { vec4 emission[]; };
layout(std430, binding = 9) buffer Properties { uvec4 properties[]; };
layout(std430, binding = 10) buffer Colours { uvec2 colours[]; };
layout(std430, binding = 11) buffer Normals { uvec2 normals[]; };
layout(binding = 0) uniform sampler3D field;
layout(location = 0) uniform uvec3 size;
layout(location = 1) uniform mat4 sdfToWorld;
layout(location = 2) uniform float life;
layout(location = 3) uniform float randomness;
layout(location = 4) uniform uint capacity;
int irand(int n)
{
    n = (n << 13) ^ n;
    return (n * (n * n * 15731 + 789221) + 1376312589) & 0x7fffffff;
}
float signedRand(int n) { return float(irand(n)) * (2.0 / 2147483647.0) - 1.0; }
void main()
{
    uint e = gl_GlobalInvocationID.x;
    if (e >= granted)
        return;
    uint slot = respawn[e];
    if (slot >= capacity || positions[slot].w > 0.0)
        return;
    uint k = total - granted + e;
    uvec3 cell = uvec3(k & (size.x - 1u), (k / size.x) & (size.y - 1u), (k / (size.x * size.y)) & (size.z - 1u));
    vec3 uvw = vec3(cell) / vec3(size);
    if (textureLod(field, uvw, 0.0).x > 0.0)
        return;
    int p = int(slot);
    vec3 q = (sdfToWorld * vec4(uvw * 2.0 - 1.0, 1.0)).xyz;
    q += randomness * vec3(signedRand(p), signedRand(p + 0x1E1000), signedRand(p + 0x4B5C00));
    float u = float(irand(p + 0x135C00)) * (1.0 / 2147483648.0);
    float born = life * 0.5 + u * life * 0.5;
    positions[slot] = vec4(q, born);
    emission[slot] = vec4(q, born);
    velocities[slot] = vec4(0.0, 0.0, 0.0, born);
    properties[slot] = uvec4(1u, 0xffffffffu, properties[slot].z + 1u, 0u);
    colours[slot] = uvec2(packHalf2x16(vec2(1.0, 1.0)), packHalf2x16(vec2(1.0, 1.0)));
    normals[slot] = uvec2(packHalf2x16(vec2(0.0, 0.0)), packHalf2x16(vec2(1.0, 1.0)));
}
)";

struct PlainGlSDFEmission
{
    // The values serve both as the GLSL binding points and as indices into m_buffers, so a change
    // here has to be made in the shader sources and in Open's size table too.
    enum Binding : GLuint
    {
        kPositions = 0,
        kVelocities = 1,
        kRespawn = 2,
        kVertices = 3,
        kIndices = 4,
        kCounters = 5,
        kEmission = 8,
        kProperties = 9,
        kColours = 10,
        kNormals = 11,
        kBindings = 12
    };

    // Needs a current GL context; false when a program does not link. The
    // mesh is four floats a vertex; `cube` maps the volume's -1..1 into
    // the mesh's space (and the world's: the mesh is not moved).
    bool Open(const std::vector<float>& positions, const std::vector<uint32_t>& indices, uint32_t capacity,
              uint32_t side, float step, float life, const float cube[16])
    {
        m_capacity = capacity;
        // Has to be a power of two, since the emission wraps its walk with size - 1 as a mask.
        // With side 32, step k = 33 is cell (1, 1, 0), and k = 32768 is back at (0, 0, 0).
        m_side = side;
        m_step = step;
        // A newborn gets between half and all of this: a life of 2 gives 1 to 2.
        m_life = life;
        m_triangles = uint32_t(indices.size() / 3);
        // The distance shader skips a triangle with an index at or past this count, so a bad index
        // does not read outside the vertices.
        m_vertices = uint32_t(positions.size() / 4);
        for (int i = 0; i < 16; ++i)
            m_cube[i] = cube[i];
        m_update = ComputeProgram(kMeshUpdateSource);
        m_distance = ComputeProgram(kSdfDistanceSource);
        m_grant = ComputeProgram(kSdfGrantSource);
        m_emit = ComputeProgram(kSdfEmitSource);
        // Returns before a buffer or texture is made; the programs that did link are left to the
        // destructor.
        if (!m_update || !m_distance || !m_grant || !m_emit)
            return false;
        // Bytes in the order of Binding. Respawn has one word more than the capacity, for its
        // count in front, and the counters are four words and a uvec4, 32 bytes. The two numbers
        // without a name get 4 bytes, because GL rejects storage of size zero; for the same reason
        // the mesh and capacity must not be empty.
        const GLsizeiptr sizes[kBindings] = {GLsizeiptr(capacity) * 16,
                                             GLsizeiptr(capacity) * 16,
                                             GLsizeiptr(capacity + 1) * 4,
                                             GLsizeiptr(positions.size()) * 4,
                                             GLsizeiptr(indices.size()) * 4,
                                             32,
                                             4,
                                             4,
                                             GLsizeiptr(capacity) * 16,
                                             GLsizeiptr(capacity) * 16,
                                             GLsizeiptr(capacity) * 8,
                                             GLsizeiptr(capacity) * 8};
        glCreateBuffers(kBindings, m_buffers);
        for (GLuint i = 0; i < kBindings; ++i)
        {
            const void* data = i == kVertices ? static_cast<const void*>(positions.data())
                                              : (i == kIndices ? static_cast<const void*>(indices.data()) : nullptr);
            glNamedBufferStorage(m_buffers[i], sizes[i], data, GL_DYNAMIC_STORAGE_BIT);
        }
        // Storage made without data is undefined. Zeroed positions have w = 0, which the emission
        // takes as a free slot; the running total has to start at 0, and so does properties.z,
        // which goes up by one at each birth.
        const uint32_t zero = 0;
        for (GLuint i : {kPositions, kVelocities, kProperties, kCounters})
            glClearNamedBufferData(m_buffers[i], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glCreateTextures(GL_TEXTURE_3D, 1, &m_field);
        glTextureStorage3D(m_field, 1, GL_R32F, GLsizei(side), GLsizei(side), GLsizei(side));
        glCreateSamplers(1, &m_sampler);
        // The emission samples at cell / size, a texel's corner, so linear filtering blends the
        // eight texels around it. Cell 0 lies on the volume's edge, where clamping keeps the far
        // side from being mixed in.
        glSamplerParameteri(m_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glSamplerParameteri(m_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        for (GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            glSamplerParameteri(m_sampler, axis, GL_CLAMP_TO_EDGE);
        return true;
    }

    // Queues one frame's four passes on its own bindings.
    void Frame()
    {
        for (GLuint i = 0; i < kBindings; ++i)
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, i, m_buffers[i]);
        const uint32_t zero = 0;
        // Clears the count alone, so the list starts empty; slots past the count are not read.
        glClearNamedBufferSubData(m_buffers[kRespawn], GL_R32UI, 0, 4, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glUseProgram(m_update);
        glUniform1ui(0, m_capacity);
        glUniform1f(1, m_step);
        glDispatchCompute((m_capacity + 63) / 64, 1, 1);

        // The barrier at the end of Distance also covers the update's storage writes, which the
        // grant reads next. Without this call between them, the update would need a barrier of its
        // own.
        Distance();

        glUseProgram(m_grant);
        // With the capacity as the frame's share, each listed dead slot is granted. If 130 are
        // dead and the total was 100, it becomes 230, the emissions take steps 100 to 229, and
        // (130 + 63) / 64 = 3 groups are dispatched, whose last 62 threads return at once.
        glUniform1ui(0, m_capacity);
        glDispatchCompute(1, 1, 1);
        // The storage bit is for the counters the emission reads, the command bit for the
        // arguments of the indirect dispatch.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);

        glUseProgram(m_emit);
        glBindTextureUnit(0, m_field);
        glBindSampler(0, m_sampler);
        glUniform3ui(0, m_side, m_side, m_side);
        glUniformMatrix4fv(1, 1, GL_FALSE, m_cube);
        glUniform1f(2, m_life);
        // Moves a particle by up to 0.5 along each world axis after the inside test, so it can end
        // up outside the mesh. The offset depends on the slot alone.
        glUniform1f(3, 0.5f);
        glUniform1ui(4, m_capacity);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_buffers[kCounters]);
        // Byte 16 is where the dispatch arguments start, after four 4-byte words. With nothing
        // granted there are zero groups and nothing runs.
        glDispatchComputeIndirect(16);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    }

    // The distance volume's pass alone, with the mesh bound.
    void Distance()
    {
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kVertices, m_buffers[kVertices]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kIndices, m_buffers[kIndices]);
        // Around a closed mesh the solid angles sum to 4 pi in size for a point inside and to 0
        // outside, so 2 pi divides the two; abs lets the triangles face either way. Without a
        // valid triangle the distance stays huge and positive, and nothing is emitted.
        glUseProgram(m_distance);
        // GL_TRUE binds all slices, as the shader's image3D needs.
        glBindImageTexture(0, m_field, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R32F);
        glUniform1ui(0, m_triangles);
        glUniform1ui(1, m_vertices);
        glUniform3ui(2, m_side, m_side, m_side);
        glUniformMatrix4fv(3, 1, GL_FALSE, m_cube);
        // Rounded up to groups of 4 a side: 32 gives 8 each way, 512 in all. Each texel visits
        // every triangle, so the cost grows with side cubed times triangles.
        glDispatchCompute((m_side + 3) / 4, (m_side + 3) / 4, (m_side + 3) / 4);
        // The fetch bit lets the emission's sampler see the image writes.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT);
    }

    GLuint Buffer(Binding binding) const { return m_buffers[binding]; }

    // The tests avoid GL calls for an object that was not opened. The buffers are created
    // together, so the first name stands for them all.
    ~PlainGlSDFEmission()
    {
        if (m_buffers[0])
            glDeleteBuffers(kBindings, m_buffers);
        if (m_field)
            glDeleteTextures(1, &m_field);
        if (m_sampler)
            glDeleteSamplers(1, &m_sampler);
        for (GLuint program : {m_update, m_distance, m_grant, m_emit})
            if (program)
                glDeleteProgram(program);
    }

    GLuint m_update = 0, m_distance = 0, m_grant = 0, m_emit = 0;
    GLuint m_buffers[kBindings] = {};
    GLuint m_field = 0, m_sampler = 0;
    uint32_t m_capacity = 0, m_side = 0, m_triangles = 0, m_vertices = 0;
    float m_step = 0.0f, m_life = 0.0f;
    // Column by column, as it is uploaded untransposed: scale 2 on the diagonal and (0, 1, 0) in
    // elements 12 to 14 take the corner (-1, -1, -1) to (-2, -1, -2).
    float m_cube[16] = {};
};

} // namespace Halvenmark::Bench
