#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
class RawBuffer;
class StructuredBuffer;
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class EffectRenderElement;
class MeshingVolumetricGeneratorNode;

// Builds the frame's density and lit volumes.
class MeshingVolumetricGeneratorPreRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000000;
    explicit MeshingVolumetricGeneratorPreRender(MeshingVolumetricGeneratorNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingVolumetricGeneratorNode* m_node;
};

// Gives the graph's per-frame GPU data back after the main pass.
class MeshingVolumetricGeneratorPostRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000000;
    explicit MeshingVolumetricGeneratorPostRender(MeshingVolumetricGeneratorNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingVolumetricGeneratorNode* m_node;
};

// The meshing root that draws the distance graph of its children as a soft,
// self-shadowed medium. Each frame the field is sampled into a five-mip
// density volume over a box in three levels (base cells into mip 4, the
// 4x finer children of the base cells that are not uniform into mip 2, the
// voxels of the children that are not uniform into mip 0); then, for up to
// four light records of the linked lights, a density volume in the light's
// frame is accumulated along the light's direction, and the lit volume
// combines them with the density in the same mips. The render element
// marches the lit volume through the box against the scene depth.
class MeshingVolumetricGeneratorNode : public MeshingBaseRootNode
{
public:
    static constexpr uint32_t m_nodeTypeId = kGeneratorRootPrime;
    static constexpr uint32_t kAnyNodePrime = 3;
    static constexpr uint32_t kLightNodePrime = 29;
    static constexpr int32_t kMaxLightInputs = 1000;
    static constexpr int32_t kMainPass = 1;
    static constexpr int32_t kShadowSlots = 4;
    // Voxels a base cell covers along each axis, and the density mips of
    // the three levels.
    static constexpr uint32_t kVoxelsPerCell = 16;
    static constexpr uint32_t kDensityMips = 5;
    static constexpr uint32_t kLevelMips[3] = {4, 2, 0};
    static constexpr uint32_t kMinGridCells = 4;
    static constexpr uint32_t kMaxGridCells = 64;
    static constexpr uint32_t kDefaultGridCells = 16;
    static constexpr uint32_t kShadowResolution = 128;
    static constexpr uint32_t kMaxListedCells = 4194304;
    static constexpr float kMinAlphaScale = 0.001f;
    static constexpr float kMinShadowAxis = 0.001f;
    static constexpr float kHiddenBelow = 0.001f;
    // What one resource the device makes may hold, and the longest side of
    // a volume: a generation asking more is refused.
    static constexpr uint64_t kMaxResourceBytes = uint64_t(2048) << 20;
    static constexpr uint32_t kMaxVolumeSide = 2048;

    // One light's shadow as the lit volume reads it.
    struct ShadowSlot
    {
        Core::Matrix m_shadowWorld;
        Core::Matrix m_worldToShadow;
        Core::Vector4 m_colour{0.0f, 0.0f, 0.0f, 0.0f};
    };

    MeshingVolumetricGeneratorNode();
    ~MeshingVolumetricGeneratorNode() override;
    MeshingVolumetricGeneratorNode(const MeshingVolumetricGeneratorNode&) = delete;
    MeshingVolumetricGeneratorNode& operator=(const MeshingVolumetricGeneratorNode&) = delete;

    uint32_t GetNodeTypeId() const override { return MeshingBaseRootNode::GetNodeTypeId() * m_nodeTypeId; }
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    void GenerateVolume(RenderContext& ctx);
    void GenerateShadows(RenderContext& ctx);
    void GetGridTransform(Core::Matrix& out) const;
    void RenderVoxels(RenderContext& ctx, RenderManager* renderManager);
    static bool DrawVolumeCallback(void* node, EffectRenderElement* element, RenderContext& ctx,
                                   RenderManager* renderManager, int32_t passId, BaseShader* shader);

    // The scale the densities take: "Depth Alpha Scale", at least 0.001.
    float AlphaScale() const;
    // How much of the optical depth a shadow voxel passes on: 1 - "Shadow
    // Scatter" x 0.1, in 0.001 .. 1.
    float ShadowDecay() const;
    // The light records of the linked lights that cast shadows this frame,
    // at most four, in link order then list order.
    int32_t CollectShadowSlots(const RenderContext& ctx, ShadowSlot (&slots)[kShadowSlots]);
    // Whether the working resources of a grid fit what the device makes.
    static bool FitsDevice(uint32_t width, uint32_t height, uint32_t depth);

    D3D11::VolumeTexture* GetDensityVolume() const { return m_densityVolume.Get(); }
    D3D11::VolumeTexture* GetShadowVolume() const { return m_shadowVolume.Get(); }
    D3D11::StructuredBuffer* GetLevelCells(int32_t level) const { return m_levelCells[level].Get(); }
    D3D11::DrawIndirectArgumentBuffer* GetDispatchArguments() const { return m_dispatchArgs.Get(); }
    D3D11::RawBuffer* GetCountCopy() const { return m_countCopy.Get(); }
    BaseShader* GetRenderShader() const { return m_renderShader; }
    int32_t GetUsedShadowSlots() const { return m_usedShadowSlots; }
    const Core::Matrix& GetLastGridTransform() const { return m_gridTransform; }

    Core::Ref<MeshingVolumetricGeneratorPreRender> m_preRender;
    Core::Ref<MeshingVolumetricGeneratorPostRender> m_postRender;

    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::NodeInput m_lightsInput{"Lights", kMaxLightInputs};
    Scenegraph::NodeInput m_proceduralRootInput{"Procedural Root", 1};

    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    Scenegraph::Envelope m_depthAlphaScale{"Depth Alpha Scale", 20.0f};
    Scenegraph::Envelope m_shadowAbsorb{"Shadow Absorb", 0.5f};
    Scenegraph::Envelope m_shadowScatter{"Shadow Scatter", 0.0f};
    Scenegraph::Envelope m_shadowAreaScale{"Shadow Area Scale", 1.0f};
    Scenegraph::Envelope m_errorOffset{"Error Offset", 0.0f};

    uint32_t m_shadowResolution[2] = {kShadowResolution, kShadowResolution};
    Core::Vector4 m_tintColour{1.0f, 1.0f, 1.0f, 1.0f};
    Core::Vector4 m_shadowTintColour{1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t m_gridCells[3] = {kDefaultGridCells, kDefaultGridCells, kDefaultGridCells};
    NoiseLookupTextures m_noiseTextures;
    Core::Ref<BaseGeometry> m_volumeGeometry;
    // The render effect in use: one the wrapper assigns, else the built-in.
    BaseShader* m_renderShader = nullptr;
    D3D11::SharedRef<BaseShader> m_defaultRenderShader;

private:
    struct GridSides
    {
        uint32_t w, h, d;
    };
    GridSides ClampedGrid() const;
    Scenegraph::BaseNode* ChooseGraphRoot() const;
    bool HasShaders();
    static bool IsLaterSample(const RenderContext& ctx);
    void ReturnGeneration();
    // Level 0 into `density`'s mip 4; false when the working resources
    // cannot be made.
    bool SampleLevels(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache, const GridSides& grid);
    void BindGridParams(BaseShader& shader, uint32_t w, uint32_t h, uint32_t d) const;
    float CellRadius(uint32_t w, uint32_t h, uint32_t d) const;
    void CountListedCells(D3D11::StructuredBuffer& list);
    void CopyIntoMip(D3D11::VolumeTexture& destination, uint32_t mip, D3D11::VolumeTexture& source);
    D3D11::VolumeTextureLease AccumulateShadow(RenderContext& ctx, BaseShader& generated, BaseShader& render,
                                               D3D11::RenderTargetCache& cache, const ShadowSlot& slot);
    void LightLevels(RenderContext& ctx, BaseShader& render, D3D11::RenderTargetCache& cache,
                     const ShadowSlot (&slots)[kShadowSlots], D3D11::VolumeTextureLease (&accumulated)[kShadowSlots],
                     int32_t used);

    D3D11::VolumeTextureLease m_densityVolume;
    D3D11::VolumeTextureLease m_shadowVolume;
    D3D11::StructuredBufferLease m_levelCells[2];
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArgs;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_indexedArgs;
    Core::Ref<D3D11::RawBuffer> m_countCopy;
    Core::Ref<D3D11::GenerateDrawCall> m_generateDrawCall;
    Core::Matrix m_gridTransform;
    BoundingBoxRenderer m_boundingBoxRenderer;
    D3D11::SharedRef<BaseShader> m_sharedTemplate;
    int32_t m_usedShadowSlots = 0;
    float m_time = 0.0f;
    // A refused grid is reported once until a generation succeeds.
    bool m_reportedOversize = false;
};

} // namespace Halvenmark::Fwd
