#pragma once

#include <cstdint>

#include "D3D11/SharedObjects.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Moves every pixel (or voxel) along the normal decoded from a second
// image, scaled by the map's alpha, an amount per axis and a linear falloff
// around the falloff node. A map texel of exactly (0.5, 0.5, 0.5) decodes
// to no direction and moves nothing.
class BumpMapWarpNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "BumpWarpShader";

    BumpMapWarpNode();
    ~BumpMapWarpNode() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // The family's 2D pass, run while the node is enabled and "Active" is
    // at least 0.1.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // The family's volume pass, whatever the node's activity.
    void ApplyToVolume(D3D11::VolumeTexture*& volume, RenderContext& ctx, void* user) override;
    // "Active", "Blend Amount", "Displacement Amount", "Falloff Range",
    // "Displacement X Amount", "Displacement Y Amount".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Image Node", "Falloff Node", then the envelopes' inputs.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The normal map, the blend, the amounts, the falloff range and its
    // frame on the effect.
    void SetParameters(RenderContext& ctx);

    ImageNodeInput m_imageNode{"Image Node", 1};
    Scenegraph::NodeInput m_falloffNode{"Falloff Node", 1};
    Scenegraph::Envelope m_displacementAmount{"Displacement Amount", 1.0f};
    Scenegraph::Envelope m_displacementXAmount{"Displacement X Amount", 1.0f};
    Scenegraph::Envelope m_displacementYAmount{"Displacement Y Amount", 1.0f};
    Scenegraph::Envelope m_falloffRange{"Falloff Range", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    void UnbindParameters();

    D3D11::SharedRef<BaseShader> m_builtInShader;
    // Bound in place of a missing second image; taken on first use.
    D3D11::SharedRef<D3D11::Texture> m_noImage;
};

} // namespace Halvenmark::Fwd
