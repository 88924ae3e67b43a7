/*
 * Runs a user's effect over a layer's image and offers the effect's scalar variables as envelopes.
 * RebuildParameters fills two parallel lists, names and envelopes, from the effect in m_shader;
 * GetEnvelopes lists those envelopes after the base's, and Render sends their current values back
 * to the effect by name. RebuildParameters and Render both pick the technique through
 * ChooseTechnique, so what counts as engine-bound is judged by the technique that is drawn. After
 * m_shader changes, RebuildParameters must run before the next Render, or the lists still describe
 * the previous effect.
 */
#include "Fwd/PostProcess/Custom/CustomShaderPostProcess.h"

#include <algorithm>

#include "D3D11/GPUTimer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Shader.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Effects/EffectRuntime.h"

namespace Halvenmark::Fwd {

namespace CustomShaderDetail {

// The chain skips the effect while "Active" is below this.
constexpr float kActiveThreshold = 0.1f;

// Whether a parameter is one the draw fills from the render context.
bool IsEngineBound(const Core::Array<SemanticBinding>* bindings, const D3D11::ShaderParam* param)
{
    // Without a binding table nothing counts as engine-bound, so each scalar variable is left to
    // the user.
    if (!bindings)
        return false;
    for (int32_t i = 0; i < bindings->GetCount(); ++i)
    {
        if ((*bindings)[i].m_param == param)
            return true;
    }
    return false;
}

} // namespace CustomShaderDetail

CustomShaderPostProcess::CustomShaderPostProcess() = default;

CustomShaderPostProcess::~CustomShaderPostProcess() = default;

int32_t CustomShaderPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (const auto& envelope : m_parameterEnvelopes)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope.get());
    return count;
}

void CustomShaderPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteOnLayerImage(*this, &ctx, renderManager);
}

D3D11::ShaderTechnique* CustomShaderPostProcess::ChooseTechnique(BaseShader* shader)
{
    if (!shader || shader->GetTechniques().empty())
        return nullptr;
    if (D3D11::ShaderTechnique* named = shader->GetTechniqueByName(kTechniqueName))
        return named;
    return shader->GetTechnique(0);
}

bool CustomShaderPostProcess::IsScalarVariable(BaseShader& shader, const D3D11::ShaderParam& param)
{
    const Platform::Effects::EffectRuntime* effect = shader.GetEffect();
    if (!effect || param.GetTarget() != D3D11::ShaderParam::Target::Variable || param.GetIndex() < 0)
        return false;
    const auto& variables = effect->GetEffect().description.variables;
    if (size_t(param.GetIndex()) >= variables.size())
        return false;
    const Platform::Effects::TypeDesc& type = variables[size_t(param.GetIndex())].type;
    switch (type.base)
    {
    case Platform::Effects::BaseType::Bool:
    case Platform::Effects::BaseType::Int:
    case Platform::Effects::BaseType::Uint:
    case Platform::Effects::BaseType::Float:
    case Platform::Effects::BaseType::Half:
    case Platform::Effects::BaseType::Double:
        // A float passes; a float4 fails on its component count, a float1x1 on isMatrix and a
        // float[1] on elements, which is 0 only for a non-array.
        return !type.isMatrix && type.rows == 1 && type.columns == 1 && type.elements == 0;
    default:
        return false;
    }
}

void CustomShaderPostProcess::RebuildParameters()
{
    // Envelopes go first because their names point into the strings cleared next. If no technique
    // is found below, both lists stay empty and GetEnvelopes adds nothing to the base's.
    m_parameterEnvelopes.clear();
    m_parameterNames.clear();
    D3D11::ShaderTechnique* technique = ChooseTechnique(m_shader);
    if (!technique)
        return;
    const Core::Array<SemanticBinding>* bindings = m_shader->GetTechniqueBindings(technique);
    // Collected first so that the final count is known before a name is stored: a short
    // std::string can keep its text inside the object, so a growing vector would move the text an
    // envelope points at.
    std::vector<const D3D11::ShaderParam*> taken;
    for (const auto& param : m_shader->GetParams())
    {
        if (IsScalarVariable(*m_shader, *param) && !CustomShaderDetail::IsEngineBound(bindings, param.get()))
            taken.push_back(param.get());
    }
    m_parameterNames.reserve(taken.size());
    m_parameterEnvelopes.reserve(taken.size());
    for (const D3D11::ShaderParam* param : taken)
    {
        m_parameterNames.push_back(param->GetName());
        m_parameterEnvelopes.push_back(
            std::make_unique<Scenegraph::Envelope>(m_parameterNames.back().c_str(), 0.0f));
    }
}

void CustomShaderPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    // The test is strict: 0.05 leaves the image alone, 0.1 draws.
    if (!HasActiveFlag() || m_active.m_currentValue < CustomShaderDetail::kActiveThreshold || !inOut)
        return;
    D3D11::ShaderTechnique* technique = ChooseTechnique(m_shader);
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!technique || !cache || !m_fullScreenTriangle)
        return;
    D3D11::Texture* const input = inOut->m_texture.Get();
    m_shader->SetTextureParam("INPUTBUFFER", &input);
    m_shader->SetParam("BLENDAMOUNT", m_blendAmount.m_currentValue);
    // After the two above, so a user parameter wins over a same-named input.
    for (size_t i = 0; i < m_parameterNames.size(); ++i)
        m_shader->SetParamByName(m_parameterNames[i], m_parameterEnvelopes[i]->m_currentValue);

    D3D11::GPUTimerSection profile(kProfileName);
    const Platform::Gpu::Texture2DDesc& desc = inOut->m_desc;
    // The draw reads the input while it writes, and Direct3D 11 does not allow one texture to be
    // bound for both, so the result needs a second target.
    D3D11::RenderTargetLease output =
        cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
    if (!output)
        return;
    D3D11::RenderTarget* const targets[1] = {output.Get()};
    // inOut is not reassigned before the last step, so a failed lease or push leaves the caller
    // its input image.
    if (!services->TargetStack().Push(targets, 1, nullptr, false))
        return;
    m_shader->SetTechnique(technique);
    (void)m_fullScreenTriangle->Draw(ctx, m_shader);
    (void)services->TargetStack().Pop();
    // Comes after Pop, so the output is no longer pushed as the draw target when it becomes the
    // image.
    ReplaceChainImage(*cache, inOut, output);
}

} // namespace Halvenmark::Fwd
