#pragma once

// The plain GL yardstick of the draw benchmarks: one program (world-view-
// projection times the position, one colour) bound once over an indexed
// mesh, and per draw the matrix and colour written into the uniform block
// (fresh storage each draw, as a discarding map gives) and one indexed draw.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "DirectEffect.h"
#include "DirectGl.h"

namespace Halvenmark::Bench {

class PlainUniformDraws
{
public:
    // False, with `error` set, when the effect or the context cannot be made.
    // The mesh's positions are three floats a vertex.
    bool Open(uint32_t targetSize, const std::vector<float>& positions, const std::vector<uint32_t>& indices)
    {
        if (!m_effect.Compile("plain.fx", kEffect))
        {
            error = m_effect.error;
            return false;
        }
        if (!m_direct.Open())
        {
            error = "no GL context";
            return false;
        }
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        const ShaderModule& vertex = m_effect.vertex->module;
        m_program = DirectProgram(vertex, GL_VERTEX_SHADER, &m_effect.pixel->module);
        m_target = std::make_unique<DirectTarget>(GLsizei(targetSize));
        const GLuint location = vertex.inputs.empty() ? 0 : vertex.inputs[0].location;
        m_mesh = std::make_unique<DirectIndexedMesh>(positions.data(), GLsizeiptr(positions.size() * 4),
                                                     indices.data(), GLsizeiptr(indices.size() * 4), location);
        m_indexCount = GLsizei(indices.size());
        glCreateBuffers(1, &m_block);
        glNamedBufferData(m_block, m_effect.blockSize, nullptr, GL_DYNAMIC_DRAW);
        glUseProgram(m_program);
        glBindBufferBase(GL_UNIFORM_BUFFER, UniformBlockBinding(vertex), m_block);
        m_values.assign(m_effect.blockSize, 0);
        return true;
    }
    ~PlainUniformDraws()
    {
        if (m_block)
        {
            glFinish();
            glDeleteBuffers(1, &m_block);
            glDeleteProgram(m_program);
        }
        m_mesh.reset();
        m_target.reset();
    }

    void Draw(const Core::Matrix& world, const float (&colour)[4])
    {
        std::memcpy(m_values.data(), &world, sizeof world);
        if (m_values.size() >= sizeof world + sizeof colour)
            std::memcpy(m_values.data() + sizeof world, colour, sizeof colour);
        glNamedBufferData(m_block, GLsizeiptr(m_values.size()), m_values.data(), GL_DYNAMIC_DRAW);
        glDrawElements(GL_TRIANGLES, m_indexCount, GL_UNSIGNED_INT, nullptr);
    }

    std::string error;

private:
    static constexpr const char* kEffect = R"(
float4x4 WorldViewProjection;
float4 Colour;
float4 VS(float3 p : POSITION) : SV_Position { return mul(float4(p, 1), WorldViewProjection); }
float4 PS() : SV_Target { return Colour; }
technique11 Draw { pass { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); } }
)";

    DirectEffect m_effect;
    DirectContext m_direct;
    GLuint m_program = 0;
    GLuint m_block = 0;
    GLsizei m_indexCount = 0;
    std::unique_ptr<DirectTarget> m_target;
    std::unique_ptr<DirectIndexedMesh> m_mesh;
    std::vector<uint8_t> m_values;
};

} // namespace Halvenmark::Bench
