/*
 * Holds what camera resolves share: choosing the layer, compiling effects, drawing passes and
 * settling the outputs. A SharedCameraEffect compiles its builds on demand and keeps them while it
 * has users, and one full-screen triangle serves all such effects under a count of its own. The
 * functions in CameraResolveSteps bind inputs and draw into slices. FinishCameraResolve comes
 * last: it ends the scratch locks and either hands the outputs to the layer or releases them.
 */
#include "Fwd/Cameras/CameraResolve.h"

#include <string>

#include "Base/LogMessage.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Shader.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Layers/LayerTargetHandOver.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

namespace {

// The triangle every camera kind draws its full-screen passes with, and the
// number of camera effects' users that keep it.
struct SharedTriangle
{
    int32_t users = 0;
    Core::Ref<BaseGeometry> geometry;
};

SharedTriangle& Triangle()
{
    static SharedTriangle triangle;
    return triangle;
}

} // namespace

// The layer being drawn wins, else the manager's first one is taken. Null when there is neither,
// so the result needs a check.
RenderLayer* CameraResolveLayer(const RenderContext& ctx)
{
    if (ctx.m_currentRenderLayer)
        return ctx.m_currentRenderLayer;
    const RenderManager* manager = ctx.m_renderManager;
    return manager && manager->m_renderLayers.GetCount() > 0 ? manager->m_renderLayers[0] : nullptr;
}

bool FinishCameraResolve(RenderLayer& layer, CameraResolveOutputs& outputs, CameraResolveOutcome outcome,
                         bool& reported, const char* cameraName, const char* techniqueName)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    // Scratch textures are done with whatever the outcome, so their locks end before the branch.
    for (D3D11::TextureArray*& scratch : outputs.m_scratch)
        EndLock(cache, scratch);
    if (outcome != CameraResolveOutcome::Drawn)
    {
        // The flag belongs to the caller and is set below, so a missing technique is logged once
        // and not on every frame. Other failures stay silent and leave the flag alone.
        if (outcome == CameraResolveOutcome::MissingTechnique && !reported)
            HM_WARNING() << "Camera \"" << (cameraName ? cameraName : "") << "\": its shader has no technique \""
                         << (techniqueName ? techniqueName : "") << "\"; the image is left unresolved";
        reported = reported || outcome == CameraResolveOutcome::MissingTechnique;
        // Nothing was drawn, so the layer keeps its own targets and the outputs give up their
        // locks.
        EndLock(cache, outputs.m_colour);
        EndLock(cache, outputs.m_depth);
        EndLock(cache, outputs.m_motion);
        return false;
    }
    HandOver(cache, layer.m_compositionBuffer, outputs.m_colour);
    // A layer that reads another layer's depth does not own it, so it
    // cannot hand that depth back.
    if (layer.m_depthStencil)
        HandOver(cache, layer.m_depthStencil, outputs.m_depth);
    // For a layer without a depth stencil of its own this is what releases the depth output.
    EndLock(cache, outputs.m_depth);
    HandOver(cache, layer.m_motionTarget, outputs.m_motion);
    EndLock(cache, outputs.m_motion);
    return true;
}

// ---- Shared effects ------------------------------------------------------------------

void SharedCameraEffect::AddUser()
{
    ++m_users;
    ++Triangle().users;
}

void SharedCameraEffect::ReleaseUser()
{
    // The last user drops the builds and clears their compiled marks, so a later user gets a fresh
    // attempt, even at a text that failed before.
    if (m_users > 0 && --m_users == 0)
    {
        bool any = false;
        for (int32_t b = 0; b < kCameraEffectBuildCount; ++b)
        {
            any = any || m_shaders[b];
            m_shaders[b] = nullptr;
            m_compiled[b] = false;
        }
        // Device state may still refer to the dropped shaders. Skipped when no build had been
        // made.
        if (any)
            BaseGeometry::UnbindAll();
    }
    SharedTriangle& triangle = Triangle();
    // Counts the users of all effects together: with two effects of one user each, the triangle
    // outlasts the first release and goes with the second.
    if (triangle.users > 0 && --triangle.users == 0)
    {
        if (triangle.geometry)
            BaseGeometry::UnbindAll();
        triangle.geometry = nullptr;
    }
}

BaseShader* SharedCameraEffect::GetShader(uint32_t build)
{
    if (build >= uint32_t(kCameraEffectBuildCount))
        build = kCameraEffectFull;
    Core::Ref<BaseShader>& shader = m_shaders[build];
    // One compilation per lifetime of the shared effect: a text that failed
    // is not compiled again on every frame.
    if (!m_compiled[build] && D3D11::GpuDevice())
    {
        m_compiled[build] = true;
        // Each build has a name of its own, so the compiled-effect cache
        // keeps them apart.
        std::string name = m_name;
        D3D11::ShaderMacro macros[3];
        int32_t count = 0;
        // The bits combine: with both set, two macros are passed and the name ends in "(plain
        // inputs) (no motion)".
        if (build & kCameraEffectPlainInputs)
        {
            macros[count++] = {"CAMERA_PLAIN_INPUTS", "1"};
            name += " (plain inputs)";
        }
        if (build & kCameraEffectNoMotion)
        {
            macros[count++] = {"CAMERA_NO_MOTION", "1"};
            name += " (no motion)";
        }
        shader = Core::MakeRefAdopted(new BaseShader);
        if (!D3D11::CreateEmbeddedEffect(*shader, name.c_str(), m_text, nullptr, count > 0 ? macros : nullptr))
        {
            HM_WARNING() << "shader error: " << name;
            shader = nullptr;
        }
    }
    // Null also for a shader that holds no effect, so callers have a single case to test.
    return shader && shader->GetEffect() ? shader.Get() : nullptr;
}

uint32_t CameraEffectBuildFor(const D3D11::Texture* colour, const D3D11::Texture* depth, const D3D11::Texture* motion)
{
    // As BindLayerTexture decides: a per-sample read needs both more than
    // one sample and the per-sample view.
    auto multisampled = [](const D3D11::Texture* texture) {
        // A missing texture counts as not multisampled.
        return texture && texture->m_desc.sampleDesc.count > 1 && texture->m_multisampleView;
    };
    uint32_t build = kCameraEffectFull;
    // One multisampled input is enough to rule out the plain build. Single-sample colour and depth
    // without motion get both bits; a 4-sample colour with its view and no motion gets the
    // no-motion bit alone.
    if (!multisampled(colour) && !multisampled(depth) && !multisampled(motion))
        build |= kCameraEffectPlainInputs;
    if (!motion)
        build |= kCameraEffectNoMotion;
    return build;
}

BaseGeometry* SharedCameraEffect::GetFullScreenTriangle()
{
    SharedTriangle& triangle = Triangle();
    // Made at the first request that finds a device; earlier requests return null and a later one
    // tries again. The pointer is borrowed and lasts until the last user is released.
    if (!triangle.geometry && D3D11::GpuDevice())
        triangle.geometry = Core::MakeRefAdopted(CreateFullScreenTriangleGeometry());
    return triangle.geometry.Get();
}

// ---- Steps ----------------------------------------------------------------------------

namespace CameraResolveSteps {

void SetUInt(BaseShader* shader, const char* semantic, uint32_t value)
{
    if (shader)
        Fwd::SetUint(*shader, semantic, value);
}

void SetFloat(BaseShader* shader, const char* semantic, float value)
{
    if (shader)
        Fwd::SetFloat(*shader, semantic, value);
}

void SetView(BaseShader* shader, const char* semantic, Platform::Gpu::ShaderResourceView* view)
{
    // A null shader or a semantic the effect lacks is passed over, so callers can bind without
    // asking first.
    if (D3D11::ShaderParam* param = shader ? shader->GetParamBySemantic(semantic) : nullptr)
        param->Set(view);
}

void SetTexture(BaseShader* shader, const char* semantic, D3D11::Texture* texture)
{
    if (shader)
        Fwd::SetTexture(*shader, semantic, texture);
}

// At most one of the two semantics gets a view and the other is set to null, so no view from an
// earlier draw stays bound. Four samples with a per-sample view bind that and report 4; without
// the view the plain one is bound and 1 reported. A null texture clears both and reports 1.
void BindLayerTexture(BaseShader* shader, D3D11::Texture* texture, const char* msSemantic, const char* plainSemantic,
                      const char* samplesSemantic)
{
    const uint32_t samples = texture ? texture->m_desc.sampleDesc.count : 0;
    const bool multisampled = samples > 1 && texture->m_multisampleView;
    SetView(shader, msSemantic, multisampled ? texture->m_multisampleView.Get() : nullptr);
    SetView(shader, plainSemantic, !multisampled && texture ? texture->m_textureView.Get() : nullptr);
    SetUInt(shader, samplesSemantic, multisampled ? samples : 1u);
}

bool DrawTechnique(RenderContext& ctx, BaseShader* shader, BaseGeometry* geometry, D3D11::ShaderTechnique* technique)
{
    if (!shader || !geometry || !technique)
        return false;
    // The technique has to be chosen before the draw, since the effect is shared and may still
    // hold another pass's choice.
    shader->SetTechnique(technique);
    return geometry->Draw(ctx, shader);
}

// True means the slice is bound and the caller owes one PopTargets; false leaves the stack as it
// was.
bool PushSlice(RenderContext& ctx, D3D11::TextureArray* array, uint32_t slice)
{
    RenderServices* services = ctx.Services();
    if (!array || slice >= array->m_sliceRenderTargets.size() || !services)
        return false;
    D3D11::RenderTarget* const targets[1] = {array->m_sliceRenderTargets[slice].Get()};
    if (!targets[0])
        return false;
    // A push that could not bind still takes a place on the stack.
    if (services->TargetStack().Push(targets, 1, nullptr, false))
        return true;
    PopTargets(ctx);
    return false;
}

// Must pair with a PushSlice that returned true, or it would remove a target set someone else
// pushed.
void PopTargets(RenderContext& ctx)
{
    if (RenderServices* services = ctx.Services())
        (void)services->TargetStack().Pop();
}

} // namespace CameraResolveSteps

} // namespace Halvenmark::Fwd
