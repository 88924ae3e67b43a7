/*
 * Steps a row of level values, uploads them as a texture, advances a history texture and draws
 * from both with one effect. Update and SubmitRenderJobs both lead to UpdateLevels, and a flag
 * with the scene time keeps a frame from being stepped twice. Within a step the order matters: the
 * levels move, the band texture is rewritten, and then the parameters are bound for the history
 * pass.
 */
#include "Fwd/TextureGenerators/LevelTextureGeneratorNode.h"

#include <algorithm>
#include <cstring>

#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/TextureGenerators/FFTTextureGeneratorNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFFTTextureGeneratorShader;
extern const size_t kFFTTextureGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

LevelTextureGeneratorNode::LevelTextureGeneratorNode(const char* effectKey, const GeneratorPass& pass2D,
                                                     const GeneratorPass& pass3D, int32_t levelCount,
                                                     uint32_t historyGroupsX, uint32_t historyGroupsY)
    : m_effectKey(effectKey), m_pass2D(pass2D), m_pass3D(pass3D), m_levelCount(levelCount),
      m_historyGroupsX(historyGroupsX), m_historyGroupsY(historyGroupsY)
{
    (void)GetClassEffect(nullptr);
}

LevelTextureGeneratorNode::~LevelTextureGeneratorNode()
{
    m_historyTexture.Reset();
    m_bandTexture = nullptr;
    // m_currentShader is a plain pointer, so it is cleared before this node's reference to the
    // effect goes.
    if (m_currentShader == m_shader.Get())
        m_currentShader = nullptr;
    m_shader.Reset();
}

BaseShader* LevelTextureGeneratorNode::GetClassEffect(const RenderContext* ctx)
{
    // Each node type keeps its own instance of the level texture effect.
    return EnsureClassEffect(m_shader, ctx, m_effectKey, EmbeddedEffectBlob::kFFTTextureGeneratorShader,
                             EmbeddedEffectBlob::kFFTTextureGeneratorShaderSize);
}

void LevelTextureGeneratorNode::Reset()
{
    BaseGeneratorNode::Reset();
    // Time and texture are reset together, so a new history does not start at the old one's time.
    // The band texture stays, as its size depends only on the level count.
    m_historyTime = 0.0;
    m_historyTexture.Reset();
}

void LevelTextureGeneratorNode::CreateBandTexture()
{
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    // One texel a level in a single row: 32 levels make a 32 by 1 texture. The member is set only
    // on success, so after a failure UpdateLevels tries again at its next call.
    if (texture->Create(uint32_t(m_levelCount), 1, 1, Platform::Gpu::Format::R32_Float, true, nullptr, 0))
        m_bandTexture = std::move(texture);
}

void LevelTextureGeneratorNode::WriteBandTexture()
{
    D3D11::TextureMapping mapping;
    if (!m_bandTexture || !m_bandTexture->Lock(0, mapping))
        return;
    // LevelValues must supply at least m_levelCount floats; 32 levels copy 128 bytes. With a
    // single row the row pitch plays no part.
    std::memcpy(mapping.data, LevelValues(), sizeof(float) * size_t(m_levelCount));
    (void)m_bandTexture->Unlock(0);
}

void LevelTextureGeneratorNode::UpdateLevels(RenderContext& ctx)
{
    BaseShader* effect = TakeCurrentShader(GetClassEffect(&ctx));
    const bool gpu = ctx.m_renderCoreContext;
    if (gpu && !m_bandTexture)
        CreateBandTexture();
    // The levels step even without a render context, so their state keeps moving; only the upload
    // and the history need the GPU.
    StepLevels(ctx);
    if (!gpu)
        return;
    WriteBandTexture();
    const float dt = ctx.m_timeStep;
    // The negated test turns away a NaN step as well as zero and negative ones. The new levels are
    // already uploaded by then, so only the history stands still.
    if (!(dt > 0.0f) || !effect)
        return;
    SetShaderParams(ctx);
    m_lastHistorySteps = AdvanceLevelHistory(ctx, *effect, m_historyTexture, m_historyTime, dt, HistoryDecay(),
                                             m_historyGroupsX, m_historyGroupsY);
    ++m_historyPasses;
}

void LevelTextureGeneratorNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    UpdateLevels(static_cast<RenderContext&>(ctx));
    m_steppedThisFrame = true;
    // The time is kept with the flag so that a mark left by an update at another scene time does
    // not suppress the step in SubmitRenderJobs.
    m_steppedAt = ctx.m_sceneTime;
    BaseGeneratorNode::Update(ctx, rm);
}

void LevelTextureGeneratorNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // The frame's update already stepped at this time: a second step would
    // run the followers and the history at twice their speed.
    if (!(m_steppedThisFrame && m_steppedAt == ctx.m_sceneTime))
        UpdateLevels(static_cast<RenderContext&>(ctx));
    // The mark serves one submit; a further submit without an update in between steps the levels
    // itself.
    m_steppedThisFrame = false;
    BaseGeneratorNode::SubmitRenderJobs(ctx, rm);
}

void LevelTextureGeneratorNode::SetShaderParams(RenderContext& ctx)
{
    BaseGeneratorNode::SetShaderParams(ctx);
    if (!m_currentShader)
        return;
    BaseShader& effect = *m_currentShader;
    effect.SetParam("CLEARCOLOUR", Core::Vector4(m_baseColour[0], m_baseColour[1], m_baseColour[2], m_baseColour[3]));
    effect.SetFloatParam("BLENDAMOUNT", GetClampedBlendAmount());
    // Either texture can still be null here, before its first creation or after a reset, and null
    // is then what gets bound.
    D3D11::Texture* bands = m_bandTexture.Get();
    effect.SetTextureParam("BANDTEXTURE", &bands);
    D3D11::Texture* history = m_historyTexture.Get();
    effect.SetTextureParam("HISTORYTEXTURE", &history);
    effect.SetFloatParam("GENERATIONTIME", float(GetGeneratorTime(ctx)));
    // A falloff range of 1.5 binds as 1 and -0.2 as 0.
    effect.SetFloatParam("FALLOFFRANGE", std::clamp(FalloffRange(), 0.0f, 1.0f));
}

void LevelTextureGeneratorNode::Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target)
{
    (void)Run2DPass(ctx, target, GetClassEffect(&ctx), m_pass2D);
    // Runs whether or not the pass drew, since its result is ignored.
    UnbindHistory();
}

void LevelTextureGeneratorNode::Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume)
{
    (void)Run3DPass(ctx, volume, GetClassEffect(&ctx), m_pass3D);
    UnbindHistory();
}

void LevelTextureGeneratorNode::UnbindHistory()
{
    // The history goes back to the cache at a reset or the next step; the
    // effect keeps no view of it meanwhile.
    D3D11::Texture* none = nullptr;
    if (m_currentShader)
        m_currentShader->SetTextureParam("HISTORYTEXTURE", &none);
}

} // namespace Halvenmark::Fwd
