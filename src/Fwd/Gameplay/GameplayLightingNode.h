#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Gameplay/Interface/GameplayLightingNode.h"
#include "Fwd/Gameplay/LightmapAtlasNode.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Scenegraph/Objects/LightDescription.h"

namespace Halvenmark::D3D11 {
class ConstantBuffer;
class DrawIndirectArgumentBuffer;
class RawBuffer;
class TextureArray;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Gameplay {
class GameplayRendererNode;
class LevelCameraNode;
} // namespace Halvenmark::Gameplay

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class GameplayLightingNode;
class TriangleOctree;
struct TriangleData;

// Runs one bake frame of its node before the frame's passes.
class GameplayLightingRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 45000;
    explicit GameplayLightingRenderJob(GameplayLightingNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    GameplayLightingNode* m_node;
};

// Draws its node's probes and lightmap after the transparent pass.
class GameplayLightingVisualiseResultsRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 45000;
    explicit GameplayLightingVisualiseResultsRenderJob(GameplayLightingNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    GameplayLightingNode* m_node;
};

// One bake frame's atlas targets and the rays made from them, all from
// the render-target cache for this frame only.
struct BakeRayBuffers
{
    D3D11::RenderTargetLease m_position;
    D3D11::RenderTargetLease m_normal;
    D3D11::RenderTargetLease m_triangle;
    D3D11::StructuredBufferLease m_rays;
    D3D11::StructuredBufferLease m_output;
};

// The gameplay light baker's GPU side: it holds the level handed to it,
// its lightmap target and bake progress, submits its bake job while a
// level is ready, shows the bake's progress through the level's gameplay
// renderer, and restarts the bake on request.
class GameplayLightingNode : public Gameplay::GameplayLightingNode
{
public:
    static constexpr const char* kEffectName = "GameLightmapBaker";
    static constexpr uint32_t kDefaultLightmapSide = 2048;
    static constexpr uint32_t kGameplayRendererPrime = 317;
    static constexpr uint32_t kLevelCameraPrime = 383;
    static constexpr int32_t kVisualisePass = 1;
    static constexpr uint32_t kBaseScanSide = 8;
    static constexpr uint32_t kMinScanSide = 4;
    // A level this much wider than deep, or more, scans on a longer grid.
    static constexpr float kScanStretchRatio = 1.9f;
    // The clear of a lightmap that has no bake yet: grey, barely covered.
    static constexpr float kUnbakedGrey = 0.5f;
    static constexpr float kUnbakedAlpha = 0.1f;
    static constexpr uint32_t kBakeSetCount = 96;
    // The first views of the bake-set assignment look straight down.
    static constexpr uint32_t kTopViews = 8;
    // Sets seen from above get this much more texel density.
    static constexpr float kTopViewDensity = 1.5f;
    static constexpr uint32_t kMaxPackingAttempts = 100;
    static constexpr float kPackingShrink = 0.9f;
    // Texels around every atlas rectangle that no other rectangle takes.
    static constexpr int32_t kAtlasBorder = 2;
    // Bake views look from this far out and keep depth within [0, 1] there.
    static constexpr float kBakeViewDistance = 200.0f;
    static constexpr float kBakeViewDepthScale = 0.002f;
    // Probes are baked once this many accumulation frames have completed.
    static constexpr uint32_t kProbeStartIteration = 200;

    GameplayLightingNode();
    ~GameplayLightingNode() override;
    GameplayLightingNode(const GameplayLightingNode&) = delete;
    GameplayLightingNode& operator=(const GameplayLightingNode&) = delete;

    void BuildTransformPaths(Scenegraph::BaseNode* parent) override;
    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void SetLevelScene(Gameplay::LevelSceneRoot* root) override;
    bool IsBaking() const override;
    // One child object node per layer of the baked object, as the saved
    // object is shown; true when it made one.
    bool RebuildBakedNodes() override;
    D3D11::Texture* GetLightmapTexture() override;

    // One bake frame (the bake job's body).
    virtual void RenderBake(RenderContext& ctx, RenderManager* renderManager);
    // Probe spheres and the lightmap overlay (the visualise job's body).
    void VisualiseResults(RenderContext& ctx);
    // Back to the first accumulation frame with a fresh lightmap; the scan
    // results stay. Nothing without a level.
    void RestartBake();
    // The octree's effect; null lets the octree use its own.
    void SetOctreeShader(BaseShader* shader);
    TriangleOctree* GetOctree() const { return m_octree.get(); }
    BaseGeometry* GetQuadGeometry() const { return m_quadGeometry.Get(); }

    // The level's gameplay renderer: the first child of the level scene
    // that is one.
    Gameplay::GameplayRendererNode* FindGameplayRenderer() const;
    // The level's camera: the first child of the level scene that is one.
    Gameplay::LevelCameraNode* FindLevelCamera() const;
    // A scan camera's view projection at floor point (u, v), from the near
    // end of the camera's ranges (a = 0) to the far end (a = 1); identity
    // without a level camera.
    Core::Matrix ComputeScanViewProjection(float u, float v, float a) const;
    // The two status lines the renderer shows while a bake runs.
    const char* StatusTitle() const;
    std::string StatusProgress() const;
    // Half size of the octree box around the bake cube: the cube's half
    // size with a fifth more and five units of room.
    Core::Vector3 OctreeHalfSize() const;
    // The grid of floor positions for the level's shape (8 x 8, 16 x 4 or
    // 4 x 16).
    void ChooseScanGrid();
    uint32_t ScanCellCount() const { return m_scanColumns * m_scanRows; }

    // The direction bake view `view` looks along and its up vector: the
    // first eight straight down, then +x, -z, -x and +z in turn.
    static void BakeViewDirection(uint32_t view, Core::Vector3& direction, Core::Vector3& up);
    // The orthographic view projection of bake view `view` over the level
    // bounds, into m_bakeSetTransforms.
    void ComputeBakeSetTransform(uint32_t view);
    // Packs the sets whose projected bounds (per set, in [0, 1]) are not
    // empty into the lightmap, largest first, shrinking the texel scale
    // until all fit; fills m_bakeSets, m_bakeSetCount and
    // m_bakeSetToRecord. Answers the number of attempts.
    uint32_t PackBakeSets(const Core::Vector2 (&minimum)[kBakeSetCount], const Core::Vector2 (&maximum)[kBakeSetCount]);
    static void SwapBakeSetRecords(BakeSetRecord& a, BakeSetRecord& b);
    // The projected bounds of every bake set over the corners of its
    // triangles (the first `count` octree triangles with their bake-set
    // values), then PackBakeSets. Answers the number of attempts.
    uint32_t PackLightmapAtlas(const TriangleData* triangles, const uint32_t* bakeSets, uint32_t count);
    // Reads back the octree's triangles, the active triangles and the bake
    // sets, packs the atlas and rebuilds the level; false when a read-back
    // is missing.
    bool BuildBakedGeometry();
    // The rebuild from read-back values: one layer per level object node
    // with geometry, holding only the triangles that have a set, their
    // vertices split per set, positions in world space and lightmap
    // coordinates in stream 4; one child node per layer shows it and the
    // level's own nodes stop drawing.
    void RebuildLevelGeometry(const TriangleData* triangles, const uint32_t* active, const uint32_t* bakeSets,
                              uint32_t count);
    // The lightmap coordinate of a world position in bake set `set`; (0, 0)
    // for no set or a set without a record.
    Core::Vector2 LightmapCoordinate(const Core::Vector3& world, int32_t set) const;
    // Material overlays onto the drawing baked nodes from their level nodes.
    void UpdateBakedMaterials();
    // The sets' projections and rectangles as the bake programs read them.
    void SetBakeSetTables();
    // Rasterises the triangles with a set into their atlas rectangles and
    // appends one ray per covered texel; the ray count goes to the count
    // buffer and the dispatch size of one thread per ray to the dispatch
    // arguments. False without the targets or the techniques.
    bool GenerateBakeRays(RenderContext& ctx, BakeRayBuffers& buffers);
    // Traces every ray of the frame into the output buffer (one texel's
    // result each, half floats); false without the rays or the technique.
    bool TraceBakeRays(RenderContext& ctx, RenderManager* renderManager, BakeRayBuffers& buffers);
    // The light of paths that leave the level: the cube and brightness of
    // the last active linked skybox that has a cube, else the white default
    // cube, at brightness 0 while the context has lights and 1 without.
    struct BakeEnvironment
    {
        D3D11::TextureArray* m_cube = nullptr;
        float m_brightness = 0.0f;
    };
    BakeEnvironment FindBakeEnvironment(const RenderContext& ctx) const;
    D3D11::TextureArray* GetDefaultSkyCube() const { return m_defaultSkyCube.Get(); }
    // Adds the frame's results into the accumulation target and encodes the
    // average into the lightmap.
    void CompositeBakeFrame(RenderContext& ctx, BakeRayBuffers& buffers);
    // One point light's record: position and direction in the octree's
    // grid space, colours, attenuation, cone and scatter from the light.
    void FillDeferredLight(ShaderStructures::DeferredLight& out, const Scenegraph::LightDescription& light) const;
    // The records of the bake's light buffers from the light list: its
    // point lights (type 1) and directional lights (type 0) in order, at
    // most 128 each, directions in grid space; the rest are zero.
    void FillLightRecords(const Core::Array<Scenegraph::LightDescription>& lights,
                          ShaderStructures::DeferredLightBuffer& points,
                          ShaderStructures::DirectionalLightBuffer& directionals) const;
    // The two constant buffers from the context's lights.
    void FillLightBuffers(const RenderContext& ctx);
    D3D11::RawBuffer* GetCountBuffer() const { return m_countBuffer.Get(); }
    D3D11::DrawIndirectArgumentBuffer* GetDispatchArguments() const { return m_dispatchArguments.Get(); }
    // The probe this frame bakes, or -1 before the lightmap has had its
    // first 200 frames or without probes.
    int32_t ProbeToBake() const;
    // Projects the cube onto the nine coefficients of probe `probe` on the
    // GPU and reads them back; false when the effect, the technique or the
    // read-back is missing (the coefficients then stay).
    bool ComputeProbeCoefficients(RenderContext& ctx, D3D11::TextureArray* cube, int32_t probe);
    // Bakes probe `probe`: a 64 x 64 cube capture of the scene's colour and
    // transparent passes at the probe, its diffuse pre-integration, then the
    // coefficients from that. The two cubes stay until the next probe.
    void BakeProbe(RenderContext& ctx, RenderManager* renderManager, int32_t probe);
    // Fills all six faces of `diffuse` with the clamped average of the
    // capture over a wide cone about each texel's direction.
    void PreIntegrateProbe(RenderContext& ctx, D3D11::TextureArray* capture, D3D11::TextureArray* diffuse,
                           const Core::Vector3& position);
    D3D11::TextureArray* GetProbeCubeMap() const { return m_probeCubeMap.Get(); }
    D3D11::TextureArray* GetDiffuseProbeCubeMap() const { return m_diffuseProbeCubeMap.Get(); }
    // One scan step: up to four floor positions of three cameras each; the
    // step that completes the grid also marks the active triangles and
    // assigns the bake sets.
    void ScanVisibleTriangles(RenderContext& ctx);
    // Adds one view's pixel counts to the visible and on-screen buffers: an
    // index pass of the front-most triangles, then an analyse pass of every
    // selected triangle. Nothing before the octree holds the level.
    void RenderTriangleVisibility(RenderContext& ctx, const Core::Matrix& viewProjection, bool bakeView);
    // Marks the triangles seen in more than 2% of the pixels they cover.
    void FindActiveTriangles(RenderContext& ctx);
    // The 96 bake views, each claiming the still unclaimed active triangles
    // that face it and are more than 90% unoccluded in it.
    void AssignBakeSets(RenderContext& ctx);
    // Elements of the per-triangle buffers: the octree's triangle slots.
    uint32_t TriangleSlotCount() const;
    D3D11::StructuredBuffer* GetTriangleVisibleBuffer() const { return m_triangleVisibleBuffer.Get(); }
    D3D11::StructuredBuffer* GetTriangleOnScreenBuffer() const { return m_triangleOnScreenBuffer.Get(); }
    D3D11::StructuredBuffer* GetTriangleActiveBuffer() const { return m_triangleActiveBuffer.Get(); }
    D3D11::StructuredBuffer* GetTriangleBakeSetBuffer() const { return m_triangleBakeSetBuffer.Get(); }
    D3D11::RenderTarget* GetLightmapTarget() const { return m_lightmapTarget.Get(); }
    D3D11::RenderTarget* GetAccumulationTarget() const { return m_accumulationTarget.Get(); }

    BaseShader* m_shader = nullptr;
    uint32_t m_lightmapWidth = kDefaultLightmapSide;
    uint32_t m_lightmapHeight = kDefaultLightmapSide;
    uint32_t m_frameCounter = 1;
    uint32_t m_refinementIteration = 0;
    uint32_t m_scanColumns = kBaseScanSide;
    uint32_t m_scanRows = kBaseScanSide;
    uint32_t m_scanPass = 0;
    int32_t m_currentProbe = -1;
    D3D11::TextureArrayLease m_probeCubeMap;
    D3D11::TextureArrayLease m_diffuseProbeCubeMap;
    bool m_octreeBuilt = false;
    bool m_visualiseResults = false;
    bool m_ready = false;
    bool m_bakeActive = true;
    Core::Matrix m_bakeSetTransforms[kBakeSetCount];
    BakeSetRecord m_bakeSets[kBakeSetCount];
    uint32_t m_bakeSetCount = 0;
    int32_t m_bakeSetToRecord[kBakeSetCount];

private:
    void CollectBakeSetRecords(const Core::Vector2 (&minimum)[kBakeSetCount],
                               const Core::Vector2 (&maximum)[kBakeSetCount]);
    void SortBakeSetRecords();
    bool TryPacking(float scale);
    void DrawProbePreviews(RenderContext& ctx);
    void DrawLightmapOverlay(RenderContext& ctx);
    // Level objects, bounds and readiness: the three conditions of a bake
    // besides "Bake Active".
    bool HasBakeableLevel() const;
    // The first child of the level scene of the kind.
    Scenegraph::BaseNode* FindLevelChild(uint32_t prime) const;
    void TakeFreshLightmap();
    // The level's object nodes as the octree takes them.
    Core::Array<Scenegraph::BaseNode*> LevelObjectList() const;
    // A per-triangle buffer of the octree's slot count, taken once.
    bool TakeTriangleBuffer(D3D11::StructuredBufferLease& buffer);
    void ReleaseTriangleBuffers();
    // Draws the octree's triangles with the technique into the pushed
    // targets; false without the technique or the targets.
    bool DrawTriangles(RenderContext& ctx, const char* technique, D3D11::RenderTarget* target,
                       D3D11::DepthStencil* depth);
    bool DispatchPerTriangle(RenderContext& ctx, const char* technique);
    void DrawStatus();

    SharedRef<BaseShader> m_sharedShader;
    SharedRef<BaseGeometry> m_quadGeometry;
    SharedRef<BaseGeometry> m_probeGeometry;
    D3D11::RenderTargetLease m_accumulationTarget;
    D3D11::RenderTargetLease m_lightmapTarget;
    Core::Ref<GameplayLightingRenderJob> m_bakeJob;
    Core::Ref<GameplayLightingVisualiseResultsRenderJob> m_visualiseJob;
    std::unique_ptr<TriangleOctree> m_octree;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;
    Core::Ref<D3D11::RawBuffer> m_countBuffer;
    // The environment while no skybox lights the bake: a white 1 x 1 cube.
    Core::Ref<D3D11::TextureArray> m_defaultSkyCube;
    Core::Ref<D3D11::ConstantBuffer> m_deferredLightBuffer;
    Core::Ref<D3D11::ConstantBuffer> m_directionalLightBuffer;
    // Scratch records the light buffers are filled from (large: kept off
    // the stack).
    std::unique_ptr<ShaderStructures::DeferredLightBuffer> m_pointRecords;
    std::unique_ptr<ShaderStructures::DirectionalLightBuffer> m_directionalRecords;
    D3D11::StructuredBufferLease m_triangleVisibleBuffer;
    D3D11::StructuredBufferLease m_triangleOnScreenBuffer;
    D3D11::StructuredBufferLease m_triangleActiveBuffer;
    D3D11::StructuredBufferLease m_triangleBakeSetBuffer;
    // The pool of still unclaimed active triangles the current view draws
    // from; null during the scan, which draws every triangle.
    D3D11::StructuredBuffer* m_currentActiveBuffer = nullptr;
};

} // namespace Halvenmark::Fwd
