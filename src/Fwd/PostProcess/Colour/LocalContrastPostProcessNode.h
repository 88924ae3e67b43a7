#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Applies a brightness and contrast change only where a pixel differs from
// its surroundings: the image is halved twice and smoothed, and each pixel
// moves towards its adjusted colour by how far it departs from that blur,
// times "Local Area Size". Flat areas stay; detail and edges are raised.
class LocalContrastPostProcessNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "LocalContrastShader";
    // Passes of the separable smoothing over the quarter-size copy.
    static constexpr int32_t kSmoothPasses = 3;

    // Brightness b, then contrast c about 0.5, for a row vector
    // (r, g, b, 1): diag(bc, bc, bc, 1) with fourth row 0.5 - 0.5c.
    static Core::Matrix AdjustmentMatrix(float brightness, float contrast);

    LocalContrastPostProcessNode();
    ~LocalContrastPostProcessNode() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    Core::BaseNode* CreateClone() override;

    Scenegraph::Envelope m_brightness{"Brightness", 0.0f};
    Scenegraph::Envelope m_contrast{"Contrast", 0.0f};
    Scenegraph::Envelope m_localAreaSize{"Local Area Size", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    Core::Ref<BaseGeometry> m_triangle;
    D3D11::SharedRef<BaseShader> m_builtInShader;
    VisionProcessingUtils m_imageUtils;
};

} // namespace Halvenmark::Fwd
