#pragma once

#include <cstdint>

#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Clamps every channel of the layer between a minimum and a maximum colour
// and blends the result over the layer with the post blend.
class ColourClampPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "ColourClampPostProcessShader";

    ColourClampPostProcess();
    ~ColourClampPostProcess() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // Nothing while the node is off, without an image, a context's cache or
    // the effect's technique: the image stays.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", the four minimum channels, "Min Colour",
    // the four maximum channels, "Max Colour".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    Scenegraph::Envelope m_minColourR{"Min Colour R", 1.0f};
    Scenegraph::Envelope m_minColourG{"Min Colour G", 1.0f};
    Scenegraph::Envelope m_minColourB{"Min Colour B", 1.0f};
    Scenegraph::Envelope m_minColourA{"Min Colour A", 1.0f};
    Scenegraph::Envelope m_maxColourR{"Max Colour R", 1.0f};
    Scenegraph::Envelope m_maxColourG{"Max Colour G", 1.0f};
    Scenegraph::Envelope m_maxColourB{"Max Colour B", 1.0f};
    Scenegraph::Envelope m_maxColourA{"Max Colour A", 1.0f};
    // Their channels are the envelopes above; the wrapper's colours start
    // them at (0, 0, 0, 0) and (1, 1, 1, 1).
    Scenegraph::ColourEnvelope m_minColour{"Min Colour"};
    Scenegraph::ColourEnvelope m_maxColour{"Max Colour"};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
