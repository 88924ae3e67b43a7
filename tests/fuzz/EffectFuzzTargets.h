#pragma once

// The effect layer's readers of outside input: the effect front end
// (preprocessor and effect parser over user effect files) and the compiled
// blob reader. Shared by the libFuzzer targets and the corpus replay test.
// The HLSL compiler itself is not fuzzed here: it is a library we call.

#include "Platform/Effects/EffectBlob.h"
#include "Platform/Effects/EffectParser.h"
#include "Platform/Effects/Preprocessor.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Halvenmark::Fuzz {

inline void FeedEffectSource(const uint8_t* data, size_t size)
{
    using namespace Platform::Effects;
    // Includes resolve in memory, to headers that exercise the same paths.
    MemoryIncludeSource files;
    files.Add("a.fxh", "#pragma once\n#define A(x) (x + 1)\nfloat4 FromA;\n");
    files.Add("b.fxh", "#include \"a.fxh\"\nstruct B { float3 p; float q[2]; };\n");
    PreprocessorLimits limits;
    limits.maxOutputBytes = 1u << 20;
    Preprocessor preprocessor;
    preprocessor.SetLimits(limits);
    PreprocessedSource source;
    std::string errors;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!preprocessor.Run("fuzz.fx", text, {{"CS50_ENABLED", "1"}, {"WARPSIZE", "64"}}, &files, source, errors))
        return;
    ParsedEffect parsed;
    EffectParser::Parse(source, parsed, errors);
}

inline void FeedEffectBlob(const uint8_t* data, size_t size)
{
    using namespace Platform::Effects;
    CompiledEffect effect;
    std::string errors;
    if (!EffectBlob::Read(data, size, effect, errors))
        return;
    // A blob that reads must be usable by the lookups without harm.
    for (size_t t = 0; t < effect.description.techniques.size(); ++t)
        for (size_t p = 0; p < effect.description.techniques[t].passes.size(); ++p)
            effect.PassInputSignature(static_cast<int>(t), static_cast<int>(p));
    EffectBlob::Write(effect);
}

} // namespace Halvenmark::Fuzz
