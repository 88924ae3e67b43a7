#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Triangle Octree": the document side of the node that places a triangle
// octree in the scene, with its tracer effect, its switches, the light
// cache's specular scale and ambient colour, and the diagnostics.
class FwdTriangleOctreeNode : public FwdBaseNode
{
public:
    static constexpr uint32_t kNodeColour = 0x808080;
    static constexpr const char* kAttributesGroup = "Attributes";
    static constexpr const char* kVisualisationGroup = "Visualisation";

    FwdTriangleOctreeNode();
    ~FwdTriangleOctreeNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Triangle Octree"; }

    Fwd::TriangleOctreeNode& GetNode() { return m_node; }

private:
    Fwd::TriangleOctreeNode& Target(Scenegraph::BaseNode* given);

    FXBase::Resource* m_shader = nullptr;
    int32_t m_dynamic = 1;
    int32_t m_renderShadows = 0;
    int32_t m_hasLightCache = 0;
    float m_specularScale = 1.0f;
    float m_ambientColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_showMetrics = 0;
    int32_t m_showVoxels = 0;
    Fwd::TriangleOctreeNode m_node;
};

} // namespace Halvenmark::FwdFX
