/*
 * Turns effect source into a CompiledEffect through a chain of stages, where a later stage works
 * on what the earlier one left: preprocessed text, the parsed description with its HLSL, register
 * slots, then SPIR-V for the shader entries. Slots are given before the shader loop because the
 * post-pass is handed the description that carries them. A failure in the stages before the loop
 * ends the compile at once, while a failing shader is logged and the loop goes on, so one run can
 * report several broken shaders. The description reaches the result only when no shader failed.
 */
#include "Platform/Effects/EffectCompiler.h"

#include "Platform/Effects/EffectParser.h"
#include "Platform/Effects/HlslCompiler.h"
#include "Platform/Effects/SpirvPostPass.h"

#include <sstream>

namespace Halvenmark::Platform::Effects {

namespace {

enum class RegisterClass
{
    None,
    Texture,  // t#
    Uav,      // u#
    Sampler,  // s#
};

RegisterClass ClassOf(const Variable& v)
{
    if (v.type.base != BaseType::Object)
        return RegisterClass::None;
    const ObjectKind k = v.type.object;
    // The range tests depend on the order of ObjectKind: a new resource kind has to be placed
    // between the first and last kind of its group, or it gets no register or one of the wrong
    // class.
    if (k >= ObjectKind::Texture1D && k <= ObjectKind::ByteAddressBuffer)
        return RegisterClass::Texture;
    if (k >= ObjectKind::RWTexture1D && k <= ObjectKind::RWByteAddressBuffer)
        return RegisterClass::Uav;
    if (k == ObjectKind::SamplerState || k == ObjectKind::SamplerComparisonState)
        return RegisterClass::Sampler;
    // State objects, shader variables and the two view kinds end here and take no register.
    return RegisterClass::None;
}

// Register file of one class: which registers are taken.
class Registers
{
public:
    explicit Registers(uint32_t count) : m_taken(count, false) {}

    // All or nothing: the whole range is tested before a register is marked, so a refused call
    // leaves the file as it was. With 16 registers, Take(14, 4) fails because 18 is past the end.
    bool Take(uint32_t first, uint32_t count)
    {
        if (first + count > m_taken.size())
            return false;
        for (uint32_t i = first; i < first + count; ++i)
            if (m_taken[i])
                return false;
        for (uint32_t i = first; i < first + count; ++i)
            m_taken[i] = true;
        return true;
    }
    // First fit from register 0. With 0 and 2 taken, a count of 2 fails at 0, 1 and 2 and lands on
    // 3. The result is -1 when no unbroken run is long enough, even if enough scattered registers
    // are free.
    int32_t TakeFree(uint32_t count)
    {
        for (uint32_t first = 0; first + count <= m_taken.size(); ++first)
            if (Take(first, count))
                return static_cast<int32_t>(first);
        return -1;
    }

private:
    std::vector<bool> m_taken;
};

std::string Where(const SourceLocation& location)
{
    return location.file + "(" + std::to_string(location.line) + "): error: ";
}

} // namespace

std::vector<Macro> EffectCompiler::BuildMacros(const EffectCompileOptions& options)
{
    std::vector<Macro> macros = options.macros;
    if (options.computeShaders50)
        macros.push_back({"CS50_ENABLED", "1"});
    macros.push_back({"WARPSIZE", "64"});
    // A sample count of 0 is written as "1", so shader code that divides by or loops over the
    // macro has at least one sample.
    macros.push_back({"NUM_MSAA_SAMPLES", std::to_string(std::max(1u, options.multisampleCount))});
    return macros;
}

bool EffectCompiler::Preprocess(const std::string& name, const std::string& text, const EffectCompileOptions& options,
                                PreprocessedSource& out, std::string& errors)
{
    Preprocessor preprocessor;
    return preprocessor.Run(name, text, BuildMacros(options), options.includes, out, errors);
}

bool EffectCompiler::AssignRegisters(EffectDescription& description, std::string& errors)
{
    std::ostringstream out;
    Registers textures(128);
    Registers uavs(64);
    Registers samplers(16);
    Registers buffers(14);
    auto registers = [&](RegisterClass c) -> Registers& {
        return c == RegisterClass::Texture ? textures : c == RegisterClass::Uav ? uavs : samplers;
    };
    // Explicit registers first, so that implicit ones fill around them. A
    // write view is the exception: a shader has only eight, while an
    // effect's techniques together may use more, so a write view named to a
    // register is only checked against the range and may share it with the
    // effect's other write views. It serves shaders of its own; the register
    // holds whichever view was set last.
    for (Variable& v : description.variables)
    {
        const RegisterClass c = ClassOf(v);
        if (c == RegisterClass::None || v.explicitRegister < 0)
            continue;
        // Zero elements means not an array, which still takes one register. An array of 4 at t2
        // takes t2 to t5.
        const uint32_t count = std::max(1u, v.type.elements);
        // Made anew for each variable, so Take can fail here on the range alone. The marks are
        // dropped with it, and the implicit pass below may hand out the same u# again.
        Registers rangeOnly(64);
        Registers& pool = c == RegisterClass::Uav ? rangeOnly : registers(c);
        if (!pool.Take(static_cast<uint32_t>(v.explicitRegister), count))
            out << Where(v.location) << "register of '" << v.name << "' overlaps another or is out of range\n";
        // Set even after a refused Take; the message already written makes the function return
        // false.
        v.slot = v.explicitRegister;
    }
    for (ConstantBuffer& b : description.constantBuffers)
        if (b.explicitRegister >= 0)
        {
            if (!buffers.Take(static_cast<uint32_t>(b.explicitRegister), 1))
                out << "error: register of cbuffer '" << b.name << "' overlaps another or is out of range\n";
            b.slot = b.explicitRegister;
        }
    for (Variable& v : description.variables)
    {
        const RegisterClass c = ClassOf(v);
        // A slot of 0 or more was given by the explicit pass above, so this relies on slots being
        // -1 on entry.
        if (c == RegisterClass::None || v.slot >= 0)
            continue;
        v.slot = registers(c).TakeFree(std::max(1u, v.type.elements));
        if (v.slot < 0)
            out << Where(v.location) << "no register left for '" << v.name << "'\n";
    }
    for (ConstantBuffer& b : description.constantBuffers)
        if (b.slot < 0)
        {
            b.slot = buffers.TakeFree(1);
            if (b.slot < 0)
                out << "error: no register left for cbuffer '" << b.name << "'\n";
        }
    errors = out.str();
    return errors.empty();
}

bool EffectCompiler::Compile(const std::string& name, const std::string& text, const EffectCompileOptions& options,
                             CompiledEffect& out, std::string& errors)
{
    // Cleared first, so nothing of an earlier compile survives. After a failed compile the shaders
    // that did succeed may still be in it, without a description, so the return value has to be
    // looked at.
    out = CompiledEffect();
    out.name = name;
    PreprocessedSource source;
    if (!Preprocess(name, text, options, source, errors))
        return false;
    ParsedEffect parsed;
    if (!EffectParser::Parse(source, parsed, errors))
        return false;
    if (!AssignRegisters(parsed.description, errors))
        return false;
    std::ostringstream log;
    bool ok = true;
    for (const ShaderEntry& entry : parsed.description.shaders)
    {
        CompiledShader compiled;
        std::vector<uint32_t> spirv;
        std::string messages;
        std::vector<SamplerPair> pairs;
        bool done = HlslCompiler::Compile(parsed.hlsl, source, entry, HlslCompileOptions{}, spirv, messages);
        // A shader without separate samplers keeps its first SPIR-V and an empty pair list.
        if (done && SpirvPostPass::HasSeparateSamplers(spirv))
        {
            // OpenGL samples through combined texture units: find which
            // sampler each texture is used with, then compile again with
            // the samplers folded into the textures.
            done = SpirvPostPass::FindSamplerPairs(spirv, entry, pairs, messages) &&
                   HlslCompiler::Compile(parsed.hlsl, source, entry, HlslCompileOptions{true}, spirv, messages);
        }
        PostPassResult result;
        if (done)
            done = SpirvPostPass::Run(parsed.description, entry, spirv, pairs, result, messages);
        // The messages come from the step that failed, as later steps are skipped once done is
        // false. Messages left by a successful shader are dropped.
        if (!done)
        {
            log << messages;
            ok = false;
            continue;
        }
        compiled.module = std::move(result.module);
        compiled.bindingNames = std::move(result.bindingNames);
        // When no entry fails, this list has the same order as description.shaders, so the shader
        // indices held by passes and variables fit both.
        out.shaders.push_back(std::move(compiled));
    }
    errors = log.str();
    if (!ok)
        return false;
    // Moved after the loop, because the post-pass reads the description for each entry.
    out.description = std::move(parsed.description);
    return true;
}

} // namespace Halvenmark::Platform::Effects
