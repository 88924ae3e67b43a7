#pragma once

// A compute effect of the engine run by hand in a plain GL context: each
// technique's compiled stage linked as a program of its own, the constant
// blocks copied from the engine's last binding (single words patched
// between passes as the engine's effect sets them), and buffers bound by
// the semantics of the variables the stages name; a buffer's hidden
// counter goes by the semantic with "@count" after it.

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "PlainGlAffectorPasses.h"
#include "Platform/Effects/CompiledEffect.h"

namespace Halvenmark::Bench {

// One technique of the effect linked as a plain program.
struct PlainEffectPass
{
    GLuint program = 0;
    const Platform::Effects::CompiledShader* stage = nullptr;
};

// Storage buffers by semantic; a buffer's hidden counter goes by the
// semantic with "@count" after it.
using PlainEffectBuffers = std::map<std::string, GLuint>;

class PlainEffectPasses
{
public:
    PlainEffectPasses(const Platform::Effects::CompiledEffect& effect, const ConstantBlocks& blocks) : m_effect(effect)
    {
        m_uniforms.resize(blocks.size());
        if (!m_uniforms.empty())
            glCreateBuffers(GLsizei(m_uniforms.size()), m_uniforms.data());
        for (size_t i = 0; i < m_uniforms.size(); ++i)
            glNamedBufferStorage(m_uniforms[i], GLsizeiptr(blocks[i].size()), blocks[i].data(), GL_DYNAMIC_STORAGE_BIT);
        m_spare = StorageBuffer(64, nullptr);
        glCreateTextures(GL_TEXTURE_2D, 1, &m_spareTexture);
        glTextureStorage2D(m_spareTexture, 1, GL_RGBA8, 1, 1);
    }
    ~PlainEffectPasses()
    {
        for (const PlainEffectPass& pass : m_passes)
            glDeleteProgram(pass.program);
        if (!m_uniforms.empty())
            glDeleteBuffers(GLsizei(m_uniforms.size()), m_uniforms.data());
        glDeleteBuffers(1, &m_spare);
        glDeleteTextures(1, &m_spareTexture);
    }
    PlainEffectPasses(const PlainEffectPasses&) = delete;
    PlainEffectPasses& operator=(const PlainEffectPasses&) = delete;

    // The pass of a technique; null when the effect lacks it or it does not link.
    const PlainEffectPass* Link(const char* technique)
    {
        PlainEffectPass pass;
        pass.stage = m_effect.PassShader(m_effect.FindTechnique(technique), 0, Platform::Effects::StageKind::Compute);
        if (!pass.stage)
            return nullptr;
        pass.program = LinkedProgram({{&pass.stage->module, GL_COMPUTE_SHADER}});
        if (!pass.program)
            return nullptr;
        m_passes.push_back(pass);
        return &m_passes.back();
    }

    // A draw technique's vertex and pixel stages as one program; its
    // resources are those of the vertex stage.
    const PlainEffectPass* LinkDraw(const char* technique)
    {
        PlainEffectPass pass;
        const int t = m_effect.FindTechnique(technique);
        pass.stage = m_effect.PassShader(t, 0, Platform::Effects::StageKind::Vertex);
        const Platform::Effects::CompiledShader* pixel = m_effect.PassShader(t, 0, Platform::Effects::StageKind::Pixel);
        if (!pass.stage || !pixel)
            return nullptr;
        pass.program = LinkedProgram({{&pass.stage->module, GL_VERTEX_SHADER}, {&pixel->module, GL_FRAGMENT_SHADER}});
        if (!pass.program)
            return nullptr;
        m_passes.push_back(pass);
        return &m_passes.back();
    }

    // Sets a word of the constants (MAXCOUNT differs between the vertex and
    // the face arguments), as the engine's effect does between passes.
    void SetWord(const char* semantic, uint32_t value)
    {
        const int v = m_effect.FindVariableBySemantic(semantic);
        if (v < 0)
            return;
        const auto& variable = m_effect.description.variables[size_t(v)];
        if (variable.constantBuffer >= 0 && size_t(variable.constantBuffer) < m_uniforms.size())
            glNamedBufferSubData(m_uniforms[size_t(variable.constantBuffer)], GLintptr(variable.offset), 4, &value);
    }

    void Bind(const PlainEffectPass& pass, const PlainEffectBuffers& buffers,
              const std::map<std::string, GLuint>& textures) const
    {
        const auto& module = pass.stage->module;
        for (size_t b = 0; b < module.bindings.size(); ++b)
        {
            const auto& binding = module.bindings[b];
            std::string name = b < pass.stage->bindingNames.size() ? pass.stage->bindingNames[b] : std::string();
            if (binding.kind == Platform::Gpu::BindingKind::ConstantBuffer)
            {
                const int cb = ConstantBlockOf(m_effect, name, binding.slot);
                if (cb >= 0)
                    glBindBufferBase(GL_UNIFORM_BUFFER, binding.binding, m_uniforms[size_t(cb)]);
                continue;
            }
            std::string suffix;
            if (const size_t at = name.find("@count"); at != std::string::npos)
            {
                name = name.substr(0, at);
                suffix = "@count";
            }
            const int v = m_effect.FindVariable(name);
            const std::string semantic = (v >= 0 ? m_effect.description.variables[size_t(v)].semantic : "") + suffix;
            if (binding.kind == Platform::Gpu::BindingKind::Texture)
            {
                const auto found = textures.find(semantic);
                glBindTextureUnit(binding.binding, found != textures.end() ? found->second : m_spareTexture);
                continue;
            }
            const auto found = buffers.find(semantic);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding.binding,
                             found != buffers.end() && found->second ? found->second : m_spare);
        }
        glUseProgram(pass.program);
    }

    void Dispatch(const PlainEffectPass& pass, const PlainEffectBuffers& buffers,
                  const std::map<std::string, GLuint>& textures, uint32_t gx, uint32_t gy) const
    {
        Bind(pass, buffers, textures);
        glDispatchCompute(gx, gy, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    void DispatchIndirect(const PlainEffectPass& pass, const PlainEffectBuffers& buffers, GLuint arguments) const
    {
        Bind(pass, buffers, {});
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, arguments);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

private:
    const Platform::Effects::CompiledEffect& m_effect;
    std::vector<GLuint> m_uniforms;
    // Callers hold pointers to the passes: a deque keeps them in place.
    std::deque<PlainEffectPass> m_passes;
    GLuint m_spare = 0;
    GLuint m_spareTexture = 0;
};

// An engine buffer's bytes through a staging copy, for a plain half's own
// copy of the same data.
inline std::vector<uint8_t> EngineBufferBytes(RenderDeviceSetup& setup, D3D11::StructuredBuffer* buffer)
{
    namespace Gpu = Platform::Gpu;
    std::vector<uint8_t> bytes;
    if (!buffer || !buffer->m_buffer)
        return bytes;
    Gpu::BufferDesc desc;
    buffer->m_buffer->GetDesc(&desc);
    Gpu::BufferDesc stagingDesc;
    stagingDesc.byteWidth = desc.byteWidth;
    stagingDesc.usage = Gpu::Usage::Staging;
    stagingDesc.cpuAccessFlags = Gpu::CpuAccess::Read;
    Core::Ref<Gpu::Buffer> staging;
    if (Gpu::Failed(setup.device->CreateBuffer(stagingDesc, nullptr, &staging)))
        return bytes;
    setup.context->CopyResource(staging.Get(), buffer->m_buffer.Get());
    Gpu::MappedSubresource mapped;
    if (Gpu::Failed(setup.context->Map(staging.Get(), 0, Gpu::MapType::Read, 0, &mapped)))
        return bytes;
    bytes.assign(static_cast<const uint8_t*>(mapped.data), static_cast<const uint8_t*>(mapped.data) + desc.byteWidth);
    setup.context->Unmap(staging.Get(), 0);
    return bytes;
}

} // namespace Halvenmark::Bench
