#pragma once

#include <cstdint>

#include "Fwd/TextureGenerators/BaseGeneratorNode.h"

namespace Halvenmark::Fwd {

// Gradient: a value that falls from 1 inside "Inner Range" to 0 at "Outer
// Range", measured along the pattern's y axis ("Linear", "Linear Clamped"),
// from its origin ("Radial") or by angle around it ("Angular").
class GradientGeneratorNode : public BaseGeneratorNode
{
public:
    static constexpr const char* kEffectKey = "GradientGeneratorNode/effect";
    static constexpr GeneratorPass kPass2D{"EmitGradient2D", "GenerateGradient2D"};
    static constexpr GeneratorPass kPass3D{"EmitGradient3D", "GenerateGradient3D"};

    GradientGeneratorNode();
    ~GradientGeneratorNode() override;

    Core::BaseNode* CreateClone() override { return new GradientGeneratorNode(); }
    // The base's, then "Inner Range", "Outer Range", "Falloff Power".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target) override;
    void Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume) override;
    void SetShaderParams(RenderContext& ctx) override;

    // The bound forms of the envelopes: INNERRANGE never below 0,
    // OUTERRANGE at least INNERRANGE + 0.001, FALLOFFPOWER at least
    // 0.000001.
    float BoundInnerRange() const;
    float BoundOuterRange() const;
    float BoundFalloffPower() const;
    // The class's effect, shared by every node of the class.
    BaseShader* GetClassEffect(const RenderContext* ctx);

    Scenegraph::Envelope m_innerRange{"Inner Range", 0.0f};
    Scenegraph::Envelope m_outerRange{"Outer Range", 0.0f};
    Scenegraph::Envelope m_falloffPower{"Falloff Power", 0.0f};
    // "Mode": 0 "Linear", 1 "Radial", 2 "Linear Clamped", 3 "Angular".
    int32_t m_gradientMode = 0;
    // "Inverted": 1 rises instead of falling.
    int32_t m_inverted = 0;
    SharedRef<BaseShader> m_shader;
};

} // namespace Halvenmark::Fwd
