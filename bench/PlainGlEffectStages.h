#pragma once

// The compiled stages of an effect's drawn techniques linked and bound by
// hand in a plain GL context, for the plain halves that run a build
// effect's passes beside the engine's.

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

} // namespace Halvenmark::Bench
