#pragma once

#include <cstdint>

#include "Fwd/Geometry/DropShadowImageNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Drop Shadow Image": a textured shadow that the linked light casts of the
// node's quad onto the ground.
class FwdDropShadowImageNode : public FwdEngineWrapper<FwdBaseNode, Fwd::DropShadowImageNode>
{
public:
    FwdDropShadowImageNode();
    ~FwdDropShadowImageNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Drop Shadow Image"; }

private:
    FXBase::Resource* m_image = nullptr;
    float m_colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    FXBase::Resource* m_shader = nullptr;
    float m_alpha = 1.0f;
    float m_alphaSortBias = 0.0f;
    float m_uvOffsetX = 0.0f;
    float m_uvOffsetY = 0.0f;
    float m_uvScaleX = 1.0f;
    float m_uvScaleY = 1.0f;
    float m_frameOffset = 0.0f;
    float m_frameRate = 25.0f;
    float m_loopEndFrame = 1000.0f;
    int32_t m_isTextureAnimationPage = 0;
    int32_t m_numFramesX = 1;
    int32_t m_numFramesY = 1;
};

// The 2D texture of an image resource, or null for none, another class or
// another kind of texture.
D3D11::Texture* ImageTextureOf(FXBase::Resource* resource);

} // namespace Halvenmark::FwdFX
