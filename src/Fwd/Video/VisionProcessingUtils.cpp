/*
 * Draws image passes with one effect shared by the whole process: copying a texture or its alpha,
 * inverting a target's alpha, and filtering a texture repeatedly across cache targets. The drawing
 * operations fetch the effect with GetShader, set its parameters by semantic, bind a target
 * through PushTarget where they name one, and pass a technique name to Run, which draws it. The
 * two screen copies push nothing and draw into whatever target is bound. Each successful push is
 * matched by a Pop after Run. Without a device or a usable effect they return without drawing.
 */
#include "Fwd/Video/VisionProcessingUtils.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kVisionProcessingUtilsSource[];
}

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kEffectName = "VisionProcessingUtils";

// The process-wide effect and the number of instances that hold it. Render
// thread only, like every engine effect.
struct SharedEffect
{
    int32_t users = 0;
    bool compiled = false;
    Core::Ref<BaseShader> shader;
};

SharedEffect& Shared()
{
    // Created inside the first instance's constructor, before that constructor ends, so even an
    // instance with static storage is destroyed ahead of it and its destructor still finds the
    // counter.
    static SharedEffect shared;
    return shared;
}

} // namespace

VisionProcessingUtils::VisionProcessingUtils()
{
    ++Shared().users;
}

VisionProcessingUtils::~VisionProcessingUtils()
{
    SharedEffect& shared = Shared();
    // Clearing `compiled` along with the shader lets a later first user compile again; otherwise
    // GetShader would return null for the rest of the process.
    if (--shared.users == 0)
    {
        shared.shader = nullptr;
        shared.compiled = false;
    }
}

BaseShader* VisionProcessingUtils::GetShader()
{
    SharedEffect& shared = Shared();
    // One compilation per process-wide lifetime: an effect that failed is
    // not compiled again on every draw.
    if (!shared.compiled && D3D11::GpuDevice())
    {
        // Set only once a device exists, so a call made too early does not use up the single
        // attempt.
        shared.compiled = true;
        shared.shader = Core::MakeRefAdopted(new BaseShader);
        if (!D3D11::CreateEmbeddedEffect(*shared.shader, kEffectName, EmbeddedEffectText::kVisionProcessingUtilsSource))
            HM_REPORT(Core::Warning, "") << "shader error: " << kEffectName;
    }
    // A failed compilation leaves a BaseShader without an effect, so both are tested. The pointer
    // is borrowed and stays valid only while some instance lives.
    return shared.shader && shared.shader->GetEffect() ? shared.shader.Get() : nullptr;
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
    // The effect is tested before the push, so no early return leaves a target on the stack.
    if (!shader || !PushTarget(target))
        return;
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("VISIONSOURCETEXTURE"))
        param->Set(texture);
    // Set on every call, since the shared effect would otherwise keep the flip of an earlier one;
    // flipX alone gives (1, 0).
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("VISIONSOURCEFLIP"))
        param->Set(Core::Vector2(flipX ? 1.0f : 0.0f, flipY ? 1.0f : 0.0f));
    Run("CopyTarget", ctx);
    // The source is unbound so that the target may be read or written next
    // without the texture still being bound for reading.
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("VISIONSOURCETEXTURE"))
        param->Set(static_cast<D3D11::Texture*>(nullptr));
    D3D11::g_renderDevice->m_renderTargetStack.Pop();
}

void VisionProcessingUtils::InvertAlphaInPlace(D3D11::RenderTarget* target, RenderContext& ctx)
{
    if (!GetShader() || !PushTarget(target))
        return;
    Run("InvertAlphaInPlace", ctx);
    D3D11::g_renderDevice->m_renderTargetStack.Pop();
}

// Each pass reads the result of the one before. With count 3, if the cap allows it, the texture is
// drawn to A, A to B and B to C; A and B go back to the cache and C is returned still locked, for
// the caller to unlock. If a later target cannot be had, the last finished one is returned; if the
// first cannot, null.
D3D11::RenderTarget* VisionProcessingUtils::SpreadGutterPixels(D3D11::Texture* texture, int32_t count,
                                                              RenderContext& ctx)
{
    BaseShader* shader = GetShader();
    D3D11::RenderTargetCache* cache =
        D3D11::g_renderDevice ? D3D11::g_renderDevice->m_renderTargetCache.Get() : nullptr;
    // The technique is looked up here because Run skips a missing one silently, and a target that
    // nothing was drawn into would be returned.
    if (count <= 0 || !texture || !shader || !cache || !shader->GetTechniqueByName("SpreadGutterPixels"))
        return nullptr;
    D3D11::ShaderParam* input = shader->GetParamBySemantic("INPUTTEXTURE");
    const Platform::Gpu::Texture2DDesc& desc = texture->m_desc;
    D3D11::RenderTarget* previous = nullptr;
    D3D11::Texture* source = texture;
    for (int32_t pass = 0; pass < std::min(count, kMaxGutterPasses); ++pass)
    {
        D3D11::RenderTarget* next = cache->GetRenderTarget(desc.width, desc.height, desc.format, 1);
        if (!next || !PushTarget(next))
        {
            if (next)
                cache->UnlockRenderTarget(next);
            break;
        }
        if (input)
            input->Set(source);
        Run("SpreadGutterPixels", ctx);
        // Cleared before the source is unlocked, because the cache may hand that same target out
        // again for a later pass to write.
        if (input)
            input->Set(static_cast<D3D11::Texture*>(nullptr));
        D3D11::g_renderDevice->m_renderTargetStack.Pop();
        // The intermediate read by this pass goes back to the cache.
        if (previous)
            cache->UnlockRenderTarget(previous);
        previous = next;
        source = next->m_texture.Get();
    }
    return previous;
}

D3D11::StructuredBuffer* VisionProcessingUtils::FindCorners(float, D3D11::Texture*, RenderContext&, float,
                                                            D3D11::StructuredBuffer*)
{
    // The detectors come with the video-processing family's own work; until
    // then an emitter finds its points through a feature-finding node.
    return nullptr;
}

D3D11::StructuredBuffer* VisionProcessingUtils::FindThresholdedPoints(D3D11::Texture*, D3D11::Texture*,
                                                                      RenderContext&, float, float, float)
{
    return nullptr;
}

bool VisionProcessingUtils::PushTarget(D3D11::RenderTarget* target)
{
    // False means that nothing was pushed, so the caller must not Pop.
    if (!target || !D3D11::g_renderDevice)
        return false;
    D3D11::RenderTarget* const targets[1] = {target};
    return D3D11::g_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false);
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
        // No input elements are declared, so the vertex shader has to build its three vertices
        // from the vertex index alone. The layout is still matched to this pass's own signature.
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
    // End closes Begin even when passes were skipped, while EndPass follows only a BeginPass that
    // succeeded.
    shader->End();
    // The layouts belong to the shared effect, which the last user releases:
    // a layout left bound would outlive it in the context.
    context->IASetInputLayout(nullptr);
}

} // namespace Halvenmark::Fwd
