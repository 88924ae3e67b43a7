#pragma once

#include <cstdint>

namespace Halvenmark::Scenegraph {
class BaseCameraNode;
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::FXBase {

// An audio export's request for the sound of one frame: sound nodes write
// 16-bit stereo frames at the rate into the buffer.
struct AudioSampleRequest
{
    int16_t* buffer = nullptr;
    int32_t capacityFrames = 0;
    int32_t sampleRate = 0;
    // Seconds the frame spans.
    double frameSeconds = 0.0;
    // Frames the last node wrote.
    int32_t framesWritten = 0;
};

// The argument of every Render and PostRender of scenes, layers and nodes:
// the frame's times and the render request the root of a 3D layer hands to
// its engine scene. The player fills it per frame; the scene and the layers
// change nothing but the times.
struct RenderContext
{
    double time = 0.0;
    double documentTime = 0.0;
    double secondTime = 0.0;
    double secondDocumentTime = 0.0;
    // The frame step in seconds.
    double deltaTime = 0.0;
    // The playback clock runs.
    bool playing = false;
    // A render outside the played frames (the warm-up before playback, a
    // render of one node alone): every node renders, inactive subtrees too,
    // so that everything a show needs is made before its first frame.
    bool warmUp = false;
    // Frames are accumulated (motion blur, several passes) when the scene
    // renders deferred.
    bool accumulate = false;
    bool requestFlag = false;
    int32_t accumulationPasses = 1;
    int32_t motionBlurSamples = 1;
    // Seconds the shutter stays open for motion blur.
    double shutter = 0.0;
    int32_t requestValue = 0;
    // Bits 0 to 30 the view mode (0 the final image), bit 31 a flag.
    uint32_t viewMode = 0;
    // Written by a 3D root after its scene rendered, through the const
    // context every render pass shares.
    mutable Scenegraph::BaseCameraNode* activeCamera = nullptr;
    // The output is rendered as a red and cyan stereo pair.
    bool anaglyph = false;
    // The frame renders without sound: sound nodes neither play nor analyse.
    bool noSound = false;
    // Set by an audio export; null otherwise.
    AudioSampleRequest* audioSamples = nullptr;

    void SetTimes(double t) { time = documentTime = secondTime = secondDocumentTime = t; }
};

} // namespace Halvenmark::FXBase
