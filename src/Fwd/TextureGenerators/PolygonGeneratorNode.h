#pragma once

#include <cstdint>

#include "Fwd/TextureGenerators/BaseGeneratorNode.h"

namespace Halvenmark::Fwd {

// Polygon: a regular polygon of 3 to 20 sides with a soft edge, filled or as
// an outline; volumes get its colour without the shape.
class PolygonGeneratorNode : public BaseGeneratorNode
{
public:
    static constexpr const char* kEffectKey = "PolygonGeneratorNode/effect";
    static constexpr GeneratorPass kPass2D{"EmitPolygon2D", "GeneratePolygon2D"};
    static constexpr GeneratorPass kPass3D{"EmitPolygon3D", "GeneratePolygon3D"};

    PolygonGeneratorNode();
    ~PolygonGeneratorNode() override;

    Core::BaseNode* CreateClone() override { return new PolygonGeneratorNode(); }
    // The base's, then "Orientation", "Scale", "Softness".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target) override;
    void Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume) override;
    void SetShaderParams(RenderContext& ctx) override;
    // NOISEASPECT, and INVGRIDSIZE from the target's size for the soft band.
    void SetTargetParams2D(BaseShader& effect, const D3D11::RenderTarget* target) override;
    // The class's effect, shared by every node of the class.
    BaseShader* GetClassEffect(const RenderContext* ctx);

    Scenegraph::Envelope m_orientation{"Orientation", 0.0f};
    Scenegraph::Envelope m_scale{"Scale", 0.0f};
    Scenegraph::Envelope m_softness{"Softness", 0.0f};
    // "Sides".
    int32_t m_sides = 3;
    // "Filled": 0 draws the outline.
    int32_t m_filled = 1;
    SharedRef<BaseShader> m_shader;
};

} // namespace Halvenmark::Fwd
