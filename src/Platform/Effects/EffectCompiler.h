#pragma once

#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/Preprocessor.h"

#include <string>
#include <vector>

// Compiles an effect file: preprocess, read the effect constructs, give
// every resource its register, compile each shader entry once through
// glslang, pair textures with samplers and run the SPIR-V post-pass.
namespace Halvenmark::Platform::Effects {

struct EffectCompileOptions
{
    std::vector<Macro> macros;         // the caller's, before the layer's own
    IncludeSource* includes = nullptr; // the caller's files; null: no include is found
    bool computeShaders50 = true;      // defines CS50_ENABLED (feature level 11_0 and up)
    uint32_t multisampleCount = 1;     // NUM_MSAA_SAMPLES
};

class EffectCompiler
{
public:
    // The macros the layer adds after the caller's: CS50_ENABLED = 1 (when
    // enabled), WARPSIZE = 64, NUM_MSAA_SAMPLES = the sample count.
    static std::vector<Macro> BuildMacros(const EffectCompileOptions& options);

    static bool Preprocess(const std::string& name, const std::string& text, const EffectCompileOptions& options,
                           PreprocessedSource& out, std::string& errors);

    static bool Compile(const std::string& name, const std::string& text, const EffectCompileOptions& options,
                        CompiledEffect& out, std::string& errors);

    // Gives every resource, sampler and constant buffer its register:
    // explicit registers first, then the lowest free ones in declaration
    // order. False (with errors) on overlapping explicit registers.
    static bool AssignRegisters(EffectDescription& description, std::string& errors);
};

} // namespace Halvenmark::Platform::Effects
