#pragma once

#include "Base/Ref.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::Fwd {

// Smooths the aliased edges of a layer's image: a first pass puts each
// pixel's luma into alpha, a second runs the edge search and blend of the
// quality antialiasing filter and restores the layer's own alpha. The
// post blend does not apply to it.
class FXAANode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "FXAAShader";

    FXAANode();
    ~FXAANode() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // The post chain calls it only for nodes that passed submission, so
    // "Active" is not tested again.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    bool IsImageProcessor() const override { return false; }
    Core::BaseNode* CreateClone() override;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    // Four corners as a strip, made by the vertex shader from the vertex
    // number.
    Core::Ref<BaseGeometry> m_stripGeometry;
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
