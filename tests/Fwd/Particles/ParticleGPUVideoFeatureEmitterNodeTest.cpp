/*
 * Tests the video feature emitter by linking video nodes or a recording video to it and reading
 * what it makes of them. Readiness, the depth and flow lookups and the request for output all
 * follow the links, so the tests change a linked node and ask again. The video stepping is checked
 * twice, first as pure arithmetic and then through EmitParticles, where the recording video keeps
 * the frame it was sent to.
 */
#include "Fwd/Particles/Emitters/ParticleGPUVideoFeatureEmitterNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/System/Envelope.h"
#include "Core/System/Video.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Video/VideoFindFeaturesNode.h"
#include "Fwd/Video/VideoOpticalFlowNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

// The video feature emitter's inputs, readiness, video stepping and the
// links it reads, without a device.

namespace Halvenmark::Fwd {
namespace {

// Keeps the arguments of SetFrame and reports success, but has no texture or frame data to offer.
// Frames are collected in a list, so a test can also tell how often the video was stepped.
class RecordingVideo : public Core::Video
{
public:
    bool SetFrame(float frame, float frameRate, float timeStep, bool loop) override
    {
        m_frames.push_back(frame);
        m_frameRate = frameRate;
        m_timeStep = timeStep;
        m_loop = loop;
        return true;
    }
    D3D11::Texture* GetTexture() override { return nullptr; }
    D3D11::Texture* GetPreviousTexture() override { return nullptr; }
    const void* GetFrameData(int32_t) override { return nullptr; }

    std::vector<float> m_frames;
    float m_frameRate = 0.0f;
    float m_timeStep = 0.0f;
    bool m_loop = false;
};

TEST(ParticleGPUVideoFeatureEmitterNodeTest, InputsComeFirstAndEnvelopesAfterTheBases)
{
    ParticleGPUVideoFeatureEmitterNode emitter;
    Core::NodeInput* inputs[16] = {};
    const int32_t count = emitter.GetInputs(inputs, 16);
    const std::vector<std::string> names = {"Video Node", "Optical Flow Node", "Video Feature Node",
                                            "Depth Video Node", "Colour Control Nodes"};
    ASSERT_GE(count, int32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(inputs[i]->GetName(), names[i]);
    // The feature input takes the specialised node type and turns down the general video node,
    // which could not supply features.
    EXPECT_TRUE(emitter.m_videoFeatureNode.AllowsNodeType(VideoFindFeaturesNode().GetNodeTypeId()));
    EXPECT_FALSE(emitter.m_videoFeatureNode.AllowsNodeType(VideoProcessingBaseNode().GetNodeTypeId()));
    EXPECT_TRUE(emitter.m_opticalFlowNode.AllowsNodeType(VideoOpticalFlowNode().GetNodeTypeId()));

    Core::Envelope* envelopes[64] = {};
    const int32_t envelopeCount = emitter.GetEnvelopes(envelopes, 64);
    const std::vector<std::string> own = {"Randomness",       "Life",          "Life Randomness", "Emission Rate",
                                          "Motion Vector Effect", "Avi Fps",   "Motion Vector Fps", "Time Offset",
                                          "Threshold",        "Minimum Distance", "Edge Threshold"};
    ASSERT_GE(envelopeCount, int32_t(own.size()));
    // The emitter's own eleven envelopes are the last ones, so they are indexed back from the
    // total. Wrapping the name in a string compares the text and not the pointers.
    for (size_t i = 0; i < own.size(); ++i)
        EXPECT_EQ(std::string(envelopes[envelopeCount - int32_t(own.size()) + int32_t(i)]->m_name), own[i]);
}

TEST(ParticleGPUVideoFeatureEmitterNodeTest, ReadinessFollowsTheImageAndTheLiveVideoInput)
{
    ParticleGPUVideoFeatureEmitterNode emitter;
    RenderContext ctx;
    EXPECT_FALSE(emitter.IsReadyToEmit(ctx));
    RecordingVideo movie;
    emitter.SetVideoSource(&movie, false);
    // A video source is enough to be ready, even though this one never returns a texture.
    EXPECT_TRUE(emitter.IsReadyToEmit(ctx));
    EXPECT_FALSE(emitter.m_useThickness);
    // Setting an image replaces the video source even when the image is null, so the emitter is
    // left with neither and is no longer ready.
    emitter.SetImageTexture(nullptr, true);
    EXPECT_EQ(emitter.GetVideoSource(), nullptr);
    EXPECT_FALSE(emitter.IsReadyToEmit(ctx));

    VideoProcessingBaseNode video;
    emitter.m_videoNode.AddNode(&video);
    EXPECT_FALSE(emitter.IsReadyToEmit(ctx)) << "a video without output";
    // The address is that of the node and not of a real texture; it serves only as a non-null
    // value and must not be used as a texture.
    video.m_outputTexture = reinterpret_cast<D3D11::Texture*>(&video);
    EXPECT_TRUE(emitter.IsReadyToEmit(ctx));
    // The output is still set here, so a linked video needs both an output and the enabled flag to
    // count.
    video.m_enabled = 0;
    EXPECT_FALSE(emitter.IsReadyToEmit(ctx)) << "an inactive video";
    video.m_outputTexture = nullptr;
}

TEST(ParticleGPUVideoFeatureEmitterNodeTest, SubmissionAsksEveryLinkedVideoForOutput)
{
    ParticleGPUVideoFeatureEmitterNode emitter;
    VideoProcessingBaseNode video, depth;
    // The depth video is disabled and must be asked for output all the same, so the request does
    // not depend on the enabled flag.
    depth.m_enabled = 0;
    emitter.m_videoNode.AddNode(&video);
    emitter.m_depthVideoNode.AddNode(&depth);
    RenderContext ctx;
    // The manager is null, so this call must get by without queuing through it.
    emitter.SubmitRenderJobs(ctx, nullptr);
    EXPECT_EQ(video.m_outputNeeded, 1);
    EXPECT_EQ(depth.m_outputNeeded, 1);
}

TEST(ParticleGPUVideoFeatureEmitterNodeTest, DepthAndFlowComeFromTheirLinks)
{
    ParticleGPUVideoFeatureEmitterNode emitter;
    auto* main = reinterpret_cast<D3D11::Texture*>(0x10);
    auto* second = reinterpret_cast<D3D11::Texture*>(0x20);
    VideoProcessingBaseNode depth;
    depth.m_outputTexture = main;
    emitter.m_depthVideoNode.AddNode(&depth);
    EXPECT_EQ(emitter.FindDepthTexture(), main);
    depth.m_secondOutputTexture = second;
    // The second output is preferred over the first when both are set. Disabling the node hides
    // both.
    EXPECT_EQ(emitter.FindDepthTexture(), second);
    depth.m_enabled = 0;
    EXPECT_EQ(emitter.FindDepthTexture(), nullptr);

    float interval = 1.0f;
    EXPECT_EQ(emitter.FindFlowTexture(interval), nullptr);
    // Without a linked flow node the caller's interval is left as it was, so a value set
    // beforehand acts as the default.
    EXPECT_EQ(interval, 1.0f);
    VideoOpticalFlowNode flow;
    emitter.m_opticalFlowNode.AddNode(&flow);
    EXPECT_EQ(emitter.FindFlowTexture(interval), nullptr);
    // The interval is written as soon as a flow node is linked, even while it has no texture. A
    // null result therefore does not mean that the interval is unchanged.
    EXPECT_FLOAT_EQ(interval, 0.04f);
    flow.m_flowTexture = main;
    flow.m_frameInterval = 0.5f;
    EXPECT_EQ(emitter.FindFlowTexture(interval), main);
    EXPECT_FLOAT_EQ(interval, 0.5f);
}

TEST(ParticleGPUVideoFeatureEmitterNodeTest, AVideoIsSteppedToTheFrameOfItsTime)
{
    struct Case
    {
        float offset, time, fps, frame;
    };
    // Offset and time are added, multiplied by the rate and rounded down, with 0 as the lowest
    // frame. So 0.5 + 0.02 at 25 gives frame 13, 0.119 gives 2.975 and thus frame 2, and a time of
    // -1 gives 0 instead of -25.
    const Case cases[] = {
        {0.0f, 0.0f, 25.0f, 0.0f},  {0.0f, -1.0f, 25.0f, 0.0f}, {0.0f, 1.0f, 25.0f, 25.0f},
        {0.5f, 0.02f, 25.0f, 13.0f}, {0.0f, 0.119f, 25.0f, 2.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParticleGPUVideoFeatureEmitterNode::VideoFrameAt(c.offset, c.time, c.fps), c.frame)
            << c.offset << " " << c.time;

    ParticleGPUVideoFeatureEmitterNode emitter;
    RecordingVideo movie;
    emitter.SetVideoSource(&movie, true);
    emitter.m_timeOffset.m_currentValue = 0.5f;
    RenderContext ctx;
    ctx.m_time = 0.02f;
    ctx.m_timeStep = 0.04f;
    ParticleBufferSet buffers;
    emitter.EmitParticles(ctx, buffers);
    ASSERT_EQ(movie.m_frames.size(), 1u);
    // The video receives slightly more than the whole frame number, so cutting off the fraction
    // still yields 13 and not 12 after a small rounding error. The comparison is tight enough to
    // tell 13.0001 from 13.
    EXPECT_FLOAT_EQ(movie.m_frames[0], 13.0001f);
    EXPECT_FLOAT_EQ(movie.m_frameRate, 25.0f);
    EXPECT_FLOAT_EQ(movie.m_timeStep, 0.04f);
    // Without a device nothing else happens: no points, no emission.
    EXPECT_EQ(emitter.GetFeatureCountBuffer(), nullptr);
    EXPECT_EQ(emitter.m_emissionAccumulator, 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
