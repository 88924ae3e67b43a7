#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/ReflectionRaytracerNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Reflection Raytracer": the document side of the node that traces the
// linked objects' reflections over the main layer. The effect, the
// octree's build effect and the environment image are resources; the
// environment's brightness is keyframed; "Structure Type" picks the
// structure the effect traces.
class FWDReflectionRaytracerNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::ReflectionRaytracerNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x808080;
    static constexpr const char* kTypeName = "Reflection Raytracer";

    FWDReflectionRaytracerNode();
    ~FWDReflectionRaytracerNode() override;

    // The modifier base's update, then the effect on the given post-process
    // node (or the wrapper's own) and, on a reflection raytracer, the rest.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

private:
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_octreeShader = nullptr;
    FXBase::Resource* m_envmapImage = nullptr;
    float m_envmapBrightness = 1.0f;
    int32_t m_structureType = 0;
};

} // namespace Halvenmark::FwdFX
