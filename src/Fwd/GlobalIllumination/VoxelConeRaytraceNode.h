#pragma once

#include <array>
#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/LightingRenderJob.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/ScreenSpaceLighting/ActiveTileDispatch.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class PointCacheNode;
class RenderLayer;
class VoxelConeRaytraceNode;

// Builds the node's voxel trees after the scene pass.
class VoxelConeGeneratorRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 500;
    explicit VoxelConeGeneratorRenderJob(VoxelConeRaytraceNode* node) : m_owner(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    VoxelConeRaytraceNode* m_owner;
};

// Traces the trees while the deferred renderer lights a layer or a list of
// surface samples; its own execution does nothing.
class VoxelConeRaytraceRenderJob : public LightingRenderJob
{
public:
    static constexpr int32_t kOrder = 25000;
    explicit VoxelConeRaytraceRenderJob(VoxelConeRaytraceNode* node);
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext&, RenderManager*) override {}
    void ApplyLighting(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer) override;
    void EvaluateBufferLighting(D3D11::StructuredBuffer* lightingBuffer, RenderContext& ctx,
                                RenderManager* renderManager, D3D11::StructuredBuffer* gbuffer,
                                D3D11::StructuredBuffer* gcountBuffer, RenderLayer* layer, int32_t mode) override;
    VoxelConeRaytraceNode* m_owner;
};

// Indirect light by voxel cone tracing. The node voxelises its objects into
// mip trees over a cube-shaped grid that encloses them (one occlusion tree,
// or six colour trees of the surfaces facing each axis direction) and, while
// the deferred renderer lights a layer, traces cones from every surface
// sample through them: ambient occlusion of the environment (modes 0 and
// 1), one diffuse bounce (modes 2 and 3) and glossy reflection (modes 3 and
// 4).
class VoxelConeRaytraceNode : public Scenegraph::BaseNode
{
public:
    enum Mode : int32_t
    {
        kAmbientOcclusion = 0,
        kAmbientOcclusionColour = 1,
        kDiffuseBounce = 2,
        kDiffuseAndReflection = 3,
        kReflection = 4,
    };

    static constexpr const char* kEffectName = "VoxelConeRaytraceShader";
    static constexpr int32_t kManyConnections = 1000;
    static constexpr uint32_t kObjectNodePrime = 211;
    static constexpr uint32_t kTextNodePrime = 727;
    static constexpr uint32_t kPrimitive3DPrime = 1973;
    static constexpr uint32_t kKinectMeshPrime = 1627;
    static constexpr uint32_t kParticleMeshWrapPrime = 2089;
    static constexpr uint32_t kEnvironmentMapPrime = 2239;
    static constexpr uint32_t kPointCachePrime = 2311;
    static constexpr int32_t kScenePassId = -5;
    static constexpr int32_t kVoxelPassId = -26;
    static constexpr uint32_t kTreeLevels = 6;
    static constexpr uint32_t kColourTrees = 6;
    static constexpr uint32_t kConeCount = 10;
    static constexpr uint32_t kOctants = 8;
    static constexpr uint32_t kBaseResolution = 64;
    static constexpr int32_t kMaxResolutionOption = 2;
    static constexpr uint32_t kMaxShowMipLevel = kTreeLevels - 1;
    static constexpr uint32_t kMinGlossySteps = 10;
    static constexpr uint32_t kMaxGlossySteps = 256;
    static constexpr float kMaxVoxelDiameter = 0.03125f;
    // The direction table: 8 x 32 texels of unit directions around +z.
    static constexpr uint32_t kDirectionTableWidth = 8;
    static constexpr uint32_t kDirectionTableHeight = 32;
    // Threads of one group of the tree passes along each axis.
    static constexpr uint32_t kTreeGroupSide = 4;
    // Most samples a voxelisation target takes: more than the device offers
    // are never asked for, since the target is only rasterised, never read.
    static constexpr uint32_t kMaxVoxelisationSamples = 8;

    VoxelConeRaytraceNode();
    ~VoxelConeRaytraceNode() override;
    VoxelConeRaytraceNode(const VoxelConeRaytraceNode&) = delete;
    VoxelConeRaytraceNode& operator=(const VoxelConeRaytraceNode&) = delete;

    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // ---- the jobs' bodies -------------------------------------------------------------
    void GenerateVoxelTrees(RenderContext& ctx, RenderManager* renderManager);
    void EvaluateLayerLighting(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer);
    void EvaluateBufferLighting(D3D11::StructuredBuffer* lightingBuffer, RenderContext& ctx,
                                RenderManager* renderManager, D3D11::StructuredBuffer* sampleBuffer,
                                D3D11::StructuredBuffer* countBuffer, RenderLayer* layer, int32_t sampleKind);
    void SetShaderParameters(RenderContext& ctx, RenderManager* renderManager);

    // ---- the tree builds, apart so each can be run alone ------------------------------
    // Draws the objects into the colour and normal volumes (R32_UINT, N^3);
    // empty leases when nothing gives a grid or the cache lends nothing.
    struct VoxelVolumes
    {
        D3D11::VolumeTextureLease colour;
        D3D11::VolumeTextureLease normal;
    };
    VoxelVolumes GenerateVoxelConeBuffer(RenderContext& ctx, RenderManager* renderManager, uint32_t resolution);
    D3D11::VolumeTextureLease GenerateOcclusionTree(RenderContext& ctx, D3D11::VolumeTexture& normalVolume);
    bool GenerateColourTrees(RenderContext& ctx, D3D11::VolumeTexture& normalVolume,
                             D3D11::VolumeTexture& colourVolume, uint32_t resolution);
    // The point cache to build from: the last live link of "Point Cache",
    // else the last live cache the context lists; null without either.
    PointCacheNode* FindPointCacheNode(RenderContext* ctx) const;
    // The trees over the point cache's own grid; nothing when the cache
    // has not published the buffers the build reads.
    D3D11::VolumeTextureLease GenerateOcclusionTreeFromPointCache(RenderContext& ctx, PointCacheNode& pointCache);
    bool GenerateColourTreesFromPointCache(RenderContext& ctx, PointCacheNode& pointCache, uint32_t resolution);
    // The weight a point of normal n gives colour tree c, at least 0.05.
    static float PointSplatWeight(const Core::Vector3& normal, uint32_t tree);
    // Points a splat dispatch row covers; more take further rows.
    static constexpr uint32_t kSplatGroupRow = 65535;
    static constexpr uint32_t kSplatGroup = 64;

    // The reflection pre-pass: every reflecting sample of the layer's tiles
    // goes to the list of its reflection's octant, `perOctant` entries a
    // list; the parameters must be bound (SetShaderParameters).
    void PreprocessGlossyRays(RenderContext& ctx, RenderLayer& layer, uint32_t perOctant,
                              D3D11::StructuredBuffer& workload, D3D11::StructuredBuffer& counters);

    // ---- rules, for checks and for the passes ----------------------------------------
    // Edge length of the grid for a "Voxel Resolution" option, held to the
    // three options 64, 128 and 256.
    static uint32_t GridResolutionForOption(int32_t option);
    static uint32_t ClampShowMipLevel(int32_t level);
    static uint32_t ClampGlossySteps(uint32_t steps);
    static float ClampConeRadius(float radius);
    static float ClampRayStartOffset(float offset);
    static float ClampMaxRayDistance(float distance);
    static float MinVoxelDiameter(uint32_t resolution);
    static float MaterialColourBlendAmount(int32_t mode);
    // Entries an octant's reflection list holds for a layer of w x h.
    static uint32_t GlossyRaysPerOctant(uint32_t width, uint32_t height);
    // One cone along the normal (y) and nine around it, 60 degrees out.
    static void ConeVectors(Core::Vector4 (&out)[kConeCount]);
    // The facing direction of colour tree c: minus X, plus X, minus Y, ...
    static Core::Vector3 TreeDirection(uint32_t tree);
    // The tracing direction the diffuse dispatch of tree i serves.
    static Core::Vector3 DiffuseAxisVector(uint32_t tree);
    // The three colour trees an octant's reflection dispatch reads.
    static std::array<uint32_t, 3> OctantTrees(uint32_t octant);
    // Maps world space to the trees' texture coordinates for a grid
    // matrix (grid cube -1..1 to world).
    static Core::Matrix GridTransformFor(const Core::Matrix& gridToWorld);
    // The grid matrix of a world box: 5 percent margin plus 0.1 a side.
    static Core::Matrix GridMatrixOfBounds(const Core::Vector3& minimum, const Core::Vector3& maximum);

    bool UsesColourTrees() const { return m_mode != kAmbientOcclusion && m_mode != kAmbientOcclusionColour; }
    bool HasTrees() const { return m_occlusionTree || m_colourTrees[0]; }
    // The tree the voxel view shows: the occlusion tree, else colour tree
    // "Show Axis" mod 6.
    D3D11::VolumeTexture* ShownTree() const;
    // The environment of the occlusion pass (the white cube without a
    // link) and of the reflection pass (none without a link).
    D3D11::TextureArray* GetEnvironmentCubeMap() const;
    D3D11::TextureArray* OcclusionEnvironment() const;
    D3D11::TextureArray* ReflectionEnvironment() const { return GetEnvironmentCubeMap(); }
    uint32_t ComputeAffectingObjectMask(const RenderManager* renderManager) const;

    // ---- state -----------------------------------------------------------------------
    D3D11::VolumeTextureLease m_occlusionTree;
    std::array<D3D11::VolumeTextureLease, kColourTrees> m_colourTrees;
    Core::Ref<VoxelConeGeneratorRenderJob> m_generatorJob;
    Core::Ref<VoxelConeRaytraceRenderJob> m_lightingJob;
    Core::Ref<D3D11::Texture> m_sampleDirections;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    Core::Ref<BaseGeometry> m_voxelGeometry;
    Core::Matrix m_gridTransform;
    uint32_t m_numSamples = 1;
    int32_t m_mode = kAmbientOcclusion;
    int32_t m_viewVoxels = 0;
    uint32_t m_showMipLevel = 0;
    uint32_t m_showAxis = 0;
    uint32_t m_gridResolution = 256;
    int32_t m_sixteenBitPointVoxels = 0;
    uint32_t m_glossyConeMaxSteps = 90;
    int32_t m_dynamic = 1;
    int32_t m_antialiasPointCache = 0;
    BaseShader* m_activeShader = nullptr;
    D3D11::SharedRef<BaseShader> m_sharedShader;
    D3D11::SharedRef<D3D11::TextureArray> m_whiteCubeMap;
    // Sample count of the last voxelisation target, and the passes the last
    // lighting call ran (bit per technique), for checks.
    uint32_t m_lastVoxelisationSamples = 0;
    uint32_t m_lastLightingPasses = 0;

    Scenegraph::NodeInput m_objectsInput{"Objects", kManyConnections};
    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::NodeInput m_environmentMapInput{"Environment Map", 1};
    Scenegraph::NodeInput m_pointCacheInput{"Point Cache", 1};

    Scenegraph::Envelope m_brightness{"Brightness", 1.0f};
    Scenegraph::Envelope m_pointBrightness{"Point Brightness", 1.0f};
    Scenegraph::Envelope m_envmapBrightness{"Envmap Brightness", 1.0f};
    Scenegraph::Envelope m_reflectionBrightness{"Reflection Brightness", 1.0f};
    Scenegraph::Envelope m_diffuseBrightness{"Diffuse Brightness", 1.0f};
    Scenegraph::Envelope m_coneRadius{"Cone Radius", 0.5f};
    Scenegraph::Envelope m_maxRayDistance{"Max Ray Distance", 1.0f};
    Scenegraph::Envelope m_rayStartOffset{"Ray Start Offset", 2.0f};
    Scenegraph::Envelope m_distanceIntensityBoost{"Distance Intensity Boost", 0.0f};
    Scenegraph::Envelope m_minRoughness{"Min Roughness", 0.0f};
    Scenegraph::Envelope m_maxRoughness{"Max Roughness", 1.0f};

    // Bits of m_lastLightingPasses.
    static constexpr uint32_t kDiffusePass = 1u;
    static constexpr uint32_t kGlossyPass = 2u;
    static constexpr uint32_t kOcclusionPass = 4u;
    static constexpr uint32_t kBufferDiffusePass = 8u;

private:
    // World bounds of the linked objects; false when none gives any.
    bool ObjectBounds(Core::Vector3& minimum, Core::Vector3& maximum) const;
    // The grid matrix of this build; false leaves the grid unplaced.
    bool PlaceGrid(Core::Matrix& gridToWorld) const;
    void DrawVoxelElements(RenderContext& ctx, RenderManager* renderManager);
    bool DispatchTreeLevel(RenderContext& ctx, const char* technique, D3D11::VolumeTexture& tree, uint32_t level);
    void GenerateColourMips(RenderContext& ctx);
    void SplatPointCache(RenderContext& ctx, PointCacheNode& pointCache, uint32_t resolution);
    bool EnsureDispatchArguments();
    void TraceGlossy(RenderContext& ctx, RenderLayer& layer, uint32_t width, uint32_t height);
    void DispatchOverTiles(RenderContext& ctx, RenderLayer& layer, const char* technique);

    ActiveTileDispatch m_tiles;
};

} // namespace Halvenmark::Fwd
