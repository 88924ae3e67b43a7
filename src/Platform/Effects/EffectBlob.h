#pragma once

#include "Platform/Effects/CompiledEffect.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Our compiled-effect file: the parsed effect (variables with layout,
// annotations and initial values, constant buffers, state blocks,
// techniques and passes) and the SPIR-V and binding table of every shader
// entry. Little-endian, versioned; the reader checks every count and index
// against the bytes that remain, so a damaged or hostile blob is refused
// with a message and never read past its end.
namespace Halvenmark::Platform::Effects {

class EffectBlob
{
public:
    static constexpr uint32_t kMagic = 0x58464D48; // "HMFX"
    static constexpr uint32_t kVersion = 1;

    static std::vector<uint8_t> Write(const CompiledEffect& effect);
    static bool Read(const uint8_t* data, size_t size, CompiledEffect& effect, std::string& errors);
};

} // namespace Halvenmark::Platform::Effects
