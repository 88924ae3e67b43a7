#include "Fwd/Render/VisionProcessingUtils.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kVisionProcessingUtilsSource[];
}

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kEffectName = "VisionProcessingUtils";

} // namespace

VisionProcessingUtils::VisionProcessingUtils() = default;

VisionProcessingUtils::~VisionProcessingUtils() = default;

BaseShader* VisionProcessingUtils::GetShader()
{
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!m_taken && services)
    {
        m_taken = true;
        m_shader = services->Shared<BaseShader>("VisionProcessingUtils/shared", [] {
            auto* shader = new BaseShader;
            if (!D3D11::CreateEmbeddedEffect(*shader, kEffectName, EmbeddedEffectText::kVisionProcessingUtilsSource))
                HM_REPORT(Core::Warning, "") << "shader error: " << kEffectName;
            return shader;
        });
    }
    return m_shader && m_shader->GetEffect() ? m_shader.Get() : nullptr;
}

void VisionProcessingUtils::CopyToScreen(D3D11::Texture* texture, RenderContext& ctx)
{
    BaseShader* shader = GetShader();
    if (!shader)
        return;
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("VISIONSOURCETEXTURE"))
        param->Set(texture);
    Run("CopyToScreen", ctx);
}

void VisionProcessingUtils::CopyAlphaToScreen(D3D11::Texture* texture, RenderContext& ctx)
{
    BaseShader* shader = GetShader();
    if (!shader)
        return;
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("VISIONSOURCETEXTURE"))
        param->Set(texture);
    Run("CopyAlphaToScreen", ctx);
}

void VisionProcessingUtils::CopyTarget(D3D11::RenderTarget* target, D3D11::Texture* texture, RenderContext& ctx,
                                       bool flipX, bool flipY)
{
    BaseShader* shader = GetShader();
    D3D11::RenderTargetStack* stack = shader ? PushTarget(target, ctx) : nullptr;
    if (!stack)
        return;
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("VISIONSOURCETEXTURE"))
        param->Set(texture);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("VISIONSOURCEFLIP"))
        param->Set(Core::Vector2(flipX ? 1.0f : 0.0f, flipY ? 1.0f : 0.0f));
    Run("CopyTarget", ctx);
    // The source is unbound so that the target may be read or written next
    // without the texture still being bound for reading.
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("VISIONSOURCETEXTURE"))
        param->Set(static_cast<D3D11::Texture*>(nullptr));
    stack->Pop();
}

void VisionProcessingUtils::InvertAlphaInPlace(D3D11::RenderTarget* target, RenderContext& ctx)
{
    D3D11::RenderTargetStack* stack = GetShader() ? PushTarget(target, ctx) : nullptr;
    if (!stack)
        return;
    Run("InvertAlphaInPlace", ctx);
    stack->Pop();
}

D3D11::RenderTargetLease VisionProcessingUtils::SpreadGutterPixels(D3D11::Texture* texture, int32_t count,
                                                                  RenderContext& ctx)
{
    BaseShader* shader = GetShader();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (count <= 0 || !texture || !shader || !cache || !shader->GetTechniqueByName("SpreadGutterPixels"))
        return {};
    D3D11::ShaderParam* input = shader->GetParamBySemantic("INPUTTEXTURE");
    const Platform::Gpu::Texture2DDesc& desc = texture->m_desc;
    D3D11::RenderTargetLease previous;
    D3D11::Texture* source = texture;
    for (int32_t pass = 0; pass < std::min(count, kMaxGutterPasses); ++pass)
    {
        D3D11::RenderTargetLease next = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
        D3D11::RenderTargetStack* stack = next ? PushTarget(next, ctx) : nullptr;
        if (!stack)
            break;
        if (input)
            input->Set(source);
        Run("SpreadGutterPixels", ctx);
        if (input)
            input->Set(static_cast<D3D11::Texture*>(nullptr));
        stack->Pop();
        source = next->m_texture.Get();
        // The intermediate read by this pass goes back to the cache.
        previous = std::move(next);
    }
    return previous;
}

D3D11::StructuredBuffer* VisionProcessingUtils::FindCorners(float minimumDistance, D3D11::Texture* image,
                                                            RenderContext& ctx, float threshold,
                                                            D3D11::StructuredBuffer* /*regions*/)
{
    return FindPoints("ExtractCorners", image, nullptr, ctx, minimumDistance, threshold, 0.0f);
}

D3D11::StructuredBuffer* VisionProcessingUtils::FindThresholdedPoints(D3D11::Texture* image,
                                                                      D3D11::Texture* edgeImage, RenderContext& ctx,
                                                                      float minimumDistance, float threshold,
                                                                      float edgeThreshold)
{
    return FindPoints("ExtractThresholdedPoints", image, edgeImage, ctx, minimumDistance, threshold, edgeThreshold);
}

uint32_t VisionProcessingUtils::CellSizeOf(float minimumDistance)
{
    const float clamped = std::isfinite(minimumDistance)
                              ? std::clamp(minimumDistance, kMinCornerDistance, kMaxCornerDistance)
                              : kMinCornerDistance;
    return static_cast<uint32_t>(clamped);
}

D3D11::StructuredBuffer* VisionProcessingUtils::FindPoints(const char* techniqueName, D3D11::Texture* image,
                                                           D3D11::Texture* edgeImage, RenderContext& ctx,
                                                           float minimumDistance, float threshold,
                                                           float edgeThreshold)
{
    BaseShader* shader = GetShader();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    D3D11::ShaderTechnique* technique = shader ? shader->GetTechniqueByName(techniqueName) : nullptr;
    if (!image || !technique || !cache)
        return nullptr;
    const uint32_t width = image->m_desc.width;
    const uint32_t height = image->m_desc.height;
    if (width == 0 || height == 0)
        return nullptr;
    const uint32_t cell = CellSizeOf(minimumDistance);
    const uint32_t cellsX = (width + cell - 1) / cell;
    const uint32_t cellsY = (height + cell - 1) / cell;
    D3D11::StructuredBuffer* points = cache->GetStructuredBuffer(cellsX * cellsY, kPointBytes, true, false);
    if (!points)
        return nullptr;
    points->ResetCounter();
    auto set = [&](const char* semantic, auto value) {
        if (D3D11::ShaderParam* param = shader->GetParamBySemantic(semantic))
            param->Set(value);
    };
    set("VISIONFEATUREIMAGE", image);
    set("VISIONFEATUREEDGEIMAGE", edgeImage);
    set("VISIONUSEEDGEIMAGE", edgeImage ? 1u : 0u);
    set("VISIONCELLSIZE", cell);
    set("VISIONFEATURETHRESHOLD", threshold);
    set("VISIONEDGETHRESHOLD", edgeThreshold);
    SetWritable(*shader, "RWVISIONFEATUREPOINTS", points);
    shader->SetTechnique(technique);
    shader->Dispatch(ctx, (cellsX + 7) / 8, (cellsY + 7) / 8, 1);
    SetWritable(*shader, "RWVISIONFEATUREPOINTS", nullptr);
    set("VISIONFEATUREIMAGE", static_cast<D3D11::Texture*>(nullptr));
    set("VISIONFEATUREEDGEIMAGE", static_cast<D3D11::Texture*>(nullptr));
    return points;
}

D3D11::RenderTargetStack* VisionProcessingUtils::PushTarget(D3D11::RenderTarget* target, RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    if (!target || !services)
        return nullptr;
    D3D11::RenderTarget* const targets[1] = {target};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    return stack.Push(targets, 1, nullptr, false) ? &stack : nullptr;
}

void VisionProcessingUtils::Run(const char* techniqueName, RenderContext& ctx)
{
    BaseShader* shader = GetShader();
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    D3D11::ShaderTechnique* technique = shader ? shader->GetTechniqueByName(techniqueName) : nullptr;
    if (!technique || !context)
        return;
    shader->SetTechnique(technique);
    if (const Core::Array<SemanticBinding>* bindings = shader->GetTechniqueBindings(technique))
        shader->BindContextParameters(ctx, *bindings);
    context->IASetPrimitiveTopology(Platform::Gpu::PrimitiveTopology::TriangleList);
    const uint32_t passes = shader->Begin();
    for (uint32_t pass = 0; pass < passes && pass < technique->GetPasses().size(); ++pass)
    {
        const D3D11::ShaderTechnique::PassRecord& record = technique->GetPasses()[pass];
        D3D11::InputLayout* layout =
            shader->GetInputLayoutFromElements(nullptr, 0, record.signature, record.signatureSize);
        if (!layout)
            continue;
        context->IASetInputLayout(layout->GetLayout());
        if (shader->BeginPass(pass))
        {
            context->Draw(3, 0);
            shader->EndPass();
        }
    }
    shader->End();
    // The layouts belong to the shared effect, which the last user releases:
    // a layout left bound would outlive it in the context.
    context->IASetInputLayout(nullptr);
}

} // namespace Halvenmark::Fwd
