#pragma once

#include <cstdint>

namespace Halvenmark::Fwd {

class Shader;

// A counted handle on the process-wide main material uber-shader. The first
// handle creates the shader from the source the program carries; the last
// one to go releases it and empties the slot. Main thread only.
class DefaultShaderInstance
{
public:
    DefaultShaderInstance();
    ~DefaultShaderInstance();

    DefaultShaderInstance(const DefaultShaderInstance&) = delete;
    DefaultShaderInstance& operator=(const DefaultShaderInstance&) = delete;

    Shader& Get() const { return *m_shader; }

    // The shared shader while any handle exists, else null.
    static Shader* GetShared();
    // The carried HLSL source and its length (without the terminating zero).
    static const char* GetSource();
    static uint64_t GetSourceLength();

private:
    Shader* m_shader = nullptr;
};

} // namespace Halvenmark::Fwd
