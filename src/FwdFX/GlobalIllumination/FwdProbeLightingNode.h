#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/ProbeLightingNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Probe Lighting": reflections and diffuse light from probes, the node's
// children, lit by a point cache. The out-of-range and reset events reach
// the engine node through the base, which drops its atlases.
class FwdProbeLightingNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ProbeLightingNode>
{
public:
    static constexpr uint32_t kNodeColour = 0xAAEEEE;
    static constexpr const char* kTypeName = "Probe Lighting";

    FwdProbeLightingNode();
    ~FwdProbeLightingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

private:
    FXBase::Resource* m_shader = nullptr;
    float m_brightness = 1.0f;
    int32_t m_mapSize = 128;
    int32_t m_rendersPerFrame = 256;
};

} // namespace Halvenmark::FwdFX
