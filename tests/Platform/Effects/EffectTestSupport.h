/*
 * Compiles effect text and looks into SPIR-V modules, so that tests can assert on both. Text goes
 * through CompileText into a CompiledEffect; a module goes to Validate for a verdict, to
 * Disassemble for readable text or to Reflect for bindings and layouts. The helpers share no state
 * and none calls another. Failure comes back as a false result, a message or an unset flag, and
 * the test decides what that means.
 */
#pragma once

#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectCompiler.h"
#include "Platform/Effects/Preprocessor.h"

#include <spirv-tools/libspirv.hpp>
#include <spirv_cross/spirv_cross_c.h>

#include <map>
#include <string>
#include <vector>

namespace Halvenmark::Platform::Effects::Testing {

// Compiles effect text held in memory, with includes from `files`.
inline bool CompileText(const std::string& text, CompiledEffect& effect, std::string& errors,
                        MemoryIncludeSource* files = nullptr, const std::string& name = "test.fx")
{
    // Stands in when no files are given, so an include then finds nothing. The options keep just
    // its address, which holds because Compile returns before this goes out of scope.
    MemoryIncludeSource none;
    EffectCompileOptions options;
    options.includes = files ? files : &none;
    return EffectCompiler::Compile(name, text, options, effect, errors);
}

// SPIRV-Tools' validator for OpenGL 4.5 SPIR-V. Direct3D layouts are not
// among the block layouts it knows, so block layout checks are off.
inline bool Validate(const std::vector<uint32_t>& spirv, std::string& messages)
{
    spvtools::SpirvTools tools(SPV_ENV_OPENGL_4_5);
    // The consumer appends to the caller's string and never clears it, so messages of several
    // calls add up.
    tools.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t&, const char* m) {
        messages += m;
        messages += "\n";
    });
    spvtools::ValidatorOptions options;
    options.SetSkipBlockLayout(true);
    return tools.Validate(spirv.data(), spirv.size(), options);
}

// A module that cannot be disassembled gives an empty string, since the tool leaves the text
// untouched on failure.
inline std::string Disassemble(const std::vector<uint32_t>& spirv)
{
    spvtools::SpirvTools tools(SPV_ENV_OPENGL_4_5);
    std::string text;
    tools.Disassemble(spirv, &text, SPV_BINARY_TO_TEXT_OPTION_FRIENDLY_NAMES);
    return text;
}

// What the reflection library reads out of a module: every resource's
// binding by name (blocks by their type name), the member offsets of blocks
// and the array stride of storage blocks' runtime arrays.
struct Reflection
{
    std::map<std::string, uint32_t> bindings;
    std::map<std::string, std::vector<uint32_t>> offsets;
    std::map<std::string, uint32_t> elementStrides; // storage blocks: stride of member 0
    std::map<std::string, std::vector<uint32_t>> elementOffsets; // storage blocks of records
    // False means the module could not be parsed and the maps are empty; check it before reading
    // them.
    bool ok = false;
};

inline Reflection Reflect(const std::vector<uint32_t>& spirv)
{
    Reflection out;
    spvc_context context = nullptr;
    spvc_context_create(&context);
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_resources resources = nullptr;
    // Each step needs the handle made by the one before, so the chain stops at the first failure.
    // The compiler takes over the parsed module.
    if (spvc_context_parse_spirv(context, spirv.data(), spirv.size(), &ir) == SPVC_SUCCESS &&
        spvc_context_create_compiler(context, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) == SPVC_SUCCESS &&
        spvc_compiler_create_shader_resources(compiler, &resources) == SPVC_SUCCESS)
    {
        out.ok = true;
        const spvc_resource_type kinds[] = {SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, SPVC_RESOURCE_TYPE_STORAGE_BUFFER,
                                            SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, SPVC_RESOURCE_TYPE_STORAGE_IMAGE,
                                            SPVC_RESOURCE_TYPE_SEPARATE_IMAGE};
        for (spvc_resource_type kind : kinds)
        {
            const spvc_reflected_resource* list = nullptr;
            size_t count = 0;
            spvc_resources_get_resource_list_for_type(resources, kind, &list, &count);
            for (size_t i = 0; i < count; ++i)
            {
                std::string name = list[i].name;
                if (name.empty())
                    name = spvc_compiler_get_name(compiler, list[i].base_type_id);
                out.bindings[name] = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding);
                // The base type is the block's struct itself, without pointer or array around it,
                // which the member queries below need.
                spvc_type type = spvc_compiler_get_type_handle(compiler, list[i].base_type_id);
                if (kind != SPVC_RESOURCE_TYPE_UNIFORM_BUFFER && kind != SPVC_RESOURCE_TYPE_STORAGE_BUFFER)
                    continue;
                const unsigned members = spvc_type_get_num_member_types(type);
                for (unsigned m = 0; m < members; ++m)
                {
                    unsigned offset = 0;
                    spvc_compiler_type_struct_member_offset(compiler, type, m, &offset);
                    out.offsets[name].push_back(offset);
                }
                if (kind == SPVC_RESOURCE_TYPE_STORAGE_BUFFER && members > 0)
                {
                    // Stays 0 if the query fails because member 0 has no array stride.
                    unsigned stride = 0;
                    spvc_compiler_type_struct_member_array_stride(compiler, type, 0, &stride);
                    out.elementStrides[name] = stride;
                    // Member 0 is the array; its base type id leads to the element type. Scalar or
                    // vector elements are no struct and get no entry in elementOffsets.
                    spvc_type element = spvc_compiler_get_type_handle(compiler, spvc_type_get_member_type(type, 0));
                    spvc_type record = spvc_compiler_get_type_handle(compiler, spvc_type_get_base_type_id(element));
                    if (spvc_type_get_basetype(record) == SPVC_BASETYPE_STRUCT)
                        for (unsigned m = 0; m < spvc_type_get_num_member_types(record); ++m)
                        {
                            unsigned offset = 0;
                            spvc_compiler_type_struct_member_offset(compiler, record, m, &offset);
                            out.elementOffsets[name].push_back(offset);
                        }
                }
            }
        }
    }
    // Frees all that was made from the context, the resource lists included. The result holds
    // copies of the names and numbers, so it outlives this.
    spvc_context_destroy(context);
    return out;
}

} // namespace Halvenmark::Platform::Effects::Testing
