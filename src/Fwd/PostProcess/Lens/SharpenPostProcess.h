#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::Fwd {

// An unsharp mask: the layer's image is blurred twice with a separable
// seven-tap kernel, the difference between the image and its blur is
// scaled by "Amount" and added back, and the result is blended over the
// input with the post blend.
class SharpenPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "SharpenShader";
    static constexpr int32_t kDefaultBlurIterations = 2;

    SharpenPostProcess();
    ~SharpenPostProcess() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", "Amount", "Radius".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    // Tap spacing of the blur in texels.
    Scenegraph::Envelope m_radius{"Radius", 0.0f};
    int32_t m_blurIterations = kDefaultBlurIterations;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    // The final pass draws with a triangle of its own.
    Core::Ref<BaseGeometry> m_triangle;
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
