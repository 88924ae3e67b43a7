#pragma once

// The compiled stages of an effect's drawn techniques linked and bound by
// hand in a plain GL context, for the plain halves that run a build
// effect's passes beside the engine's.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "DirectGl.h"
#include "PlainGlAffectorPasses.h"
#include "Platform/Effects/CompiledEffect.h"

namespace Halvenmark::Bench {

using EffectStages = std::vector<const Platform::Effects::CompiledShader*>;

inline const Platform::Effects::CompiledShader* EffectStage(const Platform::Effects::CompiledEffect& effect,
                                                           const char* technique, Platform::Effects::StageKind kind)
{
    return effect.PassShader(effect.FindTechnique(technique), 0, kind);
}

// The vertex, geometry and pixel stages of the technique's first pass
// linked as one program; 0 when one is missing or they do not link.
inline GLuint DrawnProgram(const Platform::Effects::CompiledEffect& effect, const char* technique,
                           EffectStages& stages)
{
    using Stage = Platform::Effects::StageKind;
    stages = {EffectStage(effect, technique, Stage::Vertex), EffectStage(effect, technique, Stage::Geometry),
              EffectStage(effect, technique, Stage::Pixel)};
    for (const auto* stage : stages)
        if (!stage)
            return 0;
    return DirectProgram(stages[0]->module, stages[1]->module, stages[2]->module);
}

// The program with every stage's resources bound by semantic; a buffer
// not named gets the spare, a texture not named none, and image views are
// 32-bit unsigned.
inline void UseEffectStages(const PlainEffectBindings& bindings, GLuint program, const EffectStages& stages,
                            const std::map<std::string, GLuint>& objects, GLuint spare)
{
    glUseProgram(program);
    const auto find = [&](const std::string& semantic) {
        const auto found = objects.find(semantic);
        return found != objects.end() ? found->second : 0u;
    };
    for (const auto* stage : stages)
        bindings.Bind(
            *stage, [&](const std::string& semantic) { return find(semantic) ? find(semantic) : spare; },
            [&](const std::string& semantic) { return find(semantic); },
            [&](const std::string& semantic, GLuint unit) {
                glBindImageTexture(unit, find(semantic), 0, GL_TRUE, 0, GL_READ_WRITE, GL_R32UI);
            });
}

// The technique's first-pass stages of the kinds asked (compute alone, or
// vertex and pixel) appended to `stages` and linked as one program; the
// vertex stage's POSITION input gives `positionLocation`. 0 when a stage
// is missing or they do not link.
inline GLuint LinkedTechnique(const Platform::Effects::CompiledEffect& effect, const char* technique,
                              std::initializer_list<Platform::Effects::StageKind> kinds, EffectStages& stages,
                              GLuint& positionLocation)
{
    using Stage = Platform::Effects::StageKind;
    for (Stage kind : kinds)
    {
        const Platform::Effects::CompiledShader* stage = EffectStage(effect, technique, kind);
        if (!stage)
            return 0;
        stages.push_back(stage);
        if (kind == Stage::Vertex)
            for (const Platform::Gpu::ShaderInput& input : stage->module.inputs)
                if (input.semanticName == "POSITION")
                    positionLocation = input.location;
    }
    return stages.size() == 1
               ? LinkedProgram({{&stages[0]->module, GL_COMPUTE_SHADER}})
               : LinkedProgram({{&stages[0]->module, GL_VERTEX_SHADER}, {&stages[1]->module, GL_FRAGMENT_SHADER}});
}

// The program with every stage's resources bound as the three callables
// answer them by semantic, each append list's hidden counter included.
template <typename BufferFor, typename TextureFor, typename CounterFor>
void UseStagesWithCounters(const PlainEffectBindings& bindings, GLuint program, const EffectStages& stages,
                           BufferFor&& bufferFor, TextureFor&& textureFor, CounterFor&& counterFor)
{
    glUseProgram(program);
    for (const Platform::Effects::CompiledShader* stage : stages)
        bindings.BindWithCounters(*stage, bufferFor, textureFor, counterFor);
}

// Every word of a buffer set to zero.
inline void ZeroBuffer(GLuint buffer)
{
    const uint32_t zero = 0;
    glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
}

// The group count of one element of a GPU count list, as the engine's
// dispatch generator writes it: held to a most of elements, and folded
// into rows past one axis's limit (the plain count a dispatch of fewer
// groups than one axis holds).
class PlainFoldedDispatch
{
public:
    PlainFoldedDispatch() : m_program(GlslComputeProgram(kSource)) {}
    ~PlainFoldedDispatch() { glDeleteProgram(m_program); }
    PlainFoldedDispatch(const PlainFoldedDispatch&) = delete;
    PlainFoldedDispatch& operator=(const PlainFoldedDispatch&) = delete;

    bool Linked() const { return m_program != 0; }

    // The arguments of `countBuffer`'s element at `perGroup` elements a
    // group and at most `maxElements`, written into `arguments`.
    void Write(GLuint countBuffer, uint32_t element, uint32_t perGroup, uint32_t maxElements, GLuint arguments) const
    {
        glUseProgram(m_program);
        glUniform3ui(0, element, perGroup, maxElements);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, countBuffer);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, arguments);
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

private:
    static constexpr const char* kSource = R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 0) readonly buffer Counts { uint counts[]; };
layout(std430, binding = 1) writeonly buffer Arguments { uint arguments[]; };
layout(location = 0) uniform uvec3 elementPerGroupMax;
void main()
{
    uint m = min(counts[elementPerGroupMax.x], elementPerGroupMax.z);
    uint groups = (m + elementPerGroupMax.y - 1u) / elementPerGroupMax.y;
    uint rows = 1u;
    while (groups > 65535u) { groups = (groups + 1u) / 2u; rows *= 2u; }
    arguments[0] = groups;
    arguments[1] = rows;
    arguments[2] = 1u;
}
)";

    GLuint m_program = 0;
};

// The compute stages of an effect's techniques linked under names of the
// caller's, each used with its resources bound by semantic.
class PlainComputePrograms
{
public:
    explicit PlainComputePrograms(const Platform::Effects::CompiledEffect& effect) : m_effect(effect) {}
    ~PlainComputePrograms()
    {
        for (auto& [name, program] : m_programs)
            glDeleteProgram(program.program);
    }
    PlainComputePrograms(const PlainComputePrograms&) = delete;
    PlainComputePrograms& operator=(const PlainComputePrograms&) = delete;

    // The technique's compute stage linked as `name`; false when the
    // effect has no such stage or it does not link.
    bool Link(const char* name, const char* technique)
    {
        const auto* stage = EffectStage(m_effect, technique, Platform::Effects::StageKind::Compute);
        if (!stage)
            return false;
        const GLuint program = LinkOrDelete(DirectProgram(stage->module, GL_COMPUTE_SHADER));
        if (!program)
            return false;
        m_programs[name] = {program, stage};
        return true;
    }

    // Every technique of `plain` linked under its own name, then every one
    // of `sampled` from its single-sample twin (the name with "_1") when
    // the layer has one sample a pixel and the effect has the twin, else
    // from itself; false when one does not link.
    bool LinkAll(std::initializer_list<const char*> plain, std::initializer_list<const char*> sampled,
                 bool singleSample)
    {
        for (const char* name : plain)
            if (!Link(name, name))
                return false;
        for (const char* name : sampled)
            if (!(singleSample && Link(name, (std::string(name) + "_1").c_str())) && !Link(name, name))
                return false;
        return true;
    }

    // The program `name` made current with its resources bound: `find`
    // answers a semantic's GL name (0 when none), buffers not found get
    // `spare`, `bindImage` binds an image view's semantic at its unit, and
    // each append list's hidden counter is the buffer `counters` names for
    // the list, else the spare. Answers the stage, for further bindings.
    template <typename Find, typename BindImage>
    const Platform::Effects::CompiledShader& Use(const char* name, const PlainEffectBindings& bindings, Find&& find,
                                                 GLuint spare, BindImage&& bindImage,
                                                 const std::map<std::string, GLuint>& counters) const
    {
        const Program& p = m_programs.at(name);
        glUseProgram(p.program);
        bindings.Bind(
            *p.stage, [&](const std::string& semantic) { return find(semantic) ? find(semantic) : spare; },
            [&](const std::string& semantic) { return find(semantic); }, bindImage);
        const auto& module = p.stage->module;
        for (size_t b = 0; b < module.bindings.size(); ++b)
            if (module.bindings[b].kind == Platform::Gpu::BindingKind::UavCounter)
            {
                const auto f = counters.find(AppendCounterSemantic(m_effect, *p.stage, b));
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, module.bindings[b].binding,
                                 f != counters.end() ? f->second : spare);
            }
        return *p.stage;
    }

private:
    struct Program
    {
        GLuint program = 0;
        const Platform::Effects::CompiledShader* stage = nullptr;
    };

    const Platform::Effects::CompiledEffect& m_effect;
    std::map<std::string, Program> m_programs;
};

// One word of a snapshot of the effect's constants, set as the engine's
// effect sets it between passes.
inline void PatchWord(ConstantBlocks& blocks, const Platform::Effects::CompiledEffect& effect, const char* semantic,
                      uint32_t value)
{
    const int v = effect.FindVariableBySemantic(semantic);
    if (v < 0)
        return;
    const auto& variable = effect.description.variables[size_t(v)];
    if (variable.constantBuffer < 0 || size_t(variable.constantBuffer) >= blocks.size())
        return;
    std::vector<uint8_t>& block = blocks[size_t(variable.constantBuffer)];
    if (variable.offset + 4 <= block.size())
        std::memcpy(block.data() + variable.offset, &value, 4);
}

} // namespace Halvenmark::Bench
