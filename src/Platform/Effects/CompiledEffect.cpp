#include "Platform/Effects/CompiledEffect.h"

#include <strings.h>

namespace Halvenmark::Platform::Effects {

namespace {

bool SameNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

} // namespace

int CompiledEffect::FindVariable(const std::string& name) const
{
    for (size_t i = 0; i < description.variables.size(); ++i)
        if (SameNoCase(description.variables[i].name, name))
            return static_cast<int>(i);
    return -1;
}

int CompiledEffect::FindVariableBySemantic(const std::string& semantic) const
{
    for (size_t i = 0; i < description.variables.size(); ++i)
        if (!description.variables[i].semantic.empty() && SameNoCase(description.variables[i].semantic, semantic))
            return static_cast<int>(i);
    return -1;
}

int CompiledEffect::FindConstantBuffer(const std::string& name) const
{
    for (size_t i = 0; i < description.constantBuffers.size(); ++i)
        if (SameNoCase(description.constantBuffers[i].name, name))
            return static_cast<int>(i);
    return -1;
}

int CompiledEffect::FindTechnique(const std::string& name) const
{
    for (size_t i = 0; i < description.techniques.size(); ++i)
        if (description.techniques[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int CompiledEffect::FindPass(int technique, const std::string& name) const
{
    if (technique < 0 || static_cast<size_t>(technique) >= description.techniques.size())
        return -1;
    const auto& passes = description.techniques[static_cast<size_t>(technique)].passes;
    for (size_t i = 0; i < passes.size(); ++i)
        if (passes[i].name == name)
            return static_cast<int>(i);
    return -1;
}

const CompiledShader* CompiledEffect::PassShader(int technique, int pass, StageKind stage) const
{
    if (technique < 0 || static_cast<size_t>(technique) >= description.techniques.size())
        return nullptr;
    const auto& passes = description.techniques[static_cast<size_t>(technique)].passes;
    if (pass < 0 || static_cast<size_t>(pass) >= passes.size())
        return nullptr;
    const int32_t shader = passes[static_cast<size_t>(pass)].shaders[static_cast<int>(stage)];
    if (shader < 0 || static_cast<size_t>(shader) >= shaders.size())
        return nullptr;
    return &shaders[static_cast<size_t>(shader)];
}

std::vector<Gpu::ShaderInput> CompiledEffect::PassInputSignature(int technique, int pass) const
{
    const CompiledShader* vertex = PassShader(technique, pass, StageKind::Vertex);
    return vertex ? vertex->module.inputs : std::vector<Gpu::ShaderInput>();
}

const Annotation* CompiledEffect::FindAnnotation(const std::vector<Annotation>& annotations, const std::string& name)
{
    for (const Annotation& a : annotations)
        if (SameNoCase(a.name, name))
            return &a;
    return nullptr;
}

} // namespace Halvenmark::Platform::Effects
