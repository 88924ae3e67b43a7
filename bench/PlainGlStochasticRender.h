/*
 * Keeps particles on the GPU as 32-bit words grouped into one block per grid cell, and rebuilds
 * that store each frame from the previous one. `Open` compiles the shader strings below and makes
 * the buffers and textures. `Frame` then swaps old and new state and runs the passes in a fixed
 * order: allocation fills counters and cell lists, the sort turns them into an ordered list and
 * indirect arguments, and the update, spawn and tile draw run from those. Shaders and class agree
 * through plain numbers, so a binding, uniform location or group size changed on one side must
 * change on the other.
 */
#pragma once

// The stochastic renderer's frame in plain GL, for the benchmark that
// measures the renderer against it: the velocity volume composed from a
// source field and the fading previous one, the cell allocation, the
// column shadows, the four-pass bucket sort of the active cells, the move
// of every particle into its new block with the shaded tiles, the spawn
// from the source, the tile stacks drawn over the scene and the scattering
// volume marched into it. The cells sort by counting into their depth
// buckets; the per-cell passes run indirectly from the counters. Matrices are the engine's (row vectors), uploaded transposed.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "DirectGl.h"
#include "PlainGlLineConnection.h"

namespace Halvenmark::Bench {

// Put in front of each shader body below. Buffer bindings 0 to 9 follow the class's `Buffers`
// enum. A particle is one word: x, y and z within its cell in 8 bits each, alpha in the top byte.
// A packed cell also has 8 bits per axis, so the grid can't exceed 256 a side. The counters are,
// in order, store words handed out, active cells, particles carried over and spawn cells.
// `groupIndex` flattens a dispatch folded into rows: with 50000 groups across, group (3, 1) has
// index 50003.
inline const char* const kStochasticCommon = R"(#version 450
layout(std430, binding = 0) readonly buffer OldStore { uint oldStore[]; };
layout(std430, binding = 1) buffer NewStore { uint newStore[]; };
layout(std430, binding = 2) buffer Counters { uint counters[]; };
layout(std430, binding = 3) buffer Active { uvec2 activeCells[]; };
layout(std430, binding = 4) buffer Spawn { uint spawnCells[]; };
layout(std430, binding = 5) buffer Heads { uint heads[]; }; // each active entry's bucket
layout(std430, binding = 6) buffer BucketCounts { uint bucketCounts[]; };
layout(std430, binding = 7) buffer BlockSums { uint blockSums[]; };
layout(std430, binding = 8) buffer Sorted { uvec2 sortedCells[]; };
layout(std430, binding = 9) buffer Arguments { uint arguments[]; };
layout(location = 0) uniform uvec3 gridSize;
layout(location = 1) uniform mat4 world;
layout(location = 2) uniform mat4 worldInverse;
layout(location = 3) uniform mat4 worldView;
layout(location = 4) uniform mat4 viewProjection;
layout(location = 5) uniform mat4 projectionInverse;
layout(location = 6) uniform mat4 worldViewInverse;
layout(location = 7) uniform vec4 velocityScale;
layout(location = 8) uniform float spawnScale;
layout(location = 9) uniform uint decay;
layout(location = 10) uniform float timeDelta;
layout(location = 11) uniform uint seed;
layout(location = 12) uniform uint storeWords;
layout(location = 13) uniform float depthSortScale;
layout(location = 14) uniform uint hasPrevious;
layout(location = 15) uniform uint reverseZ;
layout(location = 16) uniform vec4 shading; // alpha, shadow, false colour, vertical falloff
layout(location = 17) uniform vec4 volumetric; // falloff, brightness, alpha weight, time
layout(location = 18) uniform uvec3 volumeSize;
layout(location = 19) uniform vec2 targetSize;
layout(location = 20) uniform vec2 tileScale;

const uint kBuckets = 262144u;

uint packCell(uvec3 c) { return c.x | (c.y << 8) | (c.z << 16); }
uvec3 unpackCell(uint p) { return uvec3(p & 0xffu, (p >> 8) & 0xffu, (p >> 16) & 0xffu); }
int irand(int n)
{
    n = (n << 13) ^ n;
    return (n * (n * n * 15731 + 789221) + 1376312589) & 0x7fffffff;
}
float hashNoise(float x) { return fract(sin(x) * 43758.5453); }
float hashNoise3(vec3 p)
{
    vec3 c = floor(p);
    vec3 t = p - c;
    t = t * t * (3.0 - 2.0 * t);
    float n = c.x + c.y * 57.0 + c.z * 113.0;
    float x00 = mix(hashNoise(n), hashNoise(n + 1.0), t.x);
    float x10 = mix(hashNoise(n + 57.0), hashNoise(n + 58.0), t.x);
    float x01 = mix(hashNoise(n + 113.0), hashNoise(n + 114.0), t.x);
    float x11 = mix(hashNoise(n + 170.0), hashNoise(n + 171.0), t.x);
    return mix(mix(x00, x10, t.y), mix(x01, x11, t.y), t.z);
}
#ifndef GRAPHICS_STAGE
uint groupIndex() { return gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x; }
#endif
)";

// Adds a scaled source to the velocity volume. `Frame` runs it once or twice over the cleared
// volume, first with the source velocity, then with last frame's result, and the barrier between
// the dispatches lets the second read the first's sums. The group count is rounded up, so
// invocations past the grid return early.
inline const char* const kStochasticAddVelocity = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(rgba32f, binding = 0) uniform image3D velocity;
layout(binding = 0) uniform sampler3D source;
void main()
{
    uvec3 id = gl_GlobalInvocationID;
    if (any(greaterThanEqual(id, gridSize)))
        return;
    vec3 uvw = (vec3(id) + 0.5) / vec3(gridSize);
    imageStore(velocity, ivec3(id), imageLoad(velocity, ivec3(id)) + textureLod(source, uvw, 0.0) * velocityScale);
}
)";

// Gives a cell its block in the new store: offset in x, capacity in y. Capacity follows the
// largest count among the cell and its neighbours, since particles may move in, but is at least
// the cell's own count, plus what the source asks beyond that. With 10 particles, a neighbour at
// 120 and a spawn target of 64 it is max(40 + 30, 10) + 54 = 124. Stored counts may exceed
// capacity, hence the `min` in `previousCount`. Greater view depth gives a lower bucket, so far
// cells sort first; the rank within a bucket is arrival order.
inline const char* const kStochasticAllocate = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(binding = 0) uniform usampler3D oldBlocks;
layout(binding = 1) uniform usampler3D oldCounts;
layout(binding = 2) uniform sampler3D source;
layout(rg32ui, binding = 0) uniform writeonly uimage3D newBlocks;
layout(r32f, binding = 1) uniform writeonly image3D filled;
uint previousCount(ivec3 c)
{
    if (hasPrevious == 0u || any(lessThan(c, ivec3(0))) || any(greaterThanEqual(c, ivec3(gridSize))))
        return 0u;
    return min(texelFetch(oldBlocks, c, 0).y, texelFetch(oldCounts, c, 0).x);
}
void main()
{
    uvec3 id = gl_GlobalInvocationID;
    if (any(greaterThanEqual(id, gridSize)))
        return;
    ivec3 cell = ivec3(id);
    uint count = previousCount(cell);
    float density = textureLod(source, (vec3(id) + 0.5) / vec3(gridSize), 0.0).w;
    uint spawn = uint(clamp(density, 0.0, 1.0) * spawnScale);
    uint m = 0u;
    for (int z = -1; z <= 1; ++z)
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x)
                m = max(m, previousCount(cell + ivec3(x, y, z)));
    uint extra = spawn > count ? spawn - count : 0u;
    uint allocation = max(m / 3u + m / 4u, count) + extra;
    uint first = allocation > 0u ? atomicAdd(counters[0], allocation) : 0u;
    uint packedCell = packCell(id);
    if (count > 0u)
    {
        uint a = atomicAdd(counters[1], 1u);
        float depth = (vec4(vec3(id) / vec3(gridSize), 1.0) * worldView).z;
        uint bucket = (kBuckets - 1u) - min(uint(max(depth * depthSortScale, 0.0)), kBuckets - 1u);
        uint rank = atomicAdd(bucketCounts[bucket], 1u);
        heads[a] = bucket;
        activeCells[a] = uvec2(packedCell, rank);
        atomicAdd(counters[2], count);
    }
    if (extra > 0u)
        spawnCells[atomicAdd(counters[3], 1u)] = packedCell | (min(extra, 255u) << 24);
    imageStore(newBlocks, cell, uvec4(first, allocation, 0u, 0u));
    imageStore(filled, cell, vec4(min(float(count) * 0.0005, 1.0)));
}
)";

// Runs down one column per invocation, from the top cell to the bottom, and stores the sum before
// adding the cell's own share, so that a cell doesn't shade itself. Three full cells at the top
// get 0, 0.1 and 0.2, and the cell below them 0.3. The invocation's y stands for the grid's z, as
// y is the axis walked.
inline const char* const kStochasticShadows = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform sampler3D filled;
layout(r32f, binding = 0) uniform writeonly image3D shadow;
void main()
{
    uvec2 id = gl_GlobalInvocationID.xy;
    if (id.x >= gridSize.x || id.y >= gridSize.z)
        return;
    float sum = 0.0;
    for (int y = int(gridSize.y) - 1; y >= 0; --y)
    {
        ivec3 c = ivec3(id.x, y, id.y);
        imageStore(shadow, c, vec4(sum));
        sum += 0.1 * min(texelFetch(filled, c, 0).x, 1.0);
    }
}
)";

// First pass of the sort: a group totals 256 consecutive buckets, and 1024 groups cover all
// 262144. The counts go through shared memory so that invocation 0 alone can add them up after the
// barrier.
inline const char* const kStochasticBucketCount = R"(
layout(local_size_x = 256) in;
shared uint counts[256];
void main()
{
    uint bucket = gl_GlobalInvocationID.x;
    counts[gl_LocalInvocationID.x] = bucketCounts[bucket];
    barrier();
    if (gl_LocalInvocationID.x == 0u)
    {
        uint total = 0u;
        for (uint k = 0u; k < 256u; ++k)
            total += counts[k];
        blockSums[gl_WorkGroupID.x] = total;
    }
}
)";

// Second pass, run as a single group: 64 invocations of 16 entries turn the 1024 block totals into
// running offsets, so 3, 5, 2 becomes 0, 3, 8. Invocation 0 also writes the indirect arguments:
// words 0 to 2 dispatch over the active cells, 3 to 5 over the spawn cells, 6 to 9 draw the tiles.
// A list above 65535 is halved, rounding up, while the rows double: 70001 becomes 35001 by 2, one
// group too many, which is why the per-cell shaders compare their index with the counter.
inline const char* const kStochasticBucketSums = R"(
layout(local_size_x = 64) in;
shared uint parts[64];
void main()
{
    uint base = gl_LocalInvocationID.x * 16u;
    uint part = 0u;
    for (uint k = 0u; k < 16u; ++k)
        part += blockSums[base + k];
    parts[gl_LocalInvocationID.x] = part;
    barrier();
    uint offset = 0u;
    for (uint j = 0u; j < gl_LocalInvocationID.x; ++j)
        offset += parts[j];
    for (uint k = 0u; k < 16u; ++k)
    {
        uint total = blockSums[base + k];
        blockSums[base + k] = offset;
        offset += total;
    }
    // The per-cell passes' groups, folded past one dispatch axis.
    if (gl_LocalInvocationID.x == 0u)
    {
        for (uint list = 0u; list < 2u; ++list)
        {
            uint x = min(counters[list == 0u ? 1u : 3u], 4194304u);
            uint y = 1u;
            while (x > 65535u)
            {
                x = (x + 1u) / 2u;
                y *= 2u;
            }
            arguments[list * 3u] = x;
            arguments[list * 3u + 1u] = y;
            arguments[list * 3u + 2u] = 1u;
        }
        // The tile draw: one point per active cell with a tile.
        arguments[6] = min(counters[1], 1048576u);
        arguments[7] = 1u;
        arguments[8] = 0u;
        arguments[9] = 0u;
    }
}
)";

// Third pass: replaces a bucket's count with the index of its first sorted entry, which is the
// block's offset plus the counts before it in the block. With a block offset of 8 and counts 2, 0,
// 4 the buckets start at 8, 10 and 10. The sums use the shared copy because the buffer itself is
// overwritten in place.
inline const char* const kStochasticBucketOffsets = R"(
layout(local_size_x = 256) in;
shared uint counts[256];
void main()
{
    uint bucket = gl_GlobalInvocationID.x;
    counts[gl_LocalInvocationID.x] = bucketCounts[bucket];
    barrier();
    uint offset = blockSums[gl_WorkGroupID.x];
    for (uint k = 0u; k < gl_LocalInvocationID.x; ++k)
        offset += counts[k];
    barrier();
    bucketCounts[bucket] = offset;
}
)";

// Last pass: an active entry goes to its bucket's start plus the rank it drew during allocation,
// so no two entries share a place and no atomics are needed. The 1024 groups give 262144
// invocations; a longer list is covered by striding, invocation 5 taking entries 5, 262149 and so
// on.
inline const char* const kStochasticBucketEntries = R"(
layout(local_size_x = 256) in;
void main()
{
    uint activeCount = counters[1];
    for (uint a = gl_GlobalInvocationID.x; a < activeCount; a += 262144u)
    {
        uint place = bucketCounts[heads[a]] + activeCells[a].y;
        if (place < activeCount)
            sortedCells[place] = uvec2(activeCells[a].x, 0u);
    }
}
)";

// One group handles one active cell, its 64 invocations striding through the particles. A particle
// moves in world space, is requantised and appended to its new cell; the count rises even when the
// block is full, so readers clamp it. Alpha enters `voxelMax` before the decay test, so a dying
// particle still shows this frame. The top two bits per axis pick a voxel: bytes 200, 70, 130 give
// 3, 1, 2, voxel 39. The voxels become an 8 by 8 tile of four slices; tile 2050 starts at texel
// (16, 16). Cells beyond 1048576 move their particles but get no tile.
inline const char* const kStochasticUpdate = R"(
layout(local_size_x = 64) in;
layout(binding = 0) uniform usampler3D oldBlocks;
layout(binding = 1) uniform usampler3D oldCounts;
layout(binding = 2) uniform usampler3D newBlocks;
layout(binding = 3) uniform sampler3D velocity;
layout(binding = 4) uniform sampler3D shadow;
layout(r32ui, binding = 0) uniform uimage3D newCounts;
layout(rgba8, binding = 1) uniform writeonly image2D tiles;
shared uint voxelMax[64];
shared uint columnAbove[16];
void storeInCell(uvec3 cell, uint word)
{
    uint place = imageAtomicAdd(newCounts, ivec3(cell), 1u);
    uvec2 block = texelFetch(newBlocks, ivec3(cell), 0).xy;
    if (place < block.y && block.x + place < storeWords)
        newStore[block.x + place] = word;
}
uint voxelOf(uint w) { return ((w >> 6) & 3u) | (((w >> 14) & 3u) << 2) | (((w >> 22) & 3u) << 4); }
void main()
{
    uint index = groupIndex();
    uint t = gl_LocalInvocationID.x;
    if (index >= counters[1])
        return;
    voxelMax[t] = 0u;
    if (t < 16u)
        columnAbove[t] = 0u;
    barrier();
    uvec3 cell = unpackCell(sortedCells[index].x);
    uvec2 block = texelFetch(oldBlocks, ivec3(cell), 0).xy;
    uint count = min(block.y, texelFetch(oldCounts, ivec3(cell), 0).x);
    vec3 fixedToUnit = 1.0 / (256.0 * vec3(gridSize));
    for (uint j = t; j < count; j += 64u)
    {
        uint slot = block.x + j;
        if (slot >= storeWords)
            break;
        uint word = oldStore[slot];
        uint alpha = word >> 24;
        atomicMax(voxelMax[voxelOf(word)], alpha);
        if (alpha < decay)
            continue;
        uvec3 inCell = uvec3(word & 0xffu, (word >> 8) & 0xffu, (word >> 16) & 0xffu);
        vec3 unit = (vec3(cell * 256u + inCell) + 0.5) * fixedToUnit;
        vec3 w = (vec4(unit, 1.0) * world).xyz;
        w += textureLod(velocity, unit, 0.0).xyz * timeDelta;
        unit = (vec4(w, 1.0) * worldInverse).xyz;
        uvec3 f = uvec3(max(unit * 256.0 * vec3(gridSize), 0.0));
        uvec3 nc = f >> 8;
        if (any(greaterThanEqual(nc, gridSize)))
            continue;
        uvec3 b = f & 0xffu;
        storeInCell(nc, b.x | (b.y << 8) | (b.z << 16) | ((alpha - decay) << 24));
    }
    if (cell.y + 1u < gridSize.y)
    {
        ivec3 above = ivec3(cell) + ivec3(0, 1, 0);
        uvec2 ab = texelFetch(oldBlocks, above, 0).xy;
        uint ac = min(ab.y, texelFetch(oldCounts, above, 0).x);
        for (uint k = t; k < ac; k += 64u)
        {
            if (ab.x + k >= storeWords)
                break;
            uint word = oldStore[ab.x + k];
            atomicAdd(columnAbove[((word >> 6) & 3u) | (((word >> 22) & 3u) << 2)], word >> 24);
        }
    }
    barrier();
    uvec3 v = uvec3(t & 3u, (t >> 2) & 3u, t >> 4);
    uint ownAbove = 0u;
    for (uint y = v.y + 1u; y < 4u; ++y)
        ownAbove += voxelMax[v.x | (y << 2) | (v.z << 4)];
    vec3 p = (vec3(cell * 4u + v) + 0.5) / (4.0 * vec3(gridSize));
    float shadowAbove = textureLod(shadow, p + vec3(0.0, 1.0 / float(gridSize.y), 0.0), 0.0).x;
    float o = max(50.0 * shadowAbove, min(0.0005 * float(columnAbove[v.x | (v.z << 2)] + ownAbove), 1.0));
    float light = exp2(-2.0 * shading.y * o);
    float a = clamp(float(voxelMax[t]) * shading.x * 0.000781, 0.0, 1.0);
    vec3 q = p / max(max(p.x, p.y), max(p.z, 0.000001));
    vec3 colour = 1.2 * light + shading.z * (q - 1.2 * light);
    a *= exp2(-shading.w * (1.0 - p.y));
    uint axis = reverseZ >> 1;
    uint k2 = v[axis];
    if (index >= 1048576u)
        return;
    uvec2 across = axis == 0u ? v.zy : (axis == 1u ? v.xz : v.xy);
    uvec2 texel = uvec2(index % 1024u, index / 1024u) * 8u + uvec2(k2 & 1u, k2 >> 1) * 4u + across;
    imageStore(tiles, ivec2(texel), vec4(colour * a, a));
}
)";

// Fills the room left in a spawn cell, so it has to run after the update has appended the moved
// particles. With capacity 124, 30 moved in and 54 requested, all 54 are tried; a full block gives
// n = 0. A candidate survives where the squared source density exceeds the noise, and `kept` hands
// out consecutive slots, so rejected ones leave no gaps. The count grows once, at the end, by the
// number kept. New particles start at alpha 255 and show in tiles from the next update on, which
// reads them from the old store.
inline const char* const kStochasticSpawn = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(binding = 2) uniform usampler3D newBlocks;
layout(binding = 5) uniform sampler3D source;
layout(r32ui, binding = 0) uniform uimage3D newCounts;
shared uint current;
shared uint kept;
void main()
{
    uint index = groupIndex();
    if (index >= counters[3])
        return;
    uint entry = spawnCells[index];
    uvec3 cell = unpackCell(entry);
    uint requested = entry >> 24;
    uvec2 block = texelFetch(newBlocks, ivec3(cell), 0).xy;
    uint t = gl_LocalInvocationIndex;
    if (t == 0u)
    {
        current = imageLoad(newCounts, ivec3(cell)).x;
        kept = 0u;
    }
    barrier();
    uint c = min(current, block.y);
    uint n = min(block.y - c, requested);
    vec3 fixedToUnit = 1.0 / (256.0 * vec3(gridSize));
    for (uint k = t; k < n; k += 64u)
    {
        uint r = uint(irand(int(block.x + k + seed)));
        uvec3 b = uvec3(r & 0xffu, (r >> 8) & 0xffu, (r >> 16) & 0xffu);
        vec3 p = (vec3(cell * 256u + b) + 0.5) * fixedToUnit;
        float s = max(textureLod(source, p, 0.0).w, 0.0);
        float f = 0.5 * hashNoise3(15.1 * p) + 0.25 * hashNoise3(30.2 * p) + 0.125 * hashNoise3(60.4 * p) +
                  0.0625 * hashNoise3(120.8 * p);
        if (s * s - abs(f) > 0.0)
        {
            uint slot = block.x + c + atomicAdd(kept, 1u);
            if (slot < storeWords)
                newStore[slot] = (r & 0xffffffu) | (255u << 24);
        }
    }
    barrier();
    if (t == 0u)
        imageAtomicAdd(newCounts, ivec3(cell), kept);
}
)";

// Fetches no vertex data: the vertex number is the place in the sorted list and so also the tile
// index. The marker 0xffffffff can't collide with a cell, whose packed top byte is zero. The
// position is a placeholder, as the geometry stage computes the real ones.
inline const char* const kStochasticTilesVertex = R"(
layout(location = 0) flat out uint vIndex;
layout(location = 1) flat out uint vCell;
void main()
{
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
    vIndex = uint(gl_VertexID);
    vCell = vIndex < counters[1] ? sortedCells[vIndex].x : 0xffffffffu;
}
)";

// Turns a point into four parallel quads a quarter cell apart, 4 strips of 4 vertices, hence
// `max_vertices = 16`. The bits of `reverseZ` above the lowest choose the stacking axis, and bit 0
// reverses the slice order. Axis and quadrant layout must match the tile write in the update
// shader: slice 3 of tile 2050 samples from texel (20, 20). The sorted list decides the blending
// order between cells, bit 0 the order within one.
inline const char* const kStochasticTilesGeometry = R"(
layout(points) in;
layout(triangle_strip, max_vertices = 16) out;
layout(location = 0) flat in uint vIndex[];
layout(location = 1) flat in uint vCell[];
layout(location = 0) out vec2 uv;
void main()
{
    if (vCell[0] == 0xffffffffu)
        return;
    uvec3 cell = unpackCell(vCell[0]);
    uint axis = reverseZ >> 1;
    bool positive = (reverseZ & 1u) != 0u;
    uvec2 origin = uvec2(vIndex[0] % 1024u, vIndex[0] / 1024u) * 8u;
    for (uint n = 0u; n < 4u; ++n)
    {
        uint k = positive ? 3u - n : n;
        for (uint c = 0u; c < 4u; ++c)
        {
            vec2 across = vec2(c & 1u, c >> 1);
            vec3 local = axis == 0u ? vec3(float(k) * 0.25, across.y, across.x)
                       : (axis == 1u ? vec3(across.x, float(k) * 0.25, across.y)
                                     : vec3(across.x, across.y, float(k) * 0.25));
            vec3 unit = (vec3(cell) + local) / vec3(gridSize);
            gl_Position = vec4((vec4(unit, 1.0) * world).xyz, 1.0) * viewProjection;
            uv = (vec2(origin + uvec2(k & 1u, k >> 1) * 4u) + across * 4.0) * tileScale;
            EmitVertex();
        }
        EndPrimitive();
    }
}
)";

// The tile colour is already multiplied by its alpha, so it goes out unchanged for the `GL_ONE`
// blend.
inline const char* const kStochasticTilesFragment = R"(
layout(binding = 6) uniform sampler2D tiles;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() { colour = textureLod(tiles, uv, 0.0); }
)";

// Fills a view-aligned volume whose slices follow d = 6 * z^0.8, a curve the march shader has to
// share; half way in, the depth is about 3.45. The point at that depth on the pixel's ray is taken
// into the grid's unit space, where y = 1 is the top. Light peaks at y = 1.2, is gone by 1.3 and
// falls off below. The shadow lookup also applies under the grid, where edge clamping repeats the
// bottom layer. Alpha comes from how full the cells are and is what hides later samples in the
// march.
inline const char* const kStochasticVolume = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 3) uniform sampler3D shadow;
layout(binding = 4) uniform sampler3D filled;
layout(rgba8, binding = 0) uniform writeonly image3D volume;
vec3 unproject(vec2 ndc, float d)
{
    vec4 v = vec4(ndc, d, 1.0) * projectionInverse;
    return v.xyz / v.w;
}
void main()
{
    uvec3 id = gl_GlobalInvocationID;
    if (any(greaterThanEqual(id, volumeSize)))
        return;
    float z = float(id.z) / float(volumeSize.z);
    float d = 6.0 * pow(z, 0.8);
    vec2 uv = (vec2(id.xy) + 0.5) / vec2(volumeSize.xy);
    vec2 ndc = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    vec3 n = unproject(ndc, 0.0), f = unproject(ndc, 1.0);
    vec3 view = mix(n, f, (d - n.z) / (f.z - n.z));
    vec3 p = (vec4(view, 1.0) * worldViewInverse).xyz;
    float light = exp2(-volumetric.x * max(1.2 - p.y, 0.0)) * (1.0 - clamp((p.y - 1.2) * 10.0, 0.0, 1.0));
    if (p.x > 0.0 && p.x < 1.0 && p.z > 0.0 && p.z < 1.0 && p.y < 1.0)
        light *= exp2(-500.0 * textureLod(shadow, p, 0.0).x);
    bool inside = all(greaterThan(p, vec3(0.0))) && all(lessThan(p, vec3(1.0)));
    float alpha = inside ? min(2.0 * textureLod(filled, p, 0.0).x, 1.0) : 0.0;
    float g = hashNoise3(vec3(2.0 * p.x, 2.0 * p.z, 0.5 * volumetric.w));
    float density = light * z * g * g;
    vec3 lit = vec3(density * volumetric.y);
    imageStore(volume, ivec3(id), vec4(lit + 0.5 * shading.z * (p - lit), alpha));
}
)";

// One triangle covers the screen without a vertex buffer: ids 0, 1 and 2 give (-1, -1), (3, -1)
// and (-1, 3) in clip space.
inline const char* const kStochasticMarchVertex = R"(
void main()
{
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Marches front to back in at most 64 steps of 1/64, two of the 128 slices at a time, each sample
// weighted by what the alpha so far lets through. `irand` returns 31 bits, so dividing by 2^31
// scales it to a unit range and shifts the start by up to 0.02 per pixel, which trades banding for
// noise. The loop ends once the slice curve reaches the scene's view depth. Output alpha is zero,
// so the additive blend leaves the target's alpha alone.
inline const char* const kStochasticMarchFragment = R"(
layout(binding = 7) uniform sampler3D volume;
layout(binding = 6) uniform sampler2D sceneDepth;
layout(location = 0) out vec4 colour;
void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec2 uv = gl_FragCoord.xy / targetSize;
    float depth = texelFetch(sceneDepth, pixel, 0).x;
    vec4 v = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0) * projectionInverse;
    float scene = v.z / v.w;
    float t = float(uint(irand(pixel.x + 1920 * pixel.y))) * (1.0 / 2147483648.0) * 0.02;
    vec4 sum = vec4(0.0);
    for (uint i = 0u; i < 64u; ++i)
    {
        if (6.0 * pow(t, 0.8) >= scene)
            break;
        sum += textureLod(volume, vec3(uv, t + 0.5 / 128.0), 0.0) * (1.0 - sum.a);
        t += 1.0 / 64.0;
    }
    colour = vec4(sum.rgb * volumetric.z, 0.0);
}
)";

// The programs and the state of one renderer, made once; `Frame` runs one
// update and one draw.
class PlainGlStochasticRender
{
public:
    // The values of one frame, which `Use` uploads again for whichever program it selects.
    struct Parameters
    {
        // These have no defaults, so the caller has to fill all six. They are stored row by row,
        // which puts the translation of an affine one such as `world` in elements 12 to 14.
        // `worldInverse` must match `world`, as the update moves each particle out to world space
        // and back.
        float world[16], worldInverse[16], worldView[16], viewProjection[16], projectionInverse[16],
            worldViewInverse[16];
        // `spawnScale` is the particle count that a cell of full source density aims for.
        // `depthSortScale` maps view depth to buckets: 10000 separates depths in steps of 0.0001
        // up to about 26.2, and everything farther shares one bucket.
        float spawnScale = 0, timeDelta = 0, depthSortScale = 0, time = 0;
        // `decay` comes off an 8-bit alpha on every update, so a particle born at 255 with a decay
        // of 10 survives 25 updates. `reverseZ` holds the slice order in bit 0 and the stacking
        // axis, 0 to 2, above it: 5 means z, reversed.
        uint32_t decay = 0, seed = 0, reverseZ = 0;
        float shading[4] = {};
        float volumetric[4] = {};
    };

    // GL ignores zero names when deleting, so this also cleans up after an `Open` that failed half
    // way. The context has to be current.
    ~PlainGlStochasticRender()
    {
        for (GLuint p : m_programs)
            glDeleteProgram(p);
        glDeleteBuffers(kBuffers, m_buffers);
        glDeleteTextures(kTextures, m_textures);
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteVertexArrays(1, &m_vertexArray);
    }

    // To be called once, before the first `Frame`. `density` and `sourceVelocity` each point to
    // grid^3 texels of 4 floats, x running fastest; the w of `density` is the amount that spawning
    // works from. After a false return the object isn't ready for `Frame`, and what was already
    // made waits for the destructor.
    bool Open(uint32_t grid, uint32_t storeWords, uint32_t width, uint32_t height, const float* density,
              const float* sourceVelocity)
    {
        m_grid = grid;
        m_storeWords = storeWords;
        m_width = width;
        m_height = height;
        // The order has to match the `Programs` enum, because `Use` picks programs by those
        // values.
        const char* compute[] = {kStochasticAddVelocity,   kStochasticAllocate,     kStochasticShadows,
                                 kStochasticBucketCount,   kStochasticBucketSums,   kStochasticBucketOffsets,
                                 kStochasticBucketEntries, kStochasticUpdate,       kStochasticSpawn,
                                 kStochasticVolume};
        for (int i = 0; i < kComputePrograms; ++i)
            if (!(m_programs[i] = ComputeProgram(compute[i])))
            {
                std::fprintf(stderr, "stochastic program %d did not link\n", i);
                return false;
            }
        m_programs[kTilesProgram] = Program(kStochasticTilesVertex, kStochasticTilesGeometry, kStochasticTilesFragment);
        m_programs[kMarchProgram] = Program(kStochasticMarchVertex, nullptr, kStochasticMarchFragment);
        if (!m_programs[kTilesProgram] || !m_programs[kMarchProgram])
            return false;
        const GLsizeiptr cells = GLsizeiptr(grid) * grid * grid;
        // Sizes in `Buffers` order. The per-cell lists have room for every cell, so appending
        // can't overflow them; the two stores can run out, which is why the shaders check
        // `storeWords`. 262144 and 1024 are the sort's buckets and blocks. At a grid of 128 the
        // active list takes 2097152 * 8 bytes, or 16 MiB.
        const GLsizeiptr sizes[kBuffers] = {GLsizeiptr(storeWords) * 4, GLsizeiptr(storeWords) * 4, 16, cells * 8,
                                            cells * 4, cells * 4, 262144 * 4, 1024 * 4, cells * 8, 48};
        for (int i = 0; i < kBuffers; ++i)
            m_buffers[i] = StorageBuffer(sizes[i]);
        glCreateTextures(GL_TEXTURE_3D, kVolumes, m_textures);
        // In `Textures` order, up to `kVolumes`.
        const GLenum formats[kVolumes] = {GL_RG32UI, GL_RG32UI, GL_R32UI,   GL_R32UI,   GL_R32F,    GL_R32F,
                                          GL_RGBA32F, GL_RGBA32F, GL_RGBA32F, GL_RGBA32F};
        for (int i = 0; i < kVolumes; ++i)
        {
            glTextureStorage3D(m_textures[i], 1, formats[i], GLsizei(grid), GLsizei(grid), GLsizei(grid));
            // Integer textures are incomplete under linear filtering, so the block and count
            // volumes need nearest.
            const bool linear = formats[i] == GL_RGBA32F || formats[i] == GL_R32F;
            glTextureParameteri(m_textures[i], GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
            glTextureParameteri(m_textures[i], GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
            for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
                glTextureParameteri(m_textures[i], wrap, GL_CLAMP_TO_EDGE);
        }
        glTextureSubImage3D(m_textures[kDensity], 0, 0, 0, 0, GLsizei(grid), GLsizei(grid), GLsizei(grid), GL_RGBA,
                            GL_FLOAT, density);
        glTextureSubImage3D(m_textures[kSourceVelocity], 0, 0, 0, 0, GLsizei(grid), GLsizei(grid), GLsizei(grid),
                            GL_RGBA, GL_FLOAT, sourceVelocity);
        // Tiles, the scattering volume, the scene colour and depth.
        glCreateTextures(GL_TEXTURE_2D, 1, &m_textures[kTiles]);
        // One 8 by 8 tile per active cell, 1024 to a row, which gives the width of 8192. A grid of
        // 64 has 262144 cells, so 256 rows and a height of 2048; from 1048576 cells on it stays at
        // 1024 rows, the limit the shaders apply too.
        m_tileRows = std::min<uint32_t>(uint32_t(cells), 1048576u) / 1024u;
        // Texture storage can't have zero height, so a tiny grid still gets one row.
        m_tileRows = m_tileRows ? m_tileRows : 1u;
        glTextureStorage2D(m_textures[kTiles], 1, GL_RGBA8, 8192, GLsizei(m_tileRows * 8));
        glCreateTextures(GL_TEXTURE_3D, 1, &m_textures[kVolume]);
        // A quarter of the target each way: 1920 by 1080 gives 480 by 270.
        m_volumeWidth = uint32_t(float(width) * 0.25f);
        m_volumeHeight = uint32_t(float(height) * 0.25f);
        glTextureStorage3D(m_textures[kVolume], 1, GL_RGBA8, GLsizei(m_volumeWidth), GLsizei(m_volumeHeight), 128);
        glCreateTextures(GL_TEXTURE_2D, 1, &m_textures[kScene]);
        glTextureStorage2D(m_textures[kScene], 1, GL_RGBA8, GLsizei(width), GLsizei(height));
        glCreateTextures(GL_TEXTURE_2D, 1, &m_textures[kDepth]);
        glTextureStorage2D(m_textures[kDepth], 1, GL_DEPTH_COMPONENT32F, GLsizei(width), GLsizei(height));
        for (int t : {int(kTiles), int(kVolume), int(kScene), int(kDepth)})
        {
            // The coarse volume is interpolated when marched; the tiles need nearest so that a
            // slice doesn't pick up texels of its neighbours.
            const GLint filter = t == kVolume ? GL_LINEAR : GL_NEAREST;
            glTextureParameteri(m_textures[t], GL_TEXTURE_MIN_FILTER, filter);
            glTextureParameteri(m_textures[t], GL_TEXTURE_MAG_FILTER, filter);
            for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
                glTextureParameteri(m_textures[t], wrap, GL_CLAMP_TO_EDGE);
        }
        glCreateFramebuffers(1, &m_framebuffer);
        glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0, m_textures[kScene], 0);
        glNamedFramebufferTexture(m_framebuffer, GL_DEPTH_ATTACHMENT, m_textures[kDepth], 0);
        // Stays empty, but the core profile doesn't draw without a bound vertex array.
        glCreateVertexArrays(1, &m_vertexArray);
        // An error still pending from before the call makes this false as well.
        return glGetError() == GL_NO_ERROR;
    }

    // Needs an `Open` that returned true. The tiles show the particles as they stood before this
    // update's move, so the first frame, which carries nothing over, spawns but draws no tiles.
    // Depth testing and blending are off on return, while the framebuffer and the other bindings
    // stay bound.
    void Frame(const Parameters& p)
    {
        const uint32_t g = m_grid;
        // Old and new state swap roles every update.
        std::swap(m_textures[kBlocks0], m_textures[kBlocks1]);
        std::swap(m_textures[kCounts0], m_textures[kCounts1]);
        std::swap(m_textures[kVelocity0], m_textures[kVelocity1]);
        std::swap(m_buffers[kOldStore], m_buffers[kNewStore]);
        // After the swap, index 1 is last frame's result and index 0 is the one written now.
        const GLuint oldBlocks = m_textures[kBlocks1], newBlocks = m_textures[kBlocks0];
        const GLuint oldCounts = m_textures[kCounts1], newCounts = m_textures[kCounts0];
        const GLuint previousVelocity = m_textures[kVelocity1], velocity = m_textures[kVelocity0];
        // Bound anew each frame because the two stores have just changed places.
        for (int i = 0; i < kBuffers; ++i)
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(i), m_buffers[i]);
        const uint32_t zero = 0;
        const float nothing[4] = {0, 0, 0, 0};
        // Allocation appends with atomics, so the counters and bucket counts have to start at
        // zero, and so do the new particle counts for the update. The new block volume needs no
        // clear, as allocation writes an entry even for an empty cell.
        glClearNamedBufferData(m_buffers[kCounters], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(m_buffers[kBucketCounts], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(m_buffers[kSorted], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearTexImage(newCounts, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearTexImage(velocity, 0, GL_RGBA, GL_FLOAT, nothing);

        // Velocity: the source's, then the previous one fading.
        Use(kAddVelocityProgram, p);
        // Bound as layered, so the shader reaches the whole volume and not a single slice.
        glBindImageTexture(0, velocity, 0, GL_TRUE, 0, GL_READ_WRITE, GL_RGBA32F);
        // The zero keeps the source's fourth component out of the sum.
        glUniform4f(7, 1, 1, 1, 0);
        glBindTextureUnit(0, m_textures[kSourceVelocity]);
        Dispatch((g + 3) / 4, (g + 3) / 4, (g + 3) / 4);
        // On the first frame the previous volume has no defined contents.
        if (m_frames > 0)
        {
            // Keeps 0.9 of the old velocity: a constant source of 1 gives 1, 1.9, 2.71 and tends
            // to 10.
            glUniform4f(7, 0.9f, 0.9f, 0.9f, 0.1f);
            glBindTextureUnit(0, previousVelocity);
            Dispatch((g + 3) / 4, (g + 3) / 4, (g + 3) / 4);
        }

        Use(kAllocateProgram, p);
        // Set after `Use`, since a uniform belongs to the program in use. Zero makes the shader
        // take the old counts as 0 without reading them.
        glUniform1ui(14, m_frames > 0 ? 1u : 0u);
        glBindTextureUnit(0, oldBlocks);
        glBindTextureUnit(1, oldCounts);
        glBindTextureUnit(2, m_textures[kDensity]);
        glBindImageTexture(0, newBlocks, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RG32UI);
        glBindImageTexture(1, m_textures[kFilled], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R32F);
        // Rounded down, so the grid has to be a multiple of 4 for full coverage; the shadow pass
        // below needs a multiple of 8.
        Dispatch(g / 4, g / 4, g / 4);

        Use(kShadowsProgram, p);
        glBindTextureUnit(0, m_textures[kFilled]);
        glBindImageTexture(0, m_textures[kShadow], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R32F);
        Dispatch(g / 8, g / 8, 1);

        // The sort needs the complete bucket counts from allocation. Its sums pass also writes the
        // arguments for the indirect calls below, so it runs on the first frame too.
        Use(kBucketCountProgram, p);
        Dispatch(1024, 1, 1);
        Use(kBucketSumsProgram, p);
        Dispatch(1, 1, 1);
        Use(kBucketOffsetsProgram, p);
        Dispatch(1024, 1, 1);
        Use(kBucketEntriesProgram, p);
        Dispatch(1024, 1, 1);

        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_buffers[kArguments]);
        // With nothing to move on the first frame the tile texture isn't written either; the
        // active count of 0 keeps the draw from reading it.
        if (m_frames > 0)
        {
            Use(kUpdateProgram, p);
            glBindTextureUnit(0, oldBlocks);
            glBindTextureUnit(1, oldCounts);
            glBindTextureUnit(2, newBlocks);
            glBindTextureUnit(3, velocity);
            glBindTextureUnit(4, m_textures[kShadow]);
            glBindImageTexture(0, newCounts, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R32UI);
            glBindImageTexture(1, m_textures[kTiles], 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
            // Offset 0 is the dispatch over the active cells; 12 and 24 below are the byte offsets
            // of the spawn dispatch and the tile draw.
            glDispatchComputeIndirect(0);
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
        }
        Use(kSpawnProgram, p);
        glBindTextureUnit(2, newBlocks);
        glBindTextureUnit(5, m_textures[kDensity]);
        glBindImageTexture(0, newCounts, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R32UI);
        glDispatchComputeIndirect(12);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        ++m_frames;

        // The draw: the tile stacks over the scene, depth tested, then the
        // scattering volume and its march.
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glViewport(0, 0, GLsizei(m_width), GLsizei(m_height));
        const float clear[4] = {0.1f, 0.1f, 0.1f, 1.0f};
        const float far = 1.0f;
        glClearNamedFramebufferfv(m_framebuffer, GL_COLOR, 0, clear);
        glClearNamedFramebufferfv(m_framebuffer, GL_DEPTH, 0, &far);
        glBindVertexArray(m_vertexArray);
        Use(kTilesProgram, p);
        glUniform2f(20, 1.0f / 8192.0f, 1.0f / float(m_tileRows * 8));
        glBindTextureUnit(6, m_textures[kTiles]);
        glEnable(GL_DEPTH_TEST);
        // The tiles are translucent: they are tested against the depth but don't write it, so no
        // slice cuts off another.
        glDepthMask(GL_FALSE);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_BLEND);
        // Blending for premultiplied colour: at an alpha of 0.5 the tile is added and what lies
        // behind is halved. This depends on drawing far cells first.
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, m_buffers[kArguments]);
        glDrawArraysIndirect(GL_POINTS, reinterpret_cast<const void*>(24));
        glDisable(GL_DEPTH_TEST);
        // Writes go back on because the depth clear of the next frame obeys this mask.
        glDepthMask(GL_TRUE);

        Use(kVolumeProgram, p);
        glUniform3ui(18, m_volumeWidth, m_volumeHeight, 128);
        glBindTextureUnit(3, m_textures[kShadow]);
        glBindTextureUnit(4, m_textures[kFilled]);
        glBindImageTexture(0, m_textures[kVolume], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA8);
        // One group per slice, as the shader's local size spans only x and y.
        Dispatch((m_volumeWidth + 7) / 8, (m_volumeHeight + 7) / 8, 128);

        // The depth is read while it stays attached, with writes off.
        Use(kMarchProgram, p);
        glUniform2f(19, float(m_width), float(m_height));
        glBindTextureUnit(7, m_textures[kVolume]);
        glBindTextureUnit(6, m_textures[kDepth]);
        // Detached for the march, so that sampling the depth texture makes no feedback loop with
        // the framebuffer; it is attached again below for the next frame's clear and test.
        glNamedFramebufferTexture(m_framebuffer, GL_DEPTH_ATTACHMENT, 0, 0);
        // Scattered light is purely added, unlike the tiles.
        glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glNamedFramebufferTexture(m_framebuffer, GL_DEPTH_ATTACHMENT, m_textures[kDepth], 0);
        glDisable(GL_BLEND);
    }

    // The texture stays owned by this object, so the name is good only while the object lives.
    GLuint SceneTexture() const { return m_textures[kScene]; }
    // Holds the four counter words of the last `Frame` until the next one clears them. The
    // particle count in the third is taken before decay and movement and leaves out new spawns.
    GLuint Counters() const { return m_buffers[kCounters]; }

private:
    // The compute programs come first, so `kComputePrograms` is both their count and the index of
    // the first drawing program.
    enum Programs
    {
        kAddVelocityProgram, kAllocateProgram, kShadowsProgram, kBucketCountProgram, kBucketSumsProgram,
        kBucketOffsetsProgram, kBucketEntriesProgram, kUpdateProgram, kSpawnProgram, kVolumeProgram,
        kComputePrograms, kTilesProgram = kComputePrograms, kMarchProgram, kProgramCount
    };
    // The values double as storage buffer bindings, so a new entry needs the same position in the
    // shader declarations and in the `sizes` of `Open`.
    enum Buffers
    {
        kOldStore, kNewStore, kCounters, kActive, kSpawnList, kHeads, kBucketCounts, kBlockSums, kSorted, kArguments,
        kBuffers
    };
    // The entries before `kVolumes` are the grid-sized volumes that `Open` makes in one loop;
    // those after it get their own sizes. `Frame` swaps the pairs ending in 0 and 1.
    enum Textures
    {
        kBlocks0, kBlocks1, kCounts0, kCounts1, kFilled, kShadow, kVelocity0, kVelocity1, kSourceVelocity, kDensity,
        kVolumes, kTiles = kVolumes, kVolume, kScene, kDepth, kTextures
    };

    // Joins the common part, which starts with `#version`, to a body and links it. Returns 0 on
    // failure, with the compile log on stderr if compiling failed.
    static GLuint ComputeProgram(const char* body)
    {
        const std::string text = std::string(kStochasticCommon) + body;
        const char* source = text.c_str();
        const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        // Only logged here: a shader that didn't compile makes the link below fail, and that is
        // where 0 is returned.
        if (!ok)
        {
            char log[2048];
            glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
            std::fprintf(stderr, "%s\n", log);
        }
        const GLuint program = glCreateProgram();
        glAttachShader(program, shader);
        glLinkProgram(program);
        // Only marks the shader, which lives on until the program it is attached to is deleted.
        glDeleteShader(shader);
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok)
        {
            glDeleteProgram(program);
            return 0;
        }
        return program;
    }

    // Links up to three stages; a null body leaves its stage out, as the march does with the
    // geometry. Returns 0 if linking fails, which a failed compile also leads to.
    static GLuint Program(const char* vertex, const char* geometry, const char* fragment)
    {
        const GLuint program = glCreateProgram();
        const char* bodies[3] = {vertex, geometry, fragment};
        const GLenum types[3] = {GL_VERTEX_SHADER, GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER};
        for (int i = 0; i < 3; ++i)
        {
            if (!bodies[i])
                continue;
            // The compute-only helpers stay out of the drawing stages.
            const std::string common = kStochasticCommon;
            // `#version` has to stay ahead of everything else, so the define goes in right after
            // its line. The define drops `groupIndex`, whose built-in variables exist only in
            // compute shaders.
            const size_t afterVersion = common.find('\n') + 1;
            const std::string text = common.substr(0, afterVersion) + "#define GRAPHICS_STAGE 1\n" +
                                     common.substr(afterVersion) + bodies[i];
            const char* source = text.c_str();
            const GLuint shader = glCreateShader(types[i]);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            GLint ok = 0;
            glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
            if (!ok)
            {
                char log[2048];
                glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
                std::fprintf(stderr, "%s\n", log);
            }
            glAttachShader(program, shader);
            glDeleteShader(shader);
        }
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked)
        {
            glDeleteProgram(program);
            return 0;
        }
        return program;
    }

    // Has to come before a pass's own `glUniform` calls, which act on the program in use.
    // Locations 7, 14, 18, 19 and 20 aren't set here: the passes that need them set them, and a
    // program keeps the last value given.
    void Use(int program, const Parameters& p)
    {
        glUseProgram(m_programs[program]);
        glUniform3ui(0, m_grid, m_grid, m_grid);
        glUniformMatrix4fv(1, 1, GL_TRUE, p.world);
        glUniformMatrix4fv(2, 1, GL_TRUE, p.worldInverse);
        glUniformMatrix4fv(3, 1, GL_TRUE, p.worldView);
        glUniformMatrix4fv(4, 1, GL_TRUE, p.viewProjection);
        glUniformMatrix4fv(5, 1, GL_TRUE, p.projectionInverse);
        glUniformMatrix4fv(6, 1, GL_TRUE, p.worldViewInverse);
        glUniform1f(8, p.spawnScale);
        glUniform1ui(9, p.decay);
        glUniform1f(10, p.timeDelta);
        glUniform1ui(11, p.seed);
        glUniform1ui(12, m_storeWords);
        glUniform1f(13, p.depthSortScale);
        glUniform1ui(15, p.reverseZ);
        glUniform4fv(16, 1, p.shading);
        glUniform4fv(17, 1, p.volumetric);
    }

    // The barrier makes the image, buffer and argument writes of a pass visible to the next one;
    // without it GL doesn't order such writes against later reads.
    static void Dispatch(GLuint x, GLuint y, GLuint z)
    {
        glDispatchCompute(x, y, z);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    GLuint m_programs[kProgramCount] = {};
    GLuint m_buffers[kBuffers] = {};
    GLuint m_textures[kTextures] = {};
    GLuint m_framebuffer = 0;
    GLuint m_vertexArray = 0;
    uint32_t m_grid = 0, m_storeWords = 0, m_width = 0, m_height = 0, m_tileRows = 1;
    uint32_t m_volumeWidth = 0, m_volumeHeight = 0;
    // Number of finished updates; zero means there is no previous state to read.
    uint32_t m_frames = 0;
};

} // namespace Halvenmark::Bench
