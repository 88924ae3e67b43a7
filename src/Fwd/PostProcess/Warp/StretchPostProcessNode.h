#pragma once

#include <cstdint>

#include "D3D11/SharedObjects.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Smears the image line at the stretch position over a band before it, in
// the direction the rotation gives: along the band the line repeats, for a
// length of "Amount" shortened where the second image's red channel is
// high. Pixels past the line and before the band stay as they are.
class StretchPostProcessNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "StretchPostProcessShader";

    // "Position" in −1..1 as the effect's 0..1 line position.
    static float StretchPosition(float position) { return position * 0.5f + 0.5f; }

    StretchPostProcessNode();
    ~StretchPostProcessNode() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // Both passes run while the node is enabled and "Active" is at least
    // 0.1.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    void ApplyToVolume(D3D11::VolumeTexture*& volume, RenderContext& ctx, void* user) override;
    // "Active", "Blend Amount", "Amount", "Position", "Rotation".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Image Node", then the envelopes' inputs.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The band image, the blend, the amount, the line's position and the
    // rotation on the effect.
    void SetParameters(RenderContext& ctx);

    ImageNodeInput m_imageNode{"Image Node", 1};
    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    Scenegraph::Envelope m_position{"Position", 0.0f};
    Scenegraph::Envelope m_rotation{"Rotation", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    D3D11::SharedRef<BaseShader> m_builtInShader;
    // Bound in place of a missing second image; taken on first use.
    D3D11::SharedRef<D3D11::Texture> m_noImage;
};

} // namespace Halvenmark::Fwd
