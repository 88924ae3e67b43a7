#pragma once

#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectCompiler.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Holds the current good version of one effect. User effects compile at run
// time and may be edited into errors: a failed compile or load reports, keeps
// its message and leaves the last good effect in place.
namespace Halvenmark::Platform::Effects {

class EffectHolder
{
public:
    bool Compile(const std::string& name, const std::string& text, const EffectCompileOptions& options);
    // From a compiled blob (an engine effect stored in the program); the
    // HLSL compiler does not run.
    bool Load(const uint8_t* data, size_t size);
    // An effect embedded at build time, by name.
    bool LoadEmbedded(const std::string& name);

    const CompiledEffect* Get() const { return m_effect.get(); }
    const std::string& GetLastError() const { return m_lastError; }

private:
    bool Adopt(std::unique_ptr<CompiledEffect> effect, bool ok, const std::string& errors);

    std::unique_ptr<CompiledEffect> m_effect;
    std::string m_lastError;
};

// Blobs embedded into the program by the build (hm_embed_effects).
class EmbeddedEffects
{
public:
    static bool Register(const char* name, const uint8_t* data, size_t size);
    static bool Find(const std::string& name, const uint8_t*& data, size_t& size);
};

} // namespace Halvenmark::Platform::Effects
