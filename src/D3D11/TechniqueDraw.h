#pragma once

#include <cstdint>

#include "D3D11/Shader.h"
#include "Platform/Gpu/GpuDescs.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::D3D11 {

// Sets the parameter with this semantic when the effect has it; effects
// whose shaders do not read a value may not carry it.
template <typename T>
void SetBySemantic(Shader& shader, const char* semantic, const T& value)
{
    if (ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

// Selects the named technique and sets nothing else; false (silently) when
// the shader has no effect or no such technique, so callers skip the draw.
bool SelectTechnique(Shader& shader, const char* name);

// Runs every pass of the shader's selected technique with one draw of
// `vertexCount` vertices from vertex 0: the input layout of the declaration
// for the pass (an empty declaration for vertex-index-only shaders), begin,
// draw, end. A pass with no layout is skipped with a warning.
void DrawTechniquePasses(Shader& shader, Platform::Gpu::PrimitiveTopology topology,
                         const Platform::Gpu::InputElementDesc* elements, uint32_t elementCount,
                         uint32_t vertexCount);

} // namespace Halvenmark::D3D11
