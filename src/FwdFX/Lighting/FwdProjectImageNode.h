/*
 * Keeps the settings of a projected image and overrides two update steps, since the colour travels
 * in Update and the other settings in UpdateEngineNode.
 */
#pragma once

#include <cstdint>

#include "Fwd/Cameras/ProjectImageNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Project Image": maps an image onto the rendered scene from the node's
// place.
class FwdProjectImageNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ProjectImageNode>
{
public:
    FwdProjectImageNode();
    ~FwdProjectImageNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Project Image"; }

private:
    FXBase::Resource* m_image = nullptr;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    FXBase::Resource* m_shader = nullptr;
    int32_t m_blendFunction = 1;
    int32_t m_flipImage = 1;
    // From here to m_uvScaleY the values reach the engine node through envelopes that
    // UpdateEngineNode binds by property name; it does not copy these members.
    float m_alpha = 1.0f;
    float m_uvOffsetX = 0.0f;
    float m_uvOffsetY = 0.0f;
    float m_uvScaleX = 1.0f;
    float m_uvScaleY = 1.0f;
    int32_t m_wrapModeU = 0;
    int32_t m_wrapModeV = 0;
    int32_t m_uvCropEnabled = 0;
};

} // namespace Halvenmark::FwdFX
