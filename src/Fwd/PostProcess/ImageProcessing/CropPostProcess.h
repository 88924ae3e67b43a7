#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Clears everything of the layer's image outside a rectangle given in
// texture coordinates (v downwards) to transparent black, through the
// shared vision effect's crop copy.
class CropPostProcessNode : public BasePostProcessNode
{
public:
    CropPostProcessNode();
    ~CropPostProcessNode() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", "Crop Left", "Crop Right", "Crop Top",
    // "Crop Bottom".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    Scenegraph::Envelope m_cropLeft{"Crop Left", 0.0f};
    Scenegraph::Envelope m_cropRight{"Crop Right", 1.0f};
    Scenegraph::Envelope m_cropTop{"Crop Top", 0.0f};
    Scenegraph::Envelope m_cropBottom{"Crop Bottom", 1.0f};

private:
    VisionProcessingUtils m_visionUtils;
};

} // namespace Halvenmark::Fwd
