/*
 * Spawns GPU particles from the pixels of an image and lets image motion push the living ones. An
 * emission first settles which texture to use: one from the linked nodes, else a video frame, else
 * a texture set directly. It then has compute passes count particles per pixel and add the counts
 * up into a pyramid of halving levels, which is bound for the emission dispatch. The affector pass
 * resolves its image again and dispatches over the buffer's slots with a motion texture. Both
 * passes share the parameter setup, the pyramid and the source matrix, and the gizmo draws with
 * that same matrix. Textures must leave their writable slots before a later pass reads them, which
 * explains the many null bindings.
 */
#include "Fwd/Particles/Emitters/ParticleGPUImageEmitterNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Core/System/Video.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Geometry/Image2DNode.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleEffectParams.h"
#include "Fwd/Particles/Core/WorldMatrixScope.h"
#include "Fwd/Particles/Shading/ParticleShadingParams.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Video/VideoOpticalFlowNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleImageEmitterShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

constexpr const char* kEffectName = "ParticleImageEmitterShader";
// Edge in texels of the square that one thread group is counted for; Tiles() turns texture sizes
// into group counts with it.
constexpr uint32_t kTileSize = 8;
// Below this time a kept emission counter is cleared, so a run that starts over does not inherit
// the counts of the one before.
constexpr float kCounterResetTime = 0.05f;
constexpr float kVideoFrameNudge = 0.0001f;
// Brings the thickness envelope to a 0 to 255 style scale: the default of 1.0 reaches the shader
// as 255.
constexpr float kThicknessScale = 255.0f;

// Leases an unsigned integer texture, so that counts add up exactly. The lease is empty when there
// is no render-target cache, and callers have to test it.
D3D11::TextureLease TakeCountTexture(uint32_t width, uint32_t height, uint32_t mips, bool unorderedAccess)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return {};
    return cache->LeaseTexture(width, height, Format::R32_Uint, Format::R32_Uint, mips, unorderedAccess,
                               Format::R32_Uint);
}

// Rounds up so that a partly covered tile at the edge still gets a group: 8 texels need 1 group, 9
// need 2, and 0 need none.
uint32_t Tiles(uint32_t n)
{
    return (n + kTileSize - 1) / kTileSize;
}

} // namespace

// ---- Pyramid ------------------------------------------------------------

uint32_t HistopyramidShape::NextPowerOfTwo(uint32_t n)
{
    uint32_t p = 1;
    // The second test stops at the top bit. Without it a larger n would shift p to zero and the
    // loop would not end. Inputs 0 and 1 both give 1, and 640 gives 1024.
    while (p < n && p < 0x80000000u)
        p <<= 1;
    return p;
}

// A 640 x 360 image pads to 1024 x 512, so level 0 is 512 x 256 and there are 10 levels, the last
// of them 1 x 1. Padding to powers of two makes each halving exact until a side reaches 1.
HistopyramidShape HistopyramidShape::Of(uint32_t imageWidth, uint32_t imageHeight, bool minimumOne)
{
    HistopyramidShape shape;
    shape.m_width = NextPowerOfTwo(imageWidth) / 2;
    shape.m_height = NextPowerOfTwo(imageHeight) / 2;
    // A side of 1 pixel pads to 1 and halves to 0, which is no valid texture size; the minimum
    // lifts it back to 1.
    if (minimumOne)
    {
        shape.m_width = std::max(1u, shape.m_width);
        shape.m_height = std::max(1u, shape.m_height);
    }
    shape.m_levels = 1;
    // Runs on while either side can still be halved, so a long narrow image goes down to a single
    // texel too. The shorter side may reach 0 here; LevelWidth and LevelHeight hold it at 1.
    for (uint32_t w = shape.m_width, h = shape.m_height; w >= 2 || h >= 2; w /= 2, h /= 2)
        ++shape.m_levels;
    return shape;
}

uint32_t HistopyramidShape::LevelWidth(uint32_t level) const
{
    // A shift by 32 or more is undefined for a 32-bit value, hence the cap at 31. The lower bound
    // of 1 matches how Direct3D sizes mip levels, which the copies in Build rely on.
    return std::max(1u, m_width >> std::min(level, 31u));
}

uint32_t HistopyramidShape::LevelHeight(uint32_t level) const
{
    return std::max(1u, m_height >> std::min(level, 31u));
}

// The emission counter is spared unless asked for, because its counts carry over from one emission
// to the next while the other two textures are rebuilt.
void HistopyramidTextures::Release(bool all)
{
    m_particleCount.Reset();
    m_pyramid.Reset();
    if (all)
        m_pixelEmissionCounter.Reset();
}

bool HistopyramidTextures::Build(RenderContext& ctx, BaseShader& shader, D3D11::Texture* image, bool minimumOne)
{
    // Dropping the last build's textures first means that the returns ahead of the pyramid lease
    // cannot leave a pyramid of an earlier image behind.
    Release(false);
    if (!image)
        return false;
    const uint32_t width = image->m_desc.width;
    const uint32_t height = image->m_desc.height;
    m_shape = HistopyramidShape::Of(width, height, minimumOne);

    // The counter has one texel per image pixel, so counts taken at another size mean nothing for
    // this image. Resetting it sends the code below into the branch that leases and clears a new
    // one.
    if (m_pixelEmissionCounter &&
        (m_pixelEmissionCounter->m_desc.width != width || m_pixelEmissionCounter->m_desc.height != height))
        m_pixelEmissionCounter.Reset();
    if (m_pixelEmissionCounter)
    {
        // Past the reset time the kept counter is left as it is, so that emissions per pixel add
        // up over the frames.
        if (ctx.m_time < kCounterResetTime)
            m_pixelEmissionCounter->ClearUAVUint(0);
    }
    else
    {
        // The lease comes from a shared cache, so the texture is cleared at once to begin counting
        // from zero.
        m_pixelEmissionCounter = TakeCountTexture(width, height, 1, true);
        if (m_pixelEmissionCounter)
            m_pixelEmissionCounter->ClearUAVUint(0);
    }
    // Level 0 is made by the first technique and the levels above it by the second, so both are
    // looked up before work is dispatched.
    if (!shader.GetTechniqueByName("GenerateImageCellCounts") || !shader.GetTechniqueByName("GenerateLevelCellCounts"))
        return false;
    // Level 0 under 1 x 1 (a capture under 2 pixels without the minimum)
    // has nothing to hold.
    if (m_shape.m_width == 0 || m_shape.m_height == 0 || !m_pixelEmissionCounter)
        return false;

    SetTexture(shader, "IMAGETEXTURE", image);
    ParticleShadingParams::SetPair(shader, "IMAGESIZE", width, height);
    SetWritableTextureView(shader, "RWPIXELEMISSIONCOUNTERTEXTURE", m_pixelEmissionCounter);
    m_particleCount = TakeCountTexture(width, height, 1, true);
    if (!m_particleCount)
        return false;
    // The count pass has the emission counter bound as writable; the level passes get it as a
    // plain texture instead.
    if (SelectTechnique(shader, "CountParticlesPerPixel"))
    {
        SetWritableTextureView(shader, "RWPARTICLECOUNTTEXTURE", m_particleCount);
        shader.Dispatch(ctx, Tiles(width), Tiles(height), 1);
        SetWritableTextureView(shader, "RWPARTICLECOUNTTEXTURE", nullptr);
    }
    // Direct3D 11 does not let a resource be bound for writing and reading at once, so the
    // writable slot is emptied before the same texture is set as an input.
    SetWritableTextureView(shader, "RWPIXELEMISSIONCOUNTERTEXTURE", nullptr);
    SetTexture(shader, "PIXELEMISSIONCOUNTERTEXTURE", m_pixelEmissionCounter);
    SetTexture(shader, "PARTICLECOUNTTEXTURE", m_particleCount);

    // Leased without unordered access: no pass writes to the pyramid itself. Each level is
    // computed in a texture of its own and copied into the matching mip.
    m_pyramid = TakeCountTexture(m_shape.m_width, m_shape.m_height, m_shape.m_levels, false);
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!m_pyramid || !context)
        return false;
    D3D11::TextureLease previous;
    bool complete = true;
    // Each pass reads the level made just before it, so the levels must be built from the largest
    // down. For a 512 x 256 level 0, the next pass reads that and fills 256 x 128.
    for (uint32_t level = 0; level < m_shape.m_levels; ++level)
    {
        const uint32_t w = m_shape.LevelWidth(level);
        const uint32_t h = m_shape.LevelHeight(level);
        D3D11::TextureLease target = TakeCountTexture(w, h, 1, true);
        if (!target)
        {
            complete = false;
            break;
        }
        // At level 0 there is no previous level: the texture is null and the size 0 x 0, and that
        // pass works from the image and the per-pixel counts instead.
        SetTexture(shader, "CELLCOUNTTEXTURE", previous);
        ParticleShadingParams::SetPair(shader, "CELLCOUNTSIZE", previous ? previous->m_desc.width : 0,
                                       previous ? previous->m_desc.height : 0);
        ParticleShadingParams::SetPair(shader, "LEVELSIZE", w, h);
        SetWritableTextureView(shader, "RWCELLCOUNTTEXTURE", target);
        if (SelectTechnique(shader, level == 0 ? "GenerateImageCellCounts" : "GenerateLevelCellCounts"))
            shader.Dispatch(ctx, Tiles(w), Tiles(h), 1);
        // Freed from the writable slot here because the next turn of the loop binds this same
        // texture for reading.
        SetWritableTextureView(shader, "RWCELLCOUNTTEXTURE", nullptr);
        SetTexture(shader, "CELLCOUNTTEXTURE", nullptr);
        Platform::Gpu::Box box;
        box.right = w;
        box.bottom = h;
        // The target has a single mip, so its subresource 0 goes to mip `level` of the pyramid.
        // The box spans w x h, which is the size of that mip.
        context->CopySubresourceRegion(m_pyramid->m_texture.Get(),
                                       Platform::Gpu::CalcSubresource(level, 0, m_shape.m_levels), 0, 0, 0,
                                       target->m_texture.Get(), 0, &box);
        // Keeps this level alive as input for the next one and gives up the lease of the level
        // before it.
        previous = std::move(target);
    }
    previous.Reset();
    // A pyramid with missing levels is discarded, and SetEmissionParameters then reports zero
    // levels to the shader.
    if (!complete)
        m_pyramid.Reset();
    return complete;
}

// ---- Node ---------------------------------------------------------------

ParticleGPUImageEmitterNode::ParticleGPUImageEmitterNode()
{
    // Two kinds of node may be linked as a source of motion, so the loops over this input test the
    // kind before they cast.
    m_motionVideoNode.AddAllowedNodeType(VideoProcessingBaseNode::m_nodeTypeId);
    m_motionVideoNode.AddAllowedNodeType(FieldNode::m_nodeTypeId);
    // Without render services there is no default effect. GetEffect can then return null, and both
    // particle passes check for that.
    if (RenderServices* services = RenderServices::Current())
        m_defaultEffect = services->SharedEffect("ParticleGPUImageEmitterNode/imageEmitterEffect", kEffectName,
                                                  EmbeddedEffectText::kParticleImageEmitterShaderSource);
}

ParticleGPUImageEmitterNode::~ParticleGPUImageEmitterNode()
{
    m_pyramid.Release(true);
    m_defaultEffect.Reset();
}

void ParticleGPUImageEmitterNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager*)
{
    m_videoNode.UpdateConnectedNodes();
    for (int32_t i = 0; i < m_motionVideoNode.GetNumNodes(); ++i)
    {
        // Flags the linked video nodes whose time window covers the current scene time as having
        // their output wanted. Linked fields fail the kind test and are passed over.
        Core::BaseNode* node = m_motionVideoNode.GetNode(i);
        if (node && node->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId) &&
            Scenegraph::IsInWindowAt(*node, sceneCtx.m_sceneTime))
            static_cast<VideoProcessingBaseNode*>(node)->m_outputNeeded = 1;
    }
}

void ParticleGPUImageEmitterNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    if (!m_gizmoRenderer)
        m_gizmoRenderer = std::make_unique<EditorObjectRenderer>();
    // Uses the source matrix left by the last emission or affector pass, so the grid follows the
    // image those passes worked with.
    m_gizmoRenderer->DrawGridLines(ctx, m_worldMatrix * m_sourceMatrix, Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
}

void ParticleGPUImageEmitterNode::ResetState()
{
    ParticleGPUEmitterNode::ResetState();
    // The emission counter goes as well, so per-pixel limits start afresh after a reset.
    m_pyramid.Release(true);
}

int32_t ParticleGPUImageEmitterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_videoNode);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_motionVideoNode);
    // The base class fills what room is left behind this node's own inputs, and the sum of both
    // counts is returned. GetEnvelopes works the other way round, with the base entries first.
    return count + ParticleGPUEmitterNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUImageEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUEmitterNode::GetEnvelopes(out, capacity);
    // The order of this list is the order in which callers receive the envelopes.
    for (Scenegraph::Envelope* envelope :
         {&m_life, &m_randomness, &m_emissionRate, &m_lifeRandomness, &m_imageColourAdaption, &m_initialVelocity,
          &m_motionVectorEffect, &m_motionVectorScaleX, &m_motionVectorScaleY, &m_motionVectorMax, &m_aviFps,
          &m_motionVectorFps, &m_timeOffset, &m_alphaThreshold, &m_luminanceOffsetScale, &m_thickness,
          &m_maxEmissionsPerPixel})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

bool ParticleGPUImageEmitterNode::AddMaterials(ParticleBufferSet& buffers)
{
    return AddMaterialsWithLife(buffers, m_life.m_currentValue, m_lifeRandomness.m_currentValue);
}

bool ParticleGPUImageEmitterNode::WriteMaterial(ParticleBufferSet& buffers)
{
    return WriteMaterialWithLife(buffers, m_life.m_currentValue);
}

bool ParticleGPUImageEmitterNode::IsReadyToEmit(RenderContext& ctx)
{
    const ImageSource source = ResolveImageSource(ctx, ctx.m_sceneTime);
    return m_imageTexture || m_videoSource || source.m_texture;
}

// Goes through the links in order, and each one that gets as far as its branch overwrites the
// whole result, so the last such link decides. Disabled nodes and nodes outside their time window
// are skipped.
ParticleGPUImageEmitterNode::ImageSource ParticleGPUImageEmitterNode::ResolveImageSource(RenderContext& ctx,
                                                                                          float sceneTime) const
{
    ImageSource source;
    for (int32_t i = 0; i < m_videoNode.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_videoNode.GetNode(i);
        if (!node || !node->m_enabled || !Scenegraph::IsInWindowAt(*node, sceneTime))
            continue;
        if (node->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId))
        {
            auto* video = static_cast<VideoProcessingBaseNode*>(node);
            // Skipping here keeps what an earlier link gave, instead of replacing it with a video
            // that has nothing to show yet.
            if (!video->HasOutput())
                continue;
            source.m_texture = video->GetOutputTexture();
            source.m_matrix = video->m_worldMatrix;
            source.m_depth = video->m_secondOutputTexture;
            source.m_alpha = nullptr;
        }
        else if (node->IsAKindOf(ImagePlaneNode::m_nodeTypeId))
        {
            auto* plane = static_cast<ImagePlaneNode*>(node);
            // A texture linked to the plane's input goes before the plane's own image. The aspect
            // scale below is taken from whichever of the two was chosen.
            D3D11::Texture* texture = plane->m_imageInput.GetFirstTexture();
            if (!texture)
                texture = plane->GetImageTexture();
            source.m_texture = texture;
            source.m_alpha = plane->m_alphaImageInput.GetFirstTexture();
            source.m_depth = nullptr;
            source.m_matrix = plane->GetAspectScale(texture) * plane->m_worldMatrix;
        }
        else if (node->IsAKindOf(Image2DNode::m_nodeTypeId))
        {
            auto* image = static_cast<Image2DNode*>(node);
            D3D11::Texture* texture = image->m_imageInput.GetFirstTexture();
            if (!texture)
                texture = image->GetImageTexture();
            source.m_texture = texture;
            source.m_alpha = image->m_alphaImageInput.GetFirstTexture();
            source.m_depth = nullptr;
            // This kind of image is placed relative to the screen, so its matrix takes in the
            // inverse view and undoes the projection's scale. A projection scale of 2 gives a
            // factor of 0.5; a scale of 0 gives 1 and avoids a division by zero.
            Core::Matrix viewInverse;
            viewInverse.Invert(ctx.m_view, false);
            const float px = ctx.m_projection.m[0][0];
            const float py = ctx.m_projection.m[1][1];
            Core::Matrix unproject;
            Core::MatrixScaling(unproject, px != 0.0f ? 1.0f / px : 1.0f, py != 0.0f ? 1.0f / py : 1.0f, 1.0f);
            source.m_matrix = viewInverse * image->GetAspectScale(texture) * image->m_worldMatrix * unproject;
        }
    }
    // The input's own texture lookup is a fallback for when the links above gave none. Its
    // transform is used just when the call reports one.
    if (!source.m_texture)
    {
        bool hasTransform = false;
        Core::Matrix transform;
        if (D3D11::Texture* texture = m_videoNode.GetTexture(ctx, &transform, &hasTransform))
        {
            source.m_texture = texture;
            source.m_matrix = hasTransform ? transform : Core::Matrix();
        }
    }
    return source;
}

void ParticleGPUImageEmitterNode::SetImageTexture(D3D11::Texture* texture, bool useThickness)
{
    // The video test is needed because m_imageTexture also holds a video's texture. Setting that
    // same texture directly must still let go of the video.
    if (texture == m_imageTexture && uint8_t(useThickness) == m_useThickness && !m_videoSource)
        return;
    m_videoSource = nullptr;
    m_imageTexture = texture;
    // Clearing with null leaves the thickness flag as it was. The texture is kept as a plain
    // pointer, so the caller has to keep it alive while it is set.
    if (texture)
        m_useThickness = useThickness ? 1 : 0;
}

// A video and a directly set texture replace each other. The video's current texture is stored
// too, since the affector pass falls back to m_imageTexture and does not look at the video.
void ParticleGPUImageEmitterNode::SetVideoSource(Core::Video* video, bool useThickness)
{
    if (video == m_videoSource && uint8_t(useThickness) == m_useThickness)
        return;
    m_videoSource = video;
    m_imageTexture = nullptr;
    if (video)
    {
        m_useThickness = useThickness ? 1 : 0;
        m_imageTexture = video->GetTexture();
    }
}

int32_t ParticleGPUImageEmitterNode::VideoFrameAt(float time, float frameRate, int32_t frameCount)
{
    // At 10 seconds and 25 frames per second this is frame 250, and a video of 100 frames wraps it
    // to 50. Doubles keep large products exact enough to wrap.
    const double frame = std::trunc(double(time) * double(frameRate));
    // A frame number beyond 32 bits would not convert; wrapping first keeps it.
    double wrapped = frameCount > 0 ? std::fmod(frame, double(frameCount)) : frame;
    // Written as a negated test so that NaN ends at 0 as well as negative frames: -1 second at 25
    // per second gives -25, which becomes 0.
    if (!(wrapped >= 0.0))
        wrapped = 0.0;
    if (frameCount > 0)
        wrapped = std::min(wrapped, double(frameCount - 1));
    // The bound is the largest float below 2 to the power 31, so the conversion cannot overflow.
    // It matters when the frame count is 0 and nothing has been wrapped.
    return static_cast<int32_t>(std::min(wrapped, 2147483520.0));
}

int32_t ParticleGPUImageEmitterNode::MaxSpawnCountOf(float maxParticleCount, uint32_t capacity)
{
    const float value = std::trunc(maxParticleCount);
    // NaN fails this comparison too and gives 0. A budget of 1000.7 with a capacity of 512 gives
    // 512, and a budget of 0.9 gives 0.
    if (!(value >= 1.0f))
        return 0;
    const double limited = std::min(double(value), double(capacity));
    return static_cast<int32_t>(std::min(limited, 2147483520.0));
}

int32_t ParticleGPUImageEmitterNode::MaxEmissionsPerPixel() const
{
    // With the limit switched off the shader still gets a number, one too large to be reached in
    // practice, so it needs no separate flag.
    if (m_limitEmissions == 0)
        return static_cast<int32_t>(kNoEmissionLimit);
    const float value = std::trunc(m_maxEmissionsPerPixel.m_currentValue);
    return static_cast<int32_t>(std::clamp(value, -2147483520.0f, 2147483520.0f));
}

BaseShader* ParticleGPUImageEmitterNode::GetEffect() const
{
    return m_currentEffect ? m_currentEffect : m_defaultEffect.Get();
}

// Reads m_sourceMatrix, so callers must have set that for the current source first. The flip
// mirrors y alone, and the emitter's matrix is taken relative to the particle system's.
Core::Matrix ParticleGPUImageEmitterNode::EmissionWorld(const ParticleBufferSet& buffers) const
{
    Core::Matrix flip;
    if (m_flipImage != 0)
        Core::MatrixScaling(flip, 1.0f, -1.0f, 1.0f);
    return flip * RelativeTo(m_worldMatrix, buffers.m_worldMatrix) * m_sourceMatrix;
}

// Serves both the emission and the affector pass. It binds the textures of the last pyramid build,
// so in an emission it has to come after Build.
void ParticleGPUImageEmitterNode::SetEmissionParameters(RenderContext& ctx, ParticleBufferSet& buffers,
                                                        BaseShader& shader)
{
    SetUint(shader, "PARTICLEMATERIALINDEX", m_materialIndex);
    SetFloat(shader, "LIFE", m_life.m_currentValue);
    SetFloat(shader, "LIFERANDOMNESS", m_lifeRandomness.m_currentValue);
    SetFloat(shader, "RANDOMNESS", m_randomness.m_currentValue);
    SetTexture(shader, "HISTOPYRAMIDTEXTURE", m_pyramid.m_pyramid);
    ParticleShadingParams::SetPair(shader, "HISTOPYRAMIDSIZE", m_pyramid.m_shape.m_width, m_pyramid.m_shape.m_height);
    // The shape keeps its size even when the pyramid is gone, so a level count of 0 is what tells
    // the shader that there is nothing to walk.
    SetUint(shader, "HISTOPYRAMIDLEVELS", m_pyramid.m_pyramid ? m_pyramid.m_shape.m_levels : 0u);
    SetFloat(shader, "IMAGEALPHATHRESHOLD", m_alphaThreshold.m_currentValue);
    // The counting pass of every emitter reads the flag under the older
    // semantic; a replacement shader may use either.
    SetInt(shader, "RESPAWNENABLED", m_respawnEnabled);
    SetInt(shader, "RESPAWNEANBLED", m_respawnEnabled);
    SetInt(shader, "MAXSPAWNCOUNT", MaxSpawnCountOf(m_maxParticleCount.m_currentValue, buffers.m_capacity));
    SetFloat(shader, "LUMINANCEOFFSETSCALE", m_luminanceOffsetScale.m_currentValue);
    SetFloat(shader, "IMAGECOLOURADAPTION", m_imageColourAdaption.m_currentValue);
    SetInt(shader, "PIXELCULLMODE", m_pixelCullMode);
    SetFloat(shader, "IMAGEASPECT", m_imageAspect);
    SetInt(shader, "MAXEMISSIONSPERPIXEL", MaxEmissionsPerPixel());
    SetWritableTextureView(shader, "RWPIXELEMISSIONCOUNTERTEXTURE", m_pyramid.m_pixelEmissionCounter);
    SetTexture(shader, "PARTICLECOUNTTEXTURE", m_pyramid.m_particleCount);
    SetInt(shader, "USEIMAGEALPHA", m_useImageAlpha);
    SetFloat(shader, "MOTIONVECTORMAX", m_motionVectorMax.m_currentValue);
    SetFloat(shader, "INITIALVELOCITYAMOUNT", m_initialVelocity.m_currentValue);
    SetUint(shader, "DETERMINISTIC", buffers.m_deterministic != 0 ? 1u : 0u);
    SetUint(shader, "MAXNUMPARTICLES", buffers.m_capacity);
    BindEmissionColour(ctx, &shader);
}

// The flags are derived from the textures, so the shader is not told to read an alpha or depth
// image that is absent. Depths also need the node's own switch, and a negative thickness is held
// at 0.
void ParticleGPUImageEmitterNode::SetSourceParameters(BaseShader& shader, const ImageSource& source)
{
    SetTexture(shader, "ALPHAIMAGETEXTURE", source.m_alpha);
    SetInt(shader, "USEALPHAIMAGE", source.m_alpha ? 1 : 0);
    SetUint(shader, "USETHICKNESS", m_useThickness ? 1u : 0u);
    SetFloat(shader, "THICKNESS", std::max(0.0f, m_thickness.m_currentValue * kThicknessScale));
    SetTexture(shader, "DEPTHIMAGETEXTURE", source.m_depth);
    SetUint(shader, "USEKINECTDEPTHS", source.m_depth && m_useKinectDepths != 0 ? 1u : 0u);
}

void ParticleGPUImageEmitterNode::EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers)
{
    if (m_emitterActive.m_currentValue < kEmitActiveThreshold)
        return;
    const ImageSource source = ResolveImageSource(ctx, ctx.m_sceneTime);
    if (!m_imageTexture && !m_videoSource && !source.m_texture)
        return;
    D3D11::Texture* image = nullptr;
    Core::Matrix matrix;
    // A linked source wins over a video, and a video over a texture set directly. The last two
    // bring no placement of their own, so the matrix stays at its default.
    if (source.m_texture)
    {
        image = source.m_texture;
        matrix = source.m_matrix;
    }
    else if (m_videoSource)
    {
        const int32_t frame = VideoFrameAt(m_timeOffset.m_currentValue + ctx.m_time, m_aviFps.m_currentValue,
                                           m_videoSource->m_numFrames);
        m_videoSource->SetFrame(float(frame) + kVideoFrameNudge, m_aviFps.m_currentValue, ctx.m_timeStep, false);
        image = m_videoSource->GetTexture();
    }
    else
        image = m_imageTexture;
    m_imageAspect = 1.0f;
    // Stored before EmissionWorld is called further down, which multiplies it in; the gizmo picks
    // it up later as well.
    m_sourceMatrix = matrix;

    BaseShader* shader = GetEffect();
    if (!shader || !image)
        return;
    D3D11::StructuredBufferLease counter = LeaseEmission(ctx, buffers, shader, m_emissionRate.m_currentValue);
    // These values are set ahead of Build because its counting dispatches run inside that call.
    // SetEmissionParameters sets some of them again, but it can run no earlier, as it binds what
    // Build makes.
    SetSourceParameters(*shader, source);
    SetInt(*shader, "MAXEMISSIONSPERPIXEL", MaxEmissionsPerPixel());
    SetInt(*shader, "PIXELCULLMODE", m_pixelCullMode);
    SetFloat(*shader, "IMAGEALPHATHRESHOLD", m_alphaThreshold.m_currentValue);
    m_pyramid.Build(ctx, *shader, image, true);

    // The context's world matrix is swapped for the emission and put back below. Its derived
    // matrices are refreshed both times, so later users of the context do not see this emitter's
    // placement.
    const Core::Matrix saved = ctx.m_worldMatrix;
    ctx.m_worldMatrix = EmissionWorld(buffers);
    ctx.UpdateWorldMatrices();
    SetEmissionParameters(ctx, buffers, *shader);
    SetTexture(*shader, "IMAGETEXTURE", image);
    ParticleShadingParams::SetPair(*shader, "IMAGESIZE", image->m_desc.width, image->m_desc.height);
    const uint32_t n = m_frameEmissionCount;
    // When one of these is missing the dispatch is left out, but the unbinding, the matrix restore
    // and the matrix history below still take place.
    if (counter && n > 0 && buffers.m_respawnList && SelectTechnique(*shader, "EmitParticles"))
    {
        shader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
        DispatchEmission(ctx, buffers, *shader, n);
        // Releases the particle buffers from the writable slots so that later passes can bind them
        // for reading.
        for (const char* semantic : {"RWPOSITIONLIFEBUFFER", "RWEMISSIONPOSITIONBUFFER", "RWVELOCITYTIMEBUFFER",
                                     "RWPROPERTYBUFFER", "RWCOLOURBUFFER", "RWPARTICLENORMALBUFFER"})
            SetWritable(*shader, semantic, nullptr);
        SetReadable(*shader, "RESPAWNLISTBUFFER", nullptr);
    }
    SetWritableTextureView(*shader, "RWPIXELEMISSIONCOUNTERTEXTURE", nullptr);
    SetTexture(*shader, "HISTOPYRAMIDTEXTURE", nullptr);
    SetTexture(*shader, "PARTICLECOUNTTEXTURE", nullptr);
    ctx.m_worldMatrix = saved;
    ctx.UpdateWorldMatrices();
    // Shifts the history by one emission: the last matrix becomes the previous one. Near time zero
    // both are made equal, so the emitter shows no movement from a stale placement.
    m_previousEmissionMatrix = m_lastEmissionMatrix;
    m_lastEmissionMatrix = RelativeTo(m_worldMatrix, buffers.m_worldMatrix);
    if (ctx.m_time < kMatrixResetTime)
        m_previousEmissionMatrix = m_lastEmissionMatrix;
    if (counter)
        SetReadable(*shader, "COUNTERBUFFER", nullptr);
}

void ParticleGPUImageEmitterNode::GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers)
{
    BaseShader* shader = GetEffect();
    if (!shader)
        return;
    const ImageSource source = ResolveImageSource(ctx, ctx.m_sceneTime);
    D3D11::Texture* image = source.m_texture ? source.m_texture : m_imageTexture;
    // Set again here because EmitParticles returns before storing it when the emitter is inactive,
    // while the particles already alive still need the right placement.
    m_sourceMatrix = source.m_texture ? source.m_matrix : Core::Matrix();

    D3D11::Texture* motion = nullptr;
    float k = 1.0f;
    for (int32_t i = 0; i < m_motionVideoNode.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_motionVideoNode.GetNode(i);
        if (!node)
            continue;
        // Other linked video nodes give no motion. When several links match, the last one supplies
        // the texture.
        if (node->IsAKindOf(VideoOpticalFlowNode::m_nodeTypeId))
        {
            auto* flow = static_cast<VideoOpticalFlowNode*>(node);
            motion = flow->m_flowTexture;
            // Flow covers the time between two video frames, so it is scaled to the part that
            // falls in this step: a step of 0.02 seconds against an interval of 0.04 gives 0.5. An
            // interval of 0 leaves the scale alone and avoids the division.
            if (flow->m_frameInterval > 0.0f)
                k = ctx.m_timeStep / flow->m_frameInterval;
        }
        else if (node->IsAKindOf(FieldNode::m_nodeTypeId))
        {
            // A field's velocities move the particles as a flow would; they
            // are per step already, so the scale stays as it is.
            motion = static_cast<FieldNode*>(node)->GetOutputTexture();
        }
    }
    if (!motion || !image || !SelectTechnique(*shader, "GenerateAffectorVelocities"))
        return;

    SetEmissionParameters(ctx, buffers, *shader);
    SetTexture(*shader, "IMAGETEXTURE", image);
    ParticleShadingParams::SetPair(*shader, "IMAGESIZE", image->m_desc.width, image->m_desc.height);
    SetSourceParameters(*shader, source);
    SetTexture(*shader, "OPTICALFLOWTEXTURE", motion);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("OPTICALFLOWSIZE"))
        param->Set(
            Core::Vector2(float(std::max(1u, motion->m_desc.width)), float(std::max(1u, motion->m_desc.height))));
    SetWritable(*shader, "RWAFFECTORVELOCITYBUFFER", buffers.m_affectorVelocity);
    SetFloat(*shader, "TIMEDELTA", buffers.m_timeStep);
    SetFloat(*shader, "MOTIONAMOUNT", m_motionVectorEffect.m_currentValue);
    // The time scale is folded into both axes, so an envelope value of 2 with k at 0.5 reaches the
    // shader as 1.
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("MOTIONVECTORSCALE"))
        param->Set(Core::Vector2(m_motionVectorScaleX.m_currentValue * k, m_motionVectorScaleY.m_currentValue * k));
    SetReadable(*shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
    SetWritable(*shader, "RWVELOCITYTIMEBUFFER", buffers.m_velocityTime);
    SetReadable(*shader, "PROPERTYBUFFER", buffers.m_property);
    SetWritable(*shader, "RWPROPERTYBUFFER", buffers.m_property);
    SetWritable(*shader, "RWCOLOURBUFFER", buffers.m_colour);

    // Opened before WORLD and its inverse are set, since both are read from the context's matrix.
    // It is the same matrix the emission uses, which lets the shader take particle positions back
    // to the image.
    const WorldMatrixScope world(ctx, EmissionWorld(buffers));
    shader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
    Core::Matrix inverse;
    inverse.Invert(ctx.m_worldMatrix, false);
    shader->SetMatrixParam("WORLDINVERSE", inverse);
    // Covers the full capacity and not just this frame's new particles, because living ones may
    // sit in any slot.
    DispatchOverSlots(ctx, *shader, buffers.m_capacity);
    for (const char* semantic :
         {"RWAFFECTORVELOCITYBUFFER", "RWVELOCITYTIMEBUFFER", "RWPROPERTYBUFFER", "RWCOLOURBUFFER"})
        SetWritable(*shader, semantic, nullptr);
    SetReadable(*shader, "POSITIONLIFEBUFFER", nullptr);
    SetReadable(*shader, "PROPERTYBUFFER", nullptr);
    SetTexture(*shader, "OPTICALFLOWTEXTURE", nullptr);
}

} // namespace Halvenmark::Fwd
