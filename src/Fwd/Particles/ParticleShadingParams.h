#pragma once

#include "Core/Math/Vector.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Render/BaseShader.h"

// Vector parameters of the shading effects by semantic; a parameter the
// effect lacks is left alone, as the scalar setters do.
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

} // namespace Halvenmark::Fwd::ParticleShadingParams
