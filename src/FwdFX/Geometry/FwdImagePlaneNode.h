#pragma once

#include <cstdint>

#include "FwdFX/Geometry/ImageFrameProperties.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Image Plane": an image, screen or video on a lit square in the scene,
// with its normal map, shader, blend, crop, animation page and aspect
// settings.
class FwdImagePlaneNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ImagePlaneNode>
{
public:
    FwdImagePlaneNode();
    ~FwdImagePlaneNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    // The image letter-boxed in the rectangle on a dark fill; nothing
    // without an image.
    void DrawThumbnail(const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Image Plane"; }

private:
    void BindEnvelopes(Fwd::ImagePlaneNode& node);
    void CopySettings(Fwd::ImagePlaneNode& node) const;

    FXBase::Resource* m_image = nullptr;
    FXBase::Resource* m_normalMap = nullptr;
    float m_colourValue[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    FXBase::Resource* m_shader = nullptr;
    int32_t m_aspectMode = 0;
    int32_t m_blendMode = Fwd::ImagePlaneNode::kAlphaBlend;
    int32_t m_blendFunction = 0;
    int32_t m_normalMapMode = 0;
    int32_t m_castsShadows = 0;
    int32_t m_lit = 0;
    float m_frame = 0.0f;
    float m_alpha = 1.0f;
    float m_metallicness = 0.0f;
    float m_luminosity = 0.0f;
    float m_specularity = 0.0f;
    float m_roughness = 0.0f;
    float m_displacement = 0.5f;
    int32_t m_uvRemapFiltering = 0;
    float m_uvOffset[2] = {0.0f, 0.0f};
    float m_uvScale[2] = {1.0f, 1.0f};
    float m_textureMipBias = 0.0f;
    float m_alphaSortBias = 0.0f;
    int32_t m_noImageBehaviour = 0;
    ImageFrameProperties m_frameProperties;
    int32_t m_cropEnabled = 1;
};

} // namespace Halvenmark::FwdFX
