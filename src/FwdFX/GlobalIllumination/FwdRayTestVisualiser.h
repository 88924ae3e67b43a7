#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/RayTestVisualiserNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Ray Test Visualiser": the document side of the diagnostic fan of
// GGX-sampled ray directions, with its roughness, its sample count and an
// optional replacement effect.
class FwdRayTestVisualiser : public FwdEngineWrapper<FwdBaseNode, Fwd::RayTestVisualiserNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x808080;
    static constexpr const char* kTypeName = "Ray Test Visualiser";

    FwdRayTestVisualiser();
    ~FwdRayTestVisualiser() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

    // "Num Samples" as the engine node takes it: 0 to 4096.
    static int32_t ClampedSampleCount(int32_t value);

private:
    float m_roughness = 0.5f;
    int32_t m_numSamples = Fwd::RayTestVisualiserNode::kDefaultSampleCount;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
