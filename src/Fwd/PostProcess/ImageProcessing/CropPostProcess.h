#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Clears everything of the layer's image outside a rectangle given in
// texture coordinates (v downwards) to transparent black, through the
// shared vision effect's crop copy.
class CropPostProcessNode : public BaseImagePostProcessNode
{
public:
    CropPostProcessNode();
    ~CropPostProcessNode() override;

    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BaseImagePostProcessNode::Render;
    // "Active", "Blend Amount", "Crop Left", "Crop Right", "Crop Top",
    // "Crop Bottom".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    Scenegraph::Envelope m_cropLeft{"Crop Left", 0.0f};
    Scenegraph::Envelope m_cropRight{"Crop Right", 1.0f};
    Scenegraph::Envelope m_cropTop{"Crop Top", 0.0f};
    Scenegraph::Envelope m_cropBottom{"Crop Bottom", 1.0f};
};

} // namespace Halvenmark::Fwd
