#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"

namespace Halvenmark::Fwd {

// Reaction Diffusion: a Gray-Scott simulation on a two-channel state on the
// GPU (substrate a, catalyst b), seeded from noise and stepped once per
// generation, the feed rate growing down the state and the kill rate across
// it; shown as 1 - a through the Cells colour stage. It shares the Cells
// envelopes, of which only the palette's rate shows.
class ReactionDiffusionGeneratorNode : public BaseGeneratorNode
{
public:
    static constexpr const char* kEffectKey = "ReactionDiffusionGeneratorNode/effect";
    static constexpr GeneratorPass kPass2D{"EmitCells2D", "GenerateCells2D"};
    static constexpr GeneratorPass kPass3D{"EmitCells3D", "GenerateCells3D"};
    static constexpr const char* kSeedTechnique = "SeedRD2D";
    static constexpr const char* kUpdateTechnique = "UpdateRD2D";
    static constexpr uint32_t kMinStateSide = 128;
    static constexpr uint32_t kMaxStateSide = 4096;

    ReactionDiffusionGeneratorNode();
    ~ReactionDiffusionGeneratorNode() override;

    Core::BaseNode* CreateClone() override { return new ReactionDiffusionGeneratorNode(); }
    // The base's, then "Num Points X", "Num Points Y", "Num Points Z",
    // "Hardness", "Palette Animation Rate".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // One simulation step, then the state's 1 - a into the target.
    void Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target) override;
    // The colour of v = 0 in every texel; no simulation step.
    void Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume) override;
    void SetShaderParams(RenderContext& ctx) override;
    // Starts the generator time and the palette again; the state stays.
    void Reset() override;
    // Gives the output and the state back to the cache; the next generation
    // seeds again.
    void ResetState() override;

    // Advances the state one step (seeds it when there is none, or when its
    // size is not the one wanted now) into a new cache target that becomes
    // the state; the previous state goes back to the cache.
    void StepSimulation(RenderContext& ctx);
    // A state side for a requested output side: 128 .. 4096, compared as an
    // unsigned number.
    static uint32_t StateSide(int32_t requested);
    uint32_t StateWidth() const { return StateSide(m_width); }
    uint32_t StateHeight() const { return StateSide(m_height); }
    D3D11::RenderTarget* GetState() const { return m_rdState.Get(); }
    BaseShader* GetClassEffect(const RenderContext* ctx);

    Scenegraph::Envelope m_numPointsX{"Num Points X", 0.0f};
    Scenegraph::Envelope m_numPointsY{"Num Points Y", 0.0f};
    Scenegraph::Envelope m_numPointsZ{"Num Points Z", 0.0f};
    Scenegraph::Envelope m_hardness{"Hardness", 0.0f};
    Scenegraph::Envelope m_paletteAnimationRate{"Palette Animation Rate", 0.0f};
    double m_paletteOffset = 0.0;
    // The current state (red a, green b), from the render-target cache.
    D3D11::RenderTargetLease m_rdState;
    // Simulation steps drawn, for checks of how often the state moves.
    int32_t m_stepsDrawn = 0;
    SharedRef<BaseShader> m_shader;
};

} // namespace Halvenmark::Fwd
