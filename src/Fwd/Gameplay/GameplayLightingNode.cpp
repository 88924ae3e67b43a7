/*
 * Bakes a level's lighting on the GPU a little each frame and shows the result. SetLevelScene
 * resets the state; the pre-render job then calls RenderBake, which builds an octree of the
 * level's triangles once and scans them from the level camera's positions, a few grid cells a
 * frame. After the last cell the seen triangles are given to bake views, the views are packed into
 * one atlas and the level's meshes are rebuilt with lightmap coordinates. Later frames trace rays
 * for the atlas texels, add them to an accumulation target, encode that into the lightmap and may
 * refresh one light probe. The passes communicate through parameters set on m_shader and through
 * buffers with one word per octree triangle.
 */
#include "Fwd/Gameplay/GameplayLightingNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/Math/Matrix.h"
#include "Core/System/StringUtils.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/TextureArray.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Gameplay/BakedVertexSplit.h"
#include "Fwd/Gameplay/Interface/GameplayRendererNode.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/Gameplay/Interface/LevelScene.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/ScreenSpaceLighting/SkyboxNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"
#include "Resource/SubdivisionLevel.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kGameLightmapBaker;
extern const size_t kGameLightmapBakerSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace GameplayLightingDetail {

constexpr const char* kEffectKey = "GameplayLightingNode/shader";
constexpr const char* kQuadKey = "GameplayLightingNode/quad";
constexpr const char* kVisualiseTechnique = "VisualiseLightMaps";
constexpr const char* kPreviewTechnique = "RenderProbePreview";
constexpr const char* kProbeSphereKey = "GameplayLightingNode/probeSphere";
constexpr uint32_t kProbeSphereSegments = 16;
// Where the overlay sits: clip x = 0.665 u - 0.5, clip y = 1.1822222 v - 0.5.
constexpr float kOverlayPlacement[4] = {0.665f, 1.1822222f, -0.5f, -0.5f};
// OctreeHalfSize multiplies the bake cube's half size by the growth and then adds the room, so a
// half size of 10 becomes 10 * 1.2 + 5 = 17. The added room keeps the box from going flat along an
// axis on which the cube has no extent, which matters because the box becomes a scaling matrix.
constexpr float kOctreeBoxGrowth = 1.2f;
constexpr float kOctreeBoxRoom = 5.0f;
constexpr const char* kProbeTechnique = "GenerateProbeSphericalHarmonics";
// The projection writes its nine sums into the first elements of a buffer
// of one element per thread.
constexpr uint32_t kCoefficientSlots = 64;
// Three floats per element. ComputeProbeCoefficients reads the buffer back as a flat float array
// on this assumption, so the stride and that loop have to change together.
constexpr uint32_t kCoefficientBytes = 12;
// Probe captures: 64 x 64 float cubes seen through a square quarter-turn
// view between these planes.
constexpr uint32_t kProbeFaceSize = 64;
constexpr Platform::Gpu::Format kProbeFormat = Platform::Gpu::Format::R32G32B32A32_Float;
// A field of view of 90 degrees with a square aspect lets the six cube faces meet exactly, without
// gaps or overlap.
constexpr float kQuarterTurn = 1.57079632679f;
constexpr float kProbeNear = 0.005f;
constexpr float kProbeFar = 1000.0f;
constexpr const char* kPreIntegrateTechnique = "PreIntegrateProbe";
// Scan and bake-set passes render at twice the lightmap's size per side.
constexpr uint32_t kScanTargetScale = 2;
// Every step renders one grid cell at each of the three camera blends, so a scan frame costs up to
// 4 * 3 = 12 visibility renders.
constexpr uint32_t kScanStepsPerFrame = 4;
constexpr float kScanCameraBlends[3] = {0.0f, 0.5f, 1.0f};
constexpr uint32_t kTrianglesPerGroup = 64;
constexpr uint32_t kRandomSeedModulus = 151051;
// The scan selects triangles whatever they face; bake views only those
// facing them this much.
constexpr float kScanNormalThreshold = -10.0f;
constexpr float kBakeNormalThreshold = 0.5f;
constexpr uint32_t kAllWords = 0xFFFFFFFFu;
constexpr uint32_t kCountBufferBytes = 16;
// This stride and the output stride below describe structured buffer elements, so they must equal
// the sizes of the structures the effect declares for RWRAYBUFFER and RWOUTPUTBUFFER.
constexpr uint32_t kRayBytes = 32;
// AnalyseScreen is dispatched as one thread group per tile of 8 x 8 texels, rounded up, so a width
// of 1020 takes (1020 + 7) / 8 = 128 groups. The value has to agree with the group size in the
// shader.
constexpr uint32_t kRayTile = 8;
constexpr uint32_t kOutputBytes = 8;
// The weight a fresh accumulation or lightmap target starts with.
constexpr float kEmptyWeight = 1e-6f;
// Each bake frame draws the frame counter's increment and two random
// numbers from it.
constexpr uint32_t kFrameCounterStep = 3;

} // namespace GameplayLightingDetail

void GameplayLightingRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The job is reference counted and can outlive its node. The node's destructor clears this
    // pointer, which turns a job that is still queued into one that does nothing.
    if (m_node)
        m_node->RenderBake(ctx, renderManager);
}

void GameplayLightingVisualiseResultsRenderJob::Execute(RenderContext& ctx, RenderManager*)
{
    if (m_node)
        m_node->VisualiseResults(ctx);
}

GameplayLightingNode::GameplayLightingNode()
    : m_bakeJob(Core::MakeRefAdopted(new GameplayLightingRenderJob(this)))
    , m_visualiseJob(Core::MakeRefAdopted(new GameplayLightingVisualiseResultsRenderJob(this)))
    , m_octree(std::make_unique<TriangleOctree>())
{
    // -1 says that a set has no atlas record. LightmapCoordinate tests for it before it indexes
    // m_bakeSets, so the table has to be valid even before the first packing.
    for (int32_t& record : m_bakeSetToRecord)
        record = -1;
    namespace Detail = GameplayLightingDetail;
    // Without a device or render services the node is still constructed, with its effect, geometry
    // and buffers left null. The render methods test for these before they use them.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    m_sharedShader = services->SharedBuiltInEffect(Detail::kEffectKey, EmbeddedEffectBlob::kGameLightmapBaker,
                                                   EmbeddedEffectBlob::kGameLightmapBakerSize);
    m_quadGeometry =
        services->Shared<BaseGeometry>(Detail::kQuadKey, [] { return CreateQuadGeometry(false, false, false); });
    m_probeGeometry = services->Shared<BaseGeometry>(Detail::kProbeSphereKey, [] {
        return CreateSphereGeometry(Detail::kProbeSphereSegments, Detail::kProbeSphereSegments, 1.0f);
    });
    m_dispatchArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    // The resources from here on are stored in their members only after Create has succeeded, so a
    // null test on the member later is enough to tell whether the resource exists.
    auto count = Core::MakeRefAdopted(new D3D11::RawBuffer);
    if (count->Create(Detail::kCountBufferBytes, true, false))
        m_countBuffer = count;
    auto sky = Core::MakeRefAdopted(new D3D11::TextureArray);
    // All channels are at their maximum, so the texel is white whatever the byte order.
    // FindBakeEnvironment falls back to this cube when no skybox supplies one.
    const uint32_t white = 0xFFFFFFFFu;
    if (sky->CreateDefaultCube(&white, Platform::Gpu::Format::R8G8B8A8_Unorm))
        m_defaultSkyCube = sky;
    auto points = Core::MakeRefAdopted(new D3D11::ConstantBuffer);
    if (points->Create(sizeof(ShaderStructures::DeferredLightBuffer)))
        m_deferredLightBuffer = points;
    auto directionals = Core::MakeRefAdopted(new D3D11::ConstantBuffer);
    if (directionals->Create(sizeof(ShaderStructures::DirectionalLightBuffer)))
        m_directionalLightBuffer = directionals;
}

GameplayLightingNode::~GameplayLightingNode()
{
    // The frame's job lists may still hold the jobs.
    m_bakeJob->m_node = nullptr;
    m_visualiseJob->m_node = nullptr;
    // m_shader is a plain pointer that SubmitRenderJobs may have filled from m_sharedShader, so it
    // is cleared here before that reference goes away.
    if (m_shader == m_sharedShader.Get())
        m_shader = nullptr;
    if (m_quadGeometry || m_probeGeometry)
        BaseGeometry::UnbindAll();
    m_octree.reset();
}

void GameplayLightingNode::SetOctreeShader(BaseShader* shader)
{
    m_octree->m_shader.Reset(shader);
}

void GameplayLightingNode::BuildTransformPaths(Scenegraph::BaseNode* parent)
{
    Scenegraph::BaseNode::BuildTransformPaths(parent);
    if (m_levelScene)
        CollectLevelObjects(m_levelScene);
    const size_t layers = m_bakedObject ? size_t(m_bakedObject->GetNumLayers()) : 0;
    // Only the counts are compared. An object exchanged for another with the same number of layers
    // is not noticed here; RebuildLevelGeometry covers that case by rebuilding the nodes itself.
    // The second half of the test removes nodes that are left over once the object is gone.
    if ((m_bakedObject && layers != m_bakedNodes.size()) || (!m_bakedObject && !m_bakedNodes.empty()))
        RebuildBakedNodes();
    // The baked nodes stay the last children, in this node's time window.
    for (Gameplay::BakedNodeEntry& entry : m_bakedNodes)
    {
        entry.m_node->SetStartTime(m_startTime);
        entry.m_node->SetEndTime(m_endTime);
        RemoveChild(entry.m_node.get());
        AddChild(entry.m_node.get());
    }
}

bool GameplayLightingNode::RebuildBakedNodes()
{
    RemoveBakedNodes();
    if (!m_bakedObject)
        return false;
    for (int32_t i = 0; i < m_bakedObject->GetNumLayers(); ++i)
    {
        HalvenmarkResource::ObjectLayer* layer = m_bakedObject->GetLayer(i);
        if (!layer)
            continue;
        auto node = std::make_unique<ObjectNode>();
        // The node receives the address of the member slot, not the object itself. The slot must
        // therefore stay in place and keep naming the right object for as long as any baked node
        // exists, which is why the nodes are removed before the slot is changed.
        node->SetObject(&m_bakedObjectSlot);
        // The node's layer index is the layer number plus one, so layer 0, the first that
        // RebuildLevelGeometry numbers, is selected with index 1.
        node->SetLayerIndex(layer->m_layerNumber + 1);
        node->SetStartTime(m_startTime);
        node->SetEndTime(m_endTime);
        node->SetActiveFlag(true);
        // The child list gets the bare pointer while m_bakedNodes owns the node. Moving the
        // unique_ptr does not move the node, so the child pointer stays valid, but the node has to
        // leave the child list before its entry is destroyed. The source starts out null and is
        // filled in by RebuildLevelGeometry.
        AddChild(node.get());
        m_bakedNodes.push_back({std::move(node), nullptr});
    }
    return !m_bakedNodes.empty();
}

void GameplayLightingNode::RenderChildren(Scenegraph::BaseNode*, Scenegraph::RenderContext& ctx,
                                          Scenegraph::BaseRenderManager* rm)
{
    ctx.PushNode(this);
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        GetChild(i)->Render(this, ctx, rm);
    ctx.PopNode();
}

bool GameplayLightingNode::HasBakeableLevel() const
{
    // The bounds are tested along x only. Equal minimum and maximum fail the test, so a level
    // whose bounds have no width is not baked.
    return m_ready && m_levelObjects.GetCount() > 0 && m_levelBoundsMax.x > m_levelBoundsMin.x;
}

bool GameplayLightingNode::IsBaking() const
{
    return m_bakeActive && HasBakeableLevel();
}

D3D11::Texture* GameplayLightingNode::GetLightmapTexture()
{
    if (m_lightmapTarget)
        return m_lightmapTarget->m_texture.Get();
    // Without a target, the texture stored by the last bake frame is handed out, but not during a
    // bake. Callers have to accept null.
    return m_lightmapTexture && !IsBaking() ? m_lightmapTexture : nullptr;
}

// Fits the scan grid to the level's footprint in x and z, giving the longer side more cells.
// ScanVisibleTriangles divides by columns - 1 and by rows - 1, so the constants must never let a
// side come out as 1.
void GameplayLightingNode::ChooseScanGrid()
{
    const float hx = (m_levelBoundsMax.x - m_levelBoundsMin.x) * 0.5f;
    const float hz = (m_levelBoundsMax.z - m_levelBoundsMin.z) * 0.5f;
    uint32_t along = kBaseScanSide, across = kBaseScanSide;
    const bool wide = hx > hz;
    float ratio = std::max(wide ? hx / hz : hz / hx, 1.0f);
    // Each round doubles the cells along the long side, halves those across and halves the ratio
    // that is left, so the number of cells stays the same while the halving is exact. For a level
    // without extent on its short side the ratio is infinite, and only the lower limit on the
    // short side ends the loop.
    while (ratio > kScanStretchRatio && across > kMinScanSide)
    {
        along *= 2;
        across /= 2;
        ratio *= 0.5f;
    }
    m_scanColumns = wide ? along : across;
    m_scanRows = wide ? across : along;
}

// When no device or cache is available the target is left as it was. CompositeBakeFrame leases one
// itself if it finds none, so a failure here does not stop the bake.
void GameplayLightingNode::TakeFreshLightmap()
{
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache)
        return;
    m_lightmapTarget = cache->LeaseRenderTarget(m_lightmapWidth, m_lightmapHeight,
                                                Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    // GetLightmapTexture hands this target out before anything has been baked into it, so it needs
    // a defined colour from the start.
    if (m_lightmapTarget)
        m_lightmapTarget->Clear(kUnbakedGrey, kUnbakedGrey, kUnbakedGrey, kUnbakedAlpha);
}

void GameplayLightingNode::ReleaseTriangleBuffers()
{
    m_triangleVisibleBuffer.Reset();
    m_triangleOnScreenBuffer.Reset();
    m_triangleActiveBuffer.Reset();
    m_triangleBakeSetBuffer.Reset();
}

// Drops everything derived from the previous level before collecting from the new one, then arms
// the scan. The octree is only marked as not built; the actual building waits for the next
// RenderBake, which has a render context.
void GameplayLightingNode::SetLevelScene(Gameplay::LevelSceneRoot* root)
{
    ResetState();
    m_probes.Clear();
    m_levelObjects.Clear();
    m_octree->ReleaseBuffers();
    m_accumulationTarget.Reset();
    m_lightmapTarget.Reset();
    ReleaseTriangleBuffers();
    // The baked nodes read their object through the slot, so they go first, while the object and
    // the slot are still valid.
    RemoveBakedNodes();
    m_bakedObject = nullptr;
    m_bakedObjectSlot = nullptr;
    m_octreeBuilt = false;
    m_probeCubeMap.Reset();
    m_diffuseProbeCubeMap.Reset();
    m_levelScene = root;
    CollectProbes(root, nullptr);
    CollectLevelObjects(root);
    // RebuildLevelGeometry ends by switching the level objects off in favour of the baked ones.
    // They are switched on again here so that a level that was baked before is drawn from its own
    // nodes until its new geometry is ready.
    for (int32_t i = 0; i < m_levelObjects.GetCount(); ++i)
        m_levelObjects[i]->SetActiveFlag(true);
    m_refinementIteration = 0;
    // Starting from a fixed value gives each bake the same sequence of random seeds: RenderBake
    // adds 3 before use, so the first frames see 4, 7, 10 and so on.
    m_frameCounter = 1;
    m_scanPass = 0;
    m_ready = true;
    if (!m_lightmapTarget)
        TakeFreshLightmap();
    ChooseScanGrid();
}

// Starts the accumulation over but keeps the octree, the scan result and the rebuilt geometry.
// m_scanPass is left alone, so if the scan was complete the next active frame goes straight on to
// tracing. The probe coefficients are reset, because they were derived from the lighting that is
// being discarded.
void GameplayLightingNode::RestartBake()
{
    if (!m_levelScene)
        return;
    m_accumulationTarget.Reset();
    m_lightmapTarget.Reset();
    m_probeCubeMap.Reset();
    m_diffuseProbeCubeMap.Reset();
    m_refinementIteration = 0;
    m_frameCounter = 1;
    for (int32_t i = 0; i < m_probes.GetCount(); ++i)
        for (Core::Vector4& c : m_probes[i].m_coefficients)
            c = Core::Vector4();
    TakeFreshLightmap();
}

// Searches the direct children only and returns the first one of the requested kind, or null. The
// two callers below cast the result statically, so the prime they pass must belong to the class
// they cast to.
Scenegraph::BaseNode* GameplayLightingNode::FindLevelChild(uint32_t prime) const
{
    if (!m_levelScene)
        return nullptr;
    for (int32_t i = 0; i < m_levelScene->GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = m_levelScene->GetChild(i);
        if (child && child->IsAKindOf(prime))
            return child;
    }
    return nullptr;
}

Gameplay::GameplayRendererNode* GameplayLightingNode::FindGameplayRenderer() const
{
    return static_cast<Gameplay::GameplayRendererNode*>(FindLevelChild(kGameplayRendererPrime));
}

Gameplay::LevelCameraNode* GameplayLightingNode::FindLevelCamera() const
{
    return static_cast<Gameplay::LevelCameraNode*>(FindLevelChild(kLevelCameraPrime));
}

// Builds the view the level camera would have over the floor point (u, v), with a running from 0
// for the closest framing to 1 for the widest. Matrices act on row vectors here: translation sits
// in row 3, and the view comes before the projection in the product.
Core::Matrix GameplayLightingNode::ComputeScanViewProjection(float u, float v, float a) const
{
    constexpr double kDegrees = 0.017453292519943295;
    Gameplay::LevelCameraNode* camera = FindLevelCamera();
    if (!camera)
        return Core::Matrix();
    const Core::Vector3 p = camera->GetFloorPoint(u, v);
    // Taking the larger and the smaller value makes the order of the stored pair irrelevant. With
    // zooms 1 and 2, a = 0 gives 2, a = 0.5 gives 1.5 and a = 1 gives 1. The distance below runs
    // the other way, from the smaller to the larger, so both widen the view as a grows.
    const float zoom = (1.0f - a) * std::max(camera->m_zoom[0], camera->m_zoom[1]) +
                       a * std::min(camera->m_zoom[0], camera->m_zoom[1]);
    const float distance = (1.0f - a) * std::min(camera->m_distance[0], camera->m_distance[1]) +
                           a * std::max(camera->m_distance[0], camera->m_distance[1]) + camera->m_distanceOffset;
    // Unlike zoom and distance, the pitch pair is blended in its stored order, since a given pitch
    // belongs to a given end of the camera's range.
    const float pitch = float(((1.0f - a) * camera->m_pitch[0] + a * camera->m_pitch[1]) * kDegrees);
    Core::Matrix frame;
    Core::MatrixRotationZXY(frame, pitch, camera->m_yaw, camera->m_roll);
    // Row 2 of the frame is the direction the camera looks in. Stepping back along it puts the eye
    // behind the floor point, which therefore stays in the middle of the view.
    const Core::Vector3 eye = p - frame.GetRow3(2) * distance;
    frame.m[3][0] = eye.x;
    frame.m[3][1] = eye.y;
    frame.m[3][2] = eye.z;
    Core::Matrix view;
    view.Invert(frame, false);
    // The defaults give an aspect of 1 when there is no device to ask. The height is tested as
    // well, so an empty viewport does not lead to a division by zero.
    uint32_t x = 0, y = 0, width = 1, height = 1;
    if (RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr)
        services->Device().GetViewport(x, y, width, height);
    const float aspect = height > 0 ? float(width) / float(height) : 1.0f;
    Core::Matrix projection;
    // Zoom is the cotangent of half the field of view: a zoom of 1 gives 90 degrees and a zoom of
    // 2 about 53. Using atan2 keeps a zoom of 0 defined.
    Core::MatrixPerspectiveFov(projection, 2.0f * std::atan2(1.0f, zoom), aspect, camera->GetNearClip(),
                               camera->GetFarClip());
    return view * projection;
}

const char* GameplayLightingNode::StatusTitle() const
{
    return m_bakeActive ? "Baking.." : "Bake Paused";
}

std::string GameplayLightingNode::StatusProgress() const
{
    // Once the scan has finished, m_scanPass stands above the cell count, so this test also tells
    // the scanning phase from the refining one.
    if (m_scanPass < ScanCellCount())
        return Core::FormatString("Scanning visible triangles: pass %d / %d", int(m_scanPass), int(ScanCellCount()));
    return Core::FormatString("Baking refinement iteration: %d", int(m_refinementIteration));
}

void GameplayLightingNode::DrawStatus()
{
    Gameplay::GameplayRendererNode* renderer = FindGameplayRenderer();
    if (!renderer || !HasBakeableLevel())
        return;
    const Core::Colour white(1.0f, 1.0f, 1.0f, 1.0f);
    renderer->DrawScreenText(-0.9f, 0.5f, 2.0f, white, StatusTitle());
    renderer->DrawScreenText(-0.9f, 0.4f, 1.0f, white, StatusProgress().c_str());
}

void GameplayLightingNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    // A shader that has already been set takes precedence; the shared effect is only the default.
    // It stays null when the constructor found no device, and then no job is queued.
    if (!m_shader)
        m_shader = m_sharedShader.Get();
    UpdateBakedMaterials();
    auto* manager = static_cast<RenderManager*>(rm);
    if (m_shader && manager)
    {
        // The job is queued even while the bake is paused, because RenderBake still has to build
        // the octree once. It returns by itself after that step when m_bakeActive is false.
        if (HasBakeableLevel())
            manager->AddPreRenderJob(m_bakeJob.Get());
        if (m_visualiseResults)
            if (RenderPass* pass = manager->FindRenderPass(kVisualisePass))
                pass->AddPostJob(m_visualiseJob.Get());
    }
    DrawStatus();
}

Core::Vector3 GameplayLightingNode::OctreeHalfSize() const
{
    namespace Detail = GameplayLightingDetail;
    const Core::Vector3 half = (m_bakeBoundsMax - m_bakeBoundsMin) * 0.5f;
    return half * Detail::kOctreeBoxGrowth + Core::Vector3(Detail::kOctreeBoxRoom, Detail::kOctreeBoxRoom,
                                                           Detail::kOctreeBoxRoom);
}

// One frame of the bake. A frame either scans or traces, never both: the scan branch returns
// early, and the frame that completes the scan also rebuilds the geometry, so tracing starts on
// the next one.
void GameplayLightingNode::RenderBake(RenderContext& ctx, RenderManager* renderManager)
{
    if (!m_shader)
        return;
    // Every bake pass works in the grid space of the octree box around the
    // bake cube.
    ctx.m_currentRenderLayer = nullptr;
    const Core::Vector3 half = OctreeHalfSize();
    const Core::Vector3 centre = (m_bakeBoundsMin + m_bakeBoundsMax) * 0.5f;
    // The world matrix takes the grid cube from -1 to 1 on each axis to the octree box. With a
    // half size of 17 and a centre at 100, grid x = 1 lands at 117. It must be in place before
    // Generate, which receives this context.
    ctx.m_worldMatrix.SetScaling(half.x, half.y, half.z);
    ctx.m_worldMatrix.m[3][0] = centre.x;
    ctx.m_worldMatrix.m[3][1] = centre.y;
    ctx.m_worldMatrix.m[3][2] = centre.z;
    ctx.UpdateWorldMatrices();
    // The octree is built once per level, even while the bake is paused.
    if (!m_octreeBuilt)
    {
        m_octree->ReleaseBuffers();
        Core::Array<Scenegraph::BaseNode*> objects = LevelObjectList();
        m_octree->Generate(ctx, renderManager, false, nullptr, &objects, true);
        m_octreeBuilt = true;
    }
    if (!m_bakeActive)
        return;
    if (m_scanPass < ScanCellCount())
    {
        ScanVisibleTriangles(ctx);
        return;
    }
    namespace Detail = GameplayLightingDetail;
    Core::Array<Scenegraph::BaseNode*> objects = LevelObjectList();
    m_octree->PrepareMaterials(ctx, nullptr, &objects);
    if (!m_triangleActiveBuffer)
        HM_WARNING() << "GameplayLightingNode: No triangle active buffer?";
    // Advanced before use, so each bake frame gets a seed of its own. The three steps reserve the
    // increment itself and the two draws made from it, so neighbouring frames do not share values.
    m_frameCounter += Detail::kFrameCounterStep;
    m_octree->SetShaderParameters(m_shader);
    m_shader->SetIntParam("BASERANDOMSEED", int32_t(m_frameCounter % Detail::kRandomSeedModulus));
    // The light positions and directions are converted with the octree's world-to-grid transform,
    // so this may only run once the octree has been built.
    FillLightBuffers(ctx);
    SetBakeSetTables();
    // The buffers exist for this frame only. The tracing depends on the rays and the compositing
    // on the traced output, so the condition stops at the first stage that fails and leaves the
    // accumulation as it was.
    BakeRayBuffers rays;
    if (GenerateBakeRays(ctx, rays) && TraceBakeRays(ctx, renderManager, rays))
        CompositeBakeFrame(ctx, rays);
    // Runs whether or not the stages above succeeded, since the octree's parameters were bound
    // before them.
    TriangleOctree::ClearShaderParameters(m_shader);
    if (m_lightmapTarget)
        m_lightmapTexture = m_lightmapTarget->m_texture.Get();
    const int32_t probe = ProbeToBake();
    if (probe >= 0)
        BakeProbe(ctx, renderManager, probe);
    // Counts frames, including those in which a stage failed. ProbeToBake has already read the
    // value from before this increment.
    ++m_refinementIteration;
}

namespace GameplayLightingDetail {

constexpr int32_t kDirectionalLightType = 0;
constexpr int32_t kPointLightType = 1;

// A direction is transformed without the translation. The grid's scale differs between axes and
// changes the length, hence the renormalising: with a scale of (0.1, 0.2, 0.1) the direction (0.6,
// 0.8, 0) becomes (0.06, 0.16, 0) and then about (0.35, 0.94, 0). A zero direction stays zero
// instead of being divided by its length.
Core::Vector3 GridDirection(const Core::Vector3& direction, const Core::Matrix& worldToGrid)
{
    Core::Vector3 out;
    Core::Vector3TransformNormal(out, direction, worldToGrid);
    if (out.LengthSquared() > 0.0f)
        out.Normalise();
    return out;
}

Core::Vector4 Colour(const float (&c)[4])
{
    return Core::Vector4(c[0], c[1], c[2], c[3]);
}

} // namespace GameplayLightingDetail

void GameplayLightingNode::FillDeferredLight(ShaderStructures::DeferredLight& out,
                                             const Scenegraph::LightDescription& light) const
{
    namespace Detail = GameplayLightingDetail;
    const Core::Matrix& worldToGrid = m_octree->m_worldToGridTransform;
    out = ShaderStructures::DeferredLight{};
    Core::Vector3TransformPoint(out.m_position, light.m_position, worldToGrid);
    out.m_direction = Detail::GridDirection(light.m_direction, worldToGrid);
    out.m_colour = Detail::Colour(light.m_colour);
    out.m_shadowColour = Detail::Colour(light.m_secondColour);
    out.m_attenuationInner = light.m_innerAttenuation;
    out.m_attenuationOuter = light.m_attenuation;
    // The light stores the full cone angle, while the tangent is that of the half angle: a cone of
    // 90 degrees gives tan 45 = 1.
    out.m_tanConeAngle = std::tan(light.m_coneAngle * 0.5f);
    // The intensity is squared, so 0.5 scatters a quarter as much as 1.
    out.m_scatterAmount = light.m_scatteringIntensity * light.m_scatteringIntensity;
    // Matrices go transposed, as the effects read them.
    out.m_worldTransform.SetTranspose(light.m_transform);
    out.m_shadowTransform.SetTranspose(light.m_projectionTextureMatrix);
    out.m_viewTransform.SetTranspose(light.m_view);
    out.m_viewProjectionTransform.SetTranspose(light.m_viewProjection);
}

void GameplayLightingNode::FillLightRecords(const Core::Array<Scenegraph::LightDescription>& lights,
                                            ShaderStructures::DeferredLightBuffer& points,
                                            ShaderStructures::DirectionalLightBuffer& directionals) const
{
    namespace Detail = GameplayLightingDetail;
    // The same storage is refilled every frame, so both tables are zeroed first. Otherwise the
    // counts would go on from the last frame's values.
    points = ShaderStructures::DeferredLightBuffer{};
    directionals = ShaderStructures::DirectionalLightBuffer{};
    const uint32_t most = ShaderStructures::kMaxDeferredLights;
    for (int32_t i = 0; i < lights.GetCount(); ++i)
    {
        const Scenegraph::LightDescription& light = lights[i];
        // Lights are taken in list order until a table holds kMaxDeferredLights; later ones and
        // those of other types are left out. A point light that no longer fits falls through to
        // the second test, which its type fails, so it cannot end up among the directional lights.
        if (light.m_lightType == Detail::kPointLightType && points.m_numLights < most)
            FillDeferredLight(points.m_lights[points.m_numLights++], light);
        else if (light.m_lightType == Detail::kDirectionalLightType && directionals.m_numDirectionalLights < most)
        {
            ShaderStructures::DirectionalLight& out =
                directionals.m_directionalLights[directionals.m_numDirectionalLights++];
            out.m_direction = Detail::GridDirection(light.m_direction, m_octree->m_worldToGridTransform);
            out.m_colour = Detail::Colour(light.m_colour);
            out.m_shadowColour = Detail::Colour(light.m_secondColour);
            out.m_shadowFadeAmount = 0.0f;
        }
    }
}

void GameplayLightingNode::FillLightBuffers(const RenderContext& ctx)
{
    if (!m_deferredLightBuffer || !m_directionalLightBuffer)
        return;
    if (!m_pointRecords)
        m_pointRecords = std::make_unique<ShaderStructures::DeferredLightBuffer>();
    if (!m_directionalRecords)
        m_directionalRecords = std::make_unique<ShaderStructures::DirectionalLightBuffer>();
    // The records are put together in ordinary memory and then copied in one piece. Filling them
    // reads the running light counts back, which is slow on mapped GPU memory that is meant to be
    // written only. The sizes copied match those the constructor created the buffers with.
    FillLightRecords(ctx.m_lightList, *m_pointRecords, *m_directionalRecords);
    (void)m_deferredLightBuffer->WriteMapped(
        [&](void* data) { std::memcpy(data, m_pointRecords.get(), sizeof(ShaderStructures::DeferredLightBuffer)); });
    (void)m_directionalLightBuffer->WriteMapped([&](void* data) {
        std::memcpy(data, m_directionalRecords.get(), sizeof(ShaderStructures::DirectionalLightBuffer));
    });
}

bool GameplayLightingNode::TraceBakeRays(RenderContext& ctx, RenderManager* renderManager, BakeRayBuffers& buffers)
{
    namespace Detail = GameplayLightingDetail;
    RenderServices* services = ctx.Services();
    D3D11::ShaderTechnique* trace = m_shader ? m_shader->GetTechniqueByName("TracePaths") : nullptr;
    if (!trace || !buffers.m_rays || !services || !services->Cache() || !m_dispatchArguments)
        return false;
    // One element per lightmap texel, however few rays there are, so that a result can be stored
    // by texel.
    buffers.m_output = services->Cache()->LeaseStructuredBuffer(m_lightmapWidth * m_lightmapHeight,
                                                                Detail::kOutputBytes, false, false);
    if (!buffers.m_output)
        return false;
    // The leased buffer may hold old contents, and texels without a ray get no result this frame.
    // Clearing makes those read as zero when the frame is composited.
    buffers.m_output->ClearUAVUint(0);
    m_shader->SetStructuredBufferParam("MATERIALPARAMETERSBUFFER",
                                       renderManager ? renderManager->m_materialBuffer.Get() : nullptr);
    m_shader->SetParamByName("DeferredLightBuffer", m_deferredLightBuffer.Get());
    m_shader->SetParamByName("DirectionalLightBuffer", m_directionalLightBuffer.Get());
    const BakeEnvironment environment = FindBakeEnvironment(ctx);
    m_shader->SetParam("SKYBOXCUBEMAP", environment.m_cube);
    m_shader->SetFloatParam("ENVMAPBRIGHTNESS", environment.m_brightness);
    m_shader->SetParam("COUNTBUFFER", m_countBuffer.Get());
    m_shader->SetStructuredBufferParam("RAYBUFFER", buffers.m_rays.Get());
    m_shader->SetWritable("RWOUTPUTBUFFER", buffers.m_output.Get());
    m_shader->SetTechnique(trace);
    // The number of groups comes from the argument buffer that GenerateBakeRays had the GPU fill
    // from its ray count, so the CPU never learns how many rays there are.
    m_shader->DispatchIndirect(ctx, *m_dispatchArguments);
    // CompositeBakeFrame reads this buffer as shader input next. D3D11 does not allow a resource
    // to be bound for writing and reading at the same time, so the write binding has to go first.
    m_shader->SetWritable("RWOUTPUTBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    m_shader->SetStructuredBufferParam("RAYBUFFER", nullptr);
    m_shader->SetParam("COUNTBUFFER", static_cast<D3D11::RawBuffer*>(nullptr));
    m_shader->SetParam("SKYBOXCUBEMAP", static_cast<D3D11::TextureArray*>(nullptr));
    return true;
}

GameplayLightingNode::BakeEnvironment GameplayLightingNode::FindBakeEnvironment(const RenderContext& ctx) const
{
    BakeEnvironment environment;
    for (int32_t i = 0; i < m_skyboxInput.GetNumNodes(); ++i)
    {
        const auto* skybox = dynamic_cast<const SkyboxNode*>(m_skyboxInput.GetNode(i));
        // A skybox that has not drawn its cube yet lights nothing; the bake
        // falls back rather than sampling an unbound cube.
        if (!skybox || !skybox->HasActiveFlag() || !skybox->GetEnvironmentCubeMap())
            continue;
        // The loop goes on after a match, so with several usable skyboxes the last one in the
        // input decides both the cube and the brightness.
        environment.m_cube = skybox->GetEnvironmentCubeMap();
        environment.m_brightness = skybox->m_brightness.GetCurrentValue();
    }
    if (!environment.m_cube)
    {
        // Without a skybox the environment is the white cube, and adds
        // nothing while the level has lights of its own.
        environment.m_cube = m_defaultSkyCube.Get();
        environment.m_brightness = ctx.m_lightList.GetCount() > 0 ? 0.0f : 1.0f;
    }
    return environment;
}

void GameplayLightingNode::CompositeBakeFrame(RenderContext& ctx, BakeRayBuffers& buffers)
{
    namespace Detail = GameplayLightingDetail;
    RenderServices* services = ctx.Services();
    D3D11::ShaderTechnique* composite = m_shader ? m_shader->GetTechniqueByName("CompositeResults") : nullptr;
    D3D11::ShaderTechnique* encode = m_shader ? m_shader->GetTechniqueByName("UpdateLightmapTexture") : nullptr;
    if (!composite || !encode || !buffers.m_output || !services || !services->Cache() || !m_quadGeometry)
        return;
    D3D11::RenderTargetCache& cache = *services->Cache();
    // The accumulation is kept from frame to frame and cleared only when it is newly leased.
    // RestartBake and SetLevelScene start a new average simply by dropping it.
    if (!m_accumulationTarget)
    {
        m_accumulationTarget = cache.LeaseRenderTarget(m_lightmapWidth, m_lightmapHeight,
                                                       Platform::Gpu::Format::R32G32B32A32_Float, 1);
        if (m_accumulationTarget)
            m_accumulationTarget->Clear(0.0f, 0.0f, 0.0f, Detail::kEmptyWeight);
    }
    // Reached when TakeFreshLightmap could not lease a target earlier, for example because there
    // was no cache at that time.
    if (!m_lightmapTarget)
    {
        m_lightmapTarget = cache.LeaseRenderTarget(m_lightmapWidth, m_lightmapHeight,
                                                   Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        if (m_lightmapTarget)
            m_lightmapTarget->Clear(0.0f, 0.0f, 0.0f, Detail::kEmptyWeight);
    }
    if (!m_accumulationTarget || !m_lightmapTarget)
        return;
    m_shader->SetStructuredBufferParam("RAYOUTPUTBUFFER", buffers.m_output.Get());
    D3D11::RenderTarget* const accumulation[1] = {m_accumulationTarget.Get()};
    // The target is not cleared here, as it carries the sum of the earlier frames.
    if (services->TargetStack().Push(accumulation, 1, nullptr, false))
    {
        m_shader->SetTechnique(composite);
        (void)m_quadGeometry->Draw(ctx, m_shader);
        (void)services->TargetStack().Pop();
    }
    m_shader->SetStructuredBufferParam("RAYOUTPUTBUFFER", nullptr);
    // The accumulation target has just been popped as output and now becomes input of the encoding
    // pass. The order matters, because D3D11 does not let a texture be rendered to and sampled at
    // once.
    m_shader->SetParam("RESULTTARGET", m_accumulationTarget->m_texture.Get());
    D3D11::RenderTarget* const lightmap[1] = {m_lightmapTarget.Get()};
    if (services->TargetStack().Push(lightmap, 1, nullptr, false))
    {
        m_shader->SetTechnique(encode);
        (void)m_quadGeometry->Draw(ctx, m_shader);
        (void)services->TargetStack().Pop();
    }
    m_shader->SetParam("RESULTTARGET", static_cast<D3D11::Texture*>(nullptr));
}

// Uploads for the shader the same projected and atlas rectangles that LightmapCoordinate applies
// on the CPU. Both sides have to agree, otherwise the rebuilt meshes would look up texels that
// belong to other triangles.
void GameplayLightingNode::SetBakeSetTables()
{
    Core::Matrix transforms[kBakeSetCount];
    Core::Vector4 projected[kBakeSetCount], atlas[kBakeSetCount];
    for (uint32_t r = 0; r < m_bakeSetCount && r < kBakeSetCount; ++r)
    {
        const BakeSetRecord& record = m_bakeSets[r];
        // The records are sorted by area, whereas the shader's tables are indexed by bake set, so
        // every record is written to the row of its own set. If record 0 belongs to set 7, it
        // fills row 7. Rows of sets without a record keep their default values.
        const uint32_t set = record.m_setIndex;
        if (set >= kBakeSetCount)
            continue;
        transforms[set] = record.m_viewProjection;
        // The size goes into x and y, the offset into z and w, in both tables.
        projected[set] = Core::Vector4(record.m_projectedSize.x, record.m_projectedSize.y, record.m_projectedOffset.x,
                                       record.m_projectedOffset.y);
        atlas[set] = Core::Vector4(record.m_atlasSize.x, record.m_atlasSize.y, record.m_atlasOffset.x,
                                   record.m_atlasOffset.y);
    }
    m_shader->SetParam("BAKESETTRANSFORMS", static_cast<const Core::Matrix*>(transforms), kBakeSetCount);
    m_shader->SetParam("BAKESETPROJECTEDUVTRANSFORMS", static_cast<const Core::Vector4*>(projected), kBakeSetCount);
    m_shader->SetParam("BAKESETATLASUVTRANSFORMS", static_cast<const Core::Vector4*>(atlas), kBakeSetCount);
}

// Turns the atlas into a list of rays in three steps. The triangles are drawn in their atlas
// layout into position, normal and triangle index targets; a compute pass reads these and appends
// rays to a buffer; a last single-group pass converts the ray count into the arguments of the
// indirect dispatch that TraceBakeRays issues.
bool GameplayLightingNode::GenerateBakeRays(RenderContext& ctx, BakeRayBuffers& buffers)
{
    namespace Detail = GameplayLightingDetail;
    using Platform::Gpu::Format;
    RenderServices* services = ctx.Services();
    D3D11::ShaderTechnique* raster = m_shader ? m_shader->GetTechniqueByName("RenderTrianglePositionsAtlas") : nullptr;
    BaseGeometry* triangles = m_octree->GetSceneGeometry();
    if (!raster || !services || !services->Cache() || !triangles || !m_triangleBakeSetBuffer || !m_countBuffer ||
        !m_dispatchArguments)
        return false;
    D3D11::RenderTargetCache& cache = *services->Cache();
    const uint32_t width = m_lightmapWidth, height = m_lightmapHeight;
    // Every per-texel pass of the bake addresses the lightmap's texels.
    m_shader->SetUIntParam("OUTPUTBUFFERWIDTH", width);
    m_shader->SetUIntParam("OUTPUTBUFFERHEIGHT", height);
    buffers.m_position = cache.LeaseRenderTarget(width, height, Format::R32G32B32A32_Float, 1);
    buffers.m_normal = cache.LeaseRenderTarget(width, height, Format::R16G16B16A16_Float, 1);
    buffers.m_triangle = cache.LeaseRenderTarget(width, height, Format::R32_Uint, 1);
    D3D11::DepthStencilLease depth = cache.LeaseDepthStencil(width, height, Format::D24_Unorm_S8_Uint, 1);
    if (!buffers.m_position || !buffers.m_normal || !buffers.m_triangle || !depth)
        return false;
    buffers.m_position->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    buffers.m_normal->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    buffers.m_triangle->Clear(1.0f, 1.0f, 1.0f, 1.0f);
    depth->Clear(1.0f);
    m_shader->SetStructuredBufferParam("TRIANGLEBAKESETBUFFER", m_triangleBakeSetBuffer.Get());
    D3D11::RenderTarget* const targets[3] = {buffers.m_position.Get(), buffers.m_normal.Get(),
                                             buffers.m_triangle.Get()};
    if (!services->TargetStack().Push(targets, 3, depth.Get(), false))
        return false;
    m_shader->SetTechnique(raster);
    (void)triangles->Draw(ctx, m_shader);
    (void)services->TargetStack().Pop();
    // Only the raster pass needs the depth buffer, so its lease is given up here and not held
    // until the frame's other targets go.
    depth.Reset();
    m_shader->SetStructuredBufferParam("TRIANGLEBAKESETBUFFER", nullptr);

    D3D11::ShaderTechnique* analyse = m_shader->GetTechniqueByName("AnalyseScreen");
    // The buffer has room for one ray per texel, which is the most this pass is meant to append.
    buffers.m_rays = cache.LeaseStructuredBuffer(width * height, Detail::kRayBytes, true, false);
    if (!analyse || !buffers.m_rays)
        return false;
    // The append counter survives from whatever used the leased buffer last. Without the reset,
    // new rays would be added behind old ones and the count would be too high.
    buffers.m_rays->ResetCounter();
    m_shader->SetWritable("RWRAYBUFFER", buffers.m_rays.Get());
    m_shader->SetParam("TRIANGLEINDEXTARGET", buffers.m_triangle->m_texture.Get());
    m_shader->SetParam("TRIANGLERAYPOSITIONTARGET", buffers.m_position->m_texture.Get());
    m_shader->SetParam("TRIANGLERAYNORMALTARGET", buffers.m_normal->m_texture.Get());
    m_shader->SetTechnique(analyse);
    m_shader->Dispatch(ctx, (width + Detail::kRayTile - 1) / Detail::kRayTile,
                       (height + Detail::kRayTile - 1) / Detail::kRayTile, 1);
    // The write binding is removed before the count is taken, and also because the tracing pass
    // binds the same buffer as input.
    m_shader->SetWritable("RWRAYBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    for (const char* semantic : {"TRIANGLEINDEXTARGET", "TRIANGLERAYPOSITIONTARGET", "TRIANGLERAYNORMALTARGET"})
        m_shader->SetParam(semantic, static_cast<D3D11::Texture*>(nullptr));
    // Copies the append counter from one GPU buffer to another. Reading it on the CPU instead
    // would make the frame wait for the GPU.
    buffers.m_rays->CopyCountTo(m_countBuffer.Get());

    D3D11::ShaderTechnique* dispatchSize = m_shader->GetTechniqueByName("GenerateDispatchDrawCall");
    if (!dispatchSize)
        return false;
    m_shader->SetParam("COUNTBUFFER", m_countBuffer.Get());
    m_shader->SetWritable("RWDRAWCALLBUFFER", m_dispatchArguments->GetWritableBuffer());
    m_shader->SetTechnique(dispatchSize);
    // A single group is enough, as there is just one set of arguments to compute.
    m_shader->Dispatch(ctx, 1, 1, 1);
    m_shader->SetWritable("RWDRAWCALLBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    m_shader->SetParam("COUNTBUFFER", static_cast<D3D11::RawBuffer*>(nullptr));
    (void)m_dispatchArguments->UpdateCountBuffer(nullptr);
    return true;
}

Core::Array<Scenegraph::BaseNode*> GameplayLightingNode::LevelObjectList() const
{
    // The octree takes an array of base node pointers, so the pointers are copied into one of that
    // type. The nodes themselves are not copied, and their order is that of m_levelObjects.
    Core::Array<Scenegraph::BaseNode*> objects;
    for (int32_t i = 0; i < m_levelObjects.GetCount(); ++i)
        objects.Add(m_levelObjects[i]);
    return objects;
}

uint32_t GameplayLightingNode::TriangleSlotCount() const
{
    // This is the capacity of the octree's buffer and not the number of triangles in it, which
    // m_triangleCount holds. It is 0 until the octree has been built, and TakeTriangleBuffer
    // refuses to lease anything in that case.
    const D3D11::StructuredBuffer* triangles = m_octree->m_triangleBuffer.Get();
    return triangles ? triangles->m_elementCount : 0;
}

// Leases a buffer of one 32-bit word per triangle slot, or keeps the one already held. The
// contents are not cleared, so a caller that needs a known start has to do that itself. The
// buffers stay until ReleaseTriangleBuffers, which has to run before an octree of another size is
// used.
bool GameplayLightingNode::TakeTriangleBuffer(D3D11::StructuredBufferLease& buffer)
{
    if (buffer)
        return true;
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services || !services->Cache() || TriangleSlotCount() == 0)
        return false;
    buffer = services->Cache()->LeaseStructuredBuffer(TriangleSlotCount(), 4, false, false);
    return bool(buffer);
}

bool GameplayLightingNode::DrawTriangles(RenderContext& ctx, const char* technique, D3D11::RenderTarget* target,
                                         D3D11::DepthStencil* depth)
{
    RenderServices* services = ctx.Services();
    D3D11::ShaderTechnique* found = m_shader->GetTechniqueByName(technique);
    BaseGeometry* triangles = m_octree->GetSceneGeometry();
    if (!services || !found || !target || !triangles)
        return false;
    D3D11::RenderTarget* const targets[1] = {target};
    // A Push that fails must not be followed by a Pop, so the method leaves before drawing. The
    // depth buffer may be null, and the draw is then made without a depth test.
    if (!services->TargetStack().Push(targets, 1, depth, false))
        return false;
    m_shader->SetTechnique(found);
    (void)triangles->Draw(ctx, m_shader);
    (void)services->TargetStack().Pop();
    return true;
}

bool GameplayLightingNode::DispatchPerTriangle(RenderContext& ctx, const char* technique)
{
    D3D11::ShaderTechnique* found = m_shader->GetTechniqueByName(technique);
    if (!found)
        return false;
    m_shader->SetTechnique(found);
    m_shader->Dispatch(ctx, TriangleSlotCount() / GameplayLightingDetail::kTrianglesPerGroup, 1, 1);
    return true;
}

// Finds out which triangles one view sees. The first draw stores the front-most triangle's index
// per pixel; the second draws the triangles again with that picture as input and writes to the
// visible and on-screen buffers. These are not cleared per call, so the results of many scan views
// gather in them, while AssignBakeSets clears them itself before each view.
void GameplayLightingNode::RenderTriangleVisibility(RenderContext& ctx, const Core::Matrix& viewProjection,
                                                    bool bakeView)
{
    namespace Detail = GameplayLightingDetail;
    RenderServices* services = ctx.Services();
    if (!m_octreeBuilt || !m_octree->m_triangleBuffer || !m_shader || !services || !services->Cache())
        return;
    D3D11::RenderTargetCache& cache = *services->Cache();
    ctx.m_currentRenderLayer = nullptr;
    const uint32_t width = Detail::kScanTargetScale * m_lightmapWidth;
    const uint32_t height = Detail::kScanTargetScale * m_lightmapHeight;
    m_shader->SetMatrixParam("BAKEVIEWPROJECTION", viewProjection);
    // Replaces the lightmap's size with that of the scan target for these passes. GenerateBakeRays
    // sets the lightmap's own size again before it traces.
    m_shader->SetUIntParam("OUTPUTBUFFERWIDTH", width);
    m_shader->SetUIntParam("OUTPUTBUFFERHEIGHT", height);
    m_octree->SetShaderParameters(m_shader);
    m_shader->SetIntParam("BASERANDOMSEED", int32_t(m_frameCounter % Detail::kRandomSeedModulus));
    for (D3D11::StructuredBufferLease* counts : {&m_triangleVisibleBuffer, &m_triangleOnScreenBuffer})
    {
        // Cleared only when just leased. The scan is spread over many frames, and clearing on
        // every call would lose what the earlier views found.
        const bool fresh = !*counts;
        if (!TakeTriangleBuffer(*counts))
            return;
        if (fresh)
            (*counts)->ClearUAVUint(0);
    }
    // The index target holds the front-most triangle's index plus one, so
    // that a clear to 0 marks the pixels nothing covers.
    D3D11::RenderTargetLease indices = cache.LeaseRenderTarget(width, height, Platform::Gpu::Format::R32_Uint, 1);
    D3D11::DepthStencilLease depth =
        cache.LeaseDepthStencil(width, height, Platform::Gpu::Format::D24_Unorm_S8_Uint, 1);
    D3D11::RenderTargetLease scratch =
        cache.LeaseRenderTarget(width, height, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    if (!indices || !depth || !scratch)
        return;
    indices->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    depth->Clear(1.0f);
    // The scan leaves m_currentActiveBuffer null and considers all triangles. For a bake view it
    // names the pool of triangles that are still to be assigned.
    m_shader->SetStructuredBufferParam("TRIANGLEACTIVEBUFFER", m_currentActiveBuffer);
    (void)DrawTriangles(ctx, bakeView ? "RenderTriangleBakeIndicesCamera" : "RenderTriangleIndicesCamera",
                        indices.Get(), depth.Get());
    depth.Reset();
    // The second draw has no depth buffer, so triangles hidden behind others reach its pixel
    // shader too. The scratch target only gives the draw something to render to; its colours are
    // not read afterwards.
    scratch->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    m_shader->SetParam("TRIANGLEINDEXTARGET", indices->m_texture.Get());
    m_shader->SetWritable("RWTRIANGLEVISIBLEBUFFER", m_triangleVisibleBuffer.Get());
    m_shader->SetWritable("RWTRIANGLEONSCREENBUFFER", m_triangleOnScreenBuffer.Get());
    (void)DrawTriangles(ctx, bakeView ? "RenderAnalyseBakeTriangleIndices" : "RenderAnalyseTriangleIndices",
                        scratch.Get(), nullptr);
    m_shader->SetWritable("RWTRIANGLEVISIBLEBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    m_shader->SetWritable("RWTRIANGLEONSCREENBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    m_shader->SetParam("TRIANGLEINDEXTARGET", static_cast<D3D11::Texture*>(nullptr));
    m_shader->SetStructuredBufferParam("TRIANGLEACTIVEBUFFER", nullptr);
    TriangleOctree::ClearShaderParameters(m_shader);
}

void GameplayLightingNode::FindActiveTriangles(RenderContext& ctx)
{
    // Needs both buffers the scan has filled, and leases the active buffer only after testing for
    // them. A non-null m_triangleActiveBuffer therefore implies that the scan's buffers exist as
    // well, which AssignBakeSets relies on.
    if (!m_shader || !m_triangleVisibleBuffer || !m_triangleOnScreenBuffer || !TakeTriangleBuffer(m_triangleActiveBuffer))
        return;
    m_triangleActiveBuffer->ClearUAVUint(GameplayLightingDetail::kAllWords);
    // Bake set indices given to the shader start at 1, so 0 marks the work as belonging to the
    // scan and not to a bake view.
    m_shader->SetUIntParam("CURRENTBAKESETINDEX", 0u);
    m_shader->SetStructuredBufferParam("TRIANGLEVISIBLEBUFFER", m_triangleVisibleBuffer.Get());
    m_shader->SetStructuredBufferParam("TRIANGLEONSCREENBUFFER", m_triangleOnScreenBuffer.Get());
    m_shader->SetWritable("RWTRIANGLEACTIVEBUFFER", m_triangleActiveBuffer.Get());
    (void)DispatchPerTriangle(ctx, "GetActiveTriangles");
    m_shader->SetWritable("RWTRIANGLEACTIVEBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    m_shader->SetStructuredBufferParam("TRIANGLEVISIBLEBUFFER", nullptr);
    m_shader->SetStructuredBufferParam("TRIANGLEONSCREENBUFFER", nullptr);
}

// Shares the active triangles out among the bake views, in index order. Views with the same
// direction also have the same transform, yet repeating them is useful: each one sees the
// triangles that remain after the earlier ones have taken theirs, so surfaces stacked behind one
// another are reached layer by layer.
void GameplayLightingNode::AssignBakeSets(RenderContext& ctx)
{
    namespace Detail = GameplayLightingDetail;
    RenderServices* services = ctx.Services();
    if (!m_shader || !m_triangleActiveBuffer || !services || !services->Cache() ||
        !TakeTriangleBuffer(m_triangleBakeSetBuffer))
        return;
    m_triangleBakeSetBuffer->ClearUAVUint(0);
    m_shader->SetFloatParam("BAKEVIEWNORMALTHRESHOLD", Detail::kBakeNormalThreshold);
    // Each view draws from the pool A the views before it left and writes
    // the next pool B; the scan's own result stays in m_triangleActiveBuffer.
    D3D11::StructuredBufferLease pool;
    for (uint32_t i = 0; i < kBakeSetCount; ++i)
    {
        // The transform is kept in m_bakeSetTransforms, because PackLightmapAtlas needs it again
        // once all views have been drawn.
        ComputeBakeSetTransform(i);
        Core::Vector3 direction, up;
        BakeViewDirection(i, direction, up);
        m_shader->SetParam("BAKEVIEWDIRECTION", direction);
        D3D11::StructuredBufferLease next = services->Cache()->LeaseStructuredBuffer(TriangleSlotCount(), 4, false, false);
        if (!next)
            return;
        D3D11::StructuredBuffer* current = pool ? pool.Get() : m_triangleActiveBuffer.Get();
        // RenderTriangleVisibility binds this pointer as its active buffer, so it has to be set
        // before that call.
        m_currentActiveBuffer = current;
        // Stored one higher than the view's index, since 0 in the bake set buffer means that no
        // view has taken the triangle. View 0 writes 1.
        m_shader->SetUIntParam("CURRENTBAKESETINDEX", i + 1);
        // Here the results must describe this view alone. The scan's totals are no longer needed,
        // as FindActiveTriangles has already evaluated them.
        m_triangleVisibleBuffer->ClearUAVUint(0);
        m_triangleOnScreenBuffer->ClearUAVUint(0);
        RenderTriangleVisibility(ctx, m_bakeSetTransforms[i], true);
        // RenderTriangleVisibility removes this binding before it returns, so it has to be made
        // again for the dispatch.
        m_shader->SetStructuredBufferParam("TRIANGLEACTIVEBUFFER", current);
        m_shader->SetStructuredBufferParam("TRIANGLEVISIBLEBUFFER", m_triangleVisibleBuffer.Get());
        m_shader->SetStructuredBufferParam("TRIANGLEONSCREENBUFFER", m_triangleOnScreenBuffer.Get());
        m_shader->SetWritable("RWTRIANGLEACTIVEBUFFER", next.Get());
        m_shader->SetWritable("RWTRIANGLEBAKESETBUFFER", m_triangleBakeSetBuffer.Get());
        (void)DispatchPerTriangle(ctx, "GetActiveBakeSetTriangles");
        m_shader->SetWritable("RWTRIANGLEACTIVEBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
        m_shader->SetWritable("RWTRIANGLEBAKESETBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
        m_shader->SetStructuredBufferParam("TRIANGLEACTIVEBUFFER", nullptr);
        m_shader->SetStructuredBufferParam("TRIANGLEVISIBLEBUFFER", nullptr);
        m_shader->SetStructuredBufferParam("TRIANGLEONSCREENBUFFER", nullptr);
        // The new pool replaces the one just read, whose lease ends here. At most two pools are
        // therefore held at a time, next to the scan's own result.
        pool = std::move(next);
    }
    // The pointer names a lease that ends with this method, so it must not be left behind for a
    // later visibility render.
    m_currentActiveBuffer = nullptr;
}

// Works through the grid cells from where the last frame stopped. When the final cell is done, the
// same call turns the gathered visibility into bake sets and geometry.
void GameplayLightingNode::ScanVisibleTriangles(RenderContext& ctx)
{
    namespace Detail = GameplayLightingDetail;
    const uint32_t cells = ScanCellCount();
    if (m_scanPass >= cells || !m_shader)
        return;
    m_shader->SetUIntParam("CURRENTBAKESETINDEX", 0u);
    m_shader->SetFloatParam("BAKEVIEWNORMALTHRESHOLD", Detail::kScanNormalThreshold);
    m_currentActiveBuffer = nullptr;
    for (uint32_t step = 0; step < Detail::kScanStepsPerFrame && m_scanPass < cells; ++step)
    {
        // Both coordinates reach 0 and 1 exactly, so the edges of the floor are scanned too. With
        // 8 columns and 8 rows, pass 11 is column 3 of row 1, which gives u = 3/7 and v = 1/7.
        const float u = float(m_scanPass % m_scanColumns) / float(m_scanColumns - 1);
        const float v = float(m_scanPass / m_scanColumns) / float(m_scanRows - 1);
        for (float a : Detail::kScanCameraBlends)
            RenderTriangleVisibility(ctx, ComputeScanViewProjection(u, v, a), false);
        ++m_scanPass;
    }
    if (m_scanPass != cells)
        return;
    // The order is fixed: the bake sets are chosen from the active triangles, and the geometry is
    // built from both. It runs only once per scan, as the read-back and the rebuild on the CPU are
    // costly.
    FindActiveTriangles(ctx);
    AssignBakeSets(ctx);
    (void)BuildBakedGeometry();
    // Moves past the cell count, so that the scan is over for RenderBake and for the status text.
    // SetLevelScene starts it again by setting the counter to 0.
    ++m_scanPass;
}

// Finds the rectangle each bake set's triangles cover in that set's projection, and passes the
// rectangles on for packing. It returns the number of the packing attempt.
uint32_t GameplayLightingNode::PackLightmapAtlas(const TriangleData* triangles, const uint32_t* bakeSets,
                                                 uint32_t count)
{
    constexpr float kUnbounded = 3.4028235e38f;
    Core::Vector2 minimum[kBakeSetCount], maximum[kBakeSetCount];
    for (uint32_t j = 0; j < kBakeSetCount; ++j)
    {
        // The rectangle starts inside out, so the first corner sets both ends. A set that receives
        // no triangle stays inside out, and CollectBakeSetRecords recognises it by that.
        minimum[j] = Core::Vector2(kUnbounded, kUnbounded);
        maximum[j] = Core::Vector2(-kUnbounded, -kUnbounded);
    }
    // The octree holds the level's triangles in grid space: back to world
    // space, then through the set's projection.
    Core::Matrix gridToWorld;
    gridToWorld.Invert(m_octree->m_worldToGridTransform, false);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t value = bakeSets[i];
        // Active triangles that no view has claimed still hold 0 at this point and do not widen
        // any rectangle. They get the last-chance entry only later, in
        // BakedVertexSplit::TriangleEntry.
        if (value == 0 || value > kBakeSetCount)
            continue;
        const Core::Matrix toSet = gridToWorld * m_bakeSetTransforms[value - 1];
        for (const float* corner : {triangles[i].m_v0, triangles[i].m_v1, triangles[i].m_v2})
        {
            Core::Vector4 clip;
            Core::Vector4Transform(clip, Core::Vector4(corner[0], corner[1], corner[2], 1.0f), toSet);
            // Takes clip coordinates from -1..1 to 0..1, so 0.5 becomes 0.75. LightmapCoordinate
            // repeats this mapping for the rebuilt vertices, and the two have to stay alike.
            const Core::Vector2 p(clip.x / clip.w * 0.5f + 0.5f, clip.y / clip.w * 0.5f + 0.5f);
            Core::Vector2& low = minimum[value - 1];
            Core::Vector2& high = maximum[value - 1];
            low = Core::Vector2(std::min(low.x, p.x), std::min(low.y, p.y));
            high = Core::Vector2(std::max(high.x, p.x), std::max(high.y, p.y));
        }
    }
    return PackBakeSets(minimum, maximum);
}

bool GameplayLightingNode::BuildBakedGeometry()
{
    D3D11::StructuredBuffer* triangles = m_octree->m_triangleBuffer.Get();
    if (!triangles || !m_triangleBakeSetBuffer || !m_triangleActiveBuffer)
        return false;
    // Each read-back is a copy of its own; they are taken one after the
    // other and kept until the rebuild is done.
    std::vector<uint8_t> copies[3];
    D3D11::StructuredBuffer* const sources[3] = {triangles, m_triangleActiveBuffer.Get(),
                                                 m_triangleBakeSetBuffer.Get()};
    for (int i = 0; i < 3; ++i)
    {
        D3D11::StructuredBuffer& source = *sources[i];
        const bool read = source.ReadDebugCopy([&](const void* data) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            copies[i].assign(bytes, bytes + size_t(source.m_elementCount) * source.m_elementSize);
        });
        if (!read)
            return false;
    }
    // The triangle buffer can have more slots than triangles, and the buffers may differ in
    // length, so only the range that all of them cover is read.
    const uint32_t count = std::min({m_octree->m_triangleCount, triangles->m_elementCount,
                                     m_triangleActiveBuffer->m_elementCount, m_triangleBakeSetBuffer->m_elementCount});
    const auto* triangleData = reinterpret_cast<const TriangleData*>(copies[0].data());
    const auto* active = reinterpret_cast<const uint32_t*>(copies[1].data());
    const auto* sets = reinterpret_cast<const uint32_t*>(copies[2].data());
    (void)PackLightmapAtlas(triangleData, sets, count);
    // Comes after the packing, because the new vertices take their lightmap coordinates from the
    // records the packing has just filled.
    RebuildLevelGeometry(triangleData, active, sets, count);
    return true;
}

// Projects a world position with the set's view and moves it from the set's projected rectangle to
// its atlas rectangle. A set that is out of range or has no record gives (0, 0).
Core::Vector2 GameplayLightingNode::LightmapCoordinate(const Core::Vector3& world, int32_t set) const
{
    if (set < 0 || set >= int32_t(kBakeSetCount))
        return Core::Vector2(0.0f, 0.0f);
    const int32_t r = m_bakeSetToRecord[set];
    if (r < 0 || uint32_t(r) >= m_bakeSetCount)
        return Core::Vector2(0.0f, 0.0f);
    const BakeSetRecord& record = m_bakeSets[r];
    Core::Vector4 clip;
    Core::Vector4Transform(clip, Core::Vector4(world.x, world.y, world.z, 1.0f), record.m_viewProjection);
    // With a projected position of 0.45, offset 0.2 and size 0.5, the point lies halfway through
    // the rectangle. With an atlas offset of 0.1 and size 0.3 that gives 0.1 + 0.3 * 0.5 = 0.25.
    // The division is defined, because sets of zero width or height get no record.
    const float p[2] = {clip.x / clip.w * 0.5f + 0.5f, clip.y / clip.w * 0.5f + 0.5f};
    return Core::Vector2(
        record.m_atlasOffset.x + record.m_atlasSize.x * (p[0] - record.m_projectedOffset.x) / record.m_projectedSize.x,
        record.m_atlasOffset.y + record.m_atlasSize.y * (p[1] - record.m_projectedOffset.y) / record.m_projectedSize.y);
}

namespace GameplayLightingDetail {

// A vertex stream of the rebuilt geometry with its CPU copy.
Core::Ref<D3D11::VertexBuffer> MakeBakedStream(std::vector<uint8_t>& bytes)
{
    Core::Ref<D3D11::VertexBuffer> buffer = Core::MakeRefAdopted(new D3D11::VertexBuffer);
    // D3D11 cannot create a buffer of zero bytes, so empty input gives an empty reference, as a
    // failed creation does.
    if (bytes.empty() || !buffer->Create(uint32_t(bytes.size()), false, bytes.data()))
        return {};
    // The source streams are read through GetSystemMemoryData when the level is rebuilt, and the
    // baked buffers offer the same access. The array is handed to the buffer and is not freed
    // here.
    auto* copy = new uint8_t[bytes.size()];
    std::memcpy(copy, bytes.data(), bytes.size());
    buffer->SetSystemMemoryData(copy, true);
    return buffer;
}

Core::Ref<D3D11::IndexBuffer> MakeBakedIndices(const std::vector<uint32_t>& indices)
{
    Core::Ref<D3D11::IndexBuffer> buffer = Core::MakeRefAdopted(new D3D11::IndexBuffer);
    const uint32_t bytes = uint32_t(indices.size() * 4);
    if (indices.empty() || !buffer->Create(bytes, false, indices.data()))
        return {};
    auto* copy = new uint8_t[bytes];
    std::memcpy(copy, indices.data(), bytes);
    buffer->SetSystemMemoryData(copy);
    return buffer;
}

// An octree triangle's word: the capturing geometry's id in bits 20-31,
// the triangle's number within it in bits 0-19.
constexpr uint32_t kGeometryIdShift = 20;
// Geometry 3, triangle 17 is packed as 0x00300011. The field limits the ids to 12 bits, so an id
// is masked before it is compared, and the triangle numbers to at most 1048575.
constexpr uint32_t kGeometryIdMask = 0xFFFu;
constexpr uint32_t kTriangleNumberMask = 0xFFFFFu;
constexpr uint32_t kObjectNodePrime = 211;

} // namespace GameplayLightingDetail

// Builds an object with one layer per usable level node and the same meshes, but with vertices
// split by bake set, positions in world space and new lightmap coordinates. Afterwards the baked
// child nodes take the place of the level's own nodes. It relies on the atlas records being up to
// date.
void GameplayLightingNode::RebuildLevelGeometry(const TriangleData* triangles, const uint32_t* active,
                                                const uint32_t* bakeSets, uint32_t count)
{
    namespace Detail = GameplayLightingDetail;
    RemoveBakedNodes();
    m_bakedObject = Core::MakeRefAdopted(new HalvenmarkResource::Object);
    m_bakedObjectSlot = m_bakedObject.Get();
    // Level nodes without an object or an active layer are passed over, so a layer's number can
    // differ from its node's place in m_levelObjects. This list remembers which node each layer
    // came from.
    std::vector<HalvenmarkResource::ObjectNode*> layerSources;
    for (int32_t n = 0; n < m_levelObjects.GetCount(); ++n)
    {
        HalvenmarkResource::ObjectNode* source = m_levelObjects[n];
        HalvenmarkResource::ObjectLayer* sourceLayer =
            source && source->m_object && *source->m_object ? source->GetActiveLayer() : nullptr;
        if (!sourceLayer)
            continue;
        const Core::Matrix& world = source->m_worldMatrix;
        auto* layer = new ObjectLayer(m_bakedObject.Get());
        for (int32_t m = 0; m < sourceLayer->GetNumMeshes(); ++m)
        {
            HalvenmarkResource::Mesh* sourceMesh = sourceLayer->GetMesh(m);
            if (!sourceMesh)
                continue;
            auto* mesh = new Mesh(layer);
            // All subdivision levels of the source mesh are gathered in this single one.
            auto* level = new HalvenmarkResource::SubdivisionLevel;
            mesh->m_levels.Add(level);
            for (int32_t l = 0; l < sourceMesh->GetNumLevels(); ++l)
                for (int32_t g = 0; g < sourceMesh->GetLevel(l)->GetNumGeometries(); ++g)
                {
                    const HalvenmarkResource::MeshGeometry* from = sourceMesh->GetLevel(l)->GetGeometry(g);
                    const auto* fwdFrom = dynamic_cast<const MeshGeometry*>(from);
                    const uint8_t* sourceIndices =
                        from && from->m_indexBuffer ? from->m_indexBuffer->GetSystemMemoryData() : nullptr;
                    // The split happens on the CPU, so a geometry without a CPU copy of its
                    // indices cannot be rebuilt and is left out. The vertex count is tested
                    // because the strides below are found by dividing by it.
                    if (!fwdFrom || !sourceIndices || from->m_vertexCount == 0)
                        continue;
                    // Twelve bytes hold the three 32-bit indices of a triangle. A buffer of 1200
                    // bytes therefore allows 100 triangles, even if the geometry claims more.
                    const uint32_t triangleCount =
                        std::min(from->m_triangleCount, from->m_indexBuffer->GetSize() / 12u);
                    // Which set each source triangle's octree copy went to.
                    std::vector<uint32_t> entries(triangleCount, 0);
                    const uint32_t id = fwdFrom->m_uniqueId & Detail::kGeometryIdMask;
                    // All octree triangles are searched for each geometry, so the cost grows with
                    // the product of the two counts. Source triangles that are not found keep
                    // entry 0 and are dropped by the split.
                    for (uint32_t i = 0; i < count; ++i)
                    {
                        const uint32_t packed = triangles[i].m_objectTriangleIndex;
                        const uint32_t number = packed & Detail::kTriangleNumberMask;
                        // The number is tested against the triangle count before it serves as an
                        // index into entries.
                        if ((packed >> Detail::kGeometryIdShift) != id || number >= triangleCount)
                            continue;
                        if (bakeSets[i] != 0 && active[i] != 1)
                            HM_WARNING() << "GameplayLightingNode: triActive == 1";
                        // If the octree holds the same source triangle more than once, the last
                        // copy decides its set.
                        entries[number] = BakedVertexSplit::TriangleEntry(bakeSets[i], active[i]);
                    }
                    BakedVertexSplit split;
                    if (!split.Split(reinterpret_cast<const uint32_t*>(sourceIndices), triangleCount, entries.data(),
                                     from->m_vertexCount) ||
                        split.m_indices.empty())
                        continue;
                    const uint32_t vertices = uint32_t(split.m_sourceVertex.size());
                    auto* geometry = new MeshGeometry;
                    for (uint32_t slot = 0; slot < HalvenmarkResource::MeshGeometry::kSlotCount; ++slot)
                    {
                        const Core::BaseVertexBuffer* stream = from->GetStream(slot);
                        const uint8_t* data = stream ? stream->GetSystemMemoryData() : nullptr;
                        // The second coordinate stream is not copied, since the lightmap
                        // coordinates computed below replace it.
                        if (!data || slot == HalvenmarkResource::StreamUV1)
                            continue;
                        // The stride is not stored but derived: 2400 bytes for 100 vertices make
                        // 24 bytes each. Whole vertices are then copied byte by byte, so this
                        // works without knowing the stream's format.
                        const uint32_t size = stream->GetSize() / from->m_vertexCount;
                        std::vector<uint8_t> bytes(size_t(vertices) * size);
                        for (uint32_t v = 0; v < vertices; ++v)
                            std::memcpy(&bytes[size_t(v) * size], data + size_t(split.m_sourceVertex[v]) * size, size);
                        if (slot == HalvenmarkResource::StreamPosition && size >= 12)
                            for (uint32_t v = 0; v < vertices; ++v)
                            {
                                Core::Vector3 p;
                                std::memcpy(&p, &bytes[size_t(v) * size], 12);
                                // The baked nodes are given no transform of their own, so the
                                // level node's placement has to go into the vertices. The input is
                                // a temporary copy because the result is written to the same
                                // variable.
                                Core::Vector3TransformPoint(p, Core::Vector3(p), world);
                                std::memcpy(&bytes[size_t(v) * size], &p, 12);
                            }
                        geometry->SetStream(Detail::MakeBakedStream(bytes).Get(), slot);
                    }
                    // Lightmap coordinates from the source positions in world
                    // space, through each vertex's set.
                    const Core::BaseVertexBuffer* positions = from->GetStream(HalvenmarkResource::StreamPosition);
                    const uint8_t* positionData = positions ? positions->GetSystemMemoryData() : nullptr;
                    const uint32_t positionSize = positions ? positions->GetSize() / from->m_vertexCount : 0;
                    std::vector<uint8_t> coordinates(size_t(vertices) * sizeof(Core::Vector2));
                    // Reads the source stream again and not the new one, whose positions are
                    // already in world space and must not be transformed twice. Without usable
                    // positions the loop does not run and the coordinates stay zero.
                    for (uint32_t v = 0; v < vertices && positionData && positionSize >= 12; ++v)
                    {
                        Core::Vector3 p;
                        std::memcpy(&p, positionData + size_t(split.m_sourceVertex[v]) * positionSize, 12);
                        Core::Vector3TransformPoint(p, Core::Vector3(p), world);
                        const Core::Vector2 uv = LightmapCoordinate(p, split.m_bakeSet[v]);
                        std::memcpy(&coordinates[size_t(v) * sizeof(Core::Vector2)], &uv, sizeof(Core::Vector2));
                    }
                    geometry->SetStream(Detail::MakeBakedStream(coordinates).Get(), HalvenmarkResource::StreamUV1);
                    geometry->SetIndexBuffer(Detail::MakeBakedIndices(split.m_indices).Detach());
                    geometry->m_vertexCount = vertices;
                    geometry->m_triangleCount = uint32_t(split.m_indices.size() / 3);
                    geometry->m_polygonCount = geometry->m_triangleCount;
                    geometry->m_cornerCount = uint32_t(split.m_indices.size());
                    // The polygon lists mirror the index buffer: every triangle is a polygon of
                    // size 3, and the corners are the new indices in order.
                    for (uint32_t index : split.m_indices)
                        geometry->m_polygonCorners.Add(index);
                    for (uint32_t t = 0; t < geometry->m_triangleCount; ++t)
                        geometry->m_polygonSizes.Add(3);
                    level->m_geometries.Add(geometry);
                }
            for (int a = 0; a < 3; ++a)
            {
                mesh->m_boundsMin[a] = sourceMesh->m_boundsMin[a];
                mesh->m_boundsMax[a] = sourceMesh->m_boundsMax[a];
            }
            mesh->m_material = sourceMesh->m_material;
            if (mesh->m_material)
            {
                bool known = false;
                // Meshes can share a material. Comparing pointers makes sure that each one is
                // entered in the object's list only once.
                for (int32_t k = 0; k < m_bakedObject->GetNumMaterials() && !known; ++k)
                    known = m_bakedObject->m_materials[k] == mesh->m_material;
                if (!known)
                    m_bakedObject->AddMaterial(mesh->m_material);
            }
            // Called once the geometries, bounds and material are all in place.
            mesh->CreateGPUResources();
            layer->AddMesh(mesh);
        }
        layer->m_boundsMin = sourceLayer->m_boundsMin;
        layer->m_boundsMax = sourceLayer->m_boundsMax;
        // Taken before the source is appended, so the numbers count up from 0 and equal the
        // layer's position in the object. RebuildBakedNodes selects the layers by this number.
        layer->m_layerNumber = int32_t(layerSources.size());
        layer->Finalise();
        m_bakedObject->AddLayer(layer);
        layerSources.push_back(source);
    }
    // One child node per layer, drawing instead of its level node.
    (void)RebuildBakedNodes();
    // Nodes and sources were both added in layer order, so equal positions belong together.
    for (size_t i = 0; i < m_bakedNodes.size() && i < layerSources.size(); ++i)
    {
        m_bakedNodes[i].m_source = layerSources[i];
        m_bakedNodes[i].m_node->CopyMaterialOverlaysFrom(*layerSources[i]);
    }
    // The baked nodes now draw the level. Leaving the originals active would draw each surface
    // twice in the same place.
    for (int32_t n = 0; n < m_levelObjects.GetCount(); ++n)
        m_levelObjects[n]->SetActiveFlag(false);
}

// Called each time jobs are submitted, so a change to the material overlays of a hidden level node
// still shows on the baked node that stands in for it.
void GameplayLightingNode::UpdateBakedMaterials()
{
    for (Gameplay::BakedNodeEntry& entry : m_bakedNodes)
    {
        if (!entry.m_node || !entry.m_node->HasActiveFlag())
            continue;
        if (entry.m_source)
        {
            entry.m_node->CopyMaterialOverlaysFrom(*entry.m_source);
            continue;
        }
        // Nodes made by BuildTransformPaths have no source. They take the overlays of the active
        // object nodes of the level, in list order.
        for (int32_t n = 0; n < m_levelObjects.GetCount(); ++n)
        {
            HalvenmarkResource::ObjectNode* level = m_levelObjects[n];
            if (level && level->HasActiveFlag() && level->IsAKindOf(GameplayLightingDetail::kObjectNodePrime))
                entry.m_node->CopyMaterialOverlaysFrom(*level);
        }
    }
}

void GameplayLightingNode::DrawProbePreviews(RenderContext& ctx)
{
    namespace Detail = GameplayLightingDetail;
    D3D11::ShaderTechnique* technique = m_shader->GetTechniqueByName(Detail::kPreviewTechnique);
    if (!technique || !m_probeGeometry)
        return;
    for (int32_t j = 0; j < m_probes.GetCount(); ++j)
    {
        const Gameplay::LightProbe& probe = m_probes[j];
        m_shader->SetParam("PROBEPOSITION", probe.m_position);
        m_shader->SetParam("SPHERICALHARMONICCOEFFS", probe.m_coefficients, Gameplay::LightProbe::kCoefficients);
        // Only the probe the captures belong to blends towards them.
        const bool captured = j == m_currentProbe && m_probeCubeMap && m_diffuseProbeCubeMap;
        m_shader->SetParam("PROBECUBEMAP", captured ? m_probeCubeMap.Get() : nullptr);
        m_shader->SetParam("DIFFUSEPROBECUBEMAP", captured ? m_diffuseProbeCubeMap.Get() : nullptr);
        // The weight is 0 whenever no cubes are bound, so a probe without a capture of its own is
        // shown from its coefficients alone.
        m_shader->SetParam("DIFFUSEPROBECUBEWEIGHT", captured ? 1.0f : 0.0f);
        m_shader->SetTechnique(technique);
        m_probeGeometry->Draw(ctx, m_shader);
    }
    // BakeProbe renders into cubes leased from the cache, possibly these same ones, so they must
    // not stay bound as input.
    m_shader->SetParam("PROBECUBEMAP", static_cast<D3D11::TextureArray*>(nullptr));
    m_shader->SetParam("DIFFUSEPROBECUBEMAP", static_cast<D3D11::TextureArray*>(nullptr));
}

void GameplayLightingNode::DrawLightmapOverlay(RenderContext& ctx)
{
    namespace Detail = GameplayLightingDetail;
    D3D11::ShaderTechnique* technique = m_shader->GetTechniqueByName(Detail::kVisualiseTechnique);
    if (!technique || !m_lightmapTarget || !m_quadGeometry)
        return;
    m_shader->SetParam("RESULTTARGET", m_lightmapTarget->m_texture.Get());
    const float* p = Detail::kOverlayPlacement;
    m_shader->SetParam("VISUALISEPOSITION", Core::Vector4(p[0], p[1], p[2], p[3]));
    m_shader->SetTechnique(technique);
    m_quadGeometry->Draw(ctx, m_shader);
}

void GameplayLightingNode::VisualiseResults(RenderContext& ctx)
{
    if (!m_shader)
        return;
    DrawProbePreviews(ctx);
    DrawLightmapOverlay(ctx);
}

// The first kTopViews views look straight down, and the others cycle through the four horizontal
// directions. A view that is not a top view and leaves a remainder of 2, for instance, looks along
// -x.
void GameplayLightingNode::BakeViewDirection(uint32_t view, Core::Vector3& direction, Core::Vector3& up)
{
    if (view < kTopViews)
    {
        direction = Core::Vector3(0.0f, -1.0f, 0.0f);
        // The view runs along y, so y cannot serve as its up direction: the two would be parallel
        // and the look-at matrix undefined.
        up = Core::Vector3(0.0f, 0.0f, 1.0f);
        return;
    }
    static constexpr float kSides[4][3] = {{1, 0, 0}, {0, 0, -1}, {-1, 0, 0}, {0, 0, 1}};
    const float* side = kSides[view % 4];
    direction = Core::Vector3(side[0], side[1], side[2]);
    up = Core::Vector3(0.0f, 1.0f, 0.0f);
}

void GameplayLightingNode::ComputeBakeSetTransform(uint32_t view)
{
    if (view >= kBakeSetCount)
        return;
    const Core::Vector3 centre = (m_levelBoundsMin + m_levelBoundsMax) * 0.5f;
    const Core::Vector3 extent = m_levelBoundsMax - m_levelBoundsMin;
    const float largest = std::max({extent.x, extent.y, extent.z});
    // Fits the level's largest extent into the clip range of width 2. Extents of 40, 10 and 20
    // give a scale of 0.05, so the longest side fills the range and the one of 10 covers 0.5.
    // Every view uses the same scale, so projected sizes can be compared between sets. An empty
    // box falls back to 1.
    const float scale = largest > 0.0f ? 2.0f / largest : 1.0f;
    Core::Vector3 direction, up;
    BakeViewDirection(view, direction, up);
    Core::Matrix lookAt;
    // The eye is moved from the centre against the viewing direction. The projection is
    // orthographic, so the distance has no effect on the size of the picture.
    lookAt.LookAt(centre, centre - direction * kBakeViewDistance, up);
    Core::Matrix orthographic;
    orthographic.SetScaling(scale, scale, kBakeViewDepthScale);
    m_bakeSetTransforms[view] = lookAt * orthographic;
}

void GameplayLightingNode::SwapBakeSetRecords(BakeSetRecord& a, BakeSetRecord& b)
{
    std::swap(a, b);
}

// Makes a record for each set that covers an area and resets the lookup of every set, so nothing
// from an earlier packing remains.
void GameplayLightingNode::CollectBakeSetRecords(const Core::Vector2 (&minimum)[kBakeSetCount],
                                                 const Core::Vector2 (&maximum)[kBakeSetCount])
{
    m_bakeSetCount = 0;
    for (uint32_t j = 0; j < kBakeSetCount; ++j)
    {
        m_bakeSetToRecord[j] = -1;
        // Written as a negated test so that NaN is rejected along with empty, inside-out and
        // zero-width rectangles. LightmapCoordinate divides by these sizes.
        if (!(minimum[j].x < maximum[j].x && minimum[j].y < maximum[j].y))
            continue;
        BakeSetRecord& record = m_bakeSets[m_bakeSetCount++];
        record.m_viewProjection = m_bakeSetTransforms[j];
        record.m_projectedOffset = minimum[j];
        record.m_projectedSize = maximum[j] - minimum[j];
        record.m_atlasOffset = Core::Vector2(0.0f, 0.0f);
        // Holds the projected size for the time being. TryPacking reads it as the size wanted and
        // replaces it with the real atlas size once everything fits.
        record.m_atlasSize = record.m_projectedSize;
        record.m_setIndex = j;
        record.m_area = record.m_projectedSize.x * record.m_projectedSize.y;
    }
}

// Placing the large rectangles first leaves the small ones to fill the gaps, which makes it more
// likely that all of them fit.
void GameplayLightingNode::SortBakeSetRecords()
{
    // Largest first: each position takes every later record that is larger.
    for (uint32_t r = 0; r < m_bakeSetCount; ++r)
        for (uint32_t s = r + 1; s < m_bakeSetCount; ++s)
            if (m_bakeSets[s].m_area > m_bakeSets[r].m_area)
                SwapBakeSetRecords(m_bakeSets[r], m_bakeSets[s]);
    // Sorting has moved the records, so the lookup from set to record is written only now. Between
    // CollectBakeSetRecords and this loop it holds no valid positions.
    for (uint32_t r = 0; r < m_bakeSetCount; ++r)
        m_bakeSetToRecord[m_bakeSets[r].m_setIndex] = int32_t(r);
}

// Tries to place every record at the given scale, and changes the records only if all of them fit.
// Each call starts from an empty atlas.
bool GameplayLightingNode::TryPacking(float scale)
{
    const int32_t width = int32_t(m_lightmapWidth), height = int32_t(m_lightmapHeight);
    LightmapAtlasNode root({0, 0, width, height});
    LightmapAtlasNode* placed[kBakeSetCount] = {};
    for (uint32_t r = 0; r < m_bakeSetCount; ++r)
    {
        const BakeSetRecord& record = m_bakeSets[r];
        // Views from above get their own texel density. The factor changes only the space reserved
        // in the atlas, not the projected rectangle.
        const float factor = record.m_setIndex < kTopViews ? kTopViewDensity : 1.0f;
        // The atlas size still holds the projected size here.
        const int32_t w = int32_t(record.m_atlasSize.x * scale * factor) + 2 * kAtlasBorder;
        // The projected height 0.25 at a scale of 1024 and a factor of 1 takes 256 texels, plus
        // the border on both sides. The conversion drops fractions, and the border keeps even a
        // very thin set from asking for nothing.
        const int32_t h = int32_t(record.m_atlasSize.y * scale * factor) + 2 * kAtlasBorder;
        placed[r] = root.Insert(w, h);
        // No record has been touched yet, so the next attempt at a smaller scale still finds the
        // projected sizes.
        if (!placed[r])
            return false;
        placed[r]->m_recordIndex = int32_t(r);
    }
    for (uint32_t r = 0; r < m_bakeSetCount; ++r)
    {
        const LightmapAtlasNode::Rect& rect = placed[r]->m_rect;
        // The stored rectangle leaves out the border, which separates neighbouring sets so that
        // filtering at an edge does not pick up another set's texels. With a lightmap width of
        // 1000, a border of 2 and a rectangle of 104 texels from x = 10, the offset is 0.012 and
        // the size 0.1.
        m_bakeSets[r].m_atlasOffset = Core::Vector2(float(rect.x0 + kAtlasBorder) / float(width),
                                                    float(rect.y0 + kAtlasBorder) / float(height));
        m_bakeSets[r].m_atlasSize = Core::Vector2(float(rect.Width() - 2 * kAtlasBorder) / float(width),
                                                  float(rect.Height() - 2 * kAtlasBorder) / float(height));
    }
    return true;
}

uint32_t GameplayLightingNode::PackBakeSets(const Core::Vector2 (&minimum)[kBakeSetCount],
                                            const Core::Vector2 (&maximum)[kBakeSetCount])
{
    CollectBakeSetRecords(minimum, maximum);
    SortBakeSetRecords();
    // Both sides are measured against the width, so that a texel covers the
    // same area across the atlas.
    float scale = float(m_lightmapWidth);
    // The first attempt lets a projection of size 1 span the whole lightmap width, and each
    // failure shrinks all sets by the same factor, which keeps their proportions. Without any
    // records the first attempt succeeds at once.
    for (uint32_t attempt = 1; attempt <= kMaxPackingAttempts; ++attempt)
    {
        if (TryPacking(scale))
            return attempt;
        scale *= kPackingShrink;
    }
    return kMaxPackingAttempts;
}

// Has the GPU project a cube onto the probe's basis functions and copies the sums back to the CPU.
// It returns false and leaves the probe's coefficients alone if anything it needs is missing.
bool GameplayLightingNode::ComputeProbeCoefficients(RenderContext& ctx, D3D11::TextureArray* cube, int32_t probe)
{
    namespace Detail = GameplayLightingDetail;
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!m_shader || !services || !services->Cache() || !context || probe < 0 || probe >= m_probes.GetCount())
        return false;
    D3D11::ShaderTechnique* technique = m_shader->GetTechniqueByName(Detail::kProbeTechnique);
    if (!technique)
        return false;
    Gameplay::LightProbe& target = m_probes[probe];
    D3D11::CacheLease<D3D11::StructuredBuffer> sums =
        services->Cache()->LeaseStructuredBuffer(Detail::kCoefficientSlots, Detail::kCoefficientBytes, false, false);
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!sums || !staging->CreateStaging(Detail::kCoefficientSlots, Detail::kCoefficientBytes))
        return false;
    // The leased buffer can hold another probe's sums, so it is cleared before the projection
    // runs.
    sums->ClearUAVUint(0);
    m_shader->SetParam("PROBECUBEMAP", cube);
    m_shader->SetParam("PROBEPOSITION", target.m_position);
    m_shader->SetWritable("RWSPHERICALHARMONICCOEFFICIENTS", sums.Get());
    m_shader->SetTechnique(technique);
    m_shader->Dispatch(ctx, 1, 1, 1);
    m_shader->SetWritable("RWSPHERICALHARMONICCOEFFICIENTS", static_cast<D3D11::StructuredBuffer*>(nullptr));
    // The CPU cannot map the buffer the shader writes to, so it is copied to a staging buffer
    // first. Both are created with the same element count and stride, as CopyResource requires
    // equal sizes.
    context->CopyResource(staging->m_buffer.Get(), sums->m_buffer.Get());
    return staging->ReadMapped(true, [&](const void* data) {
        const auto* values = static_cast<const float*>(data);
        for (uint32_t i = 0; i < Gameplay::LightProbe::kCoefficients; ++i)
            target.m_coefficients[i] = Core::Vector4(values[3 * i], values[3 * i + 1], values[3 * i + 2], 1.0f);
    });
}

// Renders the scene around a probe into a cube, integrates it into a second cube and derives the
// coefficients from that one. The cubes are stored in the members only at the end, so the preview
// sees either both or none.
void GameplayLightingNode::BakeProbe(RenderContext& ctx, RenderManager* renderManager, int32_t probe)
{
    namespace Detail = GameplayLightingDetail;
    RenderServices* services = ctx.Services();
    if (!m_shader || !services || !services->Cache() || probe < 0 || probe >= m_probes.GetCount())
        return;
    D3D11::RenderTargetCache& cache = *services->Cache();
    // The old cubes are given back before new ones are requested, which lets the cache reuse them.
    // If a later step fails, the probe simply has no capture to show.
    m_currentProbe = probe;
    m_probeCubeMap.Reset();
    m_diffuseProbeCubeMap.Reset();
    const Core::Vector3 position = m_probes[probe].m_position;
    auto takeCube = [&] {
        D3D11::TextureArrayLease cube =
            cache.LeaseTextureArray(Detail::kProbeFaceSize, Detail::kProbeFaceSize, 6, Detail::kProbeFormat,
                                    Detail::kProbeFormat, true, 1, false, 0, 0);
        // Both views of the cube are needed: the single faces for the capture, and the target for
        // the whole cube for the integration. A cube lacking either is treated as not available.
        // Clearing keeps a face black if its rendering is skipped.
        if (cube && cube->m_sliceRenderTargets.size() == 6 && cube->m_renderTarget)
            for (const Core::Ref<D3D11::RenderTarget>& slice : cube->m_sliceRenderTargets)
                slice->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        else
            cube.Reset();
        return cube;
    };
    D3D11::TextureArrayLease capture = takeCube();
    if (!capture)
        return;
    {
        D3D11::DepthStencilLease depth = cache.LeaseDepthStencil(Detail::kProbeFaceSize, Detail::kProbeFaceSize,
                                                                 Platform::Gpu::Format::D24_Unorm_S8_Uint, 1);
        if (!depth)
            return;
        // The context is used by the rest of the frame as well, so its view and projection are
        // saved here and restored after the six faces. The matrices are not touched before the
        // depth buffer has been obtained, so the early return above needs no restoring.
        const Core::Matrix savedView = ctx.m_view;
        const Core::Matrix savedProjection = ctx.m_projection;
        Core::MatrixPerspectiveFov(ctx.m_projection, Detail::kQuarterTurn, 1.0f, Detail::kProbeNear, Detail::kProbeFar);
        Core::Matrix placement;
        placement.SetTranslation(position.x, position.y, position.z);
        for (int32_t face = 0; face < 6; ++face)
        {
            // All six faces share one depth buffer, so each has to start without the depths of the
            // one before.
            depth->Clear(1.0f);
            D3D11::RenderTarget* const slice[1] = {capture->m_sliceRenderTargets[size_t(face)].Get()};
            if (!services->TargetStack().Push(slice, 1, depth.Get(), false))
                continue;
            // The face rotation followed by the translation to the probe is the camera's placement
            // in the world; its inverse is the view matrix.
            ctx.m_view.Invert(SkyboxNode::GetCubeFaceRotation(face) * placement, true);
            ctx.UpdateViewProjection();
            // The opaque pass comes first, so that transparent surfaces are blended over a
            // finished picture.
            for (int32_t pass : {RenderPassId::kForwardColour, RenderPassId::kTransparent})
                if (renderManager && renderManager->BufferDrawcallsForPass(ctx, pass) > 0)
                    renderManager->RenderBufferedDrawcalls(ctx, pass);
            (void)services->TargetStack().Pop();
        }
        ctx.m_view = savedView;
        ctx.m_projection = savedProjection;
        // The combined matrix is derived from the two just restored and would otherwise still be
        // that of the last face.
        ctx.UpdateViewProjection();
    }
    D3D11::TextureArrayLease diffuse = takeCube();
    if (!diffuse)
        return;
    PreIntegrateProbe(ctx, capture.Get(), diffuse.Get(), position);
    (void)ComputeProbeCoefficients(ctx, diffuse.Get(), probe);
    // ComputeProbeCoefficients leaves its cube bound as input. It is unbound here because later
    // passes render into cubes like it.
    m_shader->SetParam("PROBECUBEMAP", static_cast<D3D11::TextureArray*>(nullptr));
    m_probeCubeMap = std::move(capture);
    m_diffuseProbeCubeMap = std::move(diffuse);
}

// Draws one quad that fills the diffuse cube from the captured one. They have to be two different
// cubes, as D3D11 cannot read and render to the same resource in one pass.
void GameplayLightingNode::PreIntegrateProbe(RenderContext& ctx, D3D11::TextureArray* capture,
                                             D3D11::TextureArray* diffuse, const Core::Vector3& position)
{
    namespace Detail = GameplayLightingDetail;
    RenderServices* services = ctx.Services();
    D3D11::ShaderTechnique* integrate =
        m_shader ? m_shader->GetTechniqueByName(Detail::kPreIntegrateTechnique) : nullptr;
    if (!integrate || !m_quadGeometry || !services || !capture || !diffuse || !diffuse->m_renderTarget)
        return;
    // The bake passes work in the octree's grid space, so the world position of the probe is
    // converted before the shader gets it.
    Core::Vector3 grid;
    Core::Vector3TransformPoint(grid, position, m_octree->m_worldToGridTransform);
    m_shader->SetParam("PROBEPOSITION", grid);
    m_shader->SetParam("PROBECUBEMAP", capture);
    D3D11::RenderTarget* const faces[1] = {diffuse->m_renderTarget.Get()};
    if (services->TargetStack().Push(faces, 1, nullptr, false))
    {
        m_shader->SetTechnique(integrate);
        (void)m_quadGeometry->Draw(ctx, m_shader);
        (void)services->TargetStack().Pop();
    }
    m_shader->SetParam("PROBECUBEMAP", static_cast<D3D11::TextureArray*>(nullptr));
}

// Names the probe to refresh in this frame, or -1 for none. Probes wait until the lightmap has
// been refined for more than kProbeStartIteration frames, since they capture the scene as it is
// lit by then.
int32_t GameplayLightingNode::ProbeToBake() const
{
    if (m_refinementIteration <= kProbeStartIteration || m_probes.GetCount() == 0)
        return -1;
    // The probes take turns, one a frame: with 4 probes, iteration 30 refreshes probe 2 and
    // iteration 31 probe 3. The test above rules out a division by zero.
    return int32_t(m_refinementIteration % uint32_t(m_probes.GetCount()));
}

} // namespace Halvenmark::Fwd
