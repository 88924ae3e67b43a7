#pragma once

#include "Platform/Effects/EffectDescription.h"
#include "Platform/Gpu/ShaderModule.h"

#include <string>
#include <vector>

// A compiled effect: the front end's description, and per shader entry the
// stage module the GPU layer creates its shader from. Made by the effect
// compiler or read from a blob; the lookups are those the engine uses.
namespace Halvenmark::Platform::Effects {

struct CompiledShader
{
    Gpu::ShaderModule module;
    std::vector<std::string> bindingNames; // per module.bindings: the variable it serves
};

class CompiledEffect
{
public:
    std::string name;
    EffectDescription description;
    std::vector<CompiledShader> shaders; // parallel to description.shaders

    // Variables by name or by semantic, compared without case; -1 if none.
    int FindVariable(const std::string& name) const;
    int FindVariableBySemantic(const std::string& semantic) const;
    int FindConstantBuffer(const std::string& name) const;
    // Techniques by name, case-sensitive; -1 if none.
    int FindTechnique(const std::string& name) const;
    int FindPass(int technique, const std::string& name) const;

    // The module of one stage of a pass, or null (no shader, or NULL).
    const CompiledShader* PassShader(int technique, int pass, StageKind stage) const;
    // The vertex inputs the pass's vertex shader reads (its input signature).
    std::vector<Gpu::ShaderInput> PassInputSignature(int technique, int pass) const;

    // The annotation of a list by name (without case), or null.
    static const Annotation* FindAnnotation(const std::vector<Annotation>& annotations, const std::string& name);
};

} // namespace Halvenmark::Platform::Effects
