#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/GlossyReflectionRaytraceNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Glossy Reflection Raytracer": the document side of the node that adds
// octree-traced glossy reflections to a deferred layer's lighting.
class FwdGlossyReflectionRaytraceNode : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0x808080;
    static constexpr const char* kTypeName = "Glossy Reflection Raytracer";
    // The engine class has no prime of its own: any scene-graph node is of
    // its code.
    static constexpr uint32_t kEngineCode = 1;

    FwdGlossyReflectionRaytraceNode();
    ~FwdGlossyReflectionRaytraceNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

    Fwd::GlossyReflectionRaytraceNode& GetNode() { return m_node; }

private:
    FXBase::Resource* m_shader = nullptr;
    int32_t m_numSamples = 8;
    int32_t m_downsample2x2 = 1;
    float m_brightness = 1.0f;
    float m_envmapBrightness = 1.0f;
    Fwd::GlossyReflectionRaytraceNode m_node;
};

} // namespace Halvenmark::FwdFX
