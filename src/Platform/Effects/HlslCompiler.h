#pragma once

#include "Platform/Effects/EffectDescription.h"
#include "Platform/Effects/Preprocessor.h"

#include <cstdint>
#include <string>
#include <vector>

// One entry point of preprocessed HLSL to SPIR-V through glslang (OpenGL
// client, HLSL semantics kept, legalization on). The compiler's messages
// name the original file and line through the preprocessor's line table.
// InterlockedCompareStore, which the compiler drops, is compiled as a
// compare-exchange whose original value is discarded.
// Library exceptions stop here and become compile errors.
namespace Halvenmark::Platform::Effects {

struct HlslCompileOptions
{
    // Turn every texture into a combined image-sampler and drop the
    // samplers, as OpenGL samples through texture units.
    bool combineSamplers = false;
};

class HlslCompiler
{
public:
    static bool Compile(const std::string& hlsl, const PreprocessedSource& lines, const ShaderEntry& entry,
                        const HlslCompileOptions& options, std::vector<uint32_t>& spirv, std::string& errors);

    // How many times the HLSL compiler has run in this process, so that tests
    // can tell an effect loaded from a blob from one compiled now.
    static uint64_t GetCompileCount();

    // Turns the compiler's log ("ERROR: 0:12: message") into our form
    // ("file(line): error: message") through the line table.
    static std::string TranslateLog(const std::string& log, const PreprocessedSource& lines);
};

} // namespace Halvenmark::Platform::Effects
