/*
 * Draws quads without a vertex buffer by setting effect parameters and running a named technique.
 * Each public draw returns quietly until Create has made the shader, then sets its parameters by
 * semantic and ends in Run, which issues six vertices for each pass. The parameters live in the
 * one shared shader and keep their values between draws, so a draw has to set all that its
 * technique reads before it calls Run.
 */
#include "D3D11/DrawTexturedQuad.h"

#include "Base/LogMessage.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/Shader.h"
#include "D3D11/Texture.h"

namespace Halvenmark::D3D11 {

DrawTexturedQuad::DrawTexturedQuad()
{
    if (g_renderDevice)
        g_renderDevice->AddListener(this);
}

DrawTexturedQuad::~DrawTexturedQuad()
{
    if (g_renderDevice)
        g_renderDevice->RemoveListener(this);
    m_shader = nullptr;
}

bool DrawTexturedQuad::Create()
{
    // The existing shader stays in place, so a repeated call changes nothing for later draws.
    if (m_shader)
    {
        HM_REPORT(Core::Warning, "") << "DrawTexturedQuad already created.";
        return false;
    }
    m_shader = Core::MakeRefAdopted(new Shader);
    // A failed compilation leaves an effect without techniques: every draw
    // then draws nothing.
    (void)CreateBuiltInEffect(*m_shader, EmbeddedEffectBlob::kDrawTexturedQuadShader,
                              EmbeddedEffectBlob::kDrawTexturedQuadShaderSize);
    return true;
}

// Dereferences m_shader unchecked; the public draws test it first. A semantic the effect does not
// have is skipped without a report.
void DrawTexturedQuad::SetParam(const char* semantic, Texture* texture)
{
    if (ShaderParam* param = m_shader->GetParamBySemantic(semantic))
        param->Set(texture);
}

// A Texture pointer fits this template and the overload above equally well, and the language then
// prefers the one that is not a template. Being defined here, the template can only be
// instantiated in this source file.
template <typename T>
void DrawTexturedQuad::SetParam(const char* semantic, const T& value)
{
    if (ShaderParam* param = m_shader->GetParamBySemantic(semantic))
        param->Set(value);
}

void DrawTexturedQuad::Draw(Texture* texture, const Core::Vector2& scale, const Core::Vector2& offset,
                            bool linearFiltering, const Core::Colour& borderColour)
{
    if (!m_shader)
        return;
    SetParam("TEXTUREMAP", texture);
    SetParam("SCALE", scale);
    SetParam("OFFSET", offset);
    SetParam("BORDERCOLOUR", borderColour);
    // The filter is chosen by technique, not by a parameter, so both techniques take the same four
    // values.
    Run(linearFiltering ? "RenderQuadLinear" : "RenderQuadPoint");
}

void DrawTexturedQuad::DrawTransformed(Texture* texture, const Core::Matrix& transform,
                                       const Core::Colour& quadColour, const Core::Colour& borderColour)
{
    if (!m_shader)
        return;
    SetParam("TEXTUREMAP", texture);
    SetParam("TRANSFORM", transform);
    SetParam("QUADCOLOUR", quadColour);
    SetParam("BORDERCOLOUR", borderColour);
    Run("RenderQuadTransformPoint");
}

void DrawTexturedQuad::DrawRect(Texture* texture, const Core::Vector4& sourceRect, const Core::Vector4& destRect)
{
    if (!m_shader)
        return;
    SetParam("TEXTUREMAP", texture);
    SetParam("SOURCERECT", sourceRect);
    SetParam("DESTRECT", destRect);
    Run("RenderRectPoint");
}

void DrawTexturedQuad::ClearAlpha(const Core::Vector2& scale, const Core::Vector2& offset,
                                  const Core::Colour& colour)
{
    RunColoured(scale, offset, colour, "RenderClearAlphaQuad");
}

void DrawTexturedQuad::DrawUntexturedBlend(const Core::Vector2& scale, const Core::Vector2& offset,
                                           const Core::Colour& colour)
{
    RunColoured(scale, offset, colour, "RenderUntexturedQuadBlend");
}

void DrawTexturedQuad::RunColoured(const Core::Vector2& scale, const Core::Vector2& offset,
                                   const Core::Colour& colour, const char* technique)
{
    if (!m_shader)
        return;
    SetParam("SCALE", scale);
    SetParam("OFFSET", offset);
    // The untextured techniques take the colour of the quad itself through the border colour
    // parameter.
    SetParam("BORDERCOLOUR", colour);
    Run(technique);
}

void DrawTexturedQuad::DrawUntexturedRect(const Core::Vector4& destRect, const Core::Colour& colour)
{
    if (!m_shader)
        return;
    SetParam("DESTRECT", destRect);
    SetParam("BORDERCOLOUR", colour);
    Run("RenderRectUntextured");
}

// Runs every pass of the technique with the parameters set so far. An effect that failed to load,
// an unknown technique name or a missing context makes it return before any state is touched.
void DrawTexturedQuad::Run(const char* techniqueName)
{
    ShaderTechnique* technique = m_shader->GetEffect() ? m_shader->GetTechniqueByName(techniqueName) : nullptr;
    if (!technique || !GpuContext())
        return;
    Platform::Gpu::DeviceContext* context = GpuContext();
    m_shader->SetTechnique(technique);
    // Six vertices as a triangle list make the two triangles of the quad. Run does not put the
    // previous topology or input layout back itself.
    context->IASetPrimitiveTopology(Platform::Gpu::PrimitiveTopology::TriangleList);
    const uint32_t passes = m_shader->Begin();
    // Bounded by the pass records as well as by the count from Begin, because the records are
    // indexed with the same number.
    for (uint32_t pass = 0; pass < passes && pass < technique->GetPasses().size(); ++pass)
    {
        const ShaderTechnique::PassRecord& record = technique->GetPasses()[pass];
        // Zero elements: the vertex shader gets no vertex data, and the layout is made from the
        // input signature of the pass alone.
        InputLayout* layout = m_shader->GetInputLayoutFromElements(nullptr, 0, record.signature,
                                                                    record.signatureSize);
        if (!layout)
        {
            HM_REPORT(Core::Warning, "") << "Error: shader pass has NULL input layout.";
            // Skips this pass only; the later ones still run and End still closes the effect.
            continue;
        }
        context->IASetInputLayout(layout->GetLayout());
        if (m_shader->BeginPass(pass))
        {
            context->Draw(6, 0);
            m_shader->EndPass();
        }
    }
    m_shader->End();
}

} // namespace Halvenmark::D3D11
