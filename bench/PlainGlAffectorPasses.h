#pragma once

// What the affector benchmarks' plain GL halves share: an effect's constant
// blocks copied out of the engine's last binding, a cube of live particles,
// buffers of their own and the stages' resources bound by hand from the
// compiled modules' tables.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "DirectGl.h"
#include "ParticleBenchScenes.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Bench {

// Live particles (position, life 1) spread over a 20-unit cube around the
// origin, four floats each.
inline std::vector<float> CubeParticlePositions(uint32_t count)
{
    std::vector<float> words(size_t(count) * 4);
    for (uint32_t i = 0; i < count; ++i)
    {
        words[4 * i] = Fwd::ShaderStructures::NormalisedRand(int32_t(i)) * 20.0f - 10.0f;
        words[4 * i + 1] = Fwd::ShaderStructures::NormalisedRand(int32_t(i) + 7) * 20.0f - 10.0f;
        words[4 * i + 2] = Fwd::ShaderStructures::NormalisedRand(int32_t(i) + 13) * 20.0f - 10.0f;
        words[4 * i + 3] = 1.0f;
    }
    return words;
}

// The engine half of an affector benchmark: a system's buffers of live
// particles over the cube above, naming their system, and the context,
// both stepping by the same step.
struct CubeParticleScene
{
    Fwd::ParticleBufferSet set;
    Scenegraph::Node system;
    Fwd::RenderContext ctx;
    Core::Ref<D3D11::StructuredBuffer> staging;

    bool CreateSet(uint32_t count, float step)
    {
        if (!CreateParticleSetAt(set, CubeParticlePositions(count), staging))
            return false;
        set.m_system = &system;
        set.m_timeStep = step;
        ctx.m_timeStep = step;
        return true;
    }
};

// One constant block's bytes a block, as the effect's last binding left
// them (SnapshotBlocks).
using ConstantBlocks = std::vector<std::vector<uint8_t>>;

// One program linked from the stages' SPIR-V modules; 0 when it does not
// link.
inline GLuint LinkedProgram(std::initializer_list<std::pair<const ShaderModule*, GLenum>> stages)
{
    const GLuint program = glCreateProgram();
    std::vector<GLuint> shaders;
    for (const auto& [module, type] : stages)
    {
        shaders.push_back(DirectShader(*module, type));
        glAttachShader(program, shaders.back());
    }
    for (GLuint shader : shaders)
        glDeleteShader(shader);
    return LinkOrDelete(program);
}

// The effect's constant block a stage's binding names, by its name or else
// by its register; -1 when none.
inline int ConstantBlockOf(const Platform::Effects::CompiledEffect& effect, const std::string& name, uint32_t slot)
{
    int cb = effect.FindConstantBuffer(name);
    for (size_t c = 0; cb < 0 && c < effect.description.constantBuffers.size(); ++c)
        if (effect.description.constantBuffers[c].slot >= 0 && uint32_t(effect.description.constantBuffers[c].slot) == slot)
            cb = int(c);
    return cb;
}

// The semantic of the append list whose hidden counter is the stage's
// binding `b` (a counter is named after its list, with "@count" after);
// "" when the name is no variable of the effect.
inline std::string AppendCounterSemantic(const Platform::Effects::CompiledEffect& effect,
                                         const Platform::Effects::CompiledShader& stage, size_t b)
{
    const std::string name =
        b < stage.bindingNames.size() ? stage.bindingNames[b].substr(0, stage.bindingNames[b].find('@')) : std::string();
    const int v = effect.FindVariable(name);
    return v >= 0 ? effect.description.variables[size_t(v)].semantic : "";
}

// An effect's constant blocks as uniform buffers of their own, written
// from snapshots and bound with the stages' storage buffers and textures,
// chosen by the semantics of the variables the modules name.
class PlainEffectBindings
{
public:
    PlainEffectBindings(const Platform::Effects::CompiledEffect& effect, const ConstantBlocks& sizes) : m_effect(effect)
    {
        m_uniforms.resize(effect.description.constantBuffers.size());
        if (!m_uniforms.empty())
            glCreateBuffers(GLsizei(m_uniforms.size()), m_uniforms.data());
        for (size_t i = 0; i < m_uniforms.size(); ++i)
            glNamedBufferStorage(m_uniforms[i], GLsizeiptr(sizes[i].size()), nullptr, GL_DYNAMIC_STORAGE_BIT);
    }
    ~PlainEffectBindings()
    {
        if (!m_uniforms.empty())
            glDeleteBuffers(GLsizei(m_uniforms.size()), m_uniforms.data());
    }
    PlainEffectBindings(const PlainEffectBindings&) = delete;
    PlainEffectBindings& operator=(const PlainEffectBindings&) = delete;

    void Upload(const ConstantBlocks& blocks) const
    {
        for (size_t i = 0; i < m_uniforms.size(); ++i)
            glNamedBufferSubData(m_uniforms[i], 0, GLsizeiptr(blocks[i].size()), blocks[i].data());
    }

    // `bufferFor` and `textureFor` take a variable's semantic ("" when the
    // module's name is no variable of the effect) and answer the GL name.
    template <typename BufferFor, typename TextureFor>
    void Bind(const Platform::Effects::CompiledShader& stage, BufferFor&& bufferFor, TextureFor&& textureFor) const
    {
        Bind(stage, bufferFor, textureFor, [&](const std::string& semantic, GLuint unit) {
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, unit, bufferFor(semantic));
        });
    }

    // As above, and each append list's hidden counter as the buffer
    // `counterFor` answers for the list's semantic.
    template <typename BufferFor, typename TextureFor, typename CounterFor>
    void BindWithCounters(const Platform::Effects::CompiledShader& stage, BufferFor&& bufferFor,
                          TextureFor&& textureFor, CounterFor&& counterFor) const
    {
        Bind(stage, bufferFor, textureFor);
        for (size_t b = 0; b < stage.module.bindings.size(); ++b)
            if (stage.module.bindings[b].kind == Platform::Gpu::BindingKind::UavCounter)
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, stage.module.bindings[b].binding,
                                 counterFor(AppendCounterSemantic(m_effect, stage, b)));
    }

    // As above; `bindImage` takes an image view's semantic and its image
    // unit and binds what it stands for there.
    template <typename BufferFor, typename TextureFor, typename BindImage>
    void Bind(const Platform::Effects::CompiledShader& stage, BufferFor&& bufferFor, TextureFor&& textureFor,
              BindImage&& bindImage) const
    {
        const auto& module = stage.module;
        for (size_t b = 0; b < module.bindings.size(); ++b)
        {
            const auto& binding = module.bindings[b];
            const std::string& name = b < stage.bindingNames.size() ? stage.bindingNames[b] : std::string();
            if (binding.kind == Platform::Gpu::BindingKind::ConstantBuffer)
            {
                const int cb = ConstantBlockOf(m_effect, name, binding.slot);
                if (cb >= 0)
                    glBindBufferBase(GL_UNIFORM_BUFFER, binding.binding, m_uniforms[size_t(cb)]);
                continue;
            }
            const int v = m_effect.FindVariable(name);
            const std::string semantic = v >= 0 ? m_effect.description.variables[size_t(v)].semantic : "";
            if (binding.kind == Platform::Gpu::BindingKind::Texture)
                glBindTextureUnit(binding.binding, textureFor(semantic));
            else if (binding.kind == Platform::Gpu::BindingKind::ImageUav)
                bindImage(semantic, binding.binding);
            else
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding.binding, bufferFor(semantic));
        }
    }

private:
    const Platform::Effects::CompiledEffect& m_effect;
    std::vector<GLuint> m_uniforms;
};

// A system's buffers of `count` particles for the plain halves: positions
// from the cube, the rest zero; the spare stands for every other buffer
// a kernel names.
struct PlainParticleBuffers
{
    explicit PlainParticleBuffers(uint32_t count)
    {
        const std::vector<float> positions = CubeParticlePositions(count);
        const GLsizeiptr bytes = GLsizeiptr(count) * 16;
        positionLife = StorageBuffer(bytes, positions.data());
        velocityTime = StorageBuffer(bytes, nullptr);
        properties = StorageBuffer(bytes, nullptr);
        affectorVelocity = StorageBuffer(bytes, nullptr);
        spare = StorageBuffer(bytes, nullptr);
    }
    ~PlainParticleBuffers()
    {
        for (GLuint buffer : {positionLife, velocityTime, properties, affectorVelocity, spare})
            glDeleteBuffers(1, &buffer);
    }
    PlainParticleBuffers(const PlainParticleBuffers&) = delete;
    PlainParticleBuffers& operator=(const PlainParticleBuffers&) = delete;

    GLuint For(const std::string& semantic) const
    {
        if (semantic == "POSITIONLIFEBUFFER")
            return positionLife;
        if (semantic == "VELOCITYTIMEBUFFER")
            return velocityTime;
        if (semantic == "PROPERTYBUFFER")
            return properties;
        if (semantic == "RWAFFECTORVELOCITYBUFFER")
            return affectorVelocity;
        return spare;
    }

    GLuint positionLife = 0, velocityTime = 0, properties = 0, affectorVelocity = 0, spare = 0;
};

// A 1 x 1 opaque white RGBA8 texture, standing in for unbound masks.
inline GLuint WhiteTexture()
{
    GLuint white = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &white);
    glTextureStorage2D(white, 1, GL_RGBA8, 1, 1);
    const uint8_t texel[4] = {255, 255, 255, 255};
    glTextureSubImage2D(white, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    return white;
}

} // namespace Halvenmark::Bench
