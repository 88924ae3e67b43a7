#pragma once

#include <cstdint>

#include "FwdFX/Geometry/ImageFrameProperties.h"
#include "Fwd/Geometry/Image2DNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Image 2D": an image, screen or video drawn flat over the output, with
// its alpha and UV remap images, colour, blend, crop, animation page and
// aspect settings.
class FwdImage2DNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::Image2DNode>
{
public:
    FwdImage2DNode();
    ~FwdImage2DNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    // The image letter-boxed in the rectangle on a dark fill; nothing
    // without an image.
    void DrawThumbnail(const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Image 2D"; }

private:
    void BindEnvelopes(Fwd::Image2DNode& node);
    void CopySettings(Fwd::Image2DNode& node) const;

    float m_position[3] = {0.0f, 0.0f, 0.0f};
    float m_rotationBank = 0.0f;
    float m_scale[2] = {1.0f, 1.0f};
    FXBase::Resource* m_image = nullptr;
    FXBase::Resource* m_alphaImage = nullptr;
    FXBase::Resource* m_uvRemapImage = nullptr;
    float m_colourValue[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    FXBase::Resource* m_shader = nullptr;
    int32_t m_blendMode = Fwd::Image2DNode::kBlendBlend;
    float m_frame = 0.0f;
    float m_alpha = 1.0f;
    float m_alphaSortBias = 0.0f;
    int32_t m_aspectMode = 0;
    int32_t m_applyAspectBeforeRotation = 1;
    int32_t m_uvRemapFiltering = 0;
    int32_t m_noImageBehaviour = 0;
    float m_uvOffset[2] = {0.0f, 0.0f};
    float m_uvScale[2] = {1.0f, 1.0f};
    ImageFrameProperties m_frameProperties;
};

} // namespace Halvenmark::FwdFX
