#include "Platform/Effects/CompiledEffect.h"

#include <strings.h>

namespace Halvenmark::Platform::Effects {

namespace {

bool SameNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The index of the first item `matches` accepts, or -1.
template <class Item, class Match>
int IndexOf(const std::vector<Item>& items, Match matches)
{
    for (size_t i = 0; i < items.size(); ++i)
        if (matches(items[i]))
            return static_cast<int>(i);
    return -1;
}

} // namespace

int CompiledEffect::FindVariable(const std::string& name) const
{
    return IndexOf(description.variables, [&](const Variable& v) { return SameNoCase(v.name, name); });
}

int CompiledEffect::FindVariableBySemantic(const std::string& semantic) const
{
    return IndexOf(description.variables,
                   [&](const Variable& v) { return !v.semantic.empty() && SameNoCase(v.semantic, semantic); });
}

int CompiledEffect::FindConstantBuffer(const std::string& name) const
{
    return IndexOf(description.constantBuffers, [&](const ConstantBuffer& b) { return SameNoCase(b.name, name); });
}

int CompiledEffect::FindTechnique(const std::string& name) const
{
    return IndexOf(description.techniques, [&](const Technique& t) { return t.name == name; });
}

int CompiledEffect::FindPass(int technique, const std::string& name) const
{
    if (technique < 0 || static_cast<size_t>(technique) >= description.techniques.size())
        return -1;
    return IndexOf(description.techniques[static_cast<size_t>(technique)].passes,
                   [&](const Pass& p) { return p.name == name; });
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
