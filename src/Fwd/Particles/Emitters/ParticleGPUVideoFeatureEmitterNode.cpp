/*
 * Emits particles at feature points of an image or video frame and pushes living particles along
 * the video's optical flow. EmitParticles chooses the image, has FindFeaturePoints take the points
 * from a connected node or detect them itself, and spawns through an indirect dispatch. The image
 * and the point buffers stay in members afterwards, and GenerateAffectorVelocities binds them
 * again, so it works with what the last emission left. Both passes share SetEmissionParameters,
 * which binds some particle buffers for reading and for writing; each pass must then drop the side
 * it does not use.
 */
#include "Fwd/Particles/Emitters/ParticleGPUVideoFeatureEmitterNode.h"

#include <algorithm>
#include <cmath>

#include "Core/System/Video.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Fwd/Video/VideoFindFeaturesNode.h"
#include "Fwd/Video/VideoOpticalFlowNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleVideoFeatureEmitterShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kVideoFeatureEmitterEffectName = "ParticleVideoFeatureEmitterShader";
// The count buffer: four words, the first the number of points.
constexpr uint32_t kCountBufferBytes = 16;
// A video frame is set a little past its number so that readers that round
// land on it.
constexpr float kFrameNudge = 0.0001f;

// A live video-processing node on the link, else null.
VideoProcessingBaseNode* LiveVideoNode(Core::BaseNode* link)
{
    auto* node = dynamic_cast<Scenegraph::BaseNode*>(link);
    // The type test is what makes the static_cast below valid. A node without its active flag is
    // treated as if it were not connected.
    if (!node || !node->HasActiveFlag() || !node->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId))
        return nullptr;
    return static_cast<VideoProcessingBaseNode*>(node);
}

// A single texel of zeros, bound in place of a depth image when none is connected. Null without
// render services or when the texture cannot be created.
Core::Ref<D3D11::Texture> MakeNoDepthTexture()
{
    if (!RenderServices::Current())
        return nullptr;
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The row pitch is 16 bytes: one texel of four 4-byte floats.
    if (!texture->Create(1, 1, 1, Platform::Gpu::Format::R32G32B32A32_Float, false, zero, sizeof zero))
        return nullptr;
    return texture;
}

} // namespace

ParticleGPUVideoFeatureEmitterNode::ParticleGPUVideoFeatureEmitterNode()
    : m_visionUtils(std::make_unique<VisionProcessingUtils>())
{
    m_videoNode.AddAllowedNodeType(VideoProcessingBaseNode::m_nodeTypeId);
    m_videoFeatureNode.AddAllowedNodeType(VideoFindFeaturesNode::m_nodeTypeId);
    m_opticalFlowNode.AddAllowedNodeType(VideoOpticalFlowNode::m_nodeTypeId);
    m_depthVideoNode.AddAllowedNodeType(VideoProcessingBaseNode::m_nodeTypeId);
    RenderServices* services = RenderServices::Current();
    if (!services)
        return;
    m_defaultEffect = services->SharedEffect("ParticleGPUVideoFeatureEmitterNode/videoFeatureEmitterEffect",
                                             kVideoFeatureEmitterEffectName,
                                             EmbeddedEffectText::kParticleVideoFeatureEmitterShaderSource);
    m_noDepthTexture = MakeNoDepthTexture();
}

ParticleGPUVideoFeatureEmitterNode::~ParticleGPUVideoFeatureEmitterNode()
{
    ReleaseFeatureBuffers();
    m_defaultEffect.Reset();
    m_noDepthTexture = nullptr;
    m_visionUtils.reset();
}

void ParticleGPUVideoFeatureEmitterNode::BuildTransformPaths(Scenegraph::BaseNode* parent)
{
    // Goes straight to Scenegraph::Node, so whatever the emitter base class may do in its own
    // version is not run.
    Scenegraph::Node::BuildTransformPaths(parent);
}

void ParticleGPUVideoFeatureEmitterNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager*)
{
    // No jobs of its own: it only asks its video links for output this
    // frame, whether or not they are active.
    for (Scenegraph::NodeInput* input : {&m_videoNode, &m_depthVideoNode})
    {
        for (int32_t i = 0; i < input->GetNumNodes(); ++i)
        {
            auto* node = dynamic_cast<Scenegraph::BaseNode*>(input->GetNode(i));
            if (node && node->IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId))
                static_cast<VideoProcessingBaseNode*>(node)->m_outputNeeded = 1;
        }
    }
}

int32_t ParticleGPUVideoFeatureEmitterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    // The four inputs here come first and the base's follow, so their positions do not depend on
    // the base's list.
    for (Scenegraph::NodeInput* input : {&m_videoNode, &m_opticalFlowNode, &m_videoFeatureNode, &m_depthVideoNode})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + ParticleGPUEmitterNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUVideoFeatureEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUEmitterNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_randomness, &m_life, &m_lifeRandomness, &m_emissionRate, &m_motionVectorEffect, &m_aviFps,
          &m_motionVectorFps, &m_timeOffset, &m_threshold, &m_minimumDistance, &m_edgeThreshold})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// An image and a video source exclude each other, so setting one clears the other. A live node on
// the video link still takes precedence over both in EmitParticles.
void ParticleGPUVideoFeatureEmitterNode::SetImageTexture(D3D11::Texture* texture, bool useThickness)
{
    m_imageTexture = texture;
    m_videoSource = nullptr;
    m_useThickness = useThickness;
}

void ParticleGPUVideoFeatureEmitterNode::SetVideoSource(Core::Video* video, bool useThickness)
{
    m_videoSource = video;
    // The old image must go, or it could be taken for a frame of the new video. The member is
    // filled again when EmitParticles reads the first frame.
    m_imageTexture = nullptr;
    m_useThickness = useThickness;
}

bool ParticleGPUVideoFeatureEmitterNode::AddMaterials(ParticleBufferSet& buffers)
{
    return AddMaterialsWithLife(buffers, m_life.m_currentValue, m_lifeRandomness.m_currentValue);
}

bool ParticleGPUVideoFeatureEmitterNode::IsReadyToEmit(RenderContext&)
{
    // A stored image is enough, including one that an earlier emission took from a video link. A
    // video source counts before its first frame has been read.
    if (m_imageTexture || m_videoSource)
        return true;
    for (int32_t i = 0; i < m_videoNode.GetNumNodes(); ++i)
    {
        const VideoProcessingBaseNode* video = LiveVideoNode(m_videoNode.GetNode(i));
        if (video && video->HasOutput())
            return true;
    }
    return false;
}

float ParticleGPUVideoFeatureEmitterNode::VideoFrameAt(float timeOffset, float time, float fps)
{
    // Whole frames only: offset 0.5 and time 2.0 at 25 frames per second give 62.5, hence frame
    // 62.
    const float frame = std::trunc((timeOffset + time) * fps);
    // A time before the start gives frame 0, and so does a product that overflowed or is not a
    // number.
    return std::isfinite(frame) ? std::max(frame, 0.0f) : 0.0f;
}

int32_t ParticleGPUVideoFeatureEmitterNode::MaxSpawnCountOf(float maxParticleCount)
{
    const float value = std::trunc(maxParticleCount);
    // Fractions are dropped, so 12.7 gives 12, and anything below 1 gives 0. The cap is the
    // largest float below 2^31; a larger one would not fit the int32_t.
    return value < 1.0f ? 0 : static_cast<int32_t>(std::min(value, 2147483520.0f));
}

BaseShader* ParticleGPUVideoFeatureEmitterNode::GetEffect() const
{
    return m_currentEffect ? m_currentEffect : m_defaultEffect.Get();
}

D3D11::Texture* ParticleGPUVideoFeatureEmitterNode::FindDepthTexture() const
{
    D3D11::Texture* depth = nullptr;
    for (int32_t i = 0; i < m_depthVideoNode.GetNumNodes(); ++i)
    {
        const VideoProcessingBaseNode* video = LiveVideoNode(m_depthVideoNode.GetNode(i));
        // The loop does not stop at a match, so the last live link decides. A node's second output
        // is preferred to its main one.
        if (video)
            depth = video->m_secondOutputTexture ? video->m_secondOutputTexture : video->GetOutputTexture();
    }
    return depth;
}

// The first flow node that has a texture wins. The interval is overwritten by each flow node
// looked at, even one without a texture, and keeps the caller's value when there is none.
D3D11::Texture* ParticleGPUVideoFeatureEmitterNode::FindFlowTexture(float& interval) const
{
    for (int32_t i = 0; i < m_opticalFlowNode.GetNumNodes(); ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_opticalFlowNode.GetNode(i));
        // Only the type is tested, not the active flag that LiveVideoNode asks for.
        if (!node || !node->IsAKindOf(VideoOpticalFlowNode::m_nodeTypeId))
            continue;
        auto* flow = static_cast<VideoOpticalFlowNode*>(node);
        interval = flow->m_frameInterval;
        if (flow->m_flowTexture)
            return flow->m_flowTexture;
    }
    return nullptr;
}

// The plain pointers may refer to the emitter's own leases or to a connected node's buffers. Both
// are cleared with the leases, so neither is left pointing at a buffer that has gone back; a
// connected node's buffers are merely forgotten.
void ParticleGPUVideoFeatureEmitterNode::ReleaseFeatureBuffers()
{
    m_ownPoints.Reset();
    m_ownCount.Reset();
    m_ownsFeatureBuffers = false;
    m_featurePoints = nullptr;
    m_featureCount = nullptr;
}

// Returns the count buffer, with the points left in m_featurePoints, or null when there is no
// usable set. After a null result both members are null as well.
D3D11::RawBuffer* ParticleGPUVideoFeatureEmitterNode::FindFeaturePoints(RenderContext& ctx)
{
    // The last emission's leases go back before new points are sought.
    ReleaseFeatureBuffers();
    for (int32_t i = 0; i < m_videoFeatureNode.GetNumNodes(); ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_videoFeatureNode.GetNode(i));
        if (!node || !node->IsAKindOf(VideoFindFeaturesNode::m_nodeTypeId))
            continue;
        auto* features = static_cast<VideoFindFeaturesNode*>(node);
        m_featurePoints = features->m_featurePointBuffer;
        m_featureCount = features->m_featureCountBuffer;
        // A point buffer without its count is no set of points.
        if (!m_featurePoints || !m_featureCount)
        {
            m_featurePoints = nullptr;
            m_featureCount = nullptr;
        }
        // The first feature node settles the matter: if it has no complete set the result is null,
        // and the emitter does not fall back on its own detection.
        return m_featureCount;
    }
    if (!m_imageTexture || !m_visionUtils)
        return nullptr;
    // The emitter draws no regions and wants the points unjittered.
    D3D11::StructuredBuffer* points =
        m_trackEdgeFeaturesOnly
            ? m_visionUtils->FindGoodCorners(m_imageTexture, nullptr, ctx, m_minimumDistance.m_currentValue,
                                             m_threshold.m_currentValue, m_edgeThreshold.m_currentValue)
            : m_visionUtils->ExtractCorners(m_minimumDistance.m_currentValue, m_imageTexture, ctx,
                                            m_threshold.m_currentValue, nullptr, 0, 0.0f);
    if (!points)
        return nullptr;
    // The points come locked for the caller: the emitter's lease takes the
    // lock over.
    D3D11::RenderTargetCache* cache = RenderCache();
    if (cache)
        m_ownPoints = D3D11::StructuredBufferLease(*cache, cache->m_structuredBuffers, points);
    m_featurePoints = points;
    // Marks the points as the emitter's own, in contrast to those borrowed from a feature node
    // above.
    m_ownsFeatureBuffers = true;
    if (cache)
        m_ownCount = cache->LeaseRawBuffer(kCountBufferBytes);
    m_featureCount = m_ownCount;
    // Without a cache, or when the lease fails, the points have no count and are of no use, so
    // they are released too.
    if (!m_featureCount)
    {
        ReleaseFeatureBuffers();
        return nullptr;
    }
    // The number of points exists only on the GPU, so it is copied there into the count buffer for
    // the shader to read.
    points->CopyCountTo(m_featureCount);
    return m_featureCount;
}

void ParticleGPUVideoFeatureEmitterNode::BindDepth(BaseShader& shader)
{
    D3D11::Texture* depth = FindDepthTexture();
    SetTexture(shader, "DEPTHIMAGETEXTURE", depth ? depth : m_noDepthTexture.Get());
}

// Used by both passes. It binds the particle streams for writing and also the property and
// position buffers for reading, so each caller has to clear one side before it dispatches.
void ParticleGPUVideoFeatureEmitterNode::SetEmissionParameters(ParticleBufferSet& buffers, BaseShader& shader)
{
    SetUint(shader, "PARTICLEMATERIALINDEX", m_materialIndex);
    SetFloat(shader, "LIFE", m_life.m_currentValue);
    SetFloat(shader, "LIFERANDOMNESS", m_lifeRandomness.m_currentValue);
    SetFloat(shader, "RANDOMNESS", m_randomness.m_currentValue);
    SetTexture(shader, "IMAGETEXTURE", m_imageTexture);
    SetReadable(shader, "FEATUREPOINTBUFFER", m_featurePoints);
    SetRaw(shader, "FEATUREPOINTCOUNTBUFFER", m_featureCount);
    SetUint(shader, "LIMITEMISSIONSPERPOINT", m_limitEmissionsPerPoint ? 1u : 0u);
    BindEmissionStreams(buffers, shader);
    SetReadable(shader, "PROPERTYBUFFER", buffers.m_property);
    SetReadable(shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
    SetUint(shader, "MAXNUMPARTICLES", buffers.m_capacity);
    SetInt(shader, "RESPAWNEANBLED", m_respawnEnabled);
    SetInt(shader, "MAXSPAWNCOUNT", MaxSpawnCountOf(m_maxParticleCount.m_currentValue));
}

// Covers the views of both passes, including those that only one of them sets, so the caller need
// not know what was bound.
void ParticleGPUVideoFeatureEmitterNode::UnbindAll(BaseShader& shader)
{
    for (const char* semantic : {"RWPOSITIONLIFEBUFFER", "RWEMISSIONPOSITIONBUFFER", "RWVELOCITYTIMEBUFFER",
                                 "RWPROPERTYBUFFER", "RWCOLOURBUFFER", "RWPARTICLENORMALBUFFER",
                                 "RWAFFECTORVELOCITYBUFFER", "RWEMISSIONCOUNTERBUFFER"})
        SetWritable(shader, semantic, nullptr);
    for (const char* semantic : {"RESPAWNLISTBUFFER", "COUNTERBUFFER", "POSITIONLIFEBUFFER", "VELOCITYTIMEBUFFER",
                                 "PROPERTYBUFFER", "FEATUREPOINTBUFFER"})
        SetReadable(shader, semantic, nullptr);
    SetRaw(shader, "FEATUREPOINTCOUNTBUFFER", nullptr);
    for (const char* semantic : {"IMAGETEXTURE", "DEPTHIMAGETEXTURE", "OPTICALFLOWTEXTURE"})
        SetTexture(shader, semantic, nullptr);
}

void ParticleGPUVideoFeatureEmitterNode::EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers)
{
    D3D11::Texture* input = nullptr;
    for (int32_t i = 0; i < m_videoNode.GetNumNodes(); ++i)
    {
        VideoProcessingBaseNode* video = LiveVideoNode(m_videoNode.GetNode(i));
        // The last live link with output wins, since the loop runs to the end.
        if (video && video->HasOutput())
            input = video->GetOutputTexture();
    }
    // A live link comes first, then the video source, then the image already stored. While a link
    // delivers, the video source is not advanced.
    if (input)
        m_imageTexture = input;
    else if (!m_imageTexture && !m_videoSource)
        return;
    else if (m_videoSource)
    {
        const float fps = m_aviFps.m_currentValue;
        const float frame = VideoFrameAt(m_timeOffset.m_currentValue, ctx.m_time, fps);
        // The reader wraps past the last frame.
        m_videoSource->SetFrame(frame + kFrameNudge, fps, ctx.m_timeStep, true);
        // May leave no image when the video has no texture to give; the test below then ends the
        // emission.
        m_imageTexture = m_videoSource->GetTexture();
    }

    BaseShader* shader = GetEffect();
    if (!shader || !m_imageTexture)
        return;
    BindDepth(*shader);
    if (!FindFeaturePoints(ctx) || !m_featurePoints)
        return;

    D3D11::StructuredBufferLease counter = LeaseEmission(ctx, buffers, shader, m_emissionRate.m_currentValue);
    SetEmissionParameters(buffers, *shader);
    // The pass reads the particles through its write views; a buffer bound
    // both ways would lose one of them.
    SetReadable(*shader, "PROPERTYBUFFER", nullptr);
    SetReadable(*shader, "POSITIONLIFEBUFFER", nullptr);
    const Core::Matrix saved = ctx.m_worldMatrix;
    ctx.m_worldMatrix = m_localTransform;
    // The matrices derived from the world matrix have to be refreshed after each change to it,
    // here and again after the restore, or WORLDINVERSE would not belong to WORLD.
    ctx.UpdateWorldMatrices();
    // Anything missing skips only the dispatch; the unbinding and the restore below still take
    // place.
    if (counter && buffers.m_respawnList && m_indirectArguments && SelectTechnique(*shader, "EmitParticles"))
    {
        shader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
        shader->SetMatrixParam("WORLDINVERSE", ctx.m_inverseWorld);
        SetWritable(*shader, "RWEMISSIONCOUNTERBUFFER", m_emissionCounter);
        m_indirectArguments->UpdateCountBuffer(nullptr);
        // The group count is read from the argument buffer on the GPU, so no count is passed here.
        shader->DispatchIndirect(ctx, *m_indirectArguments);
    }
    UnbindAll(*shader);
    ctx.m_worldMatrix = saved;
    ctx.UpdateWorldMatrices();
    // Advances even when nothing was dispatched, once the context's own world matrix is back.
    AdvanceEmissionMatrices(ctx);
}

void ParticleGPUVideoFeatureEmitterNode::GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers)
{
    BaseShader* shader = GetEffect();
    if (!shader)
        return;
    const float fps = m_motionVectorFps.m_currentValue;
    // The time between two video frames: 25 frames per second give 0.04. A rate of 0 or less takes
    // the default, and a connected flow node replaces either with its own interval.
    float interval = fps > 0.0f ? 1.0f / fps : kDefaultFrameInterval;
    D3D11::Texture* flow = FindFlowTexture(interval);
    BindDepth(*shader);
    if (!flow || !m_imageTexture)
    {
        // Depth is the only view bound so far and the world matrix is untouched, so this is all
        // there is to undo.
        SetTexture(*shader, "DEPTHIMAGETEXTURE", nullptr);
        return;
    }
    // Binds the image and points of the last emission again; the point pointers are null if that
    // emission found none.
    SetEmissionParameters(buffers, *shader);
    // This pass only reads the particles: their write views must not hide
    // the read views of the same buffers.
    for (const char* semantic : {"RWPOSITIONLIFEBUFFER", "RWEMISSIONPOSITIONBUFFER", "RWVELOCITYTIMEBUFFER",
                                 "RWPROPERTYBUFFER", "RWCOLOURBUFFER", "RWPARTICLENORMALBUFFER"})
        SetWritable(*shader, semantic, nullptr);
    // Bound again now that the write views are gone, because the first binding may have been
    // dropped while the same buffers were bound for writing.
    SetReadable(*shader, "PROPERTYBUFFER", buffers.m_property);
    SetReadable(*shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
    // The flow covers one video interval, so it is scaled to the length of this step: a step of
    // 0.02 with an interval of 0.04 gives 0.5, and an effect of 2 then gives an amount of 1. An
    // interval of 0 gives no push.
    const float k = interval > 0.0f ? ctx.m_timeStep / interval : 0.0f;
    SetFloat(*shader, "OPTICALFLOWAMOUNT", m_motionVectorEffect.m_currentValue * k);
    SetTexture(*shader, "OPTICALFLOWTEXTURE", flow);
    SetWritable(*shader, "RWAFFECTORVELOCITYBUFFER", buffers.m_affectorVelocity);
    SetFloat(*shader, "TIMEDELTA", ctx.m_timeStep);
    SetReadable(*shader, "VELOCITYTIMEBUFFER", buffers.m_velocityTime);

    const Core::Matrix saved = ctx.m_worldMatrix;
    ctx.m_worldMatrix = m_localTransform;
    ctx.UpdateWorldMatrices();
    // The velocity buffer may be missing; then nothing is dispatched, and the clean-up below runs
    // as usual.
    if (buffers.m_affectorVelocity && SelectTechnique(*shader, "GenerateAffectorVelocities"))
    {
        shader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
        shader->SetMatrixParam("WORLDINVERSE", ctx.m_inverseWorld);
        // Sized by the capacity, so the pass covers all slots and not just the living particles.
        const ShaderStructures::ParticleDispatch groups = ShaderStructures::ParticleDispatchFor(buffers.m_capacity);
        SetUint(*shader, "DISPATCHGROUPCOUNT", groups.x);
        shader->Dispatch(ctx, groups.x, groups.y, groups.z);
    }
    UnbindAll(*shader);
    // Only the context is restored. The emission matrices are not advanced here, as EmitParticles
    // does that.
    ctx.m_worldMatrix = saved;
    ctx.UpdateWorldMatrices();
}

} // namespace Halvenmark::Fwd
