#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/VoxelConeRaytraceNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Voxel Cone Raytracer": the document side of the Voxel Cone Lighting
// node, which lights a scene's layers by tracing cones through voxel trees
// of its objects.
class FwdVoxelConeRaytraceNode : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0x808080;
    static constexpr const char* kTypeName = "Voxel Cone Raytracer";
    // The engine class has no prime of its own.
    static constexpr uint32_t kEngineCode = 1;

    FwdVoxelConeRaytraceNode();
    ~FwdVoxelConeRaytraceNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

    Fwd::VoxelConeRaytraceNode& GetNode() { return m_node; }

private:
    FXBase::Resource* m_shader = nullptr;
    int32_t m_mode = 1;
    float m_brightness = 1.0f;
    float m_pointBrightness = 1.0f;
    float m_diffuseBrightness = 1.0f;
    float m_reflectionBrightness = 1.0f;
    float m_envmapBrightness = 1.0f;
    float m_coneRadius = 0.4f;
    float m_maxRayDistance = 1.0f;
    float m_rayStartOffset = 4.0f;
    float m_distanceIntensityBoost = 0.1f;
    float m_minRoughness = 0.0f;
    float m_maxRoughness = 1.0f;
    int32_t m_reflectionMaxSteps = 90;
    int32_t m_voxelResolution = 2;
    int32_t m_voxelFormat = 1;
    int32_t m_dynamic = 1;
    int32_t m_antialiasPointCache = 1;
    int32_t m_viewVoxels = 0;
    int32_t m_showMipLevel = 0;
    int32_t m_showAxis = 0;
    Fwd::VoxelConeRaytraceNode m_node;
};

} // namespace Halvenmark::FwdFX
