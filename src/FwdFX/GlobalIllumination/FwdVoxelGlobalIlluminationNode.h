#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/VoxelGlobalIlluminationNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Voxel Global Illumination": the document side of the node that lights
// the main layer with light volumes built from a triangle octree's light
// cache.
class FwdVoxelGlobalIlluminationNode : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0xAAEEEE;
    static constexpr const char* kTypeName = "Voxel Global Illumination";
    // The engine class has no prime of its own.
    static constexpr uint32_t kEngineCode = 1;

    FwdVoxelGlobalIlluminationNode();
    ~FwdVoxelGlobalIlluminationNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

    Fwd::VoxelGlobalIlluminationNode& GetNode() { return m_node; }

private:
    FXBase::Resource* m_shader = nullptr;
    int32_t m_resolution = 128;
    int32_t m_iterative = 0;
    int32_t m_staggerUpdates = 0;
    int32_t m_ambientOcclusionOnly = 0;
    float m_directScale = 1.0f;
    float m_indirectScale = 1.0f;
    float m_previousFrameBlend = 0.0f;
    float m_emissiveScale = 1.0f;
    Fwd::VoxelGlobalIlluminationNode m_node;
};

} // namespace Halvenmark::FwdFX
