#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/ViewportPathTracerNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Viewport Path Tracer": the document side of the node that refines a
// path-traced image of a layer's view over the frames, with its effects,
// the tracer's mode and rays, the refinement mode and the scales.
class FwdViewportPathTracerNode : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0x808080;
    static constexpr const char* kTypeName = "Viewport Path Tracer";

    FwdViewportPathTracerNode();
    ~FwdViewportPathTracerNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

    Fwd::ViewportPathTracerNode& GetNode() { return m_node; }

private:
    Fwd::ViewportPathTracerNode& Target(Scenegraph::BaseNode* given);

    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_pathTracerShader = nullptr;
    int32_t m_lightingMode = 0;
    int32_t m_numRaysPerPixel = 2;
    int32_t m_refinementMode = 0;
    int32_t m_maxRefinementIterations = 100;
    int32_t m_minVisibleRefinementIterations = 0;
    float m_directIlluminationScale = 1.0f;
    float m_indirectIlluminationScale = 1.0f;
    float m_previousFrameBlend = 0.0f;
    float m_emissiveSurfaceIntensityScale = 1.0f;
    Fwd::ViewportPathTracerNode m_node;
};

} // namespace Halvenmark::FwdFX
