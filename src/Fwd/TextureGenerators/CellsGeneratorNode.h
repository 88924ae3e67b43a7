#pragma once

#include <cstdint>

#include "Fwd/TextureGenerators/BaseGeneratorNode.h"

namespace Halvenmark::Fwd {

// Cells: a smooth cellular field, the soft minimum of the distances to one
// jittered feature point per lattice cell, optionally wrapping, with a
// palette offset that scrolls the colour ramp over time.
class CellsGeneratorNode : public BaseGeneratorNode
{
public:
    static constexpr const char* kEffectKey = "CellsGeneratorNode/effect";
    static constexpr GeneratorPass kPass2D{"EmitCells2D", "GenerateCells2D"};
    static constexpr GeneratorPass kPass3D{"EmitCells3D", "GenerateCells3D"};
    static constexpr float kMinHardness = 0.001f;
    static constexpr float kMaxHardness = 80.0f;

    CellsGeneratorNode();
    ~CellsGeneratorNode() override;

    Core::BaseNode* CreateClone() override { return new CellsGeneratorNode(); }
    // The base's, then "Num Points X", "Num Points Y", "Num Points Z",
    // "Hardness", "Palette Animation Rate".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target) override;
    void Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume) override;
    void SetShaderParams(RenderContext& ctx) override;
    // Starts the generator time and the palette again.
    void Reset() override;

    // HARDNESS as bound: 10 x "Hardness" within 0.001 .. 80; a value that
    // is not a number gives the lower end.
    static float BoundHardness(float hardness);
    BaseShader* GetClassEffect(const RenderContext* ctx);

    Scenegraph::Envelope m_numPointsX{"Num Points X", 0.0f};
    Scenegraph::Envelope m_numPointsY{"Num Points Y", 0.0f};
    Scenegraph::Envelope m_numPointsZ{"Num Points Z", 0.0f};
    Scenegraph::Envelope m_hardness{"Hardness", 0.0f};
    Scenegraph::Envelope m_paletteAnimationRate{"Palette Animation Rate", 0.0f};
    // The colour ramp's phase in ramp widths; grows with the rate in every
    // pass call.
    double m_paletteOffset = 0.0;
    int32_t m_wrap = 0;
    SharedRef<BaseShader> m_shader;
};

} // namespace Halvenmark::Fwd
