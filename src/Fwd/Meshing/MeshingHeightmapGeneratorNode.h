#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/Render/RenderJob.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class EffectRenderElement;
class MeshingHeightmapGeneratorNode;
class RenderLayer;

// Generates the maps (the band newly exposed by a focus move, or all of
// them) before the G-buffer pass, or early in the frame without it.
class MeshingHeightmapGeneratorPreRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000000;
    explicit MeshingHeightmapGeneratorPreRender(MeshingHeightmapGeneratorNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingHeightmapGeneratorNode* m_node;
};

// Gives the graph's per-frame GPU data back once everything has drawn.
class MeshingHeightmapGeneratorPostRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000000;
    explicit MeshingHeightmapGeneratorPostRender(MeshingHeightmapGeneratorNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingHeightmapGeneratorNode* m_node;
};

// The terrain's self-shadowing into the layer's shadow buffer, after the
// G-buffer pass.
class MeshingHeightmapGeneratorShadowRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 500;
    explicit MeshingHeightmapGeneratorShadowRender(MeshingHeightmapGeneratorNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingHeightmapGeneratorNode* m_node;
};

// The exact re-colouring of near terrain pixels, after the G-buffer pass.
class MeshingHeightmapGeneratorShadingRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 0;
    explicit MeshingHeightmapGeneratorShadingRender(MeshingHeightmapGeneratorNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingHeightmapGeneratorNode* m_node;
};

// The meshing root that turns the distance graph of its children into a
// terrain: the field sampled on the node's horizontal plane is the height,
// kept in a heightmap with a min/max mip pyramid beside colour, normal and
// lighting maps, and drawn as a tessellated plane grid displaced by it. The
// maps cover +-"Heightmap Scale" around a focus that follows the "Focus
// Mover" node in steps of 8 texels; when the focus moves along the rows,
// the maps scroll and only the exposed band is generated again.
class MeshingHeightmapGeneratorNode : public MeshingBaseRootNode
{
public:
    static constexpr uint32_t m_nodeTypeId = kSampledFieldRootPrime;
    static constexpr uint32_t kMaterialNodePrime = 1667;
    static constexpr uint32_t kAnyNodePrime = 3;
    static constexpr int32_t kGBufferPass = -5;
    static constexpr int32_t kMainPass = 1;
    static constexpr int32_t kForwardPass = 0;
    static constexpr int32_t kCapturePass = 3;
    static constexpr float kVisibleThreshold = 0.1f;
    static constexpr float kMinimumContourSpacing = 0.0001f;
    // The focus moves in whole blocks of texels.
    static constexpr int32_t kFocusStep = 8;
    // Rows generated beyond the exposed ones, for the lighting map's
    // neighbourhood.
    static constexpr int32_t kBandMargin = 32;
    static constexpr uint32_t kTerrainSegments = 64;
    static constexpr uint32_t kDefaultResolution = 4096;

    // Which rows of the maps a frame regenerates.
    struct RegenerationPlan
    {
        bool m_all = false;
        // Rows the maps scroll by before the band is generated; 0 for none.
        int32_t m_scrollRows = 0;
        // The band: rows [m_firstRow, m_firstRow + m_rowCount); no rows
        // means nothing is generated.
        int32_t m_firstRow = 0;
        int32_t m_rowCount = 0;
    };

    MeshingHeightmapGeneratorNode();
    ~MeshingHeightmapGeneratorNode() override;
    MeshingHeightmapGeneratorNode(const MeshingHeightmapGeneratorNode&) = delete;
    MeshingHeightmapGeneratorNode& operator=(const MeshingHeightmapGeneratorNode&) = delete;

    uint32_t GetNodeTypeId() const override { return MeshingBaseRootNode::GetNodeTypeId() * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Levels of the heightmap's min/max pyramid for a width: 1 up to 128,
    // else 2 plus the halvings that bring the width to at most 257.
    static uint32_t HeightmapMipCount(uint32_t width);
    // The focus texel of a world position: through the inverse of the
    // node's world matrix onto the plane, then down to a multiple of 8
    // (toward zero).
    static void FocusTexel(const Core::Matrix& nodeWorld, const Core::Vector3& worldPosition, float scale,
                           uint32_t width, uint32_t height, int32_t& texelX, int32_t& texelY);
    // The focus texel placed on the node's plane, in world space.
    static Core::Vector3 FocusPoint(const Core::Matrix& nodeWorld, int32_t texelX, int32_t texelY, float scale,
                                    uint32_t width, uint32_t height);
    // The rows a frame regenerates after a focus move of (dx, dy) texels.
    // A move along x regenerates everything: the maps do not scroll
    // sideways.
    static RegenerationPlan PlanRegeneration(bool regenerateAll, int32_t dx, int32_t dy, uint32_t height);

    // The world matrix the terrain is generated and drawn with: the
    // translation to the focus point.
    Core::Matrix DrawingMatrix() const;
    // The world position the focus follows: the "Focus Mover" node's, or
    // the origin.
    Core::Vector3 FocusWorldPosition() const;
    // Recomputes the focus texel; answers the move (new minus old).
    void UpdateFocus(int32_t& dx, int32_t& dy);

    // The per-draw callback of the terrain's element: true without a node
    // (the element then draws itself), else false, having drawn in passes
    // 0, 3 and -5.
    static bool DrawCallback(void* node, EffectRenderElement* element, RenderContext& ctx,
                             RenderManager* renderManager, int32_t passId, BaseShader* shader);
    // Draws the terrain for a pass; false when it drew nothing.
    bool DrawTerrain(RenderContext& ctx, RenderManager* renderManager, int32_t passId);

    // The job work.
    void GenerateMaps(RenderContext& ctx);
    void RenderHeightmapShadows(RenderContext& ctx, RenderManager* renderManager);
    void RenderHeightmapShading(RenderContext& ctx, RenderManager* renderManager);

    // The material block the node draws with this frame: the linked
    // material node's when it is active and exactly a material node, else
    // the node's own.
    HalvenmarkResource::MaterialParameters& ResolveMaterial();
    // What the last generation did (for the frame's observers).
    const RegenerationPlan& GetLastPlan() const { return m_lastPlan; }
    // Generations that drew a band or the whole maps since construction.
    uint32_t GetGenerationCount() const { return m_generationCount; }
    bool HasAllMaps() const { return m_heightmap && m_colourMap && m_normalMap && m_lightingMap; }

    Scenegraph::NodeInput m_focusMoverInput{"Focus Mover", 1};
    Scenegraph::NodeInput m_materialInput{"Material", 1};

    Core::Ref<MeshingHeightmapGeneratorPreRender> m_preRender;
    Core::Ref<MeshingHeightmapGeneratorPostRender> m_postRender;
    Core::Ref<MeshingHeightmapGeneratorShadowRender> m_shadowRender;
    Core::Ref<MeshingHeightmapGeneratorShadingRender> m_shadingRender;

    // The maps, from the render-target cache.
    D3D11::TextureLease m_heightmap;
    D3D11::RenderTargetLease m_colourMap;
    D3D11::RenderTargetLease m_normalMap;
    D3D11::RenderTargetLease m_lightingMap;

    Core::Vector4 m_hemisphereColour0{1.0f, 1.0f, 1.0f, 1.0f};
    Core::Vector4 m_hemisphereColour1{1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t m_width = kDefaultResolution;
    uint32_t m_height = kDefaultResolution;
    int32_t m_focusX = 0;
    int32_t m_focusY = 0;

    Scenegraph::Envelope m_heightmapScale{"Heightmap Scale", 1.0f};
    Scenegraph::Envelope m_tessellationDistanceScale{"Tessellation Distance Scale", 1.0f};
    Scenegraph::Envelope m_maxTessellation{"Max Tessellation", 16.0f};
    Scenegraph::Envelope m_shaderLodDistance{"Shader LOD Distance", 1.0f};
    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    Scenegraph::Envelope m_renderContoursBlend{"Render Contours Blend", 0.0f};
    Scenegraph::Envelope m_contourSpacing{"Contour Spacing", 1.0f};
    Scenegraph::Envelope m_constantColourBlend{"Constant Colour Blend", 0.0f};

    int32_t m_objectIndex = 0;
    float m_storedTime = 0.0f;
    NoiseLookupTextures m_noiseTextures;
    uint8_t m_alwaysRegenerate = 0;
    HalvenmarkResource::MaterialParameters m_material{false};

private:
    BaseShader* CompiledShader() const;
    // The template, the rebuild test on the graph root and the compile;
    // false without a compiled shader.
    bool RebuildShader();
    void QueueJobs(RenderManager& manager);
    void AddTerrainElement(RenderContext& ctx, RenderManager& manager);
    // The parameters every generation, draw and job binds first.
    void BindParameters(RenderContext& ctx, BaseShader& shader);
    void BindLightRecord(const RenderContext& ctx, BaseShader& shader) const;
    void BindMaps(BaseShader& shader) const;
    void BindTessellation(BaseShader& shader) const;
    void ReleaseMaps();
    void ReleaseMapsOfOtherSize();
    // Makes the missing maps; true when any was made.
    bool MakeMissingMaps(D3D11::RenderTargetCache& cache);
    void ScrollMaps(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache, int32_t rows);
    void RenderBand(RenderContext& ctx, BaseShader& shader, const RegenerationPlan& plan);
    // The first render layer with a depth target, colour and normals.
    static RenderLayer* FirstLayer(RenderManager* renderManager);
    bool CanRunScreenJob(RenderManager* renderManager) const;
    void BindScreenInputs(RenderContext& ctx, BaseShader& shader, RenderLayer& layer);

    RegenerationPlan m_lastPlan;
    uint32_t m_generationCount = 0;
    D3D11::SharedRef<BaseShader> m_sharedTemplate;
};

} // namespace Halvenmark::Fwd
