#pragma once

#include "Platform/Effects/EffectDescription.h"
#include "Platform/Gpu/ShaderModule.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Rewrites one stage's SPIR-V from the HLSL compiler so that OpenGL runs it
// as Direct3D would: every resource gets its own binding from the slot
// table; constant buffers take fxc's offsets and structured buffers
// Direct3D's tight packing; hidden append/consume counters are found through
// their CounterBuffer link; storage images get the format of their element
// type (or of a "Format" annotation); atomics' values and results take the
// integer type of their destination, as HLSL converts them; the decorations
// only our reflection needs are stripped. Also reads the stage's vertex
// inputs.
namespace Halvenmark::Platform::Effects {

// A texture and the sampler it is sampled with, by variable name.
struct SamplerPair
{
    std::string texture;
    std::string sampler;
};

struct PostPassResult
{
    Gpu::ShaderModule module;
    std::vector<std::string> bindingNames; // per module.bindings: the effect variable it serves
};

class SpirvPostPass
{
public:
    // `pairs` come from FindSamplerPairs on the module compiled with separate
    // samplers; `spirv` is the module compiled with combined samplers.
    static bool Run(const EffectDescription& effect, const ShaderEntry& entry, const std::vector<uint32_t>& spirv,
                    const std::vector<SamplerPair>& pairs, PostPassResult& out, std::string& errors);

    // The (texture, sampler) pairs a module samples with; a texture sampled
    // with two samplers is an error, as OpenGL gives a texture unit one
    // sampler.
    static bool FindSamplerPairs(const std::vector<uint32_t>& spirv, const ShaderEntry& entry,
                                 std::vector<SamplerPair>& pairs, std::string& errors);

    // True when the module declares separate textures or samplers, which
    // OpenGL cannot sample from.
    static bool HasSeparateSamplers(const std::vector<uint32_t>& spirv);
};

// The DXGI format a UAV of this element type is declared with, by default.
uint32_t DefaultUavFormat(const TypeDesc& element);
// A DXGI format by name ("R8G8B8A8_UNORM"), 0 when unknown or unusable as a
// storage image.
uint32_t UavFormatByName(const std::string& name);

} // namespace Halvenmark::Platform::Effects
