#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the global-illumination family's sky light: the members the
// tiled lighting reads and the three queries it makes. The family's own
// node replaces it.
class SkyLightNode : public Scenegraph::Node, public SkyLightSource
{
public:
    static constexpr uint32_t m_nodeTypeId = 2179;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    // The stand-in has no environment input: its own cube map.
    D3D11::TextureArray* GetSkyCubeMap() const { return m_cubeMap; }
    // The render objects the sky light reaches, as the manager's light mask
    // gives them.
    uint32_t ComputeAffectingObjectMask(RenderManager* renderManager);
    // The stand-in uses no point cache.
    Scenegraph::BaseNode* FindPointCacheNode(RenderContext&) { return nullptr; }

    void BindSkyParameters(BaseShader& shader, RenderManager* renderManager) override;
    bool UsesPointCache(RenderContext& ctx) override { return FindPointCacheNode(ctx) != nullptr; }
    Platform::Gpu::ShaderResourceView* GetImperfectShadowAtlas() const override
    {
        return m_imperfectShadowAtlasView.Get();
    }
    D3D11::Texture* GetShadowAtlas() const override { return m_shadowAtlas; }

    int32_t m_numShadowMaps = 0;
    D3D11::Texture* m_shadowAtlas = nullptr;
    uint32_t m_shadowMapSize = 0;
    D3D11::StructuredBuffer* m_samplePositionBuffer = nullptr;
    D3D11::StructuredBuffer* m_sampleColourBuffer = nullptr;
    D3D11::StructuredBuffer* m_sampleTransformBuffer = nullptr;
    float m_domeVerticalWeight = 0.0f;
    float m_brightness = 1.0f;
    uint32_t m_excludedObjectsMask = 0;
    float m_imperfectShadowMapBias = 0.0f;
    Core::Ref<Platform::Gpu::ShaderResourceView> m_imperfectShadowAtlasView;
    D3D11::TextureArray* m_cubeMap = nullptr;
    Core::Matrix m_worldMatrix;
};

} // namespace Halvenmark::Fwd
