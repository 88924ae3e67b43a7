/*
 * Renders particles as a lit volume, using a chain of compute shaders followed by blended draws,
 * all driven from one struct. Each pass communicates through storage buffers at fixed binding
 * points, so the bindings in the shader text and the order of the array in Frame must agree.
 * Particles are sorted once per frame into 8x8x8-voxel tiles; after that a single slab texture is
 * reused for each layer of tiles. Light per column and the coverage in the output carry over from
 * one slab to the next, so the slabs must run in ascending order.
 */
#pragma once

// The volume renderer's frame in plain GL, for the benchmark that measures
// the renderer against it: the tile counts, ranges and particle lists, then
// per 8-voxel slab the active tiles, the indirect splat with group-shared
// accumulation and light transport, and eight slices drawn under the
// output; finally the output copied over the scene. The camera looks along
// the grid's +z, as the benchmark's renderer does.

#include <cstdint>
#include <cstdio>

#include "DirectGl.h"
#include "PlainGlLineConnection.h"

namespace Halvenmark::Bench {

// Prefix of each compute body, holding the only version line they get. voxelOf takes positions
// from -1..1 to the grid and rejects a w that is not above zero, as well as points on or outside
// the bounds. With grid 128, x = 0 gives g = 0.5, voxel 64, tile 8. The min guards against
// rounding up to the grid size.
inline const char* const kVolumeCommon = R"(#version 450
layout(std430, binding = 0) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) readonly buffer Shaded { uvec2 shaded[]; };
layout(std430, binding = 2) buffer TileCounts { uint tileCounts[]; };
layout(std430, binding = 3) buffer TileRanges { uvec2 tileRanges[]; };
layout(std430, binding = 4) buffer Indices { uint indices[]; };
layout(std430, binding = 5) buffer Counters { uint counters[]; };
layout(std430, binding = 6) buffer ActiveTiles { uvec2 activeTiles[]; };
layout(std430, binding = 7) buffer Shadow { uint shadow[]; };
layout(rgba8, binding = 0) uniform writeonly image3D slab;
layout(location = 0) uniform uint capacity;
layout(location = 1) uniform uint grid;
layout(location = 2) uniform uint slice;
uint tiles() { return grid / 8u; }
uint tileIndex(uvec3 t) { return t.x + tiles() * (t.y + tiles() * t.z); }
bool voxelOf(uint i, out uvec3 v)
{
    v = uvec3(0u);
    vec4 p = positions[i];
    if (!(p.w > 0.0))
        return false;
    vec3 g = p.xyz * 0.5 + 0.5;
    if (any(lessThanEqual(g, vec3(0.0))) || any(greaterThanEqual(g, vec3(1.0))))
        return false;
    v = min(uvec3(g * float(grid)), uvec3(grid - 1u));
    return true;
}
)";

// Adds one to the tile of each particle that voxelOf accepts. The fill pass must apply the same
// test, or its lists would not match these counts.
inline const char* const kVolumeCount = R"(
layout(local_size_x = 64) in;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    uvec3 v;
    if (i < capacity && voxelOf(i, v))
        atomicAdd(tileCounts[tileIndex(v / 8u)], 1u);
}
)";

// Reserves a contiguous run of the index list for each tile by advancing counters[0]. Counts 3, 0,
// 5 taken in that order give starts 0, 0, 3 and leave the counter at 8; the real order varies, but
// runs never overlap. The counts go back to zero because the fill pass reuses them as write
// cursors.
inline const char* const kVolumeRanges = R"(
layout(local_size_x = 64) in;
void main()
{
    uint t = gl_GlobalInvocationID.x;
    if (t >= tiles() * tiles() * tiles())
        return;
    uint n = tileCounts[t];
    uint first = n > 0u ? atomicAdd(counters[0], n) : 0u;
    tileRanges[t] = uvec2(first, n);
    tileCounts[t] = 0u;
}
)";

// The old value of the tile's count is the particle's place in its run, so the order within a tile
// is arbitrary. The range check keeps a write out of the next tile's run.
inline const char* const kVolumeFill = R"(
layout(local_size_x = 64) in;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    uvec3 v;
    if (i >= capacity || !voxelOf(i, v))
        return;
    uint t = tileIndex(v / 8u);
    uint place = atomicAdd(tileCounts[t], 1u);
    if (place < tileRanges[t].y)
        indices[tileRanges[t].x + place] = i;
}
)";

// Appends the tiles of this layer that hold particles, so the splat runs one group for each of
// them and skips empty ones.
inline const char* const kVolumeActive = R"(
layout(local_size_x = 8, local_size_y = 8) in;
void main()
{
    uvec2 t = gl_GlobalInvocationID.xy;
    if (t.x >= tiles() || t.y >= tiles())
        return;
    if (tileRanges[tileIndex(uvec3(t, slice))].y != 0u)
        activeTiles[atomicAdd(counters[8], 1u)] = t;
}
)";

// Turns the append count into the three group counts of an indirect dispatch, then zeroes it so
// the next slab's list starts at entry 0.
inline const char* const kVolumeArguments = R"(
layout(local_size_x = 1) in;
void main()
{
    counters[4] = counters[8];
    counters[5] = 1u;
    counters[6] = 1u;
    counters[8] = 0u;
}
)";

// One group handles one tile: its 64 invocations share out clearing the voxels and adding
// particles, then each walks one column in z. Opacity is summed as integers in 1/256 steps because
// atomicAdd needs them: two particles of 0.25 add 64 each, and 128 * 0.003906 is about 0.5. A
// voxel stores the light that reaches it before its own density dims it. The top byte of the
// column's shadow word hands the remaining light to the next slab; at most 4000 particles per tile
// are added.
inline const char* const kVolumeSplat = R"(
layout(local_size_x = 8, local_size_y = 8) in;
shared uint voxels[512];
void main()
{
    uint first = gl_LocalInvocationIndex;
    for (uint k = first; k < 512u; k += 64u)
        voxels[k] = 0u;
    barrier();
    uvec2 tile = activeTiles[gl_WorkGroupID.x];
    uvec3 origin = uvec3(tile, slice) * 8u;
    uvec2 range = tileRanges[tileIndex(uvec3(tile, slice))];
    uint count = min(range.y, 4000u);
    for (uint k = first; k < count; k += 64u)
    {
        uint i = indices[range.x + k];
        uvec3 v;
        if (!voxelOf(i, v))
            continue;
        uvec3 l = min(v - origin, uvec3(7u));
        float a = max(unpackHalf2x16(shaded[i].y).y, 0.0);
        atomicAdd(voxels[l.x + 8u * (l.y + 8u * l.z)], uint(a * 256.0));
    }
    barrier();
    uvec2 column = origin.xy + gl_LocalInvocationID.xy;
    uint s = column.x + column.y * grid;
    float light = float(shadow[s] >> 24) / 255.0;
    for (uint z = 0u; z < 8u; ++z)
    {
        float d = clamp(float(voxels[gl_LocalInvocationID.x + 8u * (gl_LocalInvocationID.y + 8u * z)]) * 0.003906,
                        0.0, 1.0);
        imageStore(slab, ivec3(column, z), vec4(vec3(light), d));
        light *= clamp(1.0 - d, 0.0, 1.0);
    }
    shadow[s] = (uint(light * 255.0) << 24) + 0xFFFFFFu;
}
)";

// Makes eight full-viewport quads from the vertex index alone. Quad k samples the slab at (k +
// 0.5) / 8, the centre of a layer, so linear filtering does not mix neighbouring layers. For slice
// 2, k = 3 and grid 128, f is 0.4375 and depth is 19.5 / 128.
inline const char* const kVolumeSliceVertex = R"(#version 450
layout(location = 1) uniform uint grid;
layout(location = 2) uniform uint slice;
out vec3 slabCoordinate;
void main()
{
    const vec2 corners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(0, 1), vec2(1, 0), vec2(1, 1));
    uint k = uint(gl_VertexID) / 6u;
    vec2 c = corners[gl_VertexID % 6];
    float f = (float(k) + 0.5) / 8.0;
    float z = (float(slice * 8u) + f * 8.0) / float(grid);
    slabCoordinate = vec3(c, f);
    gl_Position = vec4(c * 2.0 - 1.0, z, 1.0);
}
)";

// Premultiplies the colour by its alpha, as the blend under the output expects.
inline const char* const kVolumeSliceFragment = R"(#version 450
layout(binding = 0) uniform sampler3D slabTexture;
in vec3 slabCoordinate;
out vec4 colour;
void main()
{
    vec4 v = texture(slabTexture, slabCoordinate);
    colour = vec4(v.rgb * v.a, v.a);
}
)";

// A single triangle reaching past the viewport covers every pixel without a diagonal seam.
inline const char* const kVolumeCopyVertex = R"(#version 450
void main()
{
    const vec2 corners[3] = vec2[3](vec2(-1, 1), vec2(-1, -3), vec2(3, 1));
    gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0);
}
)";

inline const char* const kVolumeCopyFragment = R"(#version 450
layout(binding = 0) uniform sampler2D outputTexture;
out vec4 colour;
void main()
{
    vec4 o = texelFetch(outputTexture, ivec2(gl_FragCoord.xy), 0);
    if (o.a > 0.0)
        o.rgb /= o.a;
    colour = o;
}
)";

// Returns 0 after printing the compile log when linking fails; otherwise the caller owns the
// program. Deleting the shader early is fine, as GL keeps it while it is attached.
inline GLuint VolumeProgram(const char* body)
{
    const char* sources[] = {kVolumeCommon, body};
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, 2, sources, nullptr);
    glCompileShader(shader);
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    glDeleteShader(shader);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        std::fprintf(stderr, "plain GL volume program: %s\n", log);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Owns the GL objects that Open creates; the position and shading buffers passed to Frame stay the
// caller's. Open must succeed before Frame, and the context must still be current at destruction.
struct PlainGlVolumeRender
{
    // Needs a current GL context; false when a program does not link.
    bool Open(uint32_t capacity, uint32_t resolution, uint32_t width, uint32_t height)
    {
        m_capacity = capacity;
        m_resolution = resolution;
        m_width = width;
        m_height = height;
        const uint32_t tiles = resolution / 8;
        m_count = VolumeProgram(kVolumeCount);
        m_ranges = VolumeProgram(kVolumeRanges);
        m_fill = VolumeProgram(kVolumeFill);
        m_active = VolumeProgram(kVolumeActive);
        m_arguments = VolumeProgram(kVolumeArguments);
        m_splat = VolumeProgram(kVolumeSplat);
        m_slices = GlslProgram(kVolumeSliceVertex, kVolumeSliceFragment);
        m_copy = GlslProgram(kVolumeCopyVertex, kVolumeCopyFragment);
        m_tileCounts = StorageBuffer(GLsizeiptr(tiles) * tiles * tiles * 4);
        m_tileRanges = StorageBuffer(GLsizeiptr(tiles) * tiles * tiles * 8);
        // One entry per particle is enough, because a particle falls in at most one tile.
        m_indices = StorageBuffer(GLsizeiptr(capacity) * 4);
        // Sixteen words: 0 is the index list's cursor, 4 to 6 the indirect group counts, 8 the
        // active tile count.
        m_counters = StorageBuffer(64);
        m_activeTiles = StorageBuffer(GLsizeiptr(tiles) * tiles * 8);
        m_shadow = StorageBuffer(GLsizeiptr(resolution) * resolution * 4);
        glCreateTextures(GL_TEXTURE_3D, 1, &m_slab);
        glTextureStorage3D(m_slab, 1, GL_RGBA8, GLsizei(resolution), GLsizei(resolution), 8);
        glTextureParameteri(m_slab, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(m_slab, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        for (GLuint* texture : {&m_output, &m_scene})
        {
            glCreateTextures(GL_TEXTURE_2D, 1, texture);
            glTextureStorage2D(*texture, 1, GL_RGBA8, GLsizei(width), GLsizei(height));
        }
        for (int i = 0; i < 2; ++i)
        {
            glCreateFramebuffers(1, &m_framebuffers[i]);
            glNamedFramebufferTexture(m_framebuffers[i], GL_COLOR_ATTACHMENT0, i == 0 ? m_output : m_scene, 0);
        }
        // Draws need a vertex array bound even though the shaders read no attributes.
        glCreateVertexArrays(1, &m_vertexArray);
        if (!m_slices || !m_copy)
            std::fprintf(stderr, "plain GL volume draw programs: slices %u, copy %u\n", m_slices, m_copy);
        return m_count && m_ranges && m_fill && m_active && m_arguments && m_splat && m_slices && m_copy;
    }

    ~PlainGlVolumeRender()
    {
        for (GLuint program : {m_count, m_ranges, m_fill, m_active, m_arguments, m_splat, m_slices, m_copy})
            if (program)
                glDeleteProgram(program);
        for (GLuint buffer : {m_tileCounts, m_tileRanges, m_indices, m_counters, m_activeTiles, m_shadow})
            glDeleteBuffers(1, &buffer);
        for (GLuint texture : {m_slab, m_output, m_scene})
            glDeleteTextures(1, &texture);
        glDeleteFramebuffers(2, m_framebuffers);
        glDeleteVertexArrays(1, &m_vertexArray);
    }

    // Sets capacity and grid but not the slice, which the caller must set on the program
    // beforehand. The barrier makes the writes visible to the next pass.
    void Run(GLuint program, GLuint x, GLuint y = 1)
    {
        glUseProgram(program);
        glUniform1ui(0, m_capacity);
        glUniform1ui(1, m_resolution);
        glDispatchCompute(x, y, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    void Frame(GLuint positions, GLuint shaded)
    {
        const uint32_t tiles = m_resolution / 8;
        const GLuint bound[] = {positions, shaded, m_tileCounts, m_tileRanges, m_indices, m_counters, m_activeTiles,
                                m_shadow};
        for (GLuint i = 0; i < 8; ++i)
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, i, bound[i]);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_counters);
        const uint32_t zero = 0, full = 0xffffffffu;
        // The fill pass left last frame's counts here, which would otherwise be added to the new
        // ones.
        glClearNamedBufferData(m_tileCounts, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(m_counters, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        // All bits set means full light in every column before the first slab.
        glClearNamedBufferData(m_shadow, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &full);
        Run(m_count, m_capacity / 64);
        Run(m_ranges, (tiles * tiles * tiles + 63) / 64);
        Run(m_fill, m_capacity / 64);

        const float clear[4] = {0, 0, 0, 0};
        glClearNamedFramebufferfv(m_framebuffers[0], GL_COLOR, 0, clear);
        glBindVertexArray(m_vertexArray);
        // Ascending slices run front to back, which both the light transport and the under blend
        // depend on.
        for (uint32_t slice = 0; slice < tiles; ++slice)
        {
            const uint8_t none[4] = {0, 0, 0, 0};
            // Only active tiles are written, so without this clear empty tiles would show the
            // previous slab.
            glClearTexImage(m_slab, 0, GL_RGBA, GL_UNSIGNED_BYTE, none);
            glUseProgram(m_active);
            glUniform1ui(2, slice);
            Run(m_active, (tiles + 7) / 8, (tiles + 7) / 8);
            Run(m_arguments, 1);
            glUseProgram(m_splat);
            glUniform1ui(0, m_capacity);
            glUniform1ui(1, m_resolution);
            glUniform1ui(2, slice);
            glBindImageTexture(0, m_slab, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA8);
            // Byte offset 16 is word 4 of the counters, where the arguments pass wrote the group
            // counts.
            glDispatchComputeIndirect(16);
            glMemoryBarrier(GL_ALL_BARRIER_BITS);

            glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffers[0]);
            glViewport(0, 0, GLsizei(m_width), GLsizei(m_height));
            glEnable(GL_BLEND);
            // New slices only fill what is still uncovered: alpha 0.6 in the output and 0.5 in the
            // slice give 0.6 + 0.4 * 0.5 = 0.8.
            glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_ONE);
            glUseProgram(m_slices);
            glUniform1ui(1, m_resolution);
            glUniform1ui(2, slice);
            glBindTextureUnit(0, m_slab);
            glDrawArrays(GL_TRIANGLES, 0, 8 * 6);
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffers[1]);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(m_copy);
        glBindTextureUnit(0, m_output);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glDisable(GL_BLEND);
    }

    // The scene target: reading one texel waits for the frame.
    GLuint SceneTexture() const { return m_scene; }

    uint32_t m_capacity = 0, m_resolution = 0, m_width = 0, m_height = 0;
    GLuint m_count = 0, m_ranges = 0, m_fill = 0, m_active = 0, m_arguments = 0, m_splat = 0, m_slices = 0,
           m_copy = 0;
    GLuint m_tileCounts = 0, m_tileRanges = 0, m_indices = 0, m_counters = 0, m_activeTiles = 0, m_shadow = 0;
    GLuint m_slab = 0, m_output = 0, m_scene = 0;
    GLuint m_framebuffers[2] = {};
    GLuint m_vertexArray = 0;
};

} // namespace Halvenmark::Bench
