#pragma once

#include "Fwd/TextureGenerators/BaseGeneratorNode.h"

namespace Halvenmark::Fwd {

// Flat Colour: the generator colour (or a colour ramp's first colour)
// everywhere, in 2D and in every slice of a volume.
class ClearGeneratorNode : public BaseGeneratorNode
{
public:
    static constexpr const char* kEffectKey = "ClearGeneratorNode/effect";
    static constexpr GeneratorPass kPass2D{"EmitClear2D", "GenerateClear2D"};
    static constexpr GeneratorPass kPass3D{"EmitClear3D", "GenerateClear3D"};

    ClearGeneratorNode();
    ~ClearGeneratorNode() override;

    Core::BaseNode* CreateClone() override { return new ClearGeneratorNode(); }
    void Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target) override;
    void Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume) override;
    // CLEARCOLOUR and BLENDAMOUNT after the base's.
    void SetShaderParams(RenderContext& ctx) override;
    // The effect reads no aspect; volumes get INVGRIDSIZE only.
    void SetTargetParams2D(BaseShader&, const D3D11::RenderTarget*) override {}
    void SetVolumeParams3D(BaseShader& effect, const D3D11::VolumeTexture& volume) override;

    // The class's effect, shared by every Flat Colour node.
    BaseShader* GetClassEffect(const RenderContext* ctx);

    SharedRef<BaseShader> m_shader;
};

} // namespace Halvenmark::Fwd
