/*
 * Builds line and triangle meshes from particles entirely on the GPU: compute shader sources come
 * first, then helpers that link them and make buffers, then a struct that dispatches them in a
 * fixed order. Particles compete for texels of a 256 by 256 screen grid, the winners link to near
 * neighbours, and the links become edge slices, primitives, vertices and finally indices. The
 * passes hand data on through storage buffers whose binding numbers are repeated in the shader
 * text, and totals gather in one counter buffer that also holds the indirect dispatch arguments.
 * Open has to succeed before Frame is called.
 */
#pragma once

// The mesh wrap renderer's generation in plain GL compute, for the benchmark
// that measures the renderer against it: screen keys, cell compaction, the
// neighbour search, the link update, the edge slices, lines, triangles,
// vertices, line indices and triangle corners, with the same sizes and the
// same indirect dispatches, on buffers made once.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "DirectGl.h"

namespace Halvenmark::Bench {

// Prefix of each shader body, so the #version directive comes first and the bodies must not repeat
// it. Locations 0 to 6 have to agree with SetUniforms; location 7 is declared by the primitive and
// index bodies alone. NONE marks an absent link and equals the word Frame clears the link and
// remap buffers to. MAXPLACES has to equal kPlaces, and as it divides by both 2 and 3, lines or
// triangles can fill it exactly.
inline const char* const kWrapCommon = R"(#version 450
layout(location = 0) uniform uint capacity;
layout(location = 1) uniform float minEdge;
layout(location = 2) uniform float maxEdge;
layout(location = 3) uniform float lifetime;
layout(location = 4) uniform float dt;
layout(location = 5) uniform uint hasPrevious;
layout(location = 6) uniform mat4 viewProjection;
const uint NONE = 0xffffffffu;
const uint MAXPLACES = 6291456u;
)";

// Bindings: 0 positions, 1 velocities, 2 polar, 3 cells, 4 keys, 5 counters.
inline const char* const kWrapPolar = R"(
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer P { vec4 positions[]; };
layout(std430, binding = 1) readonly buffer V { vec4 velocities[]; };
layout(std430, binding = 2) buffer Polar { uint polar[]; };
uint coord(float v) { return uint(max((v * 0.25 + 0.5) * 256.0, 0.0)) % 256u; }
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= capacity || i >= 2097152u || float(i & 255u) >= 256.0)
        return;
    vec4 p = positions[i];
    if (!(clamp(p.w / velocities[i].w, 0.0, 1.0) > 0.0))
        return;
    vec4 c = viewProjection * vec4(p.xyz, 1.0);
    vec3 n = c.xyz / c.w;
    uint depth = min(uint(max(n.z * 0.5 + 0.5, 0.0)), 1023u);
    atomicMax(polar[coord(n.y) * 256u + coord(n.x)], 0x80000000u | (depth << 21) | i);
}
)";

// One group handles one 8 by 8 cell and packs its occupied texels into a contiguous run of keys.
// The barriers separate zeroing the shared count, taking places, publishing the offset and writing
// keys; without them a thread could use a count or offset not yet set. With counters[0] at 10 and
// three occupied texels, the cell stores (10, 3), the keys land at 10 to 12 and the counter moves
// to 13. Run order between groups varies, so readers must go through the cell table.
inline const char* const kWrapReduce = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, binding = 2) readonly buffer Polar { uint polar[]; };
layout(std430, binding = 3) buffer Cells { uvec2 cells[]; };
layout(std430, binding = 4) buffer Keys { uint keys[]; };
layout(std430, binding = 5) buffer Counters { uint counters[]; };
shared uint cellCount;
shared uint cellOffset;
void main()
{
    if (gl_LocalInvocationIndex == 0u)
        cellCount = 0u;
    barrier();
    uvec2 texel = gl_GlobalInvocationID.xy;
    uint key = polar[texel.y * 256u + texel.x];
    uint place = 0u;
    if (key != 0u)
        place = atomicAdd(cellCount, 1u);
    barrier();
    if (gl_LocalInvocationIndex == 0u)
    {
        cellOffset = atomicAdd(counters[0], cellCount);
        cells[gl_WorkGroupID.y * 32u + gl_WorkGroupID.x] = uvec2(cellOffset, cellCount);
    }
    barrier();
    if (key != 0u)
        keys[cellOffset + place] = key;
}
)";

// 6 new links.
inline const char* const kWrapConnect = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, binding = 0) readonly buffer P { vec4 positions[]; };
layout(std430, binding = 2) readonly buffer Polar { uint polar[]; };
layout(std430, binding = 3) readonly buffer Cells { uvec2 cells[]; };
layout(std430, binding = 4) readonly buffer Keys { uint keys[]; };
layout(std430, binding = 6) buffer NewLinks { uvec4 newLinks[]; };
void main()
{
    uvec2 id = gl_GlobalInvocationID.xy;
    uint key = polar[id.y * 256u + id.x];
    if (key == 0u)
        return;
    uint p = key & 0x1fffffu;
    vec3 P = positions[p].xyz;
    ivec2 cell = ivec2(id / 8u);
    uint kept[4] = uint[4](NONE, NONE, NONE, NONE);
    float dist[4] = float[4](1e7, 1e7, 1e7, 1e7);
    for (int dr = -1; dr <= 2; ++dr)
        for (int dc = 0; dc <= 4; ++dc)
        {
            uvec2 c = uvec2((cell.x + dc + 32) % 32, (cell.y + dr + 32) % 32);
            uvec2 range = cells[c.y * 32u + c.x];
            for (uint k = 0u; k < range.y; ++k)
            {
                uint q = keys[range.x + k] & 0x1fffffu;
                if (q == p)
                    continue;
                float d = length(positions[q].xyz - P);
                if (!(d > minEdge && d < maxEdge))
                    continue;
                for (int s = 0; s < 4; ++s)
                    if (d < dist[s])
                    {
                        for (int m = 3; m > s; --m)
                        {
                            kept[m] = kept[m - 1];
                            dist[m] = dist[m - 1];
                        }
                        kept[s] = q;
                        dist[s] = d;
                        break;
                    }
            }
        }
    newLinks[p] = uvec4(kept[0], kept[1], kept[2], kept[3]);
}
)";

// 6 new links, 7 previous links, 8 previous ages, 9 links, 10 ages, 11 counts.
inline const char* const kWrapUpdate = R"(
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer P { vec4 positions[]; };
layout(std430, binding = 6) readonly buffer NewLinks { uvec4 newLinks[]; };
layout(std430, binding = 7) readonly buffer PrevLinks { uvec4 previousLinks[]; };
layout(std430, binding = 8) readonly buffer PrevAges { float previousAges[]; };
layout(std430, binding = 9) buffer Links { uvec4 links[]; };
layout(std430, binding = 10) buffer Ages { float ages[]; };
layout(std430, binding = 11) buffer Counts { uint counts[]; };
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= capacity)
        return;
    uvec4 l = hasPrevious != 0u ? previousLinks[i] : uvec4(0u);
    float age = (hasPrevious != 0u ? previousAges[i] : 0.0) - dt;
    if (age <= 0.0 || positions[i].w < 0.0)
    {
        l = newLinks[i];
        age = l.x != NONE ? lifetime : 0.0;
    }
    float shortest = positions[i].w;
    for (int k = 0; k < 4; ++k)
        if (l[k] != NONE && l[k] < capacity)
            shortest = min(shortest, positions[l[k]].w);
    links[i] = l;
    ages[i] = min(age, shortest);
    for (int k = 0; k < 4; ++k)
        if (l[k] != NONE && l[k] < capacity)
            atomicAdd(counts[min(i, l[k])], 1u);
}
)";

// 11 counts, 12 offsets.
inline const char* const kWrapAllocate = R"(
layout(local_size_x = 64) in;
layout(std430, binding = 5) buffer Counters { uint counters[]; };
layout(std430, binding = 11) readonly buffer Counts { uint counts[]; };
layout(std430, binding = 12) buffer Offsets { uint offsets[]; };
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i < capacity)
        offsets[i] = atomicAdd(counters[1], counts[i]);
}
)";

// 13 edges.
inline const char* const kWrapGather = R"(
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer P { vec4 positions[]; };
layout(std430, binding = 9) readonly buffer Links { uvec4 links[]; };
layout(std430, binding = 10) readonly buffer Ages { float ages[]; };
layout(std430, binding = 11) buffer Fill { uint fill[]; };
layout(std430, binding = 12) readonly buffer Offsets { uint offsets[]; };
layout(std430, binding = 13) buffer Edges { uvec2 edges[]; };
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= capacity || !(ages[i] > 0.0))
        return;
    uvec4 l = links[i];
    for (int k = 0; k < 4; ++k)
    {
        uint j = l[k];
        if (j == NONE || j >= capacity)
            continue;
        uint lower = min(i, j);
        uint place = atomicAdd(fill[lower], 1u);
        edges[offsets[lower] + place] = uvec2(max(i, j), floatBitsToUint(min(positions[j].w, positions[i].w)));
    }
}
)";

// 5 counters (2 line ends, 3 triangle corners), 11 slice lengths, 12
// offsets, 13 edges, 14 use counts, 15 primitive particles, 16 alpha.
inline const char* const kWrapPrimitives = R"(
layout(local_size_x = 64) in;
layout(std430, binding = 5) buffer Counters { uint counters[]; };
layout(std430, binding = 11) readonly buffer Fill { uint fill[]; };
layout(std430, binding = 12) readonly buffer Offsets { uint offsets[]; };
layout(std430, binding = 13) readonly buffer Edges { uvec2 edges[]; };
layout(std430, binding = 14) buffer Uses { uint uses[]; };
layout(std430, binding = 15) buffer Particles { uint particles[]; };
layout(std430, binding = 16) buffer Alpha { float alpha[]; };
layout(location = 7) uniform uint triangles;
bool reserve(uint n, out uint place)
{
    uint slot = triangles != 0u ? 3u : 2u;
    place = atomicAdd(counters[slot], n);
    if (place + n <= MAXPLACES)
        return true;
    atomicAdd(counters[slot], uint(-int(n)));
    return false;
}
bool holds(uint owner, uint partner)
{
    for (uint k = 0u; k < fill[owner]; ++k)
        if (edges[offsets[owner] + k].x == partner)
            return true;
    return false;
}
void main()
{
    uint a = gl_GlobalInvocationID.x;
    if (a >= capacity)
        return;
    uint n = fill[a];
    for (uint k = 0u; k < n; ++k)
    {
        uvec2 ab = edges[offsets[a] + k];
        if (!(a < ab.x))
            continue;
        uint place;
        if (triangles == 0u)
        {
            if (!reserve(2u, place))
                continue;
            particles[place] = a;
            particles[place + 1u] = ab.x;
            alpha[place / 2u] = clamp(3.0 * uintBitsToFloat(ab.y), 0.0, 1.0);
            atomicAdd(uses[a], 1u);
            atomicAdd(uses[ab.x], 1u);
            continue;
        }
        for (uint m = 0u; m < n; ++m)
        {
            uvec2 ac = edges[offsets[a] + m];
            if (m == k || ac.x == ab.x || !holds(ab.x, ac.x) || !reserve(3u, place))
                continue;
            particles[place] = a;
            particles[place + 1u] = ab.x;
            particles[place + 2u] = ac.x;
            alpha[place / 3u] = clamp(3.0 * min(uintBitsToFloat(ab.y), uintBitsToFloat(ac.y)), 0.0, 1.0);
            atomicAdd(uses[a], 1u);
            atomicAdd(uses[ab.x], 1u);
            atomicAdd(uses[ac.x], 1u);
        }
    }
}
)";

// One thread: the dispatch arguments of the two index passes.
inline const char* const kWrapArguments = R"(
layout(local_size_x = 1) in;
layout(std430, binding = 5) buffer Counters { uint counters[]; };
void main()
{
    counters[8] = (min(counters[2], MAXPLACES) + 127u) / 128u;
    counters[9] = 1u;
    counters[10] = 1u;
    counters[12] = (min(counters[3], MAXPLACES) + 191u) / 192u;
    counters[13] = 1u;
    counters[14] = 1u;
}
)";

// 14 use counts, 17 vertex positions, 18 colours, 19 uvs, 20 remap, 21
// normals, 22 shaded colours.
inline const char* const kWrapVertices = R"(
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer P { vec4 positions[]; };
layout(std430, binding = 5) buffer Counters { uint counters[]; };
layout(std430, binding = 14) readonly buffer Uses { uint uses[]; };
layout(std430, binding = 17) buffer Out { vec4 outPositions[]; };
layout(std430, binding = 18) buffer Colours { uint colours[]; };
layout(std430, binding = 19) buffer Uvs { vec2 uvs[]; };
layout(std430, binding = 20) buffer Remap { uint remap[]; };
layout(std430, binding = 21) buffer Normals { vec4 normals[]; };
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= capacity || uses[i] == 0u)
        return;
    uint slot = atomicAdd(counters[4], 1u);
    vec3 w = positions[i].xyz;
    outPositions[slot] = vec4(w, 1.0);
    colours[slot] = 0xffffffffu;
    float r = length(w);
    uvs[slot] = vec2(atan(w.z, w.x) * 0.15918498 + 0.5, r > 0.0 ? asin(clamp(w.y / r, -1.0, 1.0)) * 0.32894737 + 0.5 : 0.5);
    normals[slot] = vec4(0.0, 1.0, 0.0, 0.0);
    remap[i] = slot;
}
)";

// 15 primitive particles, 16 alpha, 17 positions, 18 colours, 20 remap, 21
// normals, 23 indices out, 24 colours out.
inline const char* const kWrapIndices = R"(
layout(local_size_x = 64) in;
layout(std430, binding = 5) readonly buffer Counters { uint counters[]; };
layout(std430, binding = 15) readonly buffer Particles { uint particles[]; };
layout(std430, binding = 16) readonly buffer Alpha { float alpha[]; };
layout(std430, binding = 17) readonly buffer Out { vec4 outPositions[]; };
layout(std430, binding = 18) readonly buffer Colours { uint colours[]; };
layout(std430, binding = 20) readonly buffer Remap { uint remap[]; };
layout(std430, binding = 21) buffer Normals { vec4 normals[]; };
layout(std430, binding = 23) buffer Indices { uint indices[]; };
layout(std430, binding = 24) buffer Ends { uint ends[]; };
layout(location = 7) uniform uint triangles;
uint withAlpha(uint c, float a) { return (c & 0x00ffffffu) | (uint(min(float(c >> 24) / 255.0, a) * 255.0) << 24); }
void main()
{
    uint t = gl_GlobalInvocationID.x;
    uint corners = triangles != 0u ? 3u : 2u;
    if (t >= min(counters[triangles != 0u ? 3 : 2], MAXPLACES) / corners)
        return;
    uint v[3];
    for (uint c = 0u; c < corners; ++c)
        v[c] = remap[particles[corners * t + c]];
    if (triangles != 0u)
    {
        vec3 A = outPositions[v[0]].xyz, B = outPositions[v[1]].xyz, C = outPositions[v[2]].xyz;
        vec3 side = cross(normalize(B - A), normalize(C - A));
        vec3 n = dot(side, side) > 1e-12 ? normalize(side) : vec3(0.0, 1.0, 0.0);
        if (dot(n, (A + B + C) / 3.0) < 0.0)
        {
            n = -n;
            uint s = v[1];
            v[1] = v[2];
            v[2] = s;
        }
        for (uint c = 0u; c < 3u; ++c)
            normals[3u * t + c] = vec4(n, 0.0);
    }
    for (uint c = 0u; c < corners; ++c)
    {
        indices[corners * t + c] = v[c];
        ends[corners * t + c] = withAlpha(colours[v[c]], alpha[t]);
    }
}
)";

// Returns 0 on failure. The compile status is not queried, because a shader that failed to compile
// also makes the link fail, which the link status reports.
inline GLuint WrapProgram(const char* body)
{
    // With null lengths GL reads both strings as null-terminated and joins them in this order.
    const char* sources[] = {kWrapCommon, body};
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, 2, sources, nullptr);
    glCompileShader(shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    // An attached shader is only marked for deletion here and goes away together with the program.
    glDeleteShader(shader);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Makes immutable storage, so a size is final and must be above zero. Without data the contents
// are undefined until something clears or writes them.
inline GLuint WrapBuffer(GLsizeiptr bytes, const void* data = nullptr)
{
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, bytes, data, GL_DYNAMIC_STORAGE_BIT);
    return buffer;
}

// Owns the programs and buffers of the whole chain and carries the links and their ages from one
// frame to the next. Its methods and its destructor need the GL context current.
struct PlainGlMeshWrap
{
    // Entries in each primitive list: 3145728 lines of two ends, or 2097152 triangles of three
    // corners. The shaders test against their own MAXPLACES, so change both together.
    static constexpr uint32_t kPlaces = 6291456;
    // One key for each texel of the 256 by 256 grid, so compaction fits even when all texels are
    // occupied.
    static constexpr uint32_t kKeys = 65536;

    // Needs a current GL context; false when a program does not link.
    bool Open(uint32_t capacity, float minEdge, float maxEdge, float lifetime, float timeStep,
              const float viewProjection[16])
    {
        // The settings are copied and stay fixed for later frames. Capacity must not be zero, and
        // particle indices have to fit the low 21 bits of a screen key. Binding numbers reach 24,
        // so the GL implementation has to offer at least 25 storage buffer binding points.
        m_capacity = capacity;
        m_minEdge = minEdge;
        m_maxEdge = maxEdge;
        m_lifetime = lifetime;
        m_timeStep = timeStep;
        for (int i = 0; i < 16; ++i)
            m_viewProjection[i] = viewProjection[i];
        // Same order as the Program enum, whose values index m_programs.
        const char* bodies[kPrograms] = {kWrapPolar,  kWrapReduce,     kWrapConnect,  kWrapUpdate,
                                         kWrapAllocate, kWrapGather,   kWrapPrimitives, kWrapArguments,
                                         kWrapVertices, kWrapIndices};
        // A failure returns before any buffer exists; programs already linked stay in the array
        // for the destructor.
        for (int i = 0; i < kPrograms; ++i)
            if (!(m_programs[i] = WrapProgram(bodies[i])))
                return false;
        const GLsizeiptr c = GLsizeiptr(capacity);
        m_buffers[2] = WrapBuffer(kKeys * 4);
        // One offset and count pair for each of the 32 by 32 cells.
        m_buffers[3] = WrapBuffer(1024 * 8);
        m_buffers[4] = WrapBuffer(kKeys * 4);
        // Sixteen words: running totals in 0 to 4, line dispatch arguments in 8 to 10 and triangle
        // arguments in 12 to 14.
        m_buffers[5] = WrapBuffer(64);
        m_buffers[6] = WrapBuffer(c * 16);
        // Two tables of four links and one age per particle, so the update can read last frame's
        // while writing this frame's.
        m_linkTables[0][0] = WrapBuffer(c * 16);
        m_linkTables[0][1] = WrapBuffer(c * 4);
        m_linkTables[1][0] = WrapBuffer(c * 16);
        m_linkTables[1][1] = WrapBuffer(c * 4);
        m_buffers[11] = WrapBuffer(c * 4);
        m_buffers[12] = WrapBuffer(c * 4);
        // Room for 16 edges of 8 bytes per particle; the gather pass writes at most four for each.
        m_buffers[13] = WrapBuffer(c * 16 * 8);
        m_buffers[14] = WrapBuffer(c * 4);
        m_lineParticles = WrapBuffer(kPlaces * 4);
        // Alpha is indexed by primitive, not by corner, so lines use at most half of this buffer
        // and triangles a third of theirs.
        m_lineAlpha = WrapBuffer(kPlaces * 4);
        m_triangleParticles = WrapBuffer(kPlaces * 4);
        m_triangleAlpha = WrapBuffer(kPlaces * 4);
        // A used particle yields exactly one vertex however many primitives share it, so capacity
        // bounds the vertex buffers.
        m_buffers[17] = WrapBuffer(c * 16);
        m_buffers[18] = WrapBuffer(c * 4);
        m_buffers[19] = WrapBuffer(c * 8);
        m_buffers[20] = WrapBuffer(c * 4);
        // Sized by triangle corners, not by vertices, because the index pass stores one normal per
        // corner.
        m_buffers[21] = WrapBuffer(GLsizeiptr(kPlaces) * 16);
        m_lineIndices = WrapBuffer(kPlaces * 4);
        m_lineColours = WrapBuffer(kPlaces * 4);
        m_triangleCorners = WrapBuffer(kPlaces * 4);
        m_triangleColours = WrapBuffer(kPlaces * 4);
        return true;
    }

    // Queues one generation on the particles' positions (w the remaining
    // life) and velocities (w the total life).
    void Frame(GLuint positions, GLuint velocities)
    {
        // The tables swap roles each frame. The first frame reads table 0 and writes table 1, the
        // second the other way round.
        const int previous = m_current;
        m_current = 1 - m_current;
        // Borrowed from the caller for this frame's bindings and never deleted here.
        m_buffers[0] = positions;
        m_buffers[1] = velocities;
        m_buffers[7] = m_linkTables[previous][0];
        m_buffers[8] = m_linkTables[previous][1];
        m_buffers[9] = m_linkTables[m_current][0];
        m_buffers[10] = m_linkTables[m_current][1];
        const uint32_t zero = 0, none = 0xffffffffu;
        // Zero means an empty texel, and the atomic maximum has to start from it. Stored keys have
        // the top bit set, so even particle 0 gives a nonzero key.
        Clear(m_buffers[2], zero);
        Clear(m_buffers[5], zero);
        // The neighbour search writes only for particles that won a texel. The rest must read
        // NONE, or they would take up links found in an earlier frame.
        Clear(m_buffers[6], none);
        Clear(m_buffers[10], zero);
        Clear(m_buffers[11], zero);
        // Uses add up over both the line and the triangle pass, so this is cleared once per frame
        // and not between them.
        Clear(m_buffers[14], zero);
        Clear(m_buffers[20], none);
        // Slots 15 and 16 of the array stay 0, so this leaves those bindings empty until the loops
        // below bind the line or triangle buffers.
        for (GLuint i = 0; i < 22; ++i)
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, i, m_buffers[i]);
        // The particle passes run 64 threads a group: a capacity of 65536 gives 1024 groups.
        const uint32_t groups = m_capacity / 64;
        // The atomic maximum picks one winner per texel whatever the thread order: greater depth
        // bits first, then the higher index. At equal depth, particle 9 beats particle 5.
        Run(kPolar, groups, 1);
        // 32 by 32 groups of 8 by 8 threads cover the 256 by 256 texels, one group to a cell.
        Run(kReduce, 32, 32);
        // Each winner scans 20 cells, wrapping at the grid's border: from cell (30, 31) it visits
        // columns 30, 31, 0, 1, 2 and rows 30, 31, 0, 1. Candidates between the edge limits are
        // inserted in order of distance, so 3 joining 2, 4, 7 gives 2, 3, 4, 7. Because the
        // nearest comes first, the update can tell from the first link alone whether any were
        // found.
        Run(kConnect, 32, 32);
        // Old links are kept until their age runs out or the particle is dead; then the new ones
        // replace them. The age is capped by the shortest life among the particle and its
        // partners: with lifetime 2 and a partner that has 1.2 left, it becomes 1.2. Each link is
        // counted at the lower of its two indices, as the gather pass will store it.
        Run(kUpdate, groups, 1);
        // Adding a particle's count to the running total returns the start of its slice. Slices
        // don't overlap, but their order follows thread timing, not particle index.
        Run(kAllocate, groups, 1);
        // Binding 11 held the counts that sized the slices and now restarts as their fill level.
        // Take a slice of two at offset 10: its edges go to 10 and 11, but without this clear they
        // would go to 12 and 13, inside another slice.
        Clear(m_buffers[11], zero);
        Run(kGather, groups, 1);
        // Both rounds read the same edge slices. A triangle needs edges a-b and a-c in a's slice
        // and c in b's slice; as a slice holds only higher indices, the corners come out as a < b
        // < c.
        for (uint32_t triangles = 0; triangles < 2; ++triangles)
        {
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 15, triangles ? m_triangleParticles : m_lineParticles);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 16, triangles ? m_triangleAlpha : m_lineAlpha);
            m_triangles = triangles;
            Run(kPrimitives, groups, 1);
        }
        // Has to follow both rounds, since it turns their totals into group counts, rounded up. A
        // group covers 128 line ends or 192 corners, so 300 line ends give 3 groups and 300
        // corners give 2.
        Run(kArguments, 1, 1);
        // Needs the use counts of both rounds, and must precede the index passes, which look
        // vertices up through the remap it writes.
        Run(kVertices, groups, 1);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_buffers[5]);
        // The line round only maps particles to vertices and blends alpha. The triangle round also
        // swaps two corners where the face normal points towards the origin, so that faces wind
        // outwards, and overwrites the placeholder normals of the vertex pass.
        for (uint32_t triangles = 0; triangles < 2; ++triangles)
        {
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 15, triangles ? m_triangleParticles : m_lineParticles);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 16, triangles ? m_triangleAlpha : m_lineAlpha);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 23, triangles ? m_triangleCorners : m_lineIndices);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 24, triangles ? m_triangleColours : m_lineColours);
            m_triangles = triangles;
            glUseProgram(m_programs[kIndices]);
            // Done by hand here because Run dispatches a fixed group count.
            SetUniforms();
            // Byte offsets into the counter buffer: word 12 for triangles, word 8 for lines.
            glDispatchComputeIndirect(triangles ? 48 : 32);
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
        }
        // Set only after the first generation is queued. Earlier, the update would read link and
        // age buffers whose contents are still undefined.
        m_hasPrevious = true;
    }

    // Still owned by this object, and cleared at the start of the next Frame. Words 0 to 4 hold
    // the keys, the reserved edge places, the line ends, the triangle corners and the vertices.
    GLuint Counters() const { return m_buffers[5]; }

    ~PlainGlMeshWrap()
    {
        // Starts at 2 because 0 and 1 are the caller's. Entries 7 to 10 are skipped as they repeat
        // names from m_linkTables, which the next loop deletes.
        for (GLuint i = 2; i < 22; ++i)
            if (m_buffers[i] && (i < 7 || i > 10))
                glDeleteBuffers(1, &m_buffers[i]);
        for (auto& pair : m_linkTables)
            for (GLuint buffer : pair)
                if (buffer)
                    glDeleteBuffers(1, &buffer);
        for (GLuint buffer : {m_lineParticles, m_lineAlpha, m_triangleParticles, m_triangleAlpha, m_lineIndices,
                              m_lineColours, m_triangleCorners, m_triangleColours})
            if (buffer)
                glDeleteBuffers(1, &buffer);
        for (GLuint program : m_programs)
            if (program)
                glDeleteProgram(program);
    }

private:
    // Values index m_programs and follow the order of the bodies in Open; kPrograms, kept last, is
    // their count.
    enum Program
    {
        kPolar,
        kReduce,
        kConnect,
        kUpdate,
        kAllocate,
        kGather,
        kPrimitives,
        kArguments,
        kVertices,
        kIndices,
        kPrograms
    };

    // Repeats one 32-bit word over the whole buffer. Zero also serves the float ages, as its bits
    // are those of 0.0.
    static void Clear(GLuint buffer, uint32_t value)
    {
        glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &value);
    }

    // Uniforms belong to the program in use, so this has to come after glUseProgram and is
    // repeated for each dispatch.
    void SetUniforms()
    {
        glUniform1ui(0, m_capacity);
        glUniform1f(1, m_minEdge);
        glUniform1f(2, m_maxEdge);
        glUniform1f(3, m_lifetime);
        glUniform1f(4, m_timeStep);
        glUniform1ui(5, m_hasPrevious ? 1u : 0u);
        glUniformMatrix4fv(6, 1, GL_FALSE, m_viewProjection);
        glUniform1ui(7, m_triangles);
    }

    void Run(Program program, uint32_t x, uint32_t y)
    {
        glUseProgram(m_programs[program]);
        SetUniforms();
        glDispatchCompute(x, y, 1);
        // The storage bit lets the next pass see these writes; the command bit does the same for
        // the group counts that the indirect dispatches fetch.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
    }

    GLuint m_programs[kPrograms] = {};
    // Indexed by shader binding number. Entries 0, 1 and 7 to 10 are set anew by each Frame.
    GLuint m_buffers[22] = {};
    // First index the table, second 0 for links and 1 for ages.
    GLuint m_linkTables[2][2] = {};
    GLuint m_lineParticles = 0, m_lineAlpha = 0, m_triangleParticles = 0, m_triangleAlpha = 0;
    GLuint m_lineIndices = 0, m_lineColours = 0, m_triangleCorners = 0, m_triangleColours = 0;
    uint32_t m_capacity = 0;
    // 0 for lines, 1 for triangles; set before each primitive and index dispatch.
    uint32_t m_triangles = 0;
    float m_minEdge = 0.0f, m_maxEdge = 1.0f, m_lifetime = 1.0f, m_timeStep = 0.0f;
    float m_viewProjection[16] = {};
    // The table written by the latest frame.
    int m_current = 0;
    bool m_hasPrevious = false;
};

} // namespace Halvenmark::Bench
