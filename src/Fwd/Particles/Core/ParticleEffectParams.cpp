/*
 * Both setters look up an effect parameter by semantic and give it the resource's unordered access
 * view. An effect without that semantic is left alone, and a null resource clears the parameter,
 * which unbinds the earlier view.
 */
#include "Fwd/Particles/Core/ParticleEffectParams.h"

#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Render/BaseShader.h"

namespace Halvenmark::Fwd {

void SetWritableTextureView(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(texture ? texture->m_unorderedAccessView.Get() : nullptr);
}

void SetWritableIndexView(BaseShader& shader, const char* semantic, D3D11::IndexBuffer* buffer)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(buffer ? buffer->m_unorderedAccessView.Get() : nullptr);
}

} // namespace Halvenmark::Fwd
