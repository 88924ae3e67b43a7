/*
 * Picks a technique of an effect by name and draws its passes without binding a vertex buffer.
 * SelectTechnique has to succeed first, since DrawTechniquePasses returns without drawing when no
 * technique is selected.
 */
#include "D3D11/TechniqueDraw.h"

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/Shader.h"

namespace Halvenmark::D3D11 {

bool SelectTechnique(Shader& shader, const char* name)
{
    if (!shader.GetEffect())
        return false;
    ShaderTechnique* technique = shader.GetTechniqueByName(name);
    if (!technique)
        return false;
    return shader.SetTechnique(technique);
}

void DrawTechniquePasses(Shader& shader, Platform::Gpu::PrimitiveTopology topology,
                         const Platform::Gpu::InputElementDesc* elements, uint32_t elementCount,
                         uint32_t vertexCount)
{
    if (!GpuContext() || !shader.GetSelectedTechnique())
        return;
    Platform::Gpu::DeviceContext* context = GpuContext();
    context->IASetPrimitiveTopology(topology);
    const uint32_t passes = shader.Begin();
    const auto& records = shader.GetSelectedTechnique()->GetPasses();
    for (uint32_t pass = 0; pass < passes && pass < records.size(); ++pass)
    {
        // The layout must match the pass's own signature, so it is looked up for each pass; a pass
        // without a signature is skipped like one whose lookup fails.
        InputLayout* layout = records[pass].signature
                                  ? shader.GetInputLayoutFromElements(elements, elementCount, records[pass].signature,
                                                                      records[pass].signatureSize)
                                  : nullptr;
        if (!layout)
        {
            HM_REPORT(Core::Warning, "") << "Error: shader pass has NULL input layout.";
            continue;
        }
        context->IASetInputLayout(layout->GetLayout());
        if (shader.BeginPass(pass))
        {
            context->Draw(vertexCount, 0);
            shader.EndPass();
        }
    }
    // Reached even when passes were skipped, so Begin is matched by End and no layout of this draw
    // stays bound.
    shader.End();
    context->IASetInputLayout(nullptr);
}

} // namespace Halvenmark::D3D11
