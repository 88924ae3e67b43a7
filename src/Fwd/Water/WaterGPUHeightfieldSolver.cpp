/*
 * Steps a height field in compute passes and draws an image refracted by it. Update creates
 * missing textures cleared to zero, sends the limited step and the parameters, runs the wave
 * passes and then derives the normal map from the last state. The two force methods edit an
 * existing state, so they do nothing until Update has made one. State edits go through
 * RunStatePass, which writes a fresh texture and swaps it in, so a pass that cannot run leaves the
 * old state in place. Solvers share the effect and the quad by key.
 */
#include "Fwd/Water/WaterGPUHeightfieldSolver.h"

#include <algorithm>
#include <utility>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kWaterHeightfieldSolver;
extern const size_t kWaterHeightfieldSolverSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

constexpr const char* kWaterEffectKey = "WaterGPUHeightfieldSolver/sharedEffect";
constexpr const char* kWaterQuadKey = "WaterGPUHeightfieldSolver/quadGeometry";
constexpr Format kWaterStateFormat = Format::R32G32B32A32_Float;
// Every Update runs the wave equation this many times with the same step.
constexpr uint32_t kWaterSubSteps = 2;

// The cast gives null the view type, so the same overload of Set is used to bind a view and to
// unbind it.
void SetWritableTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(texture ? texture->m_unorderedAccessView.Get()
                           : static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
}

} // namespace

WaterGPUHeightfieldSolver::WaterGPUHeightfieldSolver()
{
    // Without a device or services both references stay empty, and the operations return early
    // unless an owner supplies `m_effect`.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    m_sharedEffect = services->Shared<BaseShader>(kWaterEffectKey, [] {
        auto* shader = new BaseShader();
        // A refused blob leaves an effect without techniques: every
        // operation then does nothing.
        (void)shader->Create(EmbeddedEffectBlob::kWaterHeightfieldSolver,
                             EmbeddedEffectBlob::kWaterHeightfieldSolverSize, 0);
        return shader;
    });
    m_quadGeometry =
        services->Shared<BaseGeometry>(kWaterQuadKey, [] { return CreateQuadGeometry(false, false, false); });
}

WaterGPUHeightfieldSolver::~WaterGPUHeightfieldSolver()
{
    // The context keeps the last draw's input layout and streams; this
    // solver may hold the last reference to either.
    if (m_sharedEffect || m_quadGeometry)
        BaseGeometry::UnbindAll();
    // `m_effect` is a plain pointer, so it is dropped before the reference that may free its
    // effect.
    if (m_effect == m_sharedEffect.Get())
        m_effect = nullptr;
    m_quadGeometry.Reset();
    m_sharedEffect.Reset();
}

BaseShader* WaterGPUHeightfieldSolver::SharedEffect()
{
    RenderServices* services = RenderServices::Current();
    return services ? services->FindShared<BaseShader>(kWaterEffectKey) : nullptr;
}

BaseShader* WaterGPUHeightfieldSolver::Effect()
{
    // A substitute already stored here takes precedence. Once the shared effect is stored, it
    // stays until an owner writes `m_effect` again.
    if (!m_effect)
        m_effect = m_sharedEffect.Get();
    return m_effect;
}

float WaterGPUHeightfieldSolver::LimitedTimeStep(float timeStep, float cellSize, float waveSpeed)
{
    // An explicit wave scheme blows up when a wave crosses too much of a cell in one step, hence
    // the limit of half a cell. With cell size 1 and speed 60 the limit is 0.5 / 60 = 0.0083, so a
    // step of 0.016 is cut to that.
    const float step = std::min(timeStep, 0.5f * cellSize / waveSpeed);
    // A negative or NaN time step fails this comparison and gives 0.
    return step > 0.0f ? step : 0.0f;
}

float WaterGPUHeightfieldSolver::WaveFactor(float timeStep, float cellSize, float waveSpeed)
{
    // Holds the time step once, not squared; Update sends the step itself separately as TIMEDELTA.
    // Speed 2, step 0.01 and cell size 0.5 give 0.04 / 0.25 = 0.16.
    return waveSpeed * timeStep * waveSpeed / (cellSize * cellSize);
}

uint32_t WaterGPUHeightfieldSolver::GridSide(uint32_t requested)
{
    const uint32_t side = std::max(requested, kMinimumSize);
    // Integer rounding up: 5 is first raised to 16, 100 becomes 13 groups or 104, and 5000 is cut
    // to 4096, itself a multiple of 8.
    return std::min((side + kGroupSize - 1) / kGroupSize * kGroupSize, kMaximumSize);
}

void WaterGPUHeightfieldSolver::ReleaseTextures()
{
    m_stateTexture.Reset();
    m_normalMap.Reset();
}

void WaterGPUHeightfieldSolver::DropMismatched(D3D11::TextureLease& texture) const
{
    if (texture && (int32_t(texture->m_desc.width) != m_width || int32_t(texture->m_desc.height) != m_height))
        texture.Reset();
}

void WaterGPUHeightfieldSolver::SetResolution(uint32_t width, uint32_t height)
{
    m_width = int32_t(GridSide(width));
    m_height = int32_t(GridSide(height));
    // Nothing is created here: the next Update leases textures of the new size and clears them, so
    // a change of size loses the ripples.
    DropMismatched(m_stateTexture);
    DropMismatched(m_normalMap);
}

D3D11::TextureLease WaterGPUHeightfieldSolver::LeaseGridTexture() const
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || m_width <= 0 || m_height <= 0)
        return {};
    return cache->LeaseTexture(uint32_t(m_width), uint32_t(m_height), kWaterStateFormat, kWaterStateFormat, 1, true,
                               kWaterStateFormat);
}

void WaterGPUHeightfieldSolver::Dispatch(RenderContext& ctx, BaseShader& shader) const
{
    // A side of 512 gives 64 groups. The division is exact for sizes from GridSide; an owner that
    // writes the size directly has to keep to multiples of kGroupSize, or the remaining cells get
    // no group.
    shader.Dispatch(ctx, uint32_t(m_width) / kGroupSize, uint32_t(m_height) / kGroupSize, 1);
}

bool WaterGPUHeightfieldSolver::RunStatePass(RenderContext& ctx, BaseShader& shader, const char* technique)
{
    if (!SelectTechnique(shader, technique))
        return false;
    // D3D11 does not let one texture be bound for reading and writing at once, so the new state
    // needs a texture of its own.
    D3D11::TextureLease fresh = LeaseGridTexture();
    if (!fresh || !fresh->m_unorderedAccessView)
        return false;
    SetWritableTexture(shader, "RWVELOCITYTEXTURE", fresh);
    SetTexture(shader, "VELOCITYTEXTURE", m_stateTexture);
    Dispatch(ctx, shader);
    // Both parameters are cleared before the swap: the texture just written is the next pass's
    // input, and the old state goes back to the cache.
    SetWritableTexture(shader, "RWVELOCITYTEXTURE", nullptr);
    SetTexture(shader, "VELOCITYTEXTURE", nullptr);
    m_stateTexture = std::move(fresh);
    return true;
}

void WaterGPUHeightfieldSolver::Update(RenderContext& ctx, float timeStep, bool updateNormals,
                                       D3D11::Texture* collision, const Core::Matrix* collisionTransform)
{
    BaseShader* shader = Effect();
    if (!shader)
        return;
    // An owner may have set the size without SetResolution.
    DropMismatched(m_stateTexture);
    DropMismatched(m_normalMap);
    const float step = LimitedTimeStep(timeStep, m_cellSize, m_waveSpeed);
    const float waveFactor = WaveFactor(step, m_cellSize, m_waveSpeed);

    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Only a missing texture is created, so a running simulation carries on. Zero means no height
    // and no motion; without the clear, a reused cache texture could bring in old contents.
    for (D3D11::TextureLease* texture : {&m_stateTexture, &m_normalMap})
    {
        if (*texture)
            continue;
        *texture = LeaseGridTexture();
        if (!*texture)
            return;
        (void)(*texture)->ClearUAVFloat(zero);
    }

    SetFloat(*shader, "TIMEDELTA", step);
    SetFloat(*shader, "DTC2H2", waveFactor);
    SetFloat(*shader, "ZSCALE", m_zScale);
    SetFloat(*shader, "VELOCITYDAMPENING", m_velocityDampening);
    SetFloat(*shader, "ASPECTRATIO", m_aspectRatio);
    SetTexture(*shader, "COLLISIONTEXTURE", collision);
    if (collisionTransform)
    {
        if (D3D11::ShaderParam* param = shader->GetParamBySemantic("COLLISIONTEXTURETRANSFORM"))
            param->Set(*collisionTransform);
    }

    {
        const ComputeProfileLabel label("UpdateWaterVelocity");
        // The second pass reads what the first wrote, because RunStatePass has already swapped the
        // state. If a pass cannot run, the loop ends with the last complete state.
        for (uint32_t i = 0; i < kWaterSubSteps; ++i)
            if (!RunStatePass(ctx, *shader, "UpdateVelocity"))
                break;
    }
    SetTexture(*shader, "COLLISIONTEXTURE", nullptr);

    if (updateNormals && SelectTechnique(*shader, "UpdateNormalMap"))
    {
        const ComputeProfileLabel label("UpdateWaterNormalMap");
        // Bound again because RunStatePass cleared it. The normal map is not an input here, so it
        // can be overwritten in place without a second texture.
        SetTexture(*shader, "VELOCITYTEXTURE", m_stateTexture);
        SetWritableTexture(*shader, "RWNORMALMAP", m_normalMap);
        Dispatch(ctx, *shader);
        SetWritableTexture(*shader, "RWNORMALMAP", nullptr);
        SetTexture(*shader, "VELOCITYTEXTURE", nullptr);
    }
}

void WaterGPUHeightfieldSolver::AddForces(RenderContext& ctx, D3D11::Texture* force)
{
    BaseShader* shader = Effect();
    DropMismatched(m_stateTexture);
    if (!shader || !m_stateTexture)
        return;
    SetTexture(*shader, "FORCETEXTURE", force);
    (void)RunStatePass(ctx, *shader, "AddForces");
    SetTexture(*shader, "FORCETEXTURE", nullptr);
}

void WaterGPUHeightfieldSolver::AddForcePosition(RenderContext& ctx, float radius, const Core::Vector2& position,
                                                 float strength)
{
    BaseShader* shader = Effect();
    DropMismatched(m_stateTexture);
    if (!shader || !m_stateTexture)
        return;
    // The clamp keeps the reciprocal finite: radius 0 becomes 0.00001 and sends 100000, while 0.25
    // sends 4.
    const float bounded = std::clamp(radius, kMinimumForceRadius, kMaximumForceRadius);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("FORCEINFO"))
        param->Set(Core::Vector4(position.x, position.y, 1.0f / bounded, strength));
    (void)RunStatePass(ctx, *shader, "AddForcePosition");
}

void WaterGPUHeightfieldSolver::ApplyWaterDisplacement(RenderContext& ctx, float amount,
                                                       D3D11::RenderTargetLease& target, float brightness,
                                                       float blend)
{
    BaseShader* shader = Effect();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!shader || !target || !cache || !m_quadGeometry || !SelectTechnique(*shader, "DisplaceTarget"))
        return;
    const ComputeProfileLabel label("ApplyWaterDisplacement");
    const uint32_t width = target->m_desc.width, height = target->m_desc.height;
    // The image is read while the result is drawn, so the result needs a second target of the same
    // size and format. If that cannot be had, the caller's image stays as it was.
    D3D11::RenderTargetLease result = cache->LeaseRenderTarget(width, height, target->m_desc.format, 1);
    if (!result || !PushAffectorTarget(result, width, height))
        return;
    SetFloat(*shader, "DISPLACEMENTAMOUNT", amount);
    SetFloat(*shader, "BRIGHTNESS", brightness);
    SetFloat(*shader, "BLENDAMOUNT", blend);
    SetTexture(*shader, "NORMALMAPTEXTURE", m_normalMap);
    SetTexture(*shader, "COLOURMAPTEXTURE", target->m_texture.Get());
    (void)m_quadGeometry->Draw(ctx, shader);
    PopAffectorTarget();
    SetTexture(*shader, "NORMALMAPTEXTURE", nullptr);
    SetTexture(*shader, "COLOURMAPTEXTURE", nullptr);
    // Done last, once the effect no longer refers to the old image, whose lease ends here.
    target = std::move(result);
}

} // namespace Halvenmark::Fwd
