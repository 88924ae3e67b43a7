#pragma once

#include <cstdint>

#include "Fwd/TextureGenerators/BaseGeneratorNode.h"

namespace Halvenmark::Fwd {

// Plasma: sums of sines of the transformed pixel position in eight formulas
// chosen by the mode number, with a palette offset that scrolls the colour
// ramp over time.
class PlasmaGeneratorNode : public BaseGeneratorNode
{
public:
    static constexpr const char* kEffectKey = "PlasmaGeneratorNode/effect";
    static constexpr GeneratorPass kPass2D{"EmitPlasma2D", "GeneratePlasma2D"};
    static constexpr GeneratorPass kPass3D{"EmitPlasma3D", "GeneratePlasma3D"};

    PlasmaGeneratorNode();
    ~PlasmaGeneratorNode() override;

    Core::BaseNode* CreateClone() override { return new PlasmaGeneratorNode(); }
    // The base's, then "Param 0", "Param 1", "Param 2",
    // "Palette Animation Rate".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target) override;
    void Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume) override;
    void SetShaderParams(RenderContext& ctx) override;
    // Starts the generator time and the palette again.
    void Reset() override;

    BaseShader* GetClassEffect(const RenderContext* ctx);

    Scenegraph::Envelope m_param0{"Param 0", 0.0f};
    Scenegraph::Envelope m_param1{"Param 1", 0.0f};
    // Bound, though no formula reads it.
    Scenegraph::Envelope m_param2{"Param 2", 0.0f};
    Scenegraph::Envelope m_paletteAnimationRate{"Palette Animation Rate", 0.0f};
    // "Mode": formulas 0 to 7; any other number gives 0.
    int32_t m_plasmaMode = 0;
    // The colour ramp's phase in ramp widths.
    double m_paletteOffset = 0.0;
    SharedRef<BaseShader> m_shader;
};

} // namespace Halvenmark::Fwd
