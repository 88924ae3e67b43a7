#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Halvenmark::Fwd {

class Shader;

// A counted handle on the process-wide main material uber-shader. The first
// handle creates the shader from the source the program carries; the last
// one to go releases it and empties the slot. Its variants use the blob
// cache. Main thread only.
class DefaultShaderInstance
{
public:
    DefaultShaderInstance();
    ~DefaultShaderInstance();

    DefaultShaderInstance(const DefaultShaderInstance&) = delete;
    DefaultShaderInstance& operator=(const DefaultShaderInstance&) = delete;

    Shader& Get() const { return *m_shader; }

    // "version_001 " then "<mask>_<value> " for each of the shader's
    // variants, in hexadecimal: the list a later start precompiles.
    std::string GetPrecompiledList() const;
    // Precompiles the variants of a list on worker threads and waits for
    // them; reports "Precompiled <n> shaders." with the number added. An
    // entry of a material with shading nodes cannot be made without the
    // nodes' code text, which the list does not hold: it waits for
    // PrecompileShadingCode.
    void Precompile(const std::string& list);
    // Makes the waiting entries of the shared shader's list with each of the
    // shading-code texts of the project's materials, once the scene has
    // built them and before anything is drawn; the entries then stop
    // waiting.
    static void PrecompileShadingCode(const std::vector<std::string>& codes);

    // The shared shader while any handle exists, else null.
    static Shader* GetShared();
    // `chosen` when set; else the shared shader through `holder`, which
    // takes a handle on first use (null while no GPU device exists).
    static Shader* ChosenOrShared(Shader* chosen, std::unique_ptr<DefaultShaderInstance>& holder);
    // The carried HLSL source and its length (without the terminating zero).
    static const char* GetSource();
    static uint64_t GetSourceLength();

private:
    Shader* m_shader = nullptr;
};

} // namespace Halvenmark::Fwd
