/*
 * Pushes, displaces or collides particles against an image taken from linked nodes, a video or a
 * directly set texture. Each particle pass goes through RunParticlePass, which resolves the image,
 * optionally builds a closest-pixel texture from it, moves the context into the image's space,
 * binds the parameters and dispatches. The image, its aspect and the closest-pixel texture are
 * members shared between these steps, so PrepareImage has to come before the build, and the build
 * before BindImageParams. The same bindings also serve a 2D field draw, and the gizmo shows the
 * image and the radii.
 */
#include "Fwd/Particles/Affectors/ParticleGPUImageAffectorNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Core/System/Video.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Affectors/ParticleGPUVelocityAffectorNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUImageEmitterNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleImageAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

constexpr float kVideoFrameNudge = 0.0001f;
// Two float channels a texel; each sweep step reads the previous step's target through
// IMAGEPOSITIONTEXTURE.
constexpr Format kPyramidFormat = Format::R16G16_Float;

// Without a cache the lease is empty, which BuildClosestPixelTexture treats as a failed level.
D3D11::RenderTargetLease TakePyramidTarget(uint32_t width, uint32_t height)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return {};
    return cache->LeaseRenderTarget(width, height, kPyramidFormat, 1);
}

D3D11::Texture* TextureOf(D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

// Draws the full-screen triangle into `target` with the selected technique.
bool DrawInto(RenderContext& ctx, D3D11::RenderTarget* target, const ParticleGPUImageAffectorNode::PyramidLevel& size,
              BaseGeometry& triangle, BaseShader& shader)
{
    // The pop below belongs to a successful push only; popping after a failed one would unbalance
    // the target stack.
    if (!PushAffectorTarget(target, size.m_width, size.m_height))
        return false;
    (void)triangle.Draw(ctx, &shader);
    PopAffectorTarget();
    return true;
}

} // namespace

// Halves both sides from the rounded-up base until either would fall under kMinLevelSize. A 640 x
// 360 image starts at 1024 x 512, followed by 512 x 256 if that is still large enough. The base
// level is kept whatever its size, so the list is never empty, and k stays below 32 because
// shifting a 32-bit value further is undefined.
std::vector<ParticleGPUImageAffectorNode::PyramidLevel> ParticleGPUImageAffectorNode::PyramidLevels(
    uint32_t imageWidth, uint32_t imageHeight)
{
    const uint32_t w0 = HistopyramidShape::NextPowerOfTwo(imageWidth);
    const uint32_t h0 = HistopyramidShape::NextPowerOfTwo(imageHeight);
    std::vector<PyramidLevel> levels{{w0, h0}};
    for (uint32_t k = 1; k < 32 && (w0 >> k) >= kMinLevelSize && (h0 >> k) >= kMinLevelSize; ++k)
        levels.push_back({w0 >> k, h0 >> k});
    return levels;
}

// A result of -1 means there is no frame to show; PrepareImage then drops the image and skips the
// pass.
int32_t ParticleGPUImageAffectorNode::VideoFrameAt(float time, float frameRate, int32_t frameCount)
{
    // A clip without frames has no remainder to take: no frame at all.
    if (frameCount <= 0)
        return -1;
    return ParticleGPUImageEmitterNode::VideoFrameAt(time, frameRate, frameCount);
}

ParticleGPUImageAffectorNode::ParticleGPUImageAffectorNode()
{
    m_videoNodeInput.m_connectionLimit = 1000;
    // These four types match the branches of ResolveLinkedImage. A type allowed here without a
    // branch there could be linked but would supply no image.
    m_videoNodeInput.AddAllowedNodeType(VideoProcessingBaseNode::m_nodeTypeId);
    m_videoNodeInput.AddAllowedNodeType(FieldNode::m_nodeTypeId);
    m_videoNodeInput.AddAllowedNodeType(RenderToTextureNode::m_nodeTypeId);
    m_videoNodeInput.AddAllowedNodeType(ImagePlaneNode::m_nodeTypeId);
    // Without render services the default shader stays null, so every user of it checks before
    // binding.
    if (RenderServices* services = RenderServices::Current())
        m_defaultShader = services->SharedEffect("ParticleGPUImageAffectorNode/imageAffectorShader", kShaderName,
                                                  EmbeddedEffectText::kParticleImageAffectorShaderSource);
}

ParticleGPUImageAffectorNode::~ParticleGPUImageAffectorNode()
{
    ReleaseClosestPixelTexture();
    m_defaultShader.Reset();
}

void ParticleGPUImageAffectorNode::ReleaseClosestPixelTexture()
{
    m_closestPixelTexture.Reset();
}

// Asks the linked video nodes whose time window covers the scene time for output.
// ResolveLinkedImage passes over a video node that has none, so a request left out here can cost
// the pass its image.
void ParticleGPUImageAffectorNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*)
{
    for (int32_t i = 0; i < m_videoNodeInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_videoNodeInput.GetNode(i);
        if (node && node->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId) &&
            Scenegraph::IsInWindowAt(*node, ctx.m_sceneTime))
            static_cast<VideoProcessingBaseNode*>(node)->m_outputNeeded = 1;
    }
}

void ParticleGPUImageAffectorNode::ResetState()
{
    ParticleGPUAffectorNode::ResetState();
    ReleaseClosestPixelTexture();
}

int32_t ParticleGPUImageAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_videoNodeInput);
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUImageAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_velocityAmount, &m_spreadAngle, &m_radius, &m_innerRadius, &m_randomness, &m_blendWeight,
          &m_imageColourAdaption, &m_aviFps, &m_timeOffset, &m_alphaThreshold, &m_luminanceOffsetScale, &m_thickness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Has to agree with ApplyForces and ApplyCollisions: repel, attract and displace do their work in
// pass 1, collision in pass 3. A new mode needs an entry here as well as in the method that runs
// it.
bool ParticleGPUImageAffectorNode::RunsInPass(int32_t pass) const
{
    switch (m_mode)
    {
    case kRepel:
    case kAttract:
    case kDisplace:
        return pass == 1;
    case kCollision:
        return pass == 3;
    default:
        return false;
    }
}

// Setting a texture drops the video, which would otherwise take precedence in PrepareImage. A null
// texture clears the image but keeps the last thickness setting.
void ParticleGPUImageAffectorNode::SetImageTexture(D3D11::Texture* texture, bool useThickness)
{
    // The video is part of the test because m_imageTexture may hold that video's own texture; an
    // equal pointer alone doesn't mean the video has been dropped.
    if (texture == m_imageTexture && useThickness == m_useThickness && !m_imageVideo)
        return;
    m_imageVideo = nullptr;
    m_imageTexture = texture;
    if (texture)
        m_useThickness = useThickness;
}

void ParticleGPUImageAffectorNode::SetImageVideo(Core::Video* video, bool useThickness)
{
    if (video == m_imageVideo && useThickness == m_useThickness)
        return;
    m_imageVideo = video;
    m_imageTexture = nullptr;
    if (video)
    {
        m_useThickness = useThickness;
        // A clip without frames leaves no texture, in line with the -1 that VideoFrameAt gives for
        // it.
        m_imageTexture = video->m_numFrames > 0 ? video->GetTexture() : nullptr;
    }
}

// Walks the links in order without stopping, so the last node that supplies a result wins and its
// transform goes with it. With no usable node the result is null and the transform stays the
// identity.
D3D11::Texture* ParticleGPUImageAffectorNode::ResolveLinkedImage(float globalTime, Core::Matrix& sourceTransform,
                                                                 bool& useAspect) const
{
    sourceTransform.SetIdentity();
    useAspect = true;
    D3D11::Texture* result = nullptr;
    for (int32_t i = 0; i < m_videoNodeInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_videoNodeInput.GetNode(i);
        // A disabled node, or one outside its time window, is passed over and leaves an earlier
        // node's image in place.
        if (!node || !node->m_enabled || !Scenegraph::IsInWindowAt(*node, globalTime))
            continue;
        if (node->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId))
        {
            auto* video = static_cast<VideoProcessingBaseNode*>(node);
            if (!video->HasOutput())
                continue;
            result = video->GetOutputTexture();
            sourceTransform = video->m_worldMatrix;
        }
        else if (node->IsAKindOf(RenderToTextureNode::m_nodeTypeId))
        {
            auto* target = static_cast<RenderToTextureNode*>(node);
            // A target without output replaces an earlier image by none.
            result = target->GetOutputTexture();
            sourceTransform = target->m_worldMatrix;
        }
        else if (node->IsAKindOf(FieldNode::m_nodeTypeId))
        {
            auto* field = static_cast<FieldNode*>(node);
            if (!field->GetOutputTexture())
                continue;
            result = field->GetOutputTexture();
            sourceTransform = field->m_worldMatrix;
        }
        else if (node->IsAKindOf(ImagePlaneNode::m_nodeTypeId))
        {
            auto* plane = static_cast<ImagePlaneNode*>(node);
            result = plane->GetImageTexture();
            // The plane's aspect scale already goes into the matrix, so PrepareImage is told to
            // use an aspect of 1 instead of applying the ratio a second time.
            sourceTransform = plane->GetAspectScale(result) * plane->m_worldMatrix;
            useAspect = false;
        }
    }
    return result;
}

// Picks the image in the order linked node, video, directly set texture, and stores it in
// m_imageTexture for the later steps. True means that both an image with a non-zero size and a
// shader exist, which lets RunParticlePass use the shader without a check of its own.
bool ParticleGPUImageAffectorNode::PrepareImage(RenderContext& ctx, Core::Matrix& source)
{
    BaseShader* shader = m_activeShader ? m_activeShader : m_defaultShader.Get();
    bool useAspect = true;
    D3D11::Texture* linked = ResolveLinkedImage(ctx.m_sceneTime, source, useAspect);
    if (!linked && !m_imageTexture && !m_imageVideo)
        return false;
    if (linked)
        m_imageTexture = linked;
    else if (m_imageVideo)
    {
        // A video has no node behind it and so no transform of its own.
        source.SetIdentity();
        const int32_t frame = VideoFrameAt(m_timeOffset.m_currentValue + ctx.m_time, m_aviFps.m_currentValue,
                                           m_imageVideo->m_numFrames);
        if (frame < 0)
        {
            m_imageTexture = nullptr;
            return false;
        }
        // Asks for a position just past the whole frame number, 12.0001 for frame 12, so that it
        // lies inside the frame and not on its edge.
        m_imageVideo->SetFrame(float(frame) + kVideoFrameNudge, m_aviFps.m_currentValue, ctx.m_timeStep, false);
        m_imageTexture = m_imageVideo->GetTexture();
    }
    // Both sides are tested before the division: a 1920 x 1080 image gives about 1.78, while a
    // missing or empty one gives 1 and no division by zero.
    const bool hasImage = m_imageTexture && m_imageTexture->m_desc.width > 0 && m_imageTexture->m_desc.height > 0;
    m_imageAspect = hasImage && useAspect
                        ? float(m_imageTexture->m_desc.width) / float(m_imageTexture->m_desc.height)
                        : 1.0f;
    return shader && hasImage;
}

// Expresses the node's matrix relative to the particle system by multiplying with the inverse of
// the system's world matrix. Without a system the node's world matrix is used as it is, which is
// what the gizmo wants. The optional flip mirrors the Y axis.
Core::Matrix ParticleGPUImageAffectorNode::ImageSpace(Scenegraph::BaseNode* system, const Core::Matrix& source) const
{
    Core::Matrix flip;
    if (m_flipImage)
        flip.SetScaling(1.0f, -1.0f, 1.0f);
    Core::Matrix local = m_worldMatrix;
    if (system)
    {
        Core::Matrix inverseSystem;
        inverseSystem.Invert(system->m_worldMatrix, false);
        local = m_worldMatrix * inverseSystem;
    }
    return flip * local * source;
}

// Binds what the particle passes and the 2D field have in common. USETHICKNESS and THICKNESS are
// not among them; RunParticlePass sets those itself.
void ParticleGPUImageAffectorNode::BindImageParams(RenderContext& ctx)
{
    BaseShader* shader = m_activeShader ? m_activeShader : m_defaultShader.Get();
    if (!shader)
        return;
    // RenderGizmo uses the same clamp, so the radii it draws are the ones the kernel gets.
    const ParticleGPUVelocityAffectorNode::Radii radii =
        ParticleGPUVelocityAffectorNode::ClampRadii(m_innerRadius.m_currentValue, m_radius.m_currentValue);
    SetFloat(*shader, "AFFECTORRADIUS", radii.m_outer);
    SetFloat(*shader, "AFFECTORINNERRADIUS", radii.m_inner);
    // The envelope holds degrees and the shader takes radians: 90 becomes about 1.57.
    SetFloat(*shader, "VELOCITYSPREAD",
             float(double(m_spreadAngle.m_currentValue) * ParticleGPUVelocityAffectorNode::kDegreesToRadians));
    SetFloat(*shader, "VELOCITYSCALE", m_velocityAmount.m_currentValue);
    SetFloat(*shader, "RANDOMNESS", m_randomness.m_currentValue);
    BindLifeEffectCoeffs(*shader, m_lifeEffectCoeffs);
    SetUint(*shader, "VELOCITYMODE", static_cast<uint32_t>(m_mode));
    SetUint(*shader, "IMAGESEARCHMODE", static_cast<uint32_t>(m_imageSearchMode));
    SetFloat(*shader, "TIMEDELTA", ctx.m_timeStep);
    SetTexture(*shader, "IMAGETEXTURE", m_imageTexture);
    SetFloat(*shader, "IMAGEALPHATHRESHOLD", m_alphaThreshold.m_currentValue);
    SetFloat(*shader, "LUMINANCEOFFSETSCALE", m_luminanceOffsetScale.m_currentValue);
    SetFloat(*shader, "IMAGECOLOURADAPTION", m_imageColourAdaption.m_currentValue);
    SetInt(*shader, "PIXELCULLMODE", m_pixelCullMode);
    SetFloat(*shader, "IMAGEASPECT", m_imageAspect);
    SetInt(*shader, "AFFECTORBLENDMODE", m_blendMode);
    SetFloat(*shader, "AFFECTORBLENDWEIGHT", m_blendWeight.m_currentValue);
    // An empty lease binds null here.
    SetTexture(*shader, "CLOSESTPARTICLETEXTURE", TextureOf(m_closestPixelTexture));
}

// Builds the texture in two sweeps over a chain of shrinking targets: down from the image to the
// coarsest level, then back up to the finest size. For three levels that is three draws down and
// two up, so m_lastPyramid ends with five entries.
void ParticleGPUImageAffectorNode::BuildClosestPixelTexture(RenderContext& ctx)
{
    BaseShader* shader = m_activeShader ? m_activeShader : m_defaultShader.Get();
    if (!m_imageTexture || !shader)
        return;
    // Released before any new target is taken, so a failure further on leaves no texture instead
    // of one built from an earlier image.
    ReleaseClosestPixelTexture();
    m_lastPyramid.clear();
    D3D11::ShaderTechnique* techniques[3] = {};
    // All three techniques are looked up before a target is leased, so a missing one ends the
    // build with nothing to hand back.
    for (int i = 0; i < 3; ++i)
        if (!(techniques[i] = shader->GetTechniqueByName(kPyramidTechniques[i])))
            return;
    BaseGeometry* triangle = GetFieldGeometry();
    if (!triangle)
        return;
    SetInt(*shader, "PIXELCULLMODE", m_pixelCullMode);
    SetTexture(*shader, "IMAGETEXTURE", m_imageTexture);
    SetUint(*shader, "USETHICKNESS", m_useThickness ? 1u : 0u);
    SetFloat(*shader, "IMAGEALPHATHRESHOLD", m_alphaThreshold.m_currentValue);

    const std::vector<PyramidLevel> sizes = PyramidLevels(m_imageTexture->m_desc.width, m_imageTexture->m_desc.height);
    // The down sweep's levels, finest first; each is drawn from the one
    // before it.
    std::vector<D3D11::RenderTargetLease> levels;
    bool complete = true;
    for (size_t k = 0; k < sizes.size() && complete; ++k)
    {
        D3D11::RenderTargetLease taken = TakePyramidTarget(sizes[k].m_width, sizes[k].m_height);
        if (!taken)
        {
            complete = false;
            break;
        }
        // The plain pointer is read before the lease moves into the list; afterwards the
        // moved-from lease can't be relied on for the draw.
        D3D11::RenderTarget* target = taken;
        levels.push_back(std::move(taken));
        if (k > 0)
            SetTexture(*shader, "IMAGEPOSITIONTEXTURE", TextureOf(levels[k - 1]));
        // The finest level is drawn from the image itself, the coarser ones from the level before.
        shader->SetTechnique(techniques[k == 0 ? 0 : 1]);
        complete = DrawInto(ctx, target, sizes[k], *triangle, *shader);
        SetTexture(*shader, "IMAGEPOSITIONTEXTURE", nullptr);
        // Recorded even when the draw failed, so the list shows the levels attempted, not those
        // completed.
        m_lastPyramid.push_back(sizes[k]);
    }
    // The up sweep: each finer level takes the nearest of its own entry and
    // the coarser result's; the coarsest down level is its own result.
    D3D11::RenderTargetLease result;
    // After a broken down sweep the result stays empty, which skips the up sweep and ends in an
    // empty texture. With a single level, that level is the result at once.
    if (complete && !levels.empty())
    {
        result = std::move(levels.back());
        levels.pop_back();
    }
    shader->SetTechnique(techniques[2]);
    while (result && !levels.empty())
    {
        D3D11::RenderTargetLease finer = std::move(levels.back());
        levels.pop_back();
        // After the pop the list's size is the index of the level just removed: with levels 0 and
        // 1 left, popping level 1 leaves a size of 1 and picks sizes[1].
        const PyramidLevel size = sizes[levels.size()];
        // Leased while both sources are still held, so the cache can't hand out one of the
        // textures this draw reads.
        D3D11::RenderTargetLease target = TakePyramidTarget(size.m_width, size.m_height);
        SetTexture(*shader, "IMAGEPOSITIONTEXTURE", TextureOf(finer));
        SetTexture(*shader, "IMAGEPOSITIONTEXTURE2", TextureOf(result));
        const bool drawn = target && DrawInto(ctx, target, size, *triangle, *shader);
        // The shader variables are cleared before the leases they point to are given back below.
        SetTexture(*shader, "IMAGEPOSITIONTEXTURE", nullptr);
        SetTexture(*shader, "IMAGEPOSITIONTEXTURE2", nullptr);
        m_lastPyramid.push_back(size);
        result.Reset();
        finer.Reset();
        // A failed draw empties the result, which ends the loop on its next test.
        if (!drawn)
            target.Reset();
        result = std::move(target);
    }
    // Entries remain only when one of the sweeps stopped early; a complete run has already emptied
    // the list.
    for (D3D11::RenderTargetLease& level : levels)
        level.Reset();
    m_closestPixelTexture = std::move(result);
}

// Shared body of the force and collision passes; the technique and the need for the closest-pixel
// texture are what differ. Nothing is bound or dispatched when PrepareImage finds no usable image
// or shader.
void ParticleGPUImageAffectorNode::RunParticlePass(RenderContext& ctx, ParticleBufferSet& buffers,
                                                   const char* technique, bool buildPyramid)
{
    Core::Matrix source;
    if (!PrepareImage(ctx, source))
        return;
    BaseShader* shader = m_activeShader ? m_activeShader : m_defaultShader.Get();
    // Puts the context back as it was found, whichever way the pass ends.
    const ParticleAffectorLocalSpace space(ctx, ctx.m_worldMatrix);
    SetUint(*shader, "USETHICKNESS", m_useThickness ? 1u : 0u);
    // A negative thickness counts as zero.
    SetFloat(*shader, "THICKNESS", std::max(0.0f, m_thickness.m_currentValue * kThicknessScale));
    SetTexture(*shader, "IMAGETEXTURE", m_imageTexture);
    SetFloat(*shader, "IMAGEALPHATHRESHOLD", m_alphaThreshold.m_currentValue);
    // Has to precede BindImageParams, which binds the finished texture for the kernel.
    if (buildPyramid)
        BuildClosestPixelTexture(ctx);
    ctx.m_worldMatrix = ImageSpace(buffers.m_system, source);
    // The matrix was written directly, so whatever the context derives from it must be brought up
    // to date before the dispatch.
    ctx.UpdateWorldMatrices();
    BindImageParams(ctx);
    if (SelectTechnique(*shader, technique))
        DispatchOverParticles(buffers, ctx, *shader);
    // The texture outlives the pass as a member, but the shared shader must not keep pointing at
    // it once it is released.
    SetTexture(*shader, "CLOSESTPARTICLETEXTURE", nullptr);
}

// Displacement runs without the closest-pixel texture, so it is spared the pyramid draws; repel
// and attract need it rebuilt on each pass.
void ParticleGPUImageAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    if (m_mode == kDisplace)
        RunParticlePass(ctx, buffers, kDisplaceTechnique, false);
    else if (m_mode == kRepel || m_mode == kAttract)
        RunParticlePass(ctx, buffers, kVelocityTechnique, true);
}

void ParticleGPUImageAffectorNode::ApplyCollisions(RenderContext& ctx, ParticleBufferSet& buffers)
{
    if (m_mode == kCollision)
        RunParticlePass(ctx, buffers, kCollisionTechnique, true);
}

// Draws the affector into a 2D velocity field, covering the whole target. It doesn't resolve the
// image itself but binds the image, aspect and closest-pixel texture currently stored in the node.
void ParticleGPUImageAffectorNode::GenerateField2DVelocities(RenderContext& ctx, D3D11::RenderTarget* target)
{
    BaseShader* shader = m_activeShader ? m_activeShader : m_defaultShader.Get();
    if (!shader || !target)
        return;
    BindImageParams(ctx);
    D3D11::ShaderTechnique* technique = shader->GetTechniqueByName(kField2DTechnique);
    BaseGeometry* triangle = GetFieldGeometry();
    if (!technique || !triangle)
        return;
    shader->SetTechnique(technique);
    (void)DrawInto(ctx, target, {target->m_desc.width, target->m_desc.height}, *triangle, *shader);
}

void ParticleGPUImageAffectorNode::RenderGizmo(Scenegraph::RenderContext& sceneCtx)
{
    // The downcast is unchecked, so callers have to pass this renderer's own context type.
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    BaseShader* shader = m_activeShader ? m_activeShader : m_defaultShader.Get();
    BaseGeometry* triangle = GetFieldGeometry();
    D3D11::ShaderTechnique* technique = shader ? shader->GetTechniqueByName(kGizmoTechnique) : nullptr;
    if (technique && triangle && (m_imageTexture || m_imageVideo || m_videoNodeInput.GetNumNodes() > 0))
    {
        Core::Matrix source;
        bool useAspect = true;
        // A linked image replaces the stored one here too, so the preview can follow the links
        // without a particle pass having run.
        if (D3D11::Texture* linked = ResolveLinkedImage(ctx.m_sceneTime, source, useAspect))
            m_imageTexture = linked;
        if (m_imageTexture)
        {
            const Core::Matrix saved = ctx.m_worldMatrix;
            // No system is passed, so the image is drawn in world space and not relative to the
            // particles.
            ctx.m_worldMatrix = ImageSpace(nullptr, source);
            ctx.UpdateWorldMatrices();
            SetTexture(*shader, "IMAGETEXTURE", m_imageTexture);
            SetFloat(*shader, "IMAGEASPECT", m_imageAspect);
            shader->SetTechnique(technique);
            (void)triangle->Draw(ctx, shader);
            // Restored by hand, together with the derived matrices, so that the falloff gizmo
            // below and later drawing see the caller's matrix.
            ctx.m_worldMatrix = saved;
            ctx.UpdateWorldMatrices();
        }
    }
    const ParticleGPUVelocityAffectorNode::Radii radii =
        ParticleGPUVelocityAffectorNode::ClampRadii(m_innerRadius.m_currentValue, m_radius.m_currentValue);
    // Drawn whether or not there is an image, so the node's range stays visible while nothing is
    // linked.
    DrawFalloffGizmo(ctx, radii.m_inner, radii.m_outer);
}

} // namespace Halvenmark::Fwd
