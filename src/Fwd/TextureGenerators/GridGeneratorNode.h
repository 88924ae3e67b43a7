#pragma once

#include <cstdint>

#include "Fwd/TextureGenerators/BaseGeneratorNode.h"

namespace Halvenmark::Fwd {

// Grid: lines along the borders of about twenty cells across the longer side
// of the image, in one, two or three dimensions.
class GridGeneratorNode : public BaseGeneratorNode
{
public:
    static constexpr const char* kEffectKey = "GridGeneratorNode/effect";
    static constexpr GeneratorPass kPass2D{"EmitGrid2D", "GenerateGrid2D"};
    static constexpr GeneratorPass kPass3D{"EmitGrid3D", "GenerateGrid3D"};

    GridGeneratorNode();
    ~GridGeneratorNode() override;

    Core::BaseNode* CreateClone() override { return new GridGeneratorNode(); }
    // The base's, then "Line Width", "Contrast", "Hardness".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target) override;
    void Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume) override;
    void SetShaderParams(RenderContext& ctx) override;

    // The line width as bound: at least 0.000001, so that the edge term
    // never divides by zero.
    float BoundLineWidth() const;
    // The class's effect, shared by every node of the class.
    BaseShader* GetClassEffect(const RenderContext* ctx);

    Scenegraph::Envelope m_lineWidth{"Line Width", 0.0f};
    Scenegraph::Envelope m_contrast{"Contrast", 0.0f};
    Scenegraph::Envelope m_hardness{"Hardness", 0.0f};
    // "Dimension": lines of x only below 2, of z too from 3 (volumes).
    int32_t m_gridDimension = 0;
    // "Invert Grid": bright lines on dark cells.
    int32_t m_invertGrid = 0;
    SharedRef<BaseShader> m_shader;
};

} // namespace Halvenmark::Fwd
