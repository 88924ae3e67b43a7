#include "Fwd/GlobalIllumination/VoxelConeRaytraceNode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix.h"
#include "Core/System/NodeInput.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/GlobalIllumination/GlossyReflectionRaytraceNode.h"
#include "Fwd/GlobalIllumination/PathTracerOwnerLinks.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/GlobalIllumination/SkyLightNode.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/ScreenSpaceLighting/EnvironmentMapNode.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kVoxelConeRaytraceShader;
extern const size_t kVoxelConeRaytraceShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace VoxelConeDetail {

using Platform::Gpu::Format;

constexpr const char* kEffectKey = "VoxelConeRaytraceNode/effect";
constexpr const char* kWhiteCubeKey = "VoxelConeRaytraceNode/whiteCubeMap";
constexpr uint32_t kTileGroupsMax = 4194304;
constexpr uint32_t kGlossyGroup = 64;
constexpr uint32_t kBufferGroup = 256;
constexpr float kGridMargin = 1.05f;
constexpr float kGridPadding = 0.1f;
// The cones around the normal lean out by this much along it before they
// are normalised: about 60 degrees from the normal.
constexpr float kConeLift = 0.5777f;
constexpr float kSideConeWeight = 0.7f;
constexpr uint32_t kCubeCorners = 36;
constexpr uint32_t kCubeTriangles = 12;

// Texture coordinates from the grid cube: scale by a half, then move by a
// half on every axis.
Core::Matrix GridCubeToTexture()
{
    Core::Matrix scale, move;
    Core::MatrixScaling(scale, 0.5f, 0.5f, 0.5f);
    Core::MatrixTranslation(move, 0.5f, 0.5f, 0.5f);
    return scale * move;
}

// Keeps x and y and takes the grid's z from -1..1 to depth 0..1.
Core::Matrix GridProjection()
{
    Core::Matrix projection;
    projection.SetIdentity();
    projection.m[2][2] = 0.5f;
    projection.m[3][2] = 0.5f;
    return projection;
}

bool IsLive(Core::BaseNode* node, const RenderContext& ctx)
{
    auto* engineNode = dynamic_cast<Scenegraph::BaseNode*>(node);
    return engineNode && engineNode->HasActiveFlag() && engineNode->IsActiveNow(ctx);
}

// The multisampled target the voxelisation rasterises into: the most
// samples the device offers, at most eight, since it is never read.
D3D11::RenderTargetLease LeaseRasterTarget(D3D11::RenderTargetCache& cache, uint32_t side, uint32_t& samples)
{
    Platform::Gpu::Device* device = D3D11::GpuDevice();
    for (uint32_t count = VoxelConeRaytraceNode::kMaxVoxelisationSamples; count >= 1; count /= 2)
    {
        uint32_t levels = count == 1 ? 1u : 0u;
        if (count > 1 && device)
            device->CheckMultisampleQualityLevels(Format::R8G8B8A8_Unorm, count, &levels);
        if (levels == 0)
            continue;
        if (D3D11::RenderTargetLease target = cache.LeaseRenderTarget(side, side, Format::R8G8B8A8_Unorm, count))
        {
            samples = count;
            return target;
        }
    }
    samples = 0;
    return {};
}

// One N x N viewport for each projection axis, each scissored to itself.
void SetAxisViewports(uint32_t n)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!context)
        return;
    const float side = float(n);
    const Platform::Gpu::Viewport viewport{0.0f, 0.0f, side, side, 0.0f, 1.0f};
    const Platform::Gpu::Viewport viewports[3] = {viewport, viewport, viewport};
    context->RSSetViewports(3, viewports);
    const Platform::Gpu::ScissorRect scissor{0, 0, int32_t(n), int32_t(n)};
    const Platform::Gpu::ScissorRect scissors[3] = {scissor, scissor, scissor};
    context->RSSetScissorRects(3, scissors);
}

// What the voxelisation changes on the context and the manager, put back
// on every way out.
class SavedVoxelisation
{
public:
    SavedVoxelisation(RenderContext& ctx, RenderManager& manager)
        : m_ctx(ctx), m_manager(manager), m_viewSet(ctx.m_viewSet), m_world(ctx.m_worldMatrix), m_view(ctx.m_view),
          m_projection(ctx.m_projection), m_camera(ctx.m_camera), m_layer(ctx.m_currentRenderLayer),
          m_wireframe(manager.m_viewModeFlag), m_voxelising(ctx.m_voxelising)
    {
        ctx.SaveCameraState(m_cameraState);
    }
    ~SavedVoxelisation()
    {
        m_manager.m_viewModeFlag = m_wireframe;
        m_ctx.m_camera = m_camera;
        m_ctx.m_voxelTarget = nullptr;
        m_ctx.m_voxelNormalTarget = nullptr;
        m_ctx.m_voxelising = m_voxelising;
        m_ctx.m_objectDeformContext.Reset();
        m_ctx.RestoreCameraState(m_cameraState);
        m_ctx.m_worldMatrix = m_world;
        m_ctx.m_view = m_view;
        m_ctx.m_projection = m_projection;
        m_ctx.m_viewSet.CopyFrom(m_viewSet);
        m_ctx.m_currentRenderLayer = m_layer;
        m_ctx.UpdateViewProjection();
        m_ctx.UpdateWorldMatrices();
    }
    SavedVoxelisation(const SavedVoxelisation&) = delete;
    SavedVoxelisation& operator=(const SavedVoxelisation&) = delete;

private:
    RenderContext& m_ctx;
    RenderManager& m_manager;
    Scenegraph::CameraState m_cameraState;
    CameraViewSet m_viewSet;
    Core::Matrix m_world, m_view, m_projection;
    Scenegraph::BaseCameraNode* m_camera;
    RenderLayer* m_layer;
    bool m_wireframe;
    int32_t m_voxelising;
};

// The context's camera, view and projection, put back when the lighting
// call returns.
class SavedLightingCamera
{
public:
    explicit SavedLightingCamera(RenderContext& ctx) : m_ctx(ctx) { ctx.SaveCameraState(m_state); }
    ~SavedLightingCamera()
    {
        m_ctx.RestoreCameraState(m_state);
        m_ctx.UpdateViewProjection();
        m_ctx.UpdateWorldMatrices();
    }
    SavedLightingCamera(const SavedLightingCamera&) = delete;
    SavedLightingCamera& operator=(const SavedLightingCamera&) = delete;

private:
    RenderContext& m_ctx;
    Scenegraph::CameraState m_state;
};

} // namespace VoxelConeDetail

// ---- jobs ------------------------------------------------------------------------------

void VoxelConeGeneratorRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_owner)
        m_owner->GenerateVoxelTrees(ctx, renderManager);
}

VoxelConeRaytraceRenderJob::VoxelConeRaytraceRenderJob(VoxelConeRaytraceNode* node)
    : LightingRenderJob(node), m_owner(node)
{
}

void VoxelConeRaytraceRenderJob::ApplyLighting(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer)
{
    if (m_owner)
        m_owner->EvaluateLayerLighting(ctx, renderManager, layer);
}

void VoxelConeRaytraceRenderJob::EvaluateBufferLighting(D3D11::StructuredBuffer* lightingBuffer, RenderContext& ctx,
                                                        RenderManager* renderManager,
                                                        D3D11::StructuredBuffer* gbuffer,
                                                        D3D11::StructuredBuffer* gcountBuffer, RenderLayer* layer,
                                                        int32_t mode)
{
    if (m_owner)
        m_owner->EvaluateBufferLighting(lightingBuffer, ctx, renderManager, gbuffer, gcountBuffer, layer, mode);
}

// ---- node ------------------------------------------------------------------------------

VoxelConeRaytraceNode::VoxelConeRaytraceNode()
    : m_generatorJob(Core::MakeRefAdopted(new VoxelConeGeneratorRenderJob(this))),
      m_lightingJob(Core::MakeRefAdopted(new VoxelConeRaytraceRenderJob(this))),
      m_voxelGeometry(Core::MakeRefAdopted(new BaseGeometry()))
{
    for (uint32_t prime : {kObjectNodePrime, kTextNodePrime, kPrimitive3DPrime, kKinectMeshPrime,
                           kParticleMeshWrapPrime})
        m_objectsInput.AddAllowedNodeType(prime);
    m_environmentMapInput.AddAllowedNodeType(kEnvironmentMapPrime);
    m_pointCacheInput.AddAllowedNodeType(kPointCachePrime);
    m_gridTransform.SetIdentity();
    m_voxelGeometry->m_topology = 4;
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    m_sharedShader = services->SharedBuiltInEffect(VoxelConeDetail::kEffectKey,
                                                   EmbeddedEffectBlob::kVoxelConeRaytraceShader,
                                                   EmbeddedEffectBlob::kVoxelConeRaytraceShaderSize);
    m_activeShader = m_sharedShader.Get();
    m_whiteCubeMap = services->Shared<D3D11::TextureArray>(VoxelConeDetail::kWhiteCubeKey, [] {
        const uint8_t white[4] = {255, 255, 255, 255};
        auto* cube = new D3D11::TextureArray;
        (void)cube->CreateDefaultCube(white, VoxelConeDetail::Format::R8G8B8A8_Unorm);
        return cube;
    });
    // The same Sobol table of directions the glossy tracer samples.
    float directions[kDirectionTableWidth * kDirectionTableHeight][4];
    GlossyReflectionRaytraceNode::SampleDirections(directions);
    auto texture = Core::MakeRefAdopted(new D3D11::Texture());
    if (texture->Create(kDirectionTableWidth, kDirectionTableHeight, 1, VoxelConeDetail::Format::R32G32B32A32_Float,
                        false, directions, kDirectionTableWidth * 16))
        m_sampleDirections = texture;
    m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
}

VoxelConeRaytraceNode::~VoxelConeRaytraceNode()
{
    // The frame's lists may still hold the jobs; they must not reach back.
    m_generatorJob->m_owner = nullptr;
    m_lightingJob->m_owner = nullptr;
    m_lightingJob->m_node = nullptr;
    m_activeShader = nullptr;
    m_sharedShader.Reset();
    m_whiteCubeMap.Reset();
}

int32_t VoxelConeRaytraceNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    const int32_t count = PathTracerOwnerLinks::AppendInputs(
        out, capacity, {&m_objectsInput, &m_boundingBoxInput, &m_environmentMapInput, &m_pointCacheInput});
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

int32_t VoxelConeRaytraceNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return PathTracerOwnerLinks::AppendEnvelopes(
        out, capacity,
        {&m_brightness, &m_pointBrightness, &m_envmapBrightness, &m_reflectionBrightness, &m_diffuseBrightness,
         &m_coneRadius, &m_maxRayDistance, &m_rayStartOffset, &m_distanceIntensityBoost, &m_minRoughness,
         &m_maxRoughness});
}

void VoxelConeRaytraceNode::ResetState()
{
    m_occlusionTree.Reset();
    for (D3D11::VolumeTextureLease& tree : m_colourTrees)
        tree.Reset();
}

// ---- rules -----------------------------------------------------------------------------

uint32_t VoxelConeRaytraceNode::GridResolutionForOption(int32_t option)
{
    return kBaseResolution << std::clamp(option, 0, kMaxResolutionOption);
}

uint32_t VoxelConeRaytraceNode::ClampShowMipLevel(int32_t level)
{
    return uint32_t(std::clamp(level, 0, int32_t(kMaxShowMipLevel)));
}

uint32_t VoxelConeRaytraceNode::ClampGlossySteps(uint32_t steps)
{
    return std::clamp(steps, kMinGlossySteps, kMaxGlossySteps);
}

float VoxelConeRaytraceNode::ClampConeRadius(float radius)
{
    return std::clamp(radius, 0.05f, 1.0f);
}

float VoxelConeRaytraceNode::ClampRayStartOffset(float offset)
{
    return std::clamp(offset, 0.01f, 100.0f);
}

float VoxelConeRaytraceNode::ClampMaxRayDistance(float distance)
{
    return std::clamp(distance, 0.01f, 10.0f);
}

float VoxelConeRaytraceNode::MinVoxelDiameter(uint32_t resolution)
{
    return resolution > 0 ? 0.5f / float(resolution) : 0.0f;
}

float VoxelConeRaytraceNode::MaterialColourBlendAmount(int32_t mode)
{
    return mode == kAmbientOcclusion ? 0.0f : 1.0f;
}

uint32_t VoxelConeRaytraceNode::GlossyRaysPerOctant(uint32_t width, uint32_t height)
{
    return ((width * height) & ~0xFFFFu) + 0x10000u;
}

void VoxelConeRaytraceNode::ConeVectors(Core::Vector4 (&out)[kConeCount])
{
    out[0] = Core::Vector4(0.0f, 1.0f, 0.0f, 1.0f);
    constexpr float kTurn = 6.283185307179586f;
    for (uint32_t k = 1; k < kConeCount; ++k)
    {
        const float a = float(k - 1) / float(kConeCount - 1) * kTurn;
        const float x = std::sin(a), y = VoxelConeDetail::kConeLift, z = std::cos(a);
        const float length = std::sqrt(x * x + y * y + z * z);
        out[k] = Core::Vector4(x / length, y / length, z / length, VoxelConeDetail::kSideConeWeight);
    }
}

Core::Vector3 VoxelConeRaytraceNode::TreeDirection(uint32_t tree)
{
    const float sign = (tree & 1u) ? 1.0f : -1.0f;
    const uint32_t axis = (tree / 2) % 3;
    return Core::Vector3(axis == 0 ? sign : 0.0f, axis == 1 ? sign : 0.0f, axis == 2 ? sign : 0.0f);
}

Core::Vector3 VoxelConeRaytraceNode::DiffuseAxisVector(uint32_t tree)
{
    // A cone travelling along +axis meets the surfaces that face minus it.
    const float sign = (tree & 1u) ? -1.0f : 1.0f;
    const uint32_t axis = (tree / 2) % 3;
    return Core::Vector3(axis == 0 ? sign : 0.0f, axis == 1 ? sign : 0.0f, axis == 2 ? sign : 0.0f);
}

std::array<uint32_t, 3> VoxelConeRaytraceNode::OctantTrees(uint32_t octant)
{
    return {octant & 1u, 2u + ((octant >> 1) & 1u), 4u + ((octant >> 2) & 1u)};
}

Core::Matrix VoxelConeRaytraceNode::GridTransformFor(const Core::Matrix& gridToWorld)
{
    Core::Matrix worldToGrid;
    worldToGrid.Invert(gridToWorld, false);
    return worldToGrid * VoxelConeDetail::GridCubeToTexture();
}

Core::Matrix VoxelConeRaytraceNode::GridMatrixOfBounds(const Core::Vector3& minimum, const Core::Vector3& maximum)
{
    const auto half = [](float lo, float hi) {
        return (hi - lo) * 0.5f * VoxelConeDetail::kGridMargin + VoxelConeDetail::kGridPadding;
    };
    Core::Matrix scale, move;
    Core::MatrixScaling(scale, half(minimum.x, maximum.x), half(minimum.y, maximum.y), half(minimum.z, maximum.z));
    Core::MatrixTranslation(move, (minimum.x + maximum.x) * 0.5f, (minimum.y + maximum.y) * 0.5f,
                            (minimum.z + maximum.z) * 0.5f);
    return scale * move;
}

D3D11::VolumeTexture* VoxelConeRaytraceNode::ShownTree() const
{
    if (m_occlusionTree)
        return m_occlusionTree.Get();
    return m_colourTrees[m_showAxis % kColourTrees].Get();
}

D3D11::TextureArray* VoxelConeRaytraceNode::GetEnvironmentCubeMap() const
{
    Core::BaseNode* node = m_environmentMapInput.GetNumNodes() > 0 ? m_environmentMapInput.GetNode(0) : nullptr;
    if (!node || !node->IsAKindOf(kEnvironmentMapPrime))
        return nullptr;
    auto* environment = dynamic_cast<EnvironmentMapNode*>(node);
    return environment ? environment->GetEnvironmentCubemap() : nullptr;
}

D3D11::TextureArray* VoxelConeRaytraceNode::OcclusionEnvironment() const
{
    D3D11::TextureArray* cube = GetEnvironmentCubeMap();
    return cube ? cube : m_whiteCubeMap.Get();
}

uint32_t VoxelConeRaytraceNode::ComputeAffectingObjectMask(const RenderManager* renderManager) const
{
    if (m_objectsInput.GetNumNodes() == 0 || !renderManager)
        return 0xFFFFFFFFu;
    uint32_t mask = 0;
    for (int32_t i = 0; i < m_objectsInput.GetNumNodes(); ++i)
    {
        auto* linked = dynamic_cast<Scenegraph::BaseNode*>(m_objectsInput.GetNode(i));
        if (!linked)
            continue;
        for (RenderElement* element : renderManager->m_elements)
        {
            const int32_t index = element ? element->GetObjectIndex() : -1;
            if (index != -1 && index < 256 && element->BelongsToNode(linked))
                mask |= 1u << (uint32_t(index) % 32u);
        }
    }
    return mask;
}

// ---- submission ------------------------------------------------------------------------

void VoxelConeRaytraceNode::SubmitRenderJobs(Scenegraph::RenderContext& baseCtx, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    auto& ctx = static_cast<RenderContext&>(baseCtx);
    // 1.
    if (!renderManager || !HasActiveFlag())
        return;
    if (!m_activeShader)
        m_activeShader = m_sharedShader.Get();
    if (!m_activeShader)
        return;
    // 2.
    if (m_generatorJob->m_usageRefCount == 0)
        if (RenderPass* pass = renderManager->FindRenderPass(kScenePassId))
            pass->AddPostJob(m_generatorJob.Get());
    // 3.
    if (ctx.m_currentRenderLayer)
    {
        bool listed = false;
        for (RenderLayer* layer : m_lightingJob->m_layers)
            listed = listed || layer == ctx.m_currentRenderLayer;
        if (!listed)
            m_lightingJob->m_layers.Add(ctx.m_currentRenderLayer);
    }
    renderManager->AddLightingJob(m_lightingJob.Get());
    // 4.
    if (!m_viewVoxels)
        return;
    const uint64_t side = m_gridResolution >> std::min(m_showMipLevel, kMaxShowMipLevel);
    const uint64_t cubes = side * side * side;
    m_voxelGeometry->m_vertexCount = uint32_t(VoxelConeDetail::kCubeCorners * cubes);
    m_voxelGeometry->m_primitiveCount = uint32_t(VoxelConeDetail::kCubeTriangles * cubes);
    EffectRenderElement* element = renderManager->AddEffectRenderElement(ctx, m_voxelGeometry.Get(), m_activeShader);
    if (!element)
        return;
    element->m_node = this;
    element->m_frustumTest = 0;
    element->m_castsShadows = 0;
    element->m_variantValue = 2;
    element->m_techniqueName = "VisualiseOctree";
    element->AddIntParameter("DEBUGMIPLEVEL", int32_t(std::min(m_showMipLevel, kMaxShowMipLevel)));
    element->AddIntParameter("DEBUGAXIS", int32_t(m_showAxis));
}

// ---- parameters ------------------------------------------------------------------------

void VoxelConeRaytraceNode::SetShaderParameters(RenderContext& ctx, RenderManager* renderManager)
{
    BaseShader& shader = *m_activeShader;
    m_glossyConeMaxSteps = ClampGlossySteps(m_glossyConeMaxSteps);
    shader.SetUIntParam("AFFECTINGOBJECTMASK", ComputeAffectingObjectMask(renderManager));
    shader.SetFloatParam("DISTANCEBOOST", m_distanceIntensityBoost.m_currentValue + 1.0f);
    shader.SetFloatParam("MINVOXELDIAMETER", MinVoxelDiameter(m_gridResolution));
    shader.SetFloatParam("MAXVOXELDIAMETER", kMaxVoxelDiameter);
    shader.SetUIntParam("GRIDRESOLUTION", m_gridResolution);
    shader.SetParam("VOXELTREETEXTURE", m_occlusionTree ? m_occlusionTree.Get() : m_colourTrees[0].Get());
    shader.SetFloatParam("REFLECTIONBRIGHTNESS", m_reflectionBrightness.m_currentValue);
    shader.SetFloatParam("DIFFUSEBRIGHTNESS", m_diffuseBrightness.m_currentValue);
    shader.SetFloatParam("MINROUGHNESS", m_minRoughness.m_currentValue);
    shader.SetFloatParam("MAXROUGHNESS", m_maxRoughness.m_currentValue);
    static constexpr const char* kTreeSemantics[kColourTrees] = {"VOXELTREETEXTURE0", "VOXELTREETEXTURE1",
                                                                 "VOXELTREETEXTURE2", "VOXELTREETEXTURE3",
                                                                 "VOXELTREETEXTURE4", "VOXELTREETEXTURE5"};
    for (uint32_t c = 0; c < kColourTrees; ++c)
        shader.SetParam(kTreeSemantics[c], m_colourTrees[c].Get());
    Core::Vector4 cones[kConeCount];
    ConeVectors(cones);
    shader.SetParam("CONEVECTORS", static_cast<const Core::Vector4*>(cones), kConeCount);
    if (renderManager)
    {
        shader.SetParam("MATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
        shader.SetParam("RENDEREDMATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
    }
    shader.SetMatrixParam("WORLDTOGRIDTRANSFORM", m_gridTransform);
    Core::Matrix gridToWorld;
    gridToWorld.Invert(m_gridTransform, false);
    shader.SetMatrixParam("GRIDTOWORLDTRANSFORM", gridToWorld);
    shader.SetFloatParam("BRIGHTNESS", m_brightness.m_currentValue);
    shader.SetFloatParam("CONERADIUS", ClampConeRadius(m_coneRadius.m_currentValue));
    shader.SetFloatParam("RAYSTARTOFFSET", ClampRayStartOffset(m_rayStartOffset.m_currentValue));
    const float maxDistance = ClampMaxRayDistance(m_maxRayDistance.m_currentValue);
    shader.SetFloatParam("MAXRAYDISTANCE", maxDistance);
    shader.SetFloatParam("INVMAXRAYDISTANCE", 1.0f / maxDistance);
    shader.SetUIntParam("NUMSAMPLES", m_numSamples);
    Core::Vector3 camera;
    Core::Vector3TransformPoint(camera, ctx.m_cameraPosition, m_gridTransform);
    shader.SetParam("GRIDSPACECAMERAPOSITION", camera);
    shader.SetParam("SAMPLEDIRECTIONTEXTURE", m_sampleDirections.Get());
    shader.SetParam("CUBEENVMAP", OcclusionEnvironment());
    shader.SetFloatParam("ENVMAPBRIGHTNESS", m_envmapBrightness.m_currentValue);
    shader.SetFloatParam("MATERIALCOLOURBLENDAMOUNT", MaterialColourBlendAmount(m_mode));
    shader.SetUIntParam("GLOSSYCONEMAXSTEPS", m_glossyConeMaxSteps);
}

// ---- lighting --------------------------------------------------------------------------

bool VoxelConeRaytraceNode::EnsureDispatchArguments()
{
    if (!m_drawCallGenerator)
        m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    if (!m_dispatchArguments)
    {
        auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer());
        if (!arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr))
            return false;
        m_dispatchArguments = arguments;
    }
    return true;
}

void VoxelConeRaytraceNode::DispatchOverTiles(RenderContext& ctx, RenderLayer& layer, const char* technique)
{
    // One group a listed tile, the count taken on the GPU from the layer's
    // tile list.
    (void)m_tiles.Run(ctx, layer, *m_activeShader, {technique});
}

void VoxelConeRaytraceNode::PreprocessGlossyRays(RenderContext& ctx, RenderLayer& layer, uint32_t perOctant,
                                                 D3D11::StructuredBuffer& workload, D3D11::StructuredBuffer& counters)
{
    BaseShader& shader = *m_activeShader;
    counters.ClearUAVUint(0);
    // Without a linked environment the reflection's far term is black.
    shader.SetParam("CUBEENVMAP", ReflectionEnvironment());
    shader.SetUIntParam("MAXRAYSPERAXIS", perOctant);
    shader.SetWritable("RWWORKLOADBUFFER", &workload);
    shader.SetWritable("RWAXISCOUNTERSBUFFER", &counters);
    DispatchOverTiles(ctx, layer, "PreprocessGlossyRays");
    shader.SetWritable("RWWORKLOADBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    shader.SetWritable("RWAXISCOUNTERSBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
}

void VoxelConeRaytraceNode::TraceGlossy(RenderContext& ctx, RenderLayer& layer, uint32_t width, uint32_t height)
{
    BaseShader& shader = *m_activeShader;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache)
        return;
    // 1.
    const uint32_t perOctant = GlossyRaysPerOctant(width, height);
    D3D11::StructuredBufferLease workload =
        cache->LeaseStructuredBuffer(kOctants * perOctant, sizeof(uint32_t), false, false);
    D3D11::StructuredBufferLease counters = cache->LeaseStructuredBuffer(kOctants, sizeof(uint32_t), false, false);
    if (!workload || !counters)
        return;
    // 2.
    PreprocessGlossyRays(ctx, layer, perOctant, *workload, *counters);
    // 3.
    shader.SetParam("WORKLOADBUFFER", workload.Get());
    shader.SetParam("WORKLOADCOUNTBUFFER", counters.Get());
    (void)SelectTechnique(shader, "EvaluateGlossyRays");
    for (uint32_t k = 0; k < kOctants; ++k)
    {
        const std::array<uint32_t, 3> trees = OctantTrees(k);
        shader.SetUIntParam("AXISINDEX", k);
        shader.SetUIntParam("WORKLOADOFFSET", k * perOctant);
        shader.SetParam("VOXELTREETEXTURE0", m_colourTrees[trees[0]].Get());
        shader.SetParam("VOXELTREETEXTURE1", m_colourTrees[trees[1]].Get());
        shader.SetParam("VOXELTREETEXTURE2", m_colourTrees[trees[2]].Get());
        m_drawCallGenerator->GenerateDispatch(m_dispatchArguments.Get(), counters.Get(), k,
                                              VoxelConeDetail::kGlossyGroup, VoxelConeDetail::kTileGroupsMax);
        shader.DispatchIndirect(ctx, *m_dispatchArguments);
    }
    // 4.
    shader.SetParam("WORKLOADBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    shader.SetParam("WORKLOADCOUNTBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
}

void VoxelConeRaytraceNode::EvaluateLayerLighting(RenderContext& ctx, RenderManager* renderManager,
                                                  RenderLayer* layer)
{
    m_lastLightingPasses = 0;
    // 1.
    if (!m_activeShader || !layer || !layer->m_lightingMsaaBuffer || !HasTrees() || !layer->m_colourTarget ||
        !EnsureDispatchArguments())
        return;
    BaseShader& shader = *m_activeShader;
    // 2.
    const VoxelConeDetail::SavedLightingCamera saved(ctx);
    const uint32_t width = layer->m_colourTarget->m_desc.width, height = layer->m_colourTarget->m_desc.height;
    // 3.
    SetShaderParameters(ctx, renderManager);
    layer->BindBuffers(ctx, &shader);
    shader.SetWritable("RWLIGHTINGMSAABUFFER", layer->m_lightingMsaaBuffer.Get());
    shader.SetUIntParam("RENDERTARGETWIDTH", width);
    shader.SetUIntParam("RENDERTARGETHEIGHT", height);
    // 5.
    if ((m_mode == kDiffuseBounce || m_mode == kDiffuseAndReflection) && shader.GetTechniqueByName("TraceDiffuseRay"))
    {
        ComputeProfileLabel label("TraceDiffuseRays", this);
        for (uint32_t i = 0; i < kColourTrees; ++i)
        {
            shader.SetParam("AXISVECTOR", DiffuseAxisVector(i));
            shader.SetParam("VOXELTREETEXTURE", m_colourTrees[i].Get());
            DispatchOverTiles(ctx, *layer, "TraceDiffuseRay");
        }
        m_lastLightingPasses |= kDiffusePass;
    }
    // 6.
    if ((m_mode == kDiffuseAndReflection || m_mode == kReflection) &&
        shader.GetTechniqueByName("PreprocessGlossyRays") && shader.GetTechniqueByName("EvaluateGlossyRays"))
    {
        ComputeProfileLabel label("TraceReflectionRays", this);
        TraceGlossy(ctx, *layer, width, height);
        m_lastLightingPasses |= kGlossyPass;
    }
    // 7.
    if ((m_mode == kAmbientOcclusion || m_mode == kAmbientOcclusionColour) &&
        shader.GetTechniqueByName("TraceOcclusionRays"))
    {
        ComputeProfileLabel label("TraceAmbientOcclusionRays", this);
        DispatchOverTiles(ctx, *layer, "TraceOcclusionRays");
        m_lastLightingPasses |= kOcclusionPass;
    }
    shader.SetWritable("RWLIGHTINGMSAABUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    // 9. The voxel view, drawn later in the frame, reads this binding.
    shader.SetParam("VOXELTREETEXTURE", ShownTree());
}

void VoxelConeRaytraceNode::EvaluateBufferLighting(D3D11::StructuredBuffer* lightingBuffer, RenderContext& ctx,
                                                   RenderManager* renderManager,
                                                   D3D11::StructuredBuffer* sampleBuffer,
                                                   D3D11::StructuredBuffer* countBuffer, RenderLayer* layer,
                                                   int32_t sampleKind)
{
    m_lastLightingPasses = 0;
    // 1.
    if (!m_activeShader || !layer || !lightingBuffer || !sampleBuffer || !countBuffer || !HasTrees())
        return;
    // 4. Other modes add nothing to point buffers.
    if (m_mode != kDiffuseBounce && m_mode != kDiffuseAndReflection)
        return;
    BaseShader& shader = *m_activeShader;
    if (!shader.GetTechniqueByName("TraceDiffuseRayBuffer") || !EnsureDispatchArguments())
        return;
    // 2. The samples are lit from the layer's views whatever views the
    // context was on (binding the layer's buffers moves the context onto
    // the layer's view set and camera); the context's camera and views come
    // back on return, for the caller goes on with its own.
    const DeferredOutputSteps::SavedViewState saved(ctx);
    SetShaderParameters(ctx, renderManager);
    layer->BindBuffers(ctx, &shader);
    // 3.
    shader.SetParam("DEFERREDGBUFFER", sampleKind == 0 ? sampleBuffer : nullptr);
    shader.SetParam("DEFERREDPBGIGBUFFER", sampleKind == 1 ? sampleBuffer : nullptr);
    shader.SetUIntParam("USEPBGIBUFFER", sampleKind == 1 ? 1u : 0u);
    shader.SetParam("DEFERREDGCOUNTBUFFER", countBuffer);
    shader.SetWritable("RWLIGHTINGMSAABUFFER", lightingBuffer);
    shader.SetUIntParam("RENDERTARGETWIDTH", sampleBuffer->m_elementCount);
    shader.SetUIntParam("RENDERTARGETHEIGHT", 1u);
    shader.SetFloatParam("BRIGHTNESS", m_pointBrightness.m_currentValue);
    ComputeProfileLabel label("TraceDiffuseRays", this);
    m_drawCallGenerator->GenerateDispatch(m_dispatchArguments.Get(), countBuffer, 0, VoxelConeDetail::kBufferGroup,
                                          VoxelConeDetail::kTileGroupsMax);
    (void)SelectTechnique(shader, "TraceDiffuseRayBuffer");
    for (uint32_t i = 0; i < kColourTrees; ++i)
    {
        shader.SetParam("AXISVECTOR", DiffuseAxisVector(i));
        shader.SetParam("VOXELTREETEXTURE", m_colourTrees[i].Get());
        shader.DispatchIndirect(ctx, *m_dispatchArguments);
    }
    shader.SetWritable("RWLIGHTINGMSAABUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    m_lastLightingPasses |= kBufferDiffusePass;
}

// ---- gizmo -----------------------------------------------------------------------------

void VoxelConeRaytraceNode::RenderGizmo(Scenegraph::RenderContext&)
{
    // The grid box is drawn by the editor; the player draws no gizmos.
}

// ---- trees -----------------------------------------------------------------------------

void VoxelConeRaytraceNode::GenerateVoxelTrees(RenderContext& ctx, RenderManager* renderManager)
{
    const uint32_t n = m_gridResolution;
    // 1.
    if (m_dynamic)
        ResetState();
    // 2.
    if (!m_activeShader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    BaseShader& shader = *m_activeShader;
    // 4.
    shader.SetFloatParam("DISTANCEBOOST", m_distanceIntensityBoost.m_currentValue + 1.0f);
    shader.SetFloatParam("MINVOXELDIAMETER", MinVoxelDiameter(n));
    shader.SetFloatParam("MAXVOXELDIAMETER", kMaxVoxelDiameter);
    shader.SetUIntParam("GRIDRESOLUTION", n);
    // 5.
    ComputeProfileLabel label("GenerateVoxelTrees", this);
    const bool colour = UsesColourTrees();
    // 6. and 7.
    if ((colour && m_colourTrees[0]) || (!colour && m_occlusionTree))
        return;
    // 3. A point cache gives level 0 directly; the objects are then not
    // voxelised.
    if (PointCacheNode* pointCache = FindPointCacheNode(&ctx))
    {
        if (colour)
            (void)GenerateColourTreesFromPointCache(ctx, *pointCache, n);
        else
            m_occlusionTree = GenerateOcclusionTreeFromPointCache(ctx, *pointCache);
        return;
    }
    VoxelVolumes volumes = GenerateVoxelConeBuffer(ctx, renderManager, n);
    if (!volumes.normal || !volumes.colour)
        return;
    if (colour)
        (void)GenerateColourTrees(ctx, *volumes.normal, *volumes.colour, n);
    else
        m_occlusionTree = GenerateOcclusionTree(ctx, *volumes.normal);
}

bool VoxelConeRaytraceNode::ObjectBounds(Core::Vector3& minimum, Core::Vector3& maximum) const
{
    Core::BoundingBox bounds;
    for (int32_t i = 0; i < m_objectsInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_objectsInput.GetNode(i);
        if (!node)
            continue;
        Core::BoundingBox local;
        if (node->IsAKindOf(kObjectNodePrime))
        {
            auto* object = dynamic_cast<ObjectNode*>(node);
            auto* layer = object ? dynamic_cast<ObjectLayer*>(object->GetActiveLayer()) : nullptr;
            if (!layer)
                continue;
            local = Core::BoundingBox(layer->m_boundsMin, layer->m_boundsMax);
        }
        else if (node->IsAKindOf(kPrimitive3DPrime) || node->IsAKindOf(kTextNodePrime) ||
                 node->IsAKindOf(kKinectMeshPrime))
        {
            // Each keeps its local box; a primitive without a mesh yet
            // answers -1..1.
            auto* engineNode = dynamic_cast<Scenegraph::BaseNode*>(node);
            if (!engineNode)
                continue;
            engineNode->GetBoundingBox(local);
        }
        else
            continue;
        if (local.IsEmpty())
            continue;
        Core::BoundingBox world;
        Core::TransformBoundingBox(world, local, node->m_worldMatrix);
        Core::BoundingBoxUnion(bounds, bounds, world);
    }
    if (bounds.IsEmpty())
        return false;
    minimum = bounds.min;
    maximum = bounds.max;
    return true;
}

bool VoxelConeRaytraceNode::PlaceGrid(Core::Matrix& gridToWorld) const
{
    if (m_boundingBoxInput.GetNumNodes() > 0)
    {
        if (Core::BaseNode* box = m_boundingBoxInput.GetNode(0))
        {
            gridToWorld = box->m_worldMatrix;
            return true;
        }
    }
    Core::Vector3 minimum, maximum;
    if (!ObjectBounds(minimum, maximum))
        return false;
    gridToWorld = GridMatrixOfBounds(minimum, maximum);
    return true;
}

void VoxelConeRaytraceNode::DrawVoxelElements(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_objectsInput.GetNumNodes() > 0)
    {
        for (int32_t i = 0; i < m_objectsInput.GetNumNodes(); ++i)
        {
            Core::BaseNode* node = m_objectsInput.GetNode(i);
            if (!VoxelConeDetail::IsLive(node, ctx))
                continue;
            ctx.m_worldMatrix.SetIdentity();
            ctx.UpdateWorldMatrices();
            renderManager->RenderElementsOfNode(ctx, static_cast<Scenegraph::BaseNode*>(node), kVoxelPassId, true,
                                                true);
        }
        return;
    }
    if (renderManager->BufferDrawcallsForPass(ctx, kVoxelPassId) > 0)
        renderManager->RenderBufferedDrawcalls(ctx, kVoxelPassId);
}

VoxelConeRaytraceNode::VoxelVolumes VoxelConeRaytraceNode::GenerateVoxelConeBuffer(RenderContext& ctx,
                                                                                   RenderManager* renderManager,
                                                                                   uint32_t resolution)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    RenderServices* services = ctx.Services();
    if (!cache || !services || !renderManager || resolution == 0)
        return {};
    // 2. - 3. With no bounds and no box the grid is left open: nothing is
    // built this frame.
    Core::Matrix gridToWorld;
    if (!PlaceGrid(gridToWorld))
        return {};
    m_gridTransform = GridTransformFor(gridToWorld);
    VoxelVolumes volumes;
    // 5.
    const VoxelConeDetail::Format word = VoxelConeDetail::Format::R32_Uint;
    volumes.colour = cache->LeaseVolumeTexture(resolution, resolution, resolution, word, word, 1, true);
    volumes.normal = cache->LeaseVolumeTexture(resolution, resolution, resolution, word, word, 1, true);
    if (!volumes.colour || !volumes.normal)
        return {};
    volumes.colour->ClearUAVUint(0);
    volumes.normal->ClearUAVUint(0);
    // 1. and 4.
    const VoxelConeDetail::SavedVoxelisation saved(ctx, *renderManager);
    ctx.m_currentRenderLayer = nullptr;
    ctx.m_objectDeformContext.Reset();
    ctx.m_viewSet.m_viewCount = 0;
    ctx.m_view.Invert(gridToWorld, false);
    ctx.m_projection = VoxelConeDetail::GridProjection();
    ctx.UpdateViewProjection();
    ctx.m_worldMatrix.SetIdentity();
    ctx.UpdateWorldMatrices();
    D3D11::RenderTargetLease raster = VoxelConeDetail::LeaseRasterTarget(*cache, resolution, m_lastVoxelisationSamples);
    D3D11::RenderTarget* const targets[1] = {raster.Get()};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (!raster || !stack.Push(targets, 1, nullptr, false))
        return {};
    raster->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    VoxelConeDetail::SetAxisViewports(resolution);
    {
        // 6. - 7.
        ComputeProfileLabel label("GenerateVoxelConeBuffer", this);
        ctx.m_voxelTarget = volumes.colour.Get();
        ctx.m_voxelNormalTarget = volumes.normal.Get();
        ctx.m_voxelising = 1;
        renderManager->m_viewModeFlag = false;
        ctx.m_camera = nullptr;
        DrawVoxelElements(ctx, renderManager);
    }
    // 8.
    (void)stack.Pop();
    return volumes;
}

bool VoxelConeRaytraceNode::DispatchTreeLevel(RenderContext& ctx, const char* technique, D3D11::VolumeTexture& tree,
                                              uint32_t level)
{
    // The occlusion tree's texels are packed floats with no alpha; its
    // passes write them through a variable of that format.
    const VoxelConeDetail::Format format = tree.m_desc.format;
    const char* target = format == VoxelConeDetail::Format::R11G11B10_Float  ? "RWVOXELOCCLUSIONTREETEXTURE"
                         : format == VoxelConeDetail::Format::R8G8B8A8_Unorm ? "RWVOXELTREETEXTUREUNORM"
                                                                             : "RWVOXELTREETEXTURE";
    BaseShader& shader = *m_activeShader;
    if (level >= tree.m_levelUnorderedAccessViews.size() || !SelectTechnique(shader, technique))
        return false;
    if (level > 0)
    {
        if (level - 1 >= tree.m_levelShaderViews.size())
            return false;
        shader.SetParam("VOXELTREETEXTURE", tree.m_levelShaderViews[level - 1].Get());
    }
    shader.SetParam(target, tree.m_levelUnorderedAccessViews[level].Get());
    const uint32_t side = std::max(tree.GetMipWidth(level), 1u);
    shader.SetUIntParam("TARGETLEVELSIZE", side);
    const uint32_t groups = ComputeGroups(side, kTreeGroupSide);
    shader.Dispatch(ctx, groups, groups, groups);
    shader.SetParam(target, static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
    shader.SetParam("VOXELTREETEXTURE", static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
    return true;
}

D3D11::VolumeTextureLease VoxelConeRaytraceNode::GenerateOcclusionTree(RenderContext& ctx,
                                                                       D3D11::VolumeTexture& normalVolume)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache || !m_activeShader)
        return {};
    BaseShader& shader = *m_activeShader;
    // 1.
    const VoxelConeDetail::Format format = VoxelConeDetail::Format::R11G11B10_Float;
    D3D11::VolumeTextureLease tree =
        cache->LeaseVolumeTexture(normalVolume.m_desc.width, normalVolume.m_desc.height, normalVolume.m_desc.depth,
                                  format, format, kTreeLevels, true);
    if (!tree)
        return {};
    // 2.
    ComputeProfileLabel label("GenerateVoxelTree", this);
    if (!shader.GetTechniqueByName("GenerateVoxelTreeOcclusionLevel0Rendered") ||
        !shader.GetTechniqueByName("GenerateVoxelTreeOcclusion"))
        return tree;
    SetReadableVolume(shader, "RENDEREDVOXELBUFFER", &normalVolume);
    // 3. - 4.
    (void)DispatchTreeLevel(ctx, "GenerateVoxelTreeOcclusionLevel0Rendered", *tree, 0);
    for (uint32_t level = 1; level < kTreeLevels; ++level)
        (void)DispatchTreeLevel(ctx, "GenerateVoxelTreeOcclusion", *tree, level);
    SetReadableVolume(shader, "RENDEREDVOXELBUFFER", nullptr);
    return tree;
}

bool VoxelConeRaytraceNode::GenerateColourTrees(RenderContext& ctx, D3D11::VolumeTexture& normalVolume,
                                                D3D11::VolumeTexture& colourVolume, uint32_t resolution)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache || !m_activeShader)
        return false;
    BaseShader& shader = *m_activeShader;
    // 1.
    SetReadableVolume(shader, "RENDEREDVOXELBUFFER", &normalVolume);
    SetReadableVolume(shader, "RENDEREDVOXELCOLOURBUFFER", &colourVolume);
    shader.SetUIntParam("AXISSIZE", resolution);
    // 2.
    const VoxelConeDetail::Format format = VoxelConeDetail::Format::R16G16B16A16_Float;
    for (D3D11::VolumeTextureLease& tree : m_colourTrees)
    {
        tree = cache->LeaseVolumeTexture(resolution, resolution, resolution, format, format, kTreeLevels, true);
        if (!tree)
            return false;
        tree->ClearUAVFloat(0.0f);
    }
    // 3.
    ComputeProfileLabel label("GenerateVoxelTree", this);
    if (shader.GetTechniqueByName("GenerateVoxelTreeColourLevel0Rendered") &&
        shader.GetTechniqueByName("GenerateVoxelTreeColour"))
    {
        // 4.
        for (uint32_t c = 0; c < kColourTrees; ++c)
        {
            shader.SetParam("AXISVECTOR", TreeDirection(c));
            (void)DispatchTreeLevel(ctx, "GenerateVoxelTreeColourLevel0Rendered", *m_colourTrees[c], 0);
        }
        // 5.
        GenerateColourMips(ctx);
    }
    SetReadableVolume(shader, "RENDEREDVOXELBUFFER", nullptr);
    SetReadableVolume(shader, "RENDEREDVOXELCOLOURBUFFER", nullptr);
    return true;
}

void VoxelConeRaytraceNode::GenerateColourMips(RenderContext& ctx)
{
    BaseShader& shader = *m_activeShader;
    for (uint32_t c = 0; c < kColourTrees; ++c)
    {
        if (!m_colourTrees[c])
            continue;
        D3D11::VolumeTexture& tree = *m_colourTrees[c];
        const char* technique = tree.m_desc.format == VoxelConeDetail::Format::R8G8B8A8_Unorm
                                    ? "GenerateVoxelTreeColourUnorm"
                                    : "GenerateVoxelTreeColour";
        shader.SetUIntParam("AXISINDEX", c);
        for (uint32_t level = 1; level < kTreeLevels; ++level)
            (void)DispatchTreeLevel(ctx, technique, tree, level);
    }
}

// ---- point cache -------------------------------------------------------------------------

PointCacheNode* VoxelConeRaytraceNode::FindPointCacheNode(RenderContext* ctx) const
{
    return SkyLightNode::FindPointCacheNode(m_pointCacheInput, ctx);
}

float VoxelConeRaytraceNode::PointSplatWeight(const Core::Vector3& normal, uint32_t tree)
{
    const float component = (&normal.x)[std::min(tree, kColourTrees - 1) / 2];
    const float s = (tree & 1u) == 0 ? (1.0f - component) * 0.5f : (1.0f + component) * 0.5f;
    return std::min(s * s + 0.05f, 1.0f);
}

D3D11::VolumeTextureLease VoxelConeRaytraceNode::GenerateOcclusionTreeFromPointCache(RenderContext& ctx,
                                                                                     PointCacheNode& pointCache)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    // 1.
    if (!cache || !m_activeShader || !pointCache.m_hierarchyTexture || !pointCache.m_pointBuffer ||
        !pointCache.m_pointCountBuffer || !pointCache.m_lightResultBuffer)
        return {};
    BaseShader& shader = *m_activeShader;
    // 2.
    m_gridTransform = pointCache.m_worldToGrid * VoxelConeDetail::GridCubeToTexture();
    // 3.
    shader.SetStructuredBufferParam("POINTCACHEPOINTBUFFER", pointCache.m_pointBuffer);
    shader.SetStructuredBufferParam("POINTCACHECOUNTBUFFER", pointCache.m_pointCountBuffer);
    shader.SetStructuredBufferParam("POINTCACHELIGHTRESULTBUFFER", pointCache.m_lightResultBuffer);
    SetReadableVolume(shader, "POINTCACHEHIERARCHYTEXTURE", pointCache.m_hierarchyTexture);
    // 4.
    const Platform::Gpu::Texture3DDesc& size = pointCache.m_hierarchyTexture->m_desc;
    const VoxelConeDetail::Format format = VoxelConeDetail::Format::R11G11B10_Float;
    D3D11::VolumeTextureLease tree =
        cache->LeaseVolumeTexture(size.width, size.height, size.depth, format, format, kTreeLevels, true);
    if (tree)
    {
        ComputeProfileLabel label("GenerateVoxelTree", this);
        if (shader.GetTechniqueByName("GenerateVoxelTreeOcclusionLevel0PointCache") &&
            shader.GetTechniqueByName("GenerateVoxelTreeOcclusion"))
        {
            (void)DispatchTreeLevel(ctx, "GenerateVoxelTreeOcclusionLevel0PointCache", *tree, 0);
            for (uint32_t level = 1; level < kTreeLevels; ++level)
                (void)DispatchTreeLevel(ctx, "GenerateVoxelTreeOcclusion", *tree, level);
        }
    }
    SetReadableVolume(shader, "POINTCACHEHIERARCHYTEXTURE", nullptr);
    return tree;
}

bool VoxelConeRaytraceNode::GenerateColourTreesFromPointCache(RenderContext& ctx, PointCacheNode& pointCache,
                                                              uint32_t resolution)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    // 1. The light result is read with the points, so a cache without it
    // gives nothing either.
    if (!cache || !m_activeShader || resolution == 0 || !pointCache.m_pointBuffer ||
        !pointCache.m_surfacePointCountBuffer || !pointCache.m_lightResultBuffer)
        return false;
    BaseShader& shader = *m_activeShader;
    // 2.
    m_gridTransform = pointCache.m_worldToGrid * VoxelConeDetail::GridCubeToTexture();
    shader.SetStructuredBufferParam("POINTCACHELIGHTRESULTBUFFER", pointCache.m_lightResultBuffer);
    shader.SetStructuredBufferParam("POINTCACHEPOINTBUFFER", pointCache.m_pointBuffer);
    shader.SetStructuredBufferParam("POINTCACHECOUNTBUFFER", pointCache.m_surfacePointCountBuffer);
    shader.SetUIntParam("AXISSIZE", resolution);
    shader.SetMatrixParam("POINTTOVOXELTRANSFORM", pointCache.m_gridToWorld * m_gridTransform);
    // 3.
    const VoxelConeDetail::Format format = m_sixteenBitPointVoxels ? VoxelConeDetail::Format::R16G16B16A16_Float
                                                                   : VoxelConeDetail::Format::R8G8B8A8_Unorm;
    for (D3D11::VolumeTextureLease& tree : m_colourTrees)
    {
        tree = cache->LeaseVolumeTexture(resolution, resolution, resolution, format, format, kTreeLevels, true);
        if (!tree)
        {
            for (D3D11::VolumeTextureLease& made : m_colourTrees)
                made.Reset();
            return false;
        }
        tree->ClearUAVFloat(0.0f);
    }
    // 4.
    ComputeProfileLabel label("GenerateVoxelTree", this);
    const char* splat = m_antialiasPointCache ? "RenderVoxelTreeColourLevel0PointCacheAntialiased"
                                              : "RenderVoxelTreeColourLevel0PointCache";
    if (!shader.GetTechniqueByName(splat) || !shader.GetTechniqueByName("GenerateVoxelTreeColour"))
        return true;
    {
        ComputeProfileLabel level0("GenerateVoxelTreeLevel0", this);
        SplatPointCache(ctx, pointCache, resolution);
    }
    // 5.
    ComputeProfileLabel mips("GenerateVoxelTreeMips", this);
    GenerateColourMips(ctx);
    return true;
}

void VoxelConeRaytraceNode::SplatPointCache(RenderContext& ctx, PointCacheNode& pointCache, uint32_t resolution)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    BaseShader& shader = *m_activeShader;
    // Four word volumes hold the per-channel maxima of one tree at a time;
    // the cache lends the same four to every tree.
    static constexpr const char* kWritable[4] = {"RWSPLATREDVOLUME", "RWSPLATGREENVOLUME", "RWSPLATBLUEVOLUME",
                                                 "RWSPLATALPHAVOLUME"};
    static constexpr const char* kReadable[4] = {"SPLATREDVOLUME", "SPLATGREENVOLUME", "SPLATBLUEVOLUME",
                                                 "SPLATALPHAVOLUME"};
    const VoxelConeDetail::Format word = VoxelConeDetail::Format::R32_Uint;
    std::array<D3D11::VolumeTextureLease, 4> channels;
    for (D3D11::VolumeTextureLease& channel : channels)
    {
        channel = cache->LeaseVolumeTexture(resolution, resolution, resolution, word, word, 1, true);
        if (!channel)
            return;
    }
    const char* splat = m_antialiasPointCache ? "RenderVoxelTreeColourLevel0PointCacheAntialiased"
                                              : "RenderVoxelTreeColourLevel0PointCache";
    // Every thread past the count returns at once, so the dispatch covers
    // the buffer's capacity rather than waiting for the count.
    const uint32_t groups = ComputeGroups(pointCache.m_pointBuffer->m_elementCount, kSplatGroup);
    const uint32_t row = std::min(std::max(groups, 1u), kSplatGroupRow);
    const uint32_t rows = (groups + row - 1) / row;
    shader.SetUIntParam("SPLATGROUPROW", row);
    for (uint32_t c = 0; c < kColourTrees; ++c)
    {
        D3D11::VolumeTexture& tree = *m_colourTrees[c];
        shader.SetUIntParam("AXISINDEX", c);
        for (size_t k = 0; k < channels.size(); ++k)
        {
            channels[k]->ClearUAVUint(0);
            SetWritableVolume(shader, kWritable[k], channels[k].Get());
        }
        if (groups > 0 && SelectTechnique(shader, splat))
            shader.Dispatch(ctx, row, rows, 1);
        for (size_t k = 0; k < channels.size(); ++k)
        {
            SetWritableVolume(shader, kWritable[k], nullptr);
            SetReadableVolume(shader, kReadable[k], channels[k].Get());
        }
        const char* resolve = tree.m_desc.format == VoxelConeDetail::Format::R8G8B8A8_Unorm
                                  ? "ResolvePointCacheSplatUnorm"
                                  : "ResolvePointCacheSplat";
        (void)DispatchTreeLevel(ctx, resolve, tree, 0);
        for (const char* readable : kReadable)
            SetReadableVolume(shader, readable, nullptr);
    }
}

} // namespace Halvenmark::Fwd
