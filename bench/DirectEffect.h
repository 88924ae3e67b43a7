#pragma once

// An effect compiled by the engine whose first pass the direct half links
// as a plain GL program of its own, with the size of its global block.

#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "Fwd/Render/BaseShader.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

namespace Halvenmark::Bench {

struct DirectEffect
{
    // False, with `error` set, when the text does not compile or its first
    // pass lacks a vertex or pixel stage or the "$Globals" block.
    bool Compile(const char* name, const std::string& text)
    {
        shader = Core::MakeRefAdopted(new Fwd::BaseShader);
        if (!shader->CreateFromMemory(name, text.c_str(), text.size(), nullptr, nullptr, 0))
        {
            error = shader->GetLastError();
            return false;
        }
        const Platform::Effects::CompiledEffect& effect = shader->GetEffect()->GetEffect();
        vertex = effect.PassShader(0, 0, Platform::Effects::StageKind::Vertex);
        pixel = effect.PassShader(0, 0, Platform::Effects::StageKind::Pixel);
        const int globals = effect.FindConstantBuffer("$Globals");
        if (!vertex || !pixel || globals < 0)
        {
            error = "effect without its shaders or block";
            return false;
        }
        blockSize = effect.description.constantBuffers[size_t(globals)].size;
        return true;
    }

    Core::Ref<Fwd::BaseShader> shader;
    const Platform::Effects::CompiledShader* vertex = nullptr;
    const Platform::Effects::CompiledShader* pixel = nullptr;
    uint32_t blockSize = 0;
    std::string error;
};

} // namespace Halvenmark::Bench
