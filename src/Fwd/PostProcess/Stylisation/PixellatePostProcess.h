#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Shows the layer's image as a grid of large square pixels, "Resolution"
// rows high, each the input at its centre; optionally quantised to a
// number of steps, with or without an 8 x 8 ordered dither, and optionally
// as the phosphor dots of a CRT screen.
class PixellatePostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "PixellatePostProcessShader";
    static constexpr uint32_t kDitherSize = 8;
    // The 8 x 8 ordered-dither indices, row by row: the texels of the
    // shared dither texture.
    static const uint8_t kDitherIndices[kDitherSize * kDitherSize];

    enum QuantisationMode : int32_t
    {
        kNoQuantisation = 0,
        kStep = 1,
        kStepDither = 2,
    };

    // The cell grid over a width x height image: "Resolution" rows (at
    // least one) and as many columns as the aspect gives, the last one
    // narrower when the count is not whole.
    static Core::Vector2 CellGrid(uint32_t width, uint32_t height, float resolution);
    // What the effect receives for "Resolution" and the step count: at
    // least one row and one step, so no cell or step divides by 0.
    static float EffectiveResolution(float resolution);
    static float EffectiveSteps(float steps);

    PixellatePostProcess();
    ~PixellatePostProcess() override;

    // "Active", "Blend Amount", "Resolution", "Colour Quantisation Steps".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    Core::BaseNode* CreateClone() override;

    // The shared dither texture, made at the first use that has a device;
    // null before.
    D3D11::Texture* GetDitherTexture();
    // The pass the settings draw with: the effect's own pass for the
    // quantisation mode and CRT setting ("ApplyPixellate_<mode>_<crt>") when
    // it has one, else "ApplyPixellate".
    D3D11::ShaderTechnique* FindTechnique(BaseShader& shader) const;

    int32_t m_quantisationMode = kStep;
    int32_t m_crtEmulation = 0;
    Scenegraph::Envelope m_resolution{"Resolution", 0.0f};
    Scenegraph::Envelope m_quantisationSteps{"Colour Quantisation Steps", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    D3D11::SharedRef<BaseShader> m_builtInShader;
    D3D11::SharedRef<D3D11::Texture> m_ditherTexture;
};

} // namespace Halvenmark::Fwd
