/*
 * Keeps a prefiltered cube map built from a linked image, a set texture or a skybox's cube, and
 * applies it to the deferred layers after the G-buffer pass. The queued job calls
 * RenderEnvironmentMap, which first lets UpdateCube decide whether the cube must be rebuilt, then
 * binds it and runs the technique of the apply mode over the usable layers. A rebuild fills level
 * 0 from the source and filters the smaller levels from larger ones. The last source, sample count
 * and resolution are remembered, and they help decide the next rebuild.
 */
#include "Fwd/ScreenSpaceLighting/EnvironmentMapNode.h"

#include <algorithm>
#include <cmath>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/TechniqueDraw.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/ScreenSpaceLighting/SkyboxNode.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Platform/Gpu/GpuObjects.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kEnvmapShader;
extern const size_t kEnvmapShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kEnvmapShaderKey = "EnvironmentMapNode/builtInShader";
constexpr Platform::Gpu::Format kCubeFormat = Platform::Gpu::Format::R16G16B16A16_Float;
// The first mips are filtered over a stratified grid, the rest with random
// points.
constexpr uint32_t kStratifiedLevels = 2;

// The render target of one level of the cube, all six faces.
D3D11::RenderTarget* LevelTarget(D3D11::TextureArray& cube, uint32_t level)
{
    // Without per-level targets the array can be drawn at level 0 alone; null for the others makes
    // DrawCubeLevel return false.
    if (level < cube.m_levelRenderTargets.size())
        return cube.m_levelRenderTargets[level].Get();
    return level == 0 ? cube.m_renderTarget.Get() : nullptr;
}

} // namespace

void EnvmapRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->RenderEnvironmentMap(ctx, renderManager);
}

EnvironmentMapNode::EnvironmentMapNode() : m_job(Core::MakeRefAdopted(new EnvmapRenderJob(this)))
{
    m_envmapController.AddAllowedNodeType(kTransformPrime);
    m_envmapImage.AddAllowedNodeType(kSkyboxPrime);
}

EnvironmentMapNode::~EnvironmentMapNode()
{
    m_job->m_node = nullptr;
    m_job = nullptr;
    // If the custom pointer holds the built-in effect too, it must be cleared before the reference
    // that keeps the effect is released.
    if (m_customShader == m_builtInShader.Get())
        m_customShader = nullptr;
    m_builtInShader.Reset();
}

int32_t EnvironmentMapNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input :
         {static_cast<Core::NodeInput*>(&m_objects), static_cast<Core::NodeInput*>(&m_envmapController),
          static_cast<Core::NodeInput*>(&m_envmapImage)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t EnvironmentMapNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_brightness, &m_specularAmount, &m_diffuseAmount, &m_sampleQuality})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void EnvironmentMapNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    if (HasActiveFlag())
    {
        // The record copies the node's current values and is added on each call while the node is
        // active; only the job below is limited to one a frame.
        EnvironmentMapRecord record;
        record.m_world = m_worldMatrix;
        record.m_brightness = m_brightness.GetCurrentValue();
        record.m_refraction = m_applyMode == Refraction ? 1 : 0;
        record.m_node = this;
        ctx.m_environmentMaps.Add(record);
    }
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!renderManager)
        return;
    // Once a frame, however many samples the frame renders.
    if (m_job->m_usageRefCount != 0)
        return;
    if (RenderPass* gBuffer = renderManager->FindRenderPass(RenderPassId::kGBuffer))
        gBuffer->AddPostJob(m_job.Get());
}

void EnvironmentMapNode::SetEnvmapImage(D3D11::Texture* texture)
{
    if (texture == m_imageTexture)
        return;
    m_imageTexture = texture;
    // The cube was made from the old texture; dropping it makes UpdateCube build a new one, while
    // setting the same texture again keeps it.
    m_cube.Reset();
}

void EnvironmentMapNode::SetImageSourceMapping(int32_t mapping)
{
    if (mapping == m_imageSourceMapping)
        return;
    m_imageSourceMapping = mapping;
    // The mapping picks the technique that fills level 0 from an image, so a cube filled under the
    // old one no longer fits.
    m_cube.Reset();
}

D3D11::Texture* EnvironmentMapNode::GetEnvmapImageTexture() const
{
    if (D3D11::Texture* first = m_envmapImage.GetFirstTexture())
        return first;
    return m_imageTexture;
}

uint32_t EnvironmentMapNode::SampleCount(float quality)
{
    // Quality 0.5 asks for 512 samples, before the limits are applied.
    const float n = quality * 1024.0f;
    // A NaN quality takes the fewest samples.
    if (!(n > float(kMinSamples)))
        return kMinSamples;
    // The upper limit is tested before the cast because converting a float too large for uint32_t
    // is undefined; an infinite quality ends up at kMaxSamples too.
    return n >= float(kMaxSamples) ? kMaxSamples : uint32_t(n);
}

uint32_t EnvironmentMapNode::StratifiedSide(uint32_t samples)
{
    // The root is rounded down: 1000 samples give a side of 31, a grid of 961 points. Below 25
    // samples the side is 4, so 10 samples still give 16 points.
    const auto side = uint32_t(std::sqrt(double(samples)));
    return side < 5 ? 4 : side;
}

uint32_t EnvironmentMapNode::MipCount(int32_t resolution)
{
    // Counts the halvings down to 1: 512 gives 10 levels and 300 gives 9. Zero and negative sizes
    // are taken as 1 and give one level.
    uint32_t levels = 0;
    for (auto d = uint32_t(std::max(resolution, 1)); d > 0; d >>= 1)
        ++levels;
    return levels;
}

uint32_t EnvironmentMapNode::FilterSourceLevel(uint32_t level)
{
    // Level 1 reads level 0, level 2 reads level 1, and so on up to the cap. From level 1 on the
    // source index is below the target's, so no level is read while it is written; the test for 0
    // keeps the unsigned subtraction from wrapping.
    return std::min(level == 0 ? 0u : level - 1, kLastFilterSourceLevel);
}

const char* EnvironmentMapNode::ApplyTechnique(int32_t mode)
{
    switch (mode)
    {
    case Reflection: return "ApplyEnvmapReflection";
    case Refraction: return "ApplyEnvmapRefraction";
    case DirectMapping: return "ApplyEnvmapAsMapping";
    // An unknown mode gives null, and RenderEnvironmentMap then dispatches nothing.
    default: return nullptr;
    }
}

const char* EnvironmentMapNode::FillTechnique(bool cubeSource) const
{
    // A source cube takes precedence over the image mapping; a mapping other than DualParabaloid
    // is read as spherical.
    if (cubeSource)
        return "RenderCubemapToEnvmap";
    return m_imageSourceMapping != DualParabaloid ? "RenderSphericalToEnvmap" : "RenderDualParabaloidToEnvmap";
}

D3D11::TextureArray* EnvironmentMapNode::SourceCube() const
{
    if (m_envmapImage.GetNumNodes() == 0)
        return nullptr;
    auto* skybox = dynamic_cast<SkyboxNode*>(m_envmapImage.GetNode(0));
    return skybox ? skybox->GetEnvironmentCubeMap() : nullptr;
}

// Tells whether the cube is out of date by comparing the linked node with what
// CreateEnvmapFromImage last recorded. Where the node cannot show that it is unchanged the answer
// is true, so doubt costs a rebuild rather than leaving a stale cube.
bool EnvironmentMapNode::InputAsksForRebuild(RenderContext& ctx, D3D11::Texture*& current) const
{
    current = m_envmapImage.GetTexture(ctx, nullptr, nullptr);
    auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_envmapImage.GetNode(0));
    if (!node || !node->HasActiveFlag())
        return true;
    // A skybox is judged by its cube, ahead of the texture comparison, because a source cube is
    // what fills level 0 when there is one.
    if (auto* skybox = dynamic_cast<SkyboxNode*>(node))
        return skybox->m_dynamic || skybox->GetEnvironmentCubeMap() != m_lastSourceCube;
    // This catches a different texture; the tests below catch new content in the same one.
    if (current != m_lastSource)
        return true;
    if (node->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId))
    {
        if (auto* video = dynamic_cast<VideoProcessingBaseNode*>(node))
            return video->m_outputUpdated != 0 && video->HasOutput();
    }
    if (node->IsAKindOf(BaseGeneratorNode::m_nodeTypeId))
    {
        if (auto* generator = dynamic_cast<BaseGeneratorNode*>(node))
            return generator->m_generatedThisFrame && generator->GetOutputTexture() != nullptr;
    }
    // Any other image node may have drawn something new without saying so.
    return true;
}

Core::Matrix EnvironmentMapNode::EnvironmentTransform() const
{
    if (m_envmapController.GetNumNodes() > 0)
    {
        if (const Core::BaseNode* controller = m_envmapController.GetNode(0))
            return controller->m_worldMatrix;
    }
    return m_worldMatrix;
}

BaseShader* EnvironmentMapNode::GetShader()
{
    if (m_customShader)
        return m_customShader;
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(kEnvmapShaderKey, EmbeddedEffectBlob::kEnvmapShader,
                                                               EmbeddedEffectBlob::kEnvmapShaderSize);
    return m_builtInShader.Get();
}

bool EnvironmentMapNode::DrawCubeLevel(BaseShader& shader, D3D11::TextureArray& cube, uint32_t level,
                                       const char* technique)
{
    D3D11::RenderTarget* target = LevelTarget(cube, level);
    RenderServices* services = RenderServices::Current();
    // These tests come before the push, so a missing target or technique leaves the target stack
    // as it was.
    if (!target || !services || !D3D11::SelectTechnique(shader, technique))
        return false;
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (!stack.Push(&target, 1, nullptr, false))
        return false;
    Platform::Gpu::Viewport viewport;
    // Level 3 of a 512 cube is 64 wide; the floor of 1 keeps the smallest levels from getting an
    // empty viewport.
    viewport.width = float(std::max(cube.m_desc.width >> level, 1u));
    viewport.height = float(std::max(cube.m_desc.height >> level, 1u));
    stack.SetViewport(viewport);
    // One triangle is the whole draw, though the target holds six faces: spreading it over them is
    // up to the technique.
    D3D11::DrawTechniquePasses(shader, Platform::Gpu::PrimitiveTopology::TriangleList, nullptr, 0, 3);
    stack.Pop();
    return true;
}

D3D11::TextureArrayLease EnvironmentMapNode::CreateEnvmapFromImage(RenderContext& ctx, uint32_t samples)
{
    BaseShader* shader = GetShader();
    D3D11::Texture* image = m_envmapImage.GetNumNodes() > 0 ? m_envmapImage.GetTexture(ctx, nullptr, nullptr)
                                                             : nullptr;
    if (!image)
        image = m_imageTexture;
    D3D11::TextureArray* sourceCube = SourceCube();
    m_lastSampleCount = samples;
    m_lastResolution = m_resolution;
    if (shader)
    {
        shader->SetParam("BRIGHTNESS", m_brightness.GetCurrentValue());
        shader->SetParam("ENVMAPSPECULARAMOUNT", m_specularAmount.GetCurrentValue());
        shader->SetParam("ENVMAPDIFFUSEAMOUNT", m_diffuseAmount.GetCurrentValue());
        shader->SetParam("DEFERREDENVMAPTEXTURE", image);
        shader->SetParam("NUMBLURSAMPLES", samples);
        shader->SetParam("NUMBLURSAMPLESQSRT", StratifiedSide(samples));
        shader->SetParam("SOURCECUBEMAP", sourceCube);
    }
    if (!image && !sourceCube)
        return {};
    // Recorded once there is something to draw from, so that InputAsksForRebuild compares against
    // the source picked here.
    m_lastSource = image;
    m_lastSourceCube = sourceCube;

    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache || !shader)
        return {};
    const auto side = uint32_t(std::max(m_resolution, 1));
    D3D11::TextureArrayLease cube =
        cache->LeaseTextureArray(side, side, 6, kCubeFormat, kCubeFormat, true, MipCount(m_resolution), false, 0, 0);
    if (!cube)
        return {};
    ++m_cubeBuildCount;
    DrawCubeLevel(*shader, *cube, 0, FillTechnique(sourceCube != nullptr));
    shader->SetParam("DEFERREDENVMAPTEXTURE", static_cast<D3D11::Texture*>(nullptr));
    shader->SetParam("SOURCECUBEMAP", static_cast<D3D11::TextureArray*>(nullptr));
    PrefilterEnvmap(&ctx, samples, cube.Get());
    return cube;
}

void EnvironmentMapNode::PrefilterEnvmap(RenderContext* ctx, uint32_t samples, D3D11::TextureArray* cube)
{
    BaseShader* shader = GetShader();
    if (!shader)
        return;
    // The grid side, NUMBLURSAMPLESQSRT, is not set here; it must already hold the value
    // CreateEnvmapFromImage gave it.
    shader->SetParam("NUMBLURSAMPLES", samples);
    if (!ctx || !cube || !shader->GetTechniqueByName("BlurCubemap") ||
        !shader->GetTechniqueByName("BlurCubemapBoxFilter"))
        return;
    const DeferredOutputSteps::GpuLabel label("PrefilterEnvmap");
    const uint32_t levels = cube->m_desc.mipLevels;
    for (uint32_t level = 1; level < levels; ++level)
    {
        const uint32_t source = FilterSourceLevel(level);
        // Source levels never go down as the loop advances, so once one has no view the later ones
        // have none either.
        if (source >= cube->m_levelShaderViews.size())
            break;
        // A view of one level is bound rather than of the whole cube, since D3D11 does not allow a
        // level to be read while it is the render target.
        shader->SetParam("ENVMAPCUBEMAP", cube->m_levelShaderViews[source].Get());
        // With 10 levels this runs from 0.1 at level 1 to 0.9 at level 9 and never reaches 1.
        shader->SetParam("ROUGHNESSLEVEL", float(level) / float(levels));
        DrawCubeLevel(*shader, *cube, level, level <= kStratifiedLevels ? "BlurCubemapBoxFilter" : "BlurCubemap");
        shader->SetParam("ENVMAPCUBEMAP", static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
    }
}

bool EnvironmentMapNode::UpdateCube(RenderContext& ctx, uint32_t samples)
{
    const bool connected = m_envmapImage.GetNumNodes() > 0;
    bool asks = false;
    if (connected)
    {
        D3D11::Texture* current = nullptr;
        asks = InputAsksForRebuild(ctx, current);
    }
    if (!m_imageTexture && !connected)
    {
        m_cube.Reset();
        return false;
    }
    if (m_cube && !asks && samples == m_lastSampleCount && m_resolution == m_lastResolution)
        return false;
    // The old cube goes back before the new one is taken, so that a rebuild
    // at the same size reuses it.
    m_cube.Reset();
    // The lease can come back empty, and the result is still true: it says that a rebuild was
    // tried. The empty m_cube then makes the next call try again.
    m_cube = CreateEnvmapFromImage(ctx, samples);
    return true;
}

void EnvironmentMapNode::BindApplyParameters(BaseShader& shader, RenderContext& ctx, RenderManager& renderManager,
                                             int32_t mask)
{
    shader.SetParam("MATERIALPARAMETERSBUFFER", renderManager.m_materialBuffer.Get());
    shader.SetIntParam("AFFECTINGOBJECTMASK", mask);
    shader.SetParam("BRIGHTNESS", m_brightness.GetCurrentValue());
    shader.SetParam("ENVMAPSPECULARAMOUNT", m_specularAmount.GetCurrentValue());
    shader.SetParam("ENVMAPDIFFUSEAMOUNT", m_diffuseAmount.GetCurrentValue());
    shader.SetParam("DEFERREDENVMAPTEXTURE", m_imageTexture);
    D3D11::TextureArray* cube = m_cube.Get();
    shader.SetParam("ENVMAPCUBEMAP", cube);
    // Without a cube the effect still gets a fixed size, and a level count of 1 rather than 0.
    shader.SetParam("ENVMAPSIZE", float(cube ? cube->m_desc.width : kSizeWithoutCube));
    shader.SetParam("NUMENVMAPMIPS", float(cube ? cube->m_desc.mipLevels : 1u));
    const Core::Matrix transform = EnvironmentTransform();
    Core::Matrix inverse;
    Core::MatrixInverse(inverse, nullptr, transform);
    shader.SetMatrixParam("ENVMAPTRANSFORM", transform);
    shader.SetMatrixParam("INVENVMAPTRANSFORM", inverse);
    shader.SetParam("REFRACTIVESURFACETHICKNESS", m_refractiveSurfaceThickness);
    (void)ctx;
}

void EnvironmentMapNode::RenderEnvironmentMap(RenderContext& ctx, RenderManager* renderManager)
{
    BaseShader* shader = GetShader();
    if (!shader || !renderManager)
        return;
    const uint32_t samples = SampleCount(m_sampleQuality.GetCurrentValue());
    // Done once, ahead of the loop, so that all layers share one cube; they are still processed
    // when there is none.
    UpdateCube(ctx, samples);

    const int32_t mask = AffectedObjectMask(m_objects, *renderManager);
    const char* technique = ApplyTechnique(m_applyMode);
    for (int32_t i = 0; i < renderManager->m_renderLayers.GetCount(); ++i)
    {
        RenderLayer* layer = renderManager->m_renderLayers[i];
        if (!layer || !layer->m_colourTarget || !layer->m_normalTarget || !layer->m_specularTarget ||
            !layer->m_depthStencil || !layer->m_lightingMsaaBuffer)
            continue;
        ctx.m_worldMatrix = m_worldMatrix;
        ctx.UpdateWorldMatrices();
        BindApplyParameters(*shader, ctx, *renderManager, mask);
        if (!technique)
            continue;
        const DeferredOutputSteps::GpuLabel label("EnvironmentMap");
        m_tileDispatch.Run(ctx, *layer, *shader, {technique});
    }
    // A later rebuild may draw into the same cube, so the effect must not keep it bound for
    // reading.
    shader->SetParam("ENVMAPCUBEMAP", static_cast<D3D11::TextureArray*>(nullptr));
}

} // namespace Halvenmark::Fwd
