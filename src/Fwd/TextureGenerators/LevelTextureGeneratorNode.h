#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"

namespace Halvenmark::Fwd {

// What the FFT and MIDI keyboard textures share: a row of levels stepped
// once a frame into a levels x 1 band texture, the scrolling history the
// compute pass folds them into, and the effect parameters and passes that
// show it. A node supplies its own follower step, its levels and its decay.
// It adds no type prime of its own: the nodes keep the base's type code.
class LevelTextureGeneratorNode : public BaseGeneratorNode
{
public:
    LevelTextureGeneratorNode(const char* effectKey, const GeneratorPass& pass2D, const GeneratorPass& pass3D,
                              int32_t levelCount, uint32_t historyGroupsX, uint32_t historyGroupsY);
    ~LevelTextureGeneratorNode() override;

    using BaseGeneratorNode::Update;
    // Each steps the levels and the history first (once a frame), then runs
    // the base's.
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target) override;
    void Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume) override;
    void SetShaderParams(RenderContext& ctx) override;
    // Generation time and history start again from zero; a node resets its
    // followers as well.
    void Reset() override;

    // The frame's level step, the band texture and the history step.
    void UpdateLevels(RenderContext& ctx);
    BaseShader* GetClassEffect(const RenderContext* ctx);

    SharedRef<BaseShader> m_shader;
    Core::Ref<D3D11::Texture> m_bandTexture;
    D3D11::TextureLease m_historyTexture;
    double m_historyTime = 0.0;
    // History dispatches run so far and the steps of the last, for checks.
    int32_t m_historyPasses = 0;
    int32_t m_lastHistorySteps = 0;

protected:
    // The frame's follower steps on the CPU (with or without a device).
    virtual void StepLevels(RenderContext& ctx) = 0;
    // The levelCount final values the band texture receives.
    virtual const float* LevelValues() const = 0;
    // The history's fade, bound as DECAY.
    virtual float HistoryDecay() const = 0;
    // "Falloff Range" before clamping.
    virtual float FalloffRange() const = 0;

private:
    void UnbindHistory();
    void CreateBandTexture();
    void WriteBandTexture();

    const char* m_effectKey;
    GeneratorPass m_pass2D;
    GeneratorPass m_pass3D;
    int32_t m_levelCount;
    uint32_t m_historyGroupsX;
    uint32_t m_historyGroupsY;
    // The scene time Update last stepped at, so that the render traversal's
    // call in the same frame does not step again.
    float m_steppedAt = 0.0f;
    bool m_steppedThisFrame = false;
};

} // namespace Halvenmark::Fwd
