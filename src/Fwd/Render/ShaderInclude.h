#pragma once

#include <string>
#include <string_view>

#include "Platform/Effects/Preprocessor.h"

namespace Halvenmark::Fwd {

// Serves the engine's shared HLSL headers, carried as text in the program,
// to one preprocessing run of an uber-shader variant, plus the variant's
// generated procedural shading code. Names are compared without letter
// case; a name the engine does not carry fails to open, so the compiler
// reports the missing include. Made per run and dropped right after it.
class ShaderInclude final : public Platform::Effects::IncludeSource
{
public:
    // The name under which the variant's generated code is included.
    static constexpr const char* kGeneratedCodeName = "GeneratedProceduralShaderCode.h";

    ShaderInclude() = default;
    explicit ShaderInclude(const char* generatedCode) : m_generatedCode(generatedCode) {}

    // Serves a header of the engine's table; false for any other name. The
    // includer is not used: every header lives in one flat namespace.
    bool Open(const std::string& name, const std::string& includer, std::string& resolvedName,
              std::string& text) override;
    // Nothing to free: the texts belong to the program.
    int Close(const void* data) const;

    // The carried text of a header (letter case ignored), or null when the
    // engine carries none of that name. The generated code is not in it.
    static const char* FindHeader(std::string_view name);

    // The text served as the generated code; null serves an empty file.
    // Not owned.
    const char* m_generatedCode = nullptr;
};

} // namespace Halvenmark::Fwd
