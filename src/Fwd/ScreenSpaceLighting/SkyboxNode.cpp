#include "Fwd/ScreenSpaceLighting/SkyboxNode.h"

#include <algorithm>
#include <cmath>

#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kSkyboxShader;
extern const size_t kSkyboxShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr float kPi = 3.14159265358979f;

BaseGeometry* MakeBox()
{
    return CreateBoxGeometry(false, false, false, 1.0f, 1.0f, 1.0f);
}

BaseGeometry* MakeQuad()
{
    return CreateQuadGeometry(false, false, false);
}

// Everything the faces move in the context, put back when the job ends.
struct SavedCubeState
{
    explicit SavedCubeState(const RenderContext& ctx)
        : world(ctx.m_worldMatrix), layer(ctx.m_currentRenderLayer), time(ctx.m_time)
    {
        ctx.SaveCameraState(camera);
        viewSet.CopyFrom(ctx.m_viewSet);
    }
    void Restore(RenderContext& ctx) const
    {
        ctx.RestoreCameraState(camera);
        ctx.UpdateViewProjection();
        ctx.m_worldMatrix = world;
        ctx.UpdateWorldMatrices();
        ctx.m_currentRenderLayer = layer;
        ctx.m_time = time;
        ctx.m_viewSet.CopyFrom(viewSet);
    }

    Scenegraph::CameraState camera;
    CameraViewSet viewSet;
    Core::Matrix world;
    RenderLayer* layer;
    float time;
};

bool PushWithDepth(D3D11::RenderTarget* target, D3D11::DepthStencil* depth)
{
    RenderServices* services = RenderServices::Current();
    if (!target || !services)
        return false;
    D3D11::RenderTarget* const targets[1] = {target};
    return services->TargetStack().Push(targets, 1, depth, false) && services->TargetStack().Apply();
}

} // namespace

void SkyboxRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->RenderCubeMap(ctx, renderManager);
}

void SkyboxEnvmapRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->ApplyEnvironmentMap(ctx, renderManager);
}

SkyboxNode::SkyboxNode()
    : m_cubeMapJob(Core::MakeRefAdopted(new SkyboxRenderJob(this))),
      m_environmentJob(Core::MakeRefAdopted(new SkyboxEnvmapRenderJob(this)))
{
    m_skyboxImage.AddAllowedNodeType(kEnvironmentMapPrime);
    // The children and the fill draw into this layer for the cube alone: it
    // keeps its own depth at full resolution and adds nothing to the frame.
    m_renderLayer.m_ownDepthBuffer = true;
    m_renderLayer.m_halfResolution = false;
    m_renderLayer.m_alpha = 0.0f;
    m_renderLayer.m_ownerNode = this;
    // Only the cube's faces draw it: no pass over all layers, no lighting,
    // composition or scattering of it.
    m_renderLayer.m_allLayers = false;
    m_renderLayer.m_lightingEnabled = 0;
    // The default effect is shared by every skybox and goes with the last;
    // without a device there is nothing to draw with.
    if (RenderServices* services = RenderServices::Current())
    {
        m_defaultShader = services->SharedBuiltInEffect(kDefaultShaderKey, EmbeddedEffectBlob::kSkyboxShader,
                                                        EmbeddedEffectBlob::kSkyboxShaderSize);
        m_boxGeometry = services->Shared<BaseGeometry>("SkyboxNode/box", &MakeBox);
        m_quadGeometry = services->Shared<BaseGeometry>("SkyboxNode/quad", &MakeQuad);
    }
}

SkyboxNode::~SkyboxNode()
{
    m_cubeMapJob->m_node = nullptr;
    m_environmentJob->m_node = nullptr;
    m_cubeMapJob = nullptr;
    m_environmentJob = nullptr;
    m_cubeMap.Reset();
    m_rightCubeMap.Reset();
    m_retiredCubeMap.Reset();
    m_blurredDualParaboloid.Reset();
    m_quadGeometry.Reset();
    m_boxGeometry.Reset();
    m_defaultShader.Reset();
}

BaseShader* SkyboxNode::GetShader() const
{
    return m_activeShader ? m_activeShader : m_defaultShader.Get();
}

Core::Matrix SkyboxNode::GetCubeFaceRotation(int32_t face)
{
    // (x, y) angles of each face, in the order +X, -X, +Y, -Y, +Z, -Z.
    static constexpr float kAngles[6][2] = {{0.0f, kPi * 0.5f},  {0.0f, -kPi * 0.5f}, {-kPi * 0.5f, 0.0f},
                                            {kPi * 0.5f, 0.0f},  {0.0f, 0.0f},        {0.0f, kPi}};
    Core::Matrix rotation;
    const int32_t f = face >= 0 && face < 6 ? face : 4;
    rotation.SetRotationXYZ(kAngles[f][0], kAngles[f][1], 0.0f);
    return rotation;
}

int32_t SkyboxNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_skyboxImage);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t SkyboxNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_brightness, &m_dualParaboloidBrightness, &m_size, &m_blurAmount,
                                           &m_dualParaboloidBlurAmount, &m_sourceScaleX, &m_sourceScaleY})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void SkyboxNode::SetSourceTexture(D3D11::Texture* texture)
{
    if (texture == m_sourceTexture)
        return;
    m_sourceTexture = texture;
    m_blurredDualParaboloid.Reset();
}

void SkyboxNode::ResetState()
{
    m_cubeMap.Reset();
    m_rightCubeMap.Reset();
    m_blurredDualParaboloid.Reset();
    m_lastInputTexture = nullptr;
}

bool SkyboxNode::IsInputUpdated(D3D11::TextureArray*& sourceCube) const
{
    sourceCube = nullptr;
    if (m_skyboxImage.GetNumNodes() == 0)
        return false;
    Core::BaseNode* linked = m_skyboxImage.GetNode(0);
    auto* node = dynamic_cast<Scenegraph::BaseNode*>(linked);
    if (!node)
        return true;
    const bool active = node->HasActiveFlag();
    if (active && node->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId))
    {
        auto* video = dynamic_cast<VideoProcessingBaseNode*>(node);
        if (video && video->m_outputTexture == m_lastInputTexture)
            return video->m_outputUpdated != 0 && video->HasOutput();
    }
    if (active && node->IsAKindOf(BaseGeneratorNode::m_nodeTypeId))
    {
        auto* generator = dynamic_cast<BaseGeneratorNode*>(node);
        if (generator && generator->GetOutputTexture() == m_lastInputTexture)
            return generator->m_generatedThisFrame && generator->GetOutputTexture() != nullptr;
    }
    // Anything else may have changed without saying so. An environment map
    // also lends its cube as the source.
    if (active)
    {
        if (auto* environment = dynamic_cast<EnvironmentMapSource*>(node))
            sourceCube = environment->GetEnvironmentCubemap();
    }
    return true;
}

SkyboxNode::FrameDecision SkyboxNode::DecideFrame(D3D11::Texture* image, bool inputUpdated,
                                                  D3D11::TextureArray* sourceCube)
{
    const float dualParaboloidBlur = m_dualParaboloidBlurAmount.GetCurrentValue();
    const float blurAmount = m_blurAmount.GetCurrentValue();
    const float dualParaboloidBrightness = m_dualParaboloidBrightness.GetCurrentValue();
    const bool blurChanged = std::fabs(m_lastDualParaboloidBlur - dualParaboloidBlur) > kChangeTolerance ||
                             std::fabs(m_lastBlurAmount - blurAmount) > kChangeTolerance;
    const bool brightnessChanged =
        std::fabs(m_lastDualParaboloidBrightness - dualParaboloidBrightness) > kChangeTolerance;

    FrameDecision decision;
    decision.blurChanged = blurChanged;
    decision.rebuild = m_dynamic || inputUpdated || image != m_lastInputTexture || blurChanged ||
                       brightnessChanged || m_imageSourceMapping != m_lastMapping ||
                       m_skyboxResolution != m_lastResolution || sourceCube != m_lastSourceCubeMap;
    if (decision.rebuild)
    {
        // The replaced cube stays locked for the sky light until the next
        // rebuild; assigning over the retired lease gives the older one back.
        m_retiredCubeMap = std::move(m_cubeMap);
        m_rightCubeMap.Reset();
    }
    decision.due = m_dynamic || !m_cubeMap;

    m_lastMapping = m_imageSourceMapping;
    m_lastResolution = m_skyboxResolution;
    m_lastBlurAmount = blurAmount;
    m_lastSourceCubeMap = sourceCube;
    m_lastInputTexture = image;
    if (brightnessChanged)
        m_lastDualParaboloidBrightness = dualParaboloidBrightness;
    // The blurred copy records its own amount when it is made; without one
    // the amount in use is the one just read.
    if (dualParaboloidBlur < kOffThreshold || blurChanged)
        m_lastDualParaboloidBlur = dualParaboloidBlur;
    return decision;
}

void SkyboxNode::AcquireCubeMaps(D3D11::RenderTargetCache& cache)
{
    const auto size = static_cast<uint32_t>(m_skyboxResolution > 0 ? m_skyboxResolution : kDefaultResolution);
    const auto format = Platform::Gpu::Format::R16G16B16A16_Float;
    // Faces under 32 texels have fewer levels than the chain's six; asking
    // for six would make no cube at all.
    uint32_t levels = 1;
    while (levels < uint32_t(kCubeMipLevels) && (size >> levels) > 0)
        ++levels;
    auto take = [&] {
        return cache.LeaseTextureArray(size, size, 6, format, format, true, levels, false, 0, 0);
    };
    if (!m_cubeMap)
        m_cubeMap = take();
    if (m_stereoscopic && !m_rightCubeMap)
        m_rightCubeMap = take();
}

void SkyboxNode::RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                Scenegraph::BaseRenderManager* rm)
{
    (void)parent;
    if (!HasActiveFlag())
        return;
    auto& context = static_cast<RenderContext&>(ctx);
    auto* renderManager = static_cast<RenderManager*>(rm);

    D3D11::Texture* image = m_skyboxImage.GetTexture(context, nullptr, nullptr);
    if (!image)
        image = m_sourceTexture;
    D3D11::TextureArray* sourceCube = nullptr;
    const bool inputUpdated = IsInputUpdated(sourceCube);
    const FrameDecision decision = DecideFrame(image, inputUpdated, sourceCube);
    if (m_dualParaboloidBlurAmount.GetCurrentValue() < kOffThreshold)
        m_blurredDualParaboloid.Reset();
    else if (!m_blurredDualParaboloid || decision.blurChanged)
        BlurDualParaboloidMap(RenderCache(context));

    context.m_worldMatrix = m_worldMatrix;
    context.m_prevWorldMatrix = m_prevWorldMatrix;
    context.UpdateWorldMatrices();

    // Queued once a frame: the jobs' own counts tell whether they already
    // are. The layer is not put on the manager's list: the first listed
    // layer lends its depth to layers without their own, and every listed
    // layer is prepared, resolved and copied out each frame, none of which
    // the cube's private layer wants.
    if (renderManager && m_cubeMapJob->m_usageRefCount == 0 && m_environmentJob->m_usageRefCount == 0)
    {
        if (RenderPass* gBuffer = renderManager->FindRenderPass(RenderPassId::kGBuffer))
        {
            if (decision.due)
                gBuffer->AddPreJob(m_cubeMapJob.Get());
            if (m_applyAsEnvironmentMap)
                gBuffer->AddPostJob(m_environmentJob.Get());
        }
        else if (decision.due)
        {
            renderManager->AddPreRenderJob(m_cubeMapJob.Get());
        }
        if (D3D11::RenderTargetCache* cache = RenderCache(context))
            AcquireCubeMaps(*cache);
    }
    if (!renderManager)
        return;
    if (m_renderSkybox && GetShader())
        AddDisplayElement(context, *renderManager);
    if (decision.due)
    {
        RenderLayer* previousLayer = context.m_currentRenderLayer;
        context.m_currentRenderLayer = &m_renderLayer;
        if (GetShader() && (image || sourceCube) && m_dualParaboloidBrightness.GetCurrentValue() > kOffThreshold)
            AddFillElement(context, *renderManager, image, sourceCube);
        RenderChildrenIntoCube(parent, context, renderManager);
        context.m_currentRenderLayer = previousLayer;
    }
}

void SkyboxNode::AddDisplayElement(RenderContext& ctx, RenderManager& renderManager)
{
    BaseShader* shader = GetShader();
    ctx.m_surface = HalvenmarkResource::SurfaceProperties();
    EffectRenderElement* element = renderManager.AddEffectRenderElement(ctx, m_boxGeometry.Get(), shader);
    if (!element)
        return;
    element->m_node = this;
    element->AddTextureArrayParameter("SKYBOXCUBEMAP", m_cubeMap.Get());
    element->AddTextureArrayParameter("SKYBOXRIGHTCUBEMAP", m_rightCubeMap.Get());
    element->AddFloatParameter("SKYBOXBRIGHTNESS", m_brightness.GetCurrentValue());
    element->AddFloatParameter("SKYBOXSIZE", m_size.GetCurrentValue());
    const bool stereo = m_stereoscopic;
    (void)element->AddPassTechnique(RenderPassId::kForwardColour,
                                    shader->GetTechniqueByName(stereo ? "RenderStereoSkybox" : "RenderSkybox"));
    (void)element->AddPassTechnique(
        RenderPassId::kGBuffer, shader->GetTechniqueByName(stereo ? "RenderStereoSkyboxGBuffer" : "RenderSkyboxGBuffer"));
    element->m_transparent = 0;
    element->m_sortLayer = kDisplaySortLayer;
    element->m_frustumTest = 0;
}

void SkyboxNode::AddFillElement(RenderContext& ctx, RenderManager& renderManager, D3D11::Texture* image,
                                D3D11::TextureArray* sourceCube)
{
    BaseShader* shader = GetShader();
    EffectRenderElement* element = renderManager.AddEffectRenderElement(ctx, m_boxGeometry.Get(), shader);
    if (!element)
        return;
    element->m_node = this;
    element->AddTextureArrayParameter("SOURCECUBEMAP", sourceCube);
    element->AddTextureParameter("DUALPARABOLOIDMAP", DualParaboloidSource(image));
    element->AddFloatParameter("DUALPARABOLOIDBRIGHTNESS", m_dualParaboloidBrightness.GetCurrentValue());
    Core::Matrix uvTransform;
    uvTransform.SetScaling(m_sourceScaleX.GetCurrentValue(), m_sourceScaleY.GetCurrentValue(), 1.0f);
    element->AddMatrixParameter("SKYBOXUVTRANSFORM", uvTransform);
    element->AddFloatParameter("SKYBOXSIZE", m_size.GetCurrentValue());
    static constexpr const char* kFills[3] = {"FillSkyboxDualParabaloid", "FillSkyboxSpherical",
                                              "FillSkyboxEquirectangular"};
    const int32_t mapping = m_imageSourceMapping >= 0 && m_imageSourceMapping <= 2 ? m_imageSourceMapping : Spherical;
    const char* technique = sourceCube ? "FillSkyboxCubemap" : kFills[mapping];
    (void)element->AddPassTechnique(RenderPassId::kTransparent, shader->GetTechniqueByName(technique));
    element->m_transparent = 1;
    element->m_frustumTest = 0;
}

void SkyboxNode::RenderChildrenIntoCube(Scenegraph::BaseNode* parent, RenderContext& ctx,
                                        RenderManager* renderManager)
{
    // The children are placed as if the skybox stood at the origin: the
    // faces are drawn from the node's own position.
    const Core::Matrix world = m_worldMatrix;
    m_worldMatrix.SetIdentity();
    ctx.m_worldMatrix.SetIdentity();
    ctx.UpdateWorldMatrices();
    Scenegraph::Node::RenderChildren(parent, ctx, renderManager);
    m_worldMatrix = world;
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
}

void SkyboxNode::BlurDualParaboloidMap(D3D11::RenderTargetCache* cache)
{
    if (!m_sourceTexture)
    {
        m_blurredDualParaboloid.Reset();
        return;
    }
    const auto size = 2u * static_cast<uint32_t>(m_skyboxResolution > 0 ? m_skyboxResolution : kDefaultResolution);
    if (m_blurredDualParaboloid && m_blurredDualParaboloid->m_desc.width != size)
        m_blurredDualParaboloid.Reset();
    if (!m_blurredDualParaboloid && cache)
        m_blurredDualParaboloid = cache->LeaseRenderTarget(size, size, Platform::Gpu::Format::R16G16B16A16_Float, 1);
    m_lastDualParaboloidBlur = m_dualParaboloidBlurAmount.GetCurrentValue();
    BaseShader* shader = GetShader();
    if (!m_blurredDualParaboloid || !shader || !m_quadGeometry || !shader->GetTechniqueByName("BlurDualParabaloid"))
        return;
    if (!DeferredOutputSteps::PushTarget(m_blurredDualParaboloid.Get()))
        return;
    RenderContext ctx;
    DeferredOutputSteps::SetTexture(shader, "DUALPARABOLOIDMAP", m_sourceTexture);
    DeferredOutputSteps::SetFloat(shader, "BLURAMOUNT", m_lastDualParaboloidBlur);
    (void)DeferredOutputSteps::DrawWithTechnique(ctx, shader, m_quadGeometry.Get(), "BlurDualParabaloid");
    DeferredOutputSteps::SetTexture(shader, "DUALPARABOLOIDMAP", nullptr);
    DeferredOutputSteps::PopTarget();
}

D3D11::Texture* SkyboxNode::DualParaboloidSource(D3D11::Texture* image) const
{
    if (m_blurredDualParaboloid)
        return m_blurredDualParaboloid->m_texture.Get();
    return image;
}

void SkyboxNode::RenderCubeMap(RenderContext& ctx, RenderManager* renderManager)
{
    // One cube a frame: later motion-blur and accumulation samples see the
    // one the first drew.
    if (ctx.m_accumulatedFrames != 0 || !renderManager)
        return;
    ++m_cubeMapRenderCount;
    if (!GetShader())
        return;
    const SavedCubeState saved(ctx);
    ctx.m_viewSet.m_viewCount = 0;
    const int32_t eyes = m_stereoscopic ? 2 : 1;
    for (int32_t eye = 0; eye < eyes; ++eye)
    {
        D3D11::TextureArray* cube = eye == 0 ? m_cubeMap.Get() : m_rightCubeMap.Get();
        if (cube)
            RenderEye(ctx, *renderManager, eye, *cube);
    }
    saved.Restore(ctx);
}

void SkyboxNode::RenderEye(RenderContext& ctx, RenderManager& renderManager, int32_t eye, D3D11::TextureArray& cube)
{
    BaseShader* shader = GetShader();
    shader->SetParam("SKYBOXCUBEMAP", &cube);
    DeferredOutputSteps::SetFloat(shader, "SKYBOXBRIGHTNESS", m_brightness.GetCurrentValue());
    DeferredOutputSteps::SetFloat(shader, "SKYBOXSIZE", m_size.GetCurrentValue());
    // A top-and-bottom source: the left eye takes the upper half.
    shader->SetParam("SKYBOXUVOFFSET", Core::Vector2(0.0f, eye == 0 ? 0.0f : 0.5f));
    shader->SetParam("SKYBOXUVSCALE", Core::Vector2(1.0f, m_stereoscopic ? 0.5f : 1.0f));

    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    // No camera: its visibility filters do not apply to the cube.
    ctx.m_camera = nullptr;
    ctx.m_currentRenderLayer = &m_renderLayer;

    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache)
        return;
    const uint32_t size = cube.m_desc.width;
    const bool blurred = m_blurAmount.GetCurrentValue() > kBlurThreshold;
    D3D11::TextureArrayLease scratch;
    if (blurred)
        scratch = cache->LeaseTextureArray(size, size, 6, cube.m_desc.format, cube.m_desc.format, true, 1, false, 0, 0);
    D3D11::TextureArray& faces = blurred && scratch ? *scratch : cube;
    DrawFaces(ctx, renderManager, faces);
    if (blurred && scratch)
        BlurFaces(ctx, *scratch, cube);
    scratch.Reset();
    BlurMipChain(ctx, cube);
}

void SkyboxNode::DrawFaces(RenderContext& ctx, RenderManager& renderManager, D3D11::TextureArray& target)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    const uint32_t size = target.m_desc.width;
    D3D11::DepthStencilLease depth = cache->LeaseDepthStencil(size, size, Platform::Gpu::Format::D24_Unorm_S8_Uint, 1);
    if (!depth || target.m_sliceRenderTargets.size() < 6)
        return;
    const Core::Vector4& clear = ctx.m_clearColour;
    for (const Core::Ref<D3D11::RenderTarget>& slice : target.m_sliceRenderTargets)
        slice->Clear(clear.x, clear.y, clear.z, clear.w);

    Core::MatrixPerspectiveFov(ctx.m_projection, kPi * 0.5f, 1.0f, kFaceNear, kFaceFar);
    ctx.m_previousProjection = ctx.m_projection;
    ctx.m_nearClip = kFaceNear;
    ctx.m_farClip = kFaceFar;
    for (int32_t face = 0; face < 6; ++face)
    {
        depth->Clear(1.0f);
        if (!PushWithDepth(target.m_sliceRenderTargets[size_t(face)].Get(), depth.Get()))
            continue;
        const Core::Matrix camera = GetCubeFaceRotation(face) * m_worldMatrix;
        ctx.m_view.Invert(camera, true);
        ctx.m_previousView = ctx.m_view;
        ctx.m_cameraPosition = camera.GetTranslation();
        ctx.UpdateViewProjection();
        ctx.UpdateWorldMatrices();
        for (int32_t pass : {RenderPassId::kForwardColour, RenderPassId::kTransparent})
        {
            if (renderManager.BufferDrawcallsForPass(ctx, pass) > 0)
                renderManager.RenderBufferedDrawcalls(ctx, pass);
        }
        DeferredOutputSteps::PopTarget();
    }
}

void SkyboxNode::BlurFaces(RenderContext& ctx, D3D11::TextureArray& source, D3D11::TextureArray& cube)
{
    BaseShader* shader = GetShader();
    if (!m_quadGeometry || !shader->GetTechniqueByName("VariableBlurCubemap") || cube.m_levelRenderTargets.empty())
        return;
    const DeferredOutputSteps::GpuLabel label("VariableBlurSkyboxCubemap");
    if (!DeferredOutputSteps::PushTarget(cube.m_levelRenderTargets[0].Get()))
        return;
    DeferredOutputSteps::SetFloat(shader, "BLURAMOUNT", m_blurAmount.GetCurrentValue());
    shader->SetParam("SKYBOXCUBEMAP", &source);
    (void)DeferredOutputSteps::DrawWithTechnique(ctx, shader, m_quadGeometry.Get(), "VariableBlurCubemap");
    shader->SetParam("SKYBOXCUBEMAP", static_cast<D3D11::TextureArray*>(nullptr));
    DeferredOutputSteps::PopTarget();
}

void SkyboxNode::BlurMipChain(RenderContext& ctx, D3D11::TextureArray& cube)
{
    BaseShader* shader = GetShader();
    if (!m_quadGeometry || !shader->GetTechniqueByName("BlurCubemap"))
        return;
    const DeferredOutputSteps::GpuLabel label("BlurSkyboxCubemap");
    const size_t levels = std::min(cube.m_levelRenderTargets.size(), cube.m_levelShaderViews.size());
    for (size_t level = 1; level < levels; ++level)
    {
        if (!DeferredOutputSteps::PushTarget(cube.m_levelRenderTargets[level].Get()))
            continue;
        DeferredOutputSteps::SetView(shader, "SKYBOXCUBEMAP", cube.m_levelShaderViews[level - 1].Get());
        (void)DeferredOutputSteps::DrawWithTechnique(ctx, shader, m_quadGeometry.Get(), "BlurCubemap");
        DeferredOutputSteps::SetView(shader, "SKYBOXCUBEMAP", nullptr);
        DeferredOutputSteps::PopTarget();
    }
}

void SkyboxNode::ApplyEnvironmentMap(RenderContext& ctx, RenderManager* renderManager)
{
    BaseShader* shader = GetShader();
    if (!shader || !renderManager || !m_cubeMap)
        return;
    const DeferredOutputSteps::GpuLabel label("SkyboxEnvironmentMap");
    const DeferredOutputSteps::SavedViewState saved(ctx);
    for (RenderLayer* layer : renderManager->m_renderLayers)
    {
        if (!layer || !layer->m_colourTarget || !layer->m_compositionBuffer || !layer->m_normalTarget ||
            !layer->m_tileInfoBuffer)
            continue;
        shader->SetParam("SKYBOXCUBEMAP", m_cubeMap.Get());
        // Without a baked-shadow target there is no shadow to scale by.
        DeferredOutputSteps::SetInt(shader, "USEBAKEDSHADOWMAPWITHENVMAP",
                                    m_useBakedShadowMapWithEnvironmentMap && layer->m_bakedShadowTarget ? 1 : 0);
        DeferredOutputSteps::SetFloat(shader, "BRIGHTNESS", m_brightness.GetCurrentValue());
        DeferredOutputSteps::SetInt(shader, "USEWORLDSPACEPOSITIONBUFFER", layer->m_worldPositionTarget ? 1 : 0);
        (void)m_tileDispatch.Run(ctx, *layer, *shader, {"ApplyEnvmap"});
    }
    shader->SetParam("SKYBOXCUBEMAP", static_cast<D3D11::TextureArray*>(nullptr));
}

} // namespace Halvenmark::Fwd
