#pragma once

#include <cstdint>

#include "FXBase/Effect/LinePropertyGroup.h"
#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/Particles/Renderers/ParticleGPUMeshWrapRenderNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Geometry Connection Renderer": the document side of the renderer that
// spans lines and triangles between neighbouring particles, with its
// linking distances and lifetime, its generator effect, and the line and
// material settings the generated geometry is drawn with.
class FwdParticleGPUMeshWrapRenderNode : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;
    static constexpr const char* kLinesGroup = "Lines";
    static constexpr const char* kMaterialGroup = "Material";
    static constexpr const char* kUberShaderClassId = "E7D95F1F-F293-4266-B369-EC3C5865317C";

    FwdParticleGPUMeshWrapRenderNode();
    ~FwdParticleGPUMeshWrapRenderNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Geometry Connection Renderer"; }

    Fwd::ParticleGPUMeshWrapRenderNode& GetNode() { return m_node; }

private:
    float m_minDistanceThreshold = 0.0f;
    float m_distanceThreshold = 1.0f;
    float m_connectionLifetime = 0.5f;
    float m_luminanceRandomness = 0.0f;
    float m_depthBias = 0.0f;
    float m_particleUseAmount = 1.0f;
    int32_t m_drawTriangles = 1;
    int32_t m_useParticleColours = 1;
    FXBase::Resource* m_generatorShader = nullptr;
    // Kept with the document; the generated geometry draws with its
    // material's shader.
    FXBase::Resource* m_renderShader = nullptr;

    FXBase::LinePropertyGroup m_lines;
    FXBase::MaterialPropertyGroup m_material;
    Fwd::ParticleGPUMeshWrapRenderNode m_node;
};

} // namespace Halvenmark::FwdFX
