#pragma once

#include <cstdint>

#include "Fwd/ScreenSpaceLighting/PlanarEnvmapNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Planar Environment Map": an image hung in the scene on the node's plane
// (placed by the node's transform), reflected in the deferred frame's
// environment-mapped surfaces.
class FwdPlanarEnvmapPostProcessNode : public FwdEngineWrapper<FwdBaseNode, Fwd::PlanarEnvmapNode>
{
public:
    static constexpr uint32_t kNodeColour = 0xAAEEEE;

    FwdPlanarEnvmapPostProcessNode();
    ~FwdPlanarEnvmapPostProcessNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Planar Environment Map"; }

private:
    FXBase::Resource* m_envmapImage = nullptr;
    FXBase::Resource* m_shader = nullptr;
    float m_brightness = 1.0f;
    int32_t m_wrapModeU = Fwd::PlanarEnvmapNode::Repeat;
    int32_t m_wrapModeV = Fwd::PlanarEnvmapNode::Repeat;
};

} // namespace Halvenmark::FwdFX
