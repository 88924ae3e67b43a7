#pragma once

#include <cstdint>
#include <utility>

#include "Core/Math/Vector.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Render/BaseShader.h"

// Vector parameters of the shading effects (and of the other particle
// effects) by semantic; a parameter the effect lacks is left alone, as the
// scalar setters do.
namespace Halvenmark::Fwd::ParticleShadingParams {

inline void SetColour(BaseShader& shader, const char* semantic, const float (&colour)[4])
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(Core::Vector4(colour[0], colour[1], colour[2], colour[3]));
}

inline void SetVector(BaseShader& shader, const char* semantic, const Core::Vector3& value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

// A pair of unsigned values, such as a size in texels.
inline void SetPair(BaseShader& shader, const char* semantic, uint32_t x, uint32_t y)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(std::pair<uint32_t, uint32_t>(x, y));
}

} // namespace Halvenmark::Fwd::ParticleShadingParams
