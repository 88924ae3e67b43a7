#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/RaytracerNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Raytracer": the document side of the ray-traced lighting node, with the
// effect that runs its passes, the effect that builds its grid and the
// number of light bounces.
class FwdRayTracer : public FwdEngineWrapper<FwdBaseModifier, Fwd::RaytracerNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x808080;
    static constexpr const char* kTypeName = "Raytracer";

    FwdRayTracer();
    ~FwdRayTracer() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

private:
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_gridShader = nullptr;
    int32_t m_numBounces = 0;
};

} // namespace Halvenmark::FwdFX
