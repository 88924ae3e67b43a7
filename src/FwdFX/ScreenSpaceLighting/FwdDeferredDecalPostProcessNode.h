#pragma once

#include <cstdint>

#include "Fwd/ScreenSpaceLighting/DeferredDecalNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Deferred Decal": a decal over the lit samples of the deferred frame in
// the space of the node's transform (or a controller's); the class's
// effect draws a test lattice, a "Shader" resource replaces it.
class FwdDeferredDecalPostProcessNode : public FwdEngineWrapper<FwdBaseNode, Fwd::DeferredDecalNode>
{
public:
    static constexpr uint32_t kNodeColour = 0xAAEEEE;

    FwdDeferredDecalPostProcessNode();
    ~FwdDeferredDecalPostProcessNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    bool RequestThumbnail() override { return m_node.HasActiveFlag(); }
    void DrawThumbnail(const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Deferred Decal"; }

private:
    FXBase::Resource* m_decalImage = nullptr;
    float m_brightness = 1.0f;
    float m_specularAmount = 1.0f;
    float m_diffuseAmount = 0.0f;
    int32_t m_imageSourceMapping = 0;
    int32_t m_applyMode = 0;
    float m_sampleQuality = 1.0f;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
