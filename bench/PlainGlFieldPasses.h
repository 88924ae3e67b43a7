/*
 * Builds the GL objects a field pass draws with. A geometry uploads interleaved floats to a vertex
 * buffer, plus an index buffer when a list is given, and the factories feed it fixed shapes. A
 * pass links the effect's stages and points a vertex array at that geometry's buffers, so the
 * geometry is built first and stays alive while the pass is drawn. Samplers stand apart and are
 * looked up by slot. Constructors and destructors call GL directly, so a context must be current
 * for both.
 */
#pragma once

// What the field benchmarks' plain GL halves share: the field family's
// geometry laid out as the engine's factories lay it out, the sampler
// states its effects name, and a technique's first pass linked as one
// program.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "DirectGl.h"
#include "PlainGlAffectorPasses.h"
#include "Platform/Effects/CompiledEffect.h"

namespace Halvenmark::Bench {

// Interleaved vertices: a position of three floats, then a coordinate of
// `coordinateSize` floats; drawn indexed when there are indices.
struct PlainFieldGeometry
{
    // Owned by this object; `indices` stays 0 for unindexed geometry, and `Make` tests it before
    // attaching an element buffer.
    GLuint vertices = 0, indices = 0;
    GLint coordinateSize = 0;
    GLsizei count = 0;

    PlainFieldGeometry(const std::vector<float>& data, GLint coordinates, const std::vector<uint32_t>& list)
        : coordinateSize(coordinates)
    {
        glCreateBuffers(1, &vertices);
        // Flags of 0 make the storage immutable and closed to later client updates, so the data
        // has to be complete here.
        glNamedBufferStorage(vertices, GLsizeiptr(data.size() * 4), data.data(), 0);
        if (!list.empty())
        {
            glCreateBuffers(1, &indices);
            glNamedBufferStorage(indices, GLsizeiptr(list.size() * 4), list.data(), 0);
        }
        // The number of indices, or of whole vertices without them: the triangle's 15 floats at 3
        // + 2 a vertex give 3.
        count = list.empty() ? GLsizei(data.size() / size_t(3 + coordinates)) : GLsizei(list.size());
    }
    ~PlainFieldGeometry()
    {
        glDeleteBuffers(1, &vertices);
        if (indices)
            glDeleteBuffers(1, &indices);
    }
    PlainFieldGeometry(const PlainFieldGeometry&) = delete;
    PlainFieldGeometry& operator=(const PlainFieldGeometry&) = delete;
};

// The solver's full-screen triangle, as the engine's factory lays it out.
inline PlainFieldGeometry* PlainFieldTriangle()
{
    return new PlainFieldGeometry({-3, 3, 0, -1, -1, -3, -9, 0, -1, 3, 9, 3, 0, 3, -1}, 2, {});
}

// The emitters' full-grid quad.
inline PlainFieldGeometry* PlainFieldQuad()
{
    // The coordinate (0, 0) sits at the top left, y = 1. These indices wind clockwise with y up,
    // while the slice quads wind the other way, which matters if face culling is on.
    return new PlainFieldGeometry({-1, 1, 0, 0, 0, -1, -1, 0, 0, 1, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1}, 2,
                                  {2, 1, 0, 3, 1, 2});
}

// One quad a depth slice at z = 2i/n - 1 with (u, v, i/n).
inline PlainFieldGeometry* PlainFieldSliceQuads(uint32_t depth)
{
    // `depth` must be above zero, as GL refuses a buffer of zero bytes. With a depth of 4, slice 1
    // has f = 0.25, z = -0.5 and indices 4, 5, 6, 6, 5, 7; the last slice stops at f = 0.75 and z
    // = 0.5, short of 1.
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    const float corners[4][4] = {{-1, 1, 0, 0}, {-1, -1, 0, 1}, {1, 1, 1, 0}, {1, -1, 1, 1}};
    for (uint32_t s = 0; s < depth; ++s)
    {
        const float f = float(s) / float(depth);
        for (const auto& c : corners)
            vertices.insert(vertices.end(), {c[0], c[1], 2.0f * f - 1.0f, c[2], c[3], f});
        const uint32_t b = 4 * s;
        indices.insert(indices.end(), {b, b + 1, b + 2, b + 2, b + 1, b + 3});
    }
    return new PlainFieldGeometry(vertices, 3, indices);
}

// The four sampler states the field effects name, chosen by the sampler
// variable's name.
struct PlainFieldSamplers
{
    GLuint linearClamp = 0, linearWrap = 0, pointClamp = 0, pointWrap = 0;

    PlainFieldSamplers()
    {
        // Each tuple carries the address of a member, so the loop stores the new sampler's id
        // straight into this object.
        for (auto [sampler, linear, wrap] : {std::tuple{&linearClamp, true, false}, std::tuple{&linearWrap, true, true},
                                             std::tuple{&pointClamp, false, false}, std::tuple{&pointWrap, false, true}})
        {
            glCreateSamplers(1, sampler);
            glSamplerParameteri(*sampler, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
            glSamplerParameteri(*sampler, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
            for (GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
                glSamplerParameteri(*sampler, axis, wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE);
        }
    }
    ~PlainFieldSamplers()
    {
        for (GLuint sampler : {linearClamp, linearWrap, pointClamp, pointWrap})
            glDeleteSamplers(1, &sampler);
    }
    PlainFieldSamplers(const PlainFieldSamplers&) = delete;
    PlainFieldSamplers& operator=(const PlainFieldSamplers&) = delete;

    // Takes the first variable in `slot` whose name contains "Sampler", passing over others with
    // the same slot number. "Point" and "Wrap" in the name pick the state; a name with neither, or
    // no match at all, gives linear clamp.
    GLuint For(const Platform::Effects::CompiledEffect& effect, uint32_t slot) const
    {
        for (const auto& variable : effect.description.variables)
            if (variable.slot >= 0 && uint32_t(variable.slot) == slot && variable.name.find("Sampler") != std::string::npos)
            {
                const bool point = variable.name.find("Point") != std::string::npos;
                const bool wrap = variable.name.find("Wrap") != std::string::npos;
                return point ? (wrap ? pointWrap : pointClamp) : (wrap ? linearWrap : linearClamp);
            }
        return linearClamp;
    }
};

// A technique's first pass linked as one program (vertex, geometry when
// it has one, pixel), with a vertex array of the geometry it draws.
struct PlainFieldPass
{
    // `effect`, `stages` and `geometry` are borrowed, so the effect and the geometry must outlive
    // the pass; `program` and `vertexArray` are its own and deleted with it.
    const Platform::Effects::CompiledEffect* effect = nullptr;
    std::vector<const Platform::Effects::CompiledShader*> stages;
    GLuint program = 0, vertexArray = 0;
    const PlainFieldGeometry* geometry = nullptr;

    // Returns false when the vertex or pixel stage is absent or the link yields 0. The vertex
    // array is made only after a good link, and the destructor skips ids still at 0.
    bool Make(const Platform::Effects::CompiledEffect& from, const char* technique, const PlainFieldGeometry& drawn)
    {
        effect = &from;
        geometry = &drawn;
        const int t = from.FindTechnique(technique);
        const Platform::Effects::CompiledShader* vertex = from.PassShader(t, 0, Platform::Effects::StageKind::Vertex);
        const Platform::Effects::CompiledShader* slices = from.PassShader(t, 0, Platform::Effects::StageKind::Geometry);
        const Platform::Effects::CompiledShader* pixel = from.PassShader(t, 0, Platform::Effects::StageKind::Pixel);
        if (!vertex || !pixel)
            return false;
        // Same order as the linked modules, with the geometry stage in the middle only when the
        // pass has one.
        stages = slices ? std::vector<const Platform::Effects::CompiledShader*>{vertex, slices, pixel}
                        : std::vector<const Platform::Effects::CompiledShader*>{vertex, pixel};
        program = slices ? LinkedProgram({{&vertex->module, GL_VERTEX_SHADER},
                                                 {&slices->module, GL_GEOMETRY_SHADER},
                                                 {&pixel->module, GL_FRAGMENT_SHADER}})
                         : LinkedProgram({{&vertex->module, GL_VERTEX_SHADER}, {&pixel->module, GL_FRAGMENT_SHADER}});
        if (!program)
            return false;
        glCreateVertexArrays(1, &vertexArray);
        // The stride is in bytes: 4 * (3 + 2) = 20 for the flat shapes, 4 * (3 + 3) = 24 for the
        // slice quads.
        glVertexArrayVertexBuffer(vertexArray, 0, drawn.vertices, 0, GLsizei(4 * (3 + drawn.coordinateSize)));
        if (drawn.indices)
            glVertexArrayElementBuffer(vertexArray, drawn.indices);
        for (const auto& input : vertex->module.inputs)
        {
            // Any input not named POSITION reads the coordinate, which starts at byte 12, after
            // the three position floats.
            const bool position = input.semanticName == "POSITION";
            glEnableVertexArrayAttrib(vertexArray, input.location);
            glVertexArrayAttribFormat(vertexArray, input.location, position ? 3 : drawn.coordinateSize, GL_FLOAT,
                                      GL_FALSE, position ? 0 : 12);
            glVertexArrayAttribBinding(vertexArray, input.location, 0);
        }
        return true;
    }
    ~PlainFieldPass()
    {
        if (program)
            glDeleteProgram(program);
        if (vertexArray)
            glDeleteVertexArrays(1, &vertexArray);
    }
};

} // namespace Halvenmark::Bench
