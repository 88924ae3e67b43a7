/*
 * Links particles that lie close together with short-lived lines, entirely on the GPU. The living
 * particles are compacted into a list whose length becomes an indirect group count, so most later
 * passes run over that list alone. A counting sort then buckets them by cell, last frame's
 * surviving lines are copied, and new ones are appended behind them. Two sets of line and entry
 * buffers swap roles each frame, so one is read while the other is written. Open must return true
 * before Frame is called.
 */
#pragma once

// The line connection renderer's update in plain GL compute, for the
// benchmarks that measure the renderer against it: the selection, the
// 64 x 64 x 64 grid, the carried connections and the grid search, with the
// same indirect dispatches, on buffers made once.

#include <cstdint>
#include <iterator>

#include "DirectGl.h"

namespace Halvenmark::Bench {

// Shared head of each pass, so the bindings here must match the order of the array in Frame.
// cellOf maps -1..1 onto 64 cells per axis and wraps with & 63: 0 gives 32.45, cell 32, while 1
// gives 64.45, which wraps to cell 0. Positions outside the cube thus share cells with those
// inside, and the search's distance test separates them.
inline const char* const kLinesCommon = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) readonly buffer Properties { uvec4 properties[]; };
layout(std430, binding = 2) buffer Selected { uint selected[]; };
layout(std430, binding = 3) buffer Counters { uint counters[]; };
layout(std430, binding = 4) buffer CellCounts { uint cellCounts[]; };
layout(std430, binding = 5) buffer CellRanges { uvec2 cellRanges[]; };
layout(std430, binding = 6) buffer CellParticles { uint cellParticles[]; };
layout(std430, binding = 7) readonly buffer PreviousLines { uvec4 previousLines[]; };
layout(std430, binding = 8) readonly buffer PreviousEntries { uvec2 previousEntries[]; };
layout(std430, binding = 9) buffer Lines { uvec4 lines[]; };
layout(std430, binding = 10) buffer Entries { uvec2 entries[]; };
layout(location = 0) uniform uint capacity;
layout(location = 1) uniform float threshold;
layout(location = 2) uniform float dt;
layout(location = 3) uniform uint hasPrevious;
const uint MAXL = 16u;
ivec3 cellOf(vec3 p) { return ivec3((p * 0.5 + 0.5) * 64.0 + 0.45) & 63; }
uint cellIndex(ivec3 c) { return uint(c.x + 64 * c.y + 4096 * c.z); }
int irand(int n) { n = (n << 13) ^ n; return (n * (n * n * 15731 + 789221) + 1376312589) & 0x7fffffff; }
uint thread() { return gl_GlobalInvocationID.x; }
)";

// Written as !(w > dt), the test also drops a NaN life, along with particles that would not
// outlast this step. The atomic makes the list compact, but its order varies with scheduling.
inline const char* const kLinesSelect = R"(
void main()
{
    uint i = thread();
    if (i >= capacity || !(positions[i].w > dt) || float(i % 256u) >= 256.0)
        return;
    selected[atomicAdd(counters[0], 1u)] = i;
}
)";

// Rounds the selected count up to groups of 64: 130 particles give 193 / 64 = 3 groups. Elements 4
// to 6 sit at byte 16, the offset Run passes to the indirect dispatch. With nothing selected the
// group count is 0 and those passes do no work.
inline const char* const kLinesArguments = R"(
void main()
{
    counters[4] = (counters[0] + 63u) / 64u;
    counters[5] = 1u;
    counters[6] = 1u;
}
)";

inline const char* const kLinesCountCells = R"(
void main()
{
    uint t = thread();
    if (t >= counters[0])
        return;
    atomicAdd(cellCounts[cellIndex(cellOf(positions[selected[t]].xyz))], 1u);
}
)";

// Reserves a disjoint block of cellParticles for each occupied cell: with the counter at 10, a
// cell of 3 gets (3, 10) and the next block starts at 13. The count is then zeroed because the
// fill pass reuses it as the cell's write cursor.
inline const char* const kLinesCellRanges = R"(
void main()
{
    uint cell = thread();
    uint n = cellCounts[cell];
    uint first = n > 0u ? atomicAdd(counters[2], n) : 0u;
    cellRanges[cell] = uvec2(n, first);
    cellCounts[cell] = 0u;
}
)";

inline const char* const kLinesFillCells = R"(
void main()
{
    uint t = thread();
    if (t >= counters[0])
        return;
    uint a = selected[t];
    uint cell = cellIndex(cellOf(positions[a].xyz));
    uint place = atomicAdd(cellCounts[cell], 1u);
    cellParticles[cellRanges[cell].y + place] = a;
}
)";

// Reserves 16 line slots per selected particle, whether used or not, so the search can append
// without allocating again. A line survives while it has life left, its partner outlasts the step,
// and both stored spawn counts still match in their low 16 bits; a mismatch means a slot now holds
// another particle. Only the low half of z is reduced by dt, the high half keeps the life given at
// creation.
inline const char* const kLinesCarry = R"(
void main()
{
    uint t = thread();
    if (t >= counters[0])
        return;
    uint a = selected[t];
    uint start = atomicAdd(counters[1], MAXL);
    uint kept = 0u;
    if (hasPrevious != 0u)
    {
        uvec2 previous = previousEntries[a];
        for (uint k = 0u; k < previous.y && kept < MAXL; ++k)
        {
            uvec4 c = previousLines[previous.x + k];
            float remaining = unpackHalf2x16(c.z).x - dt;
            uint b = c.y;
            if (!(remaining > 0.0) || c.x != a || !(positions[b].w > dt) ||
                (c.w & 0xffffu) != (properties[a].z & 0xffffu) || (c.w >> 16) != (properties[b].z & 0xffffu))
                continue;
            c.z = packHalf2x16(vec2(remaining, 0.0)) | (c.z & 0xffff0000u);
            lines[start + kept] = c;
            ++kept;
        }
    }
    entries[a] = uvec2(start, kept);
}
)";

// Appends after the carried lines until the particle has 16. A pair is stored once, under its
// lower index, and partners stops a carried pair from being added again. The home cell comes
// first, so near cells win when the limit is reached. Cells are 2 / 64 = 0.03125 wide, so the 27
// cells are sure to hold every partner only for thresholds up to that. The random term spans 0 to
// about 0.3, giving a life of 0.7 to 1.0, capped by both particles' remaining lives.
inline const char* const kLinesSearch = R"(
const ivec3 kCells[27] = ivec3[27](
    ivec3(0, 0, 0), ivec3(0, 0, -1), ivec3(0, -1, 0), ivec3(0, 1, 0), ivec3(0, 0, 1), ivec3(-1, 0, 0),
    ivec3(1, 0, 0), ivec3(0, -1, -1), ivec3(0, 1, -1), ivec3(-1, 0, -1), ivec3(1, 0, -1), ivec3(-1, -1, 0),
    ivec3(1, -1, 0), ivec3(-1, 1, 0), ivec3(1, 1, 0), ivec3(0, -1, 1), ivec3(-1, 0, 1), ivec3(1, 0, 1),
    ivec3(0, 1, 1), ivec3(-1, -1, -1), ivec3(1, -1, -1), ivec3(-1, 1, -1), ivec3(1, 1, -1), ivec3(-1, -1, 1),
    ivec3(1, -1, 1), ivec3(-1, 1, 1), ivec3(1, 1, 1));
void main()
{
    uint t = thread();
    if (t >= counters[0])
        return;
    uint a = selected[t];
    uvec2 entry = entries[a];
    uint n = entry.y;
    uint partners[16];
    for (uint k = 0u; k < 16u; ++k)
        partners[k] = k < n ? lines[entry.x + k].y : 0xffffffffu;
    vec4 pa = positions[a];
    ivec3 home = cellOf(pa.xyz);
    for (uint c = 0u; c < 27u && n < MAXL; ++c)
    {
        uvec2 range = cellRanges[cellIndex((home + kCells[c]) & 63)];
        for (uint k = 0u; k < range.x && n < MAXL; ++k)
        {
            uint b = cellParticles[range.y + k];
            if (a >= b)
                continue;
            bool known = false;
            for (uint j = 0u; j < 16u; ++j)
                known = known || partners[j] == b;
            vec3 d = pa.xyz - positions[b].xyz;
            float len = length(d);
            if (known || !(0.0 < len && len < threshold))
                continue;
            float f = 0.7 + float(irand(int(t * MAXL + n))) * 1.39698e-10;
            float life = min(min(f, pa.w), positions[b].w);
            lines[entry.x + n] = uvec4(a, b, packHalf2x16(vec2(life, max(life, dt))),
                                       (properties[a].z & 0xffffu) | ((properties[b].z & 0xffffu) << 16));
            partners[n] = b;
            ++n;
        }
    }
    entries[a] = uvec2(entry.x, min(n, MAXL));
}
)";

inline GLuint LinesProgram(const char* body)
{
    // The common source has to come first, since #version must precede the rest of the joined
    // text.
    const char* sources[] = {kLinesCommon, body};
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, 2, sources, nullptr);
    glCompileShader(shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    // Only marks the shader for deletion; it stays alive while attached to the program.
    glDeleteShader(shader);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

// Owns its programs and buffers, but not the position and properties buffers handed to Frame.
struct PlainGlLineConnection
{
    static constexpr uint32_t kGridCells = 64 * 64 * 64;
    static constexpr uint32_t kMaxLines = 16;

    // Needs a current GL context; false when a program does not link.
    bool Open(uint32_t capacity, float threshold, float timeStep)
    {
        m_capacity = capacity;
        m_threshold = threshold;
        m_timeStep = timeStep;
        m_select = LinesProgram(kLinesSelect);
        m_arguments = LinesProgram(kLinesArguments);
        m_countCells = LinesProgram(kLinesCountCells);
        m_cellRanges = LinesProgram(kLinesCellRanges);
        m_fillCells = LinesProgram(kLinesFillCells);
        m_carry = LinesProgram(kLinesCarry);
        m_search = LinesProgram(kLinesSearch);
        // Stops before any buffer is made; the destructor skips the handles that are still 0.
        for (GLuint program : {m_select, m_arguments, m_countCells, m_cellRanges, m_fillCells, m_carry, m_search})
            if (!program)
                return false;
        m_selected = StorageBuffer(GLsizeiptr(capacity) * 4);
        m_counters = StorageBuffer(64);
        m_cellCounts = StorageBuffer(GLsizeiptr(kGridCells) * 4);
        m_ranges = StorageBuffer(GLsizeiptr(kGridCells) * 8);
        m_cellParticles = StorageBuffer(GLsizeiptr(capacity) * 4);
        for (int i = 0; i < 2; ++i)
        {
            // Room for 16 lines of 16 bytes per particle, which matches the carry pass's
            // reservation even when every particle is selected.
            m_lines[i] = StorageBuffer(GLsizeiptr(capacity) * kMaxLines * 16);
            m_entries[i] = StorageBuffer(GLsizeiptr(capacity) * 8);
        }
        return true;
    }

    // Queues one frame's passes on the particles' positions (w the life)
    // and properties (z the spawn count).
    void Frame(GLuint positions, GLuint properties)
    {
        // The set written last frame becomes the input, and the older one is overwritten.
        const int previous = m_current;
        m_current = 1 - m_current;
        const uint32_t zero = 0;
        glClearNamedBufferData(m_counters, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        // The fill pass left last frame's counts here, and counting adds to whatever it finds.
        glClearNamedBufferData(m_cellCounts, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        // Only selected particles write an entry, so the clear gives the others a line count of 0
        // instead of a stale range.
        glClearNamedBufferData(m_entries[m_current], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        const GLuint bound[] = {positions,     properties,          m_selected,          m_counters,
                                m_cellCounts,  m_ranges,            m_cellParticles,     m_lines[previous],
                                m_entries[previous], m_lines[m_current], m_entries[m_current]};
        for (GLuint i = 0; i < std::size(bound); ++i)
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, i, bound[i]);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_counters);
        // Selection has to run over the full capacity, as the indirect arguments do not exist
        // until the next pass has written them.
        Run(m_select, false);
        Run(m_arguments, false);
        Run(m_countCells, true);
        Run(m_cellRanges, false);
        Run(m_fillCells, true);
        Run(m_carry, true);
        Run(m_search, true);
        m_hasPrevious = true;
    }

    // Indexed by particle, each entry holding its first line and line count; the next Frame
    // switches to the other buffer.
    GLuint CurrentEntries() const { return m_entries[m_current]; }

    // Needs the GL context current, as the names are deleted directly.
    ~PlainGlLineConnection()
    {
        for (GLuint buffer : {m_selected, m_counters, m_cellCounts, m_ranges, m_cellParticles, m_lines[0], m_lines[1],
                              m_entries[0], m_entries[1]})
            if (buffer)
                glDeleteBuffers(1, &buffer);
        for (GLuint program : {m_select, m_arguments, m_countCells, m_cellRanges, m_fillCells, m_carry, m_search})
            if (program)
                glDeleteProgram(program);
    }

    void Run(GLuint program, bool indirect)
    {
        glUseProgram(program);
        glUniform1ui(0, m_capacity);
        glUniform1f(1, m_threshold);
        glUniform1f(2, m_timeStep);
        // Stays 0 for the first frame, when the previous buffers hold no lines yet and must not be
        // read.
        glUniform1ui(3, m_hasPrevious ? 1u : 0u);
        if (indirect)
            glDispatchComputeIndirect(16);
        else
            glDispatchCompute(program == m_arguments ? 1 : (program == m_cellRanges ? kGridCells : m_capacity) / 64, 1,
                              1);
        // Makes each pass's writes visible to the next; the command bit covers the group counts,
        // which the indirect dispatch reads outside any shader.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
    }

    GLuint m_select = 0, m_arguments = 0, m_countCells = 0, m_cellRanges = 0, m_fillCells = 0, m_carry = 0,
           m_search = 0;
    GLuint m_selected = 0, m_counters = 0, m_cellCounts = 0, m_ranges = 0, m_cellParticles = 0;
    GLuint m_lines[2] = {}, m_entries[2] = {};
    uint32_t m_capacity = 0;
    float m_threshold = 0.0f, m_timeStep = 0.0f;
    int m_current = 0;
    bool m_hasPrevious = false;
};

} // namespace Halvenmark::Bench
