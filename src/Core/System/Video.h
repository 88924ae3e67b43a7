#pragma once

#include <cstdint>

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Core {

// A movie whose frames become GPU textures. Nodes that show it step it to
// the frame their time asks for and draw the texture it then holds; the
// video resource creates it, opens it and owns it.
class Video
{
public:
    Video() = default;
    virtual ~Video() = default;
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;

    // Makes the frame current (frame = time in seconds x the caller's rate);
    // an implementation that decodes on the render thread writes it into its
    // back texture and makes that the front one. False when the frame could
    // not be shown.
    virtual bool SetFrame(float frame, float frameRate, float timeStep, bool loop) = 0;
    // The CPU pixels of a frame, or null.
    virtual const void* GetFrameData(int32_t frame) = 0;
    // The front texture, holding the latest frame; the previous one holds
    // the frame before. Either is null for a movie that makes no textures.
    virtual D3D11::Texture* GetTexture() = 0;
    virtual D3D11::Texture* GetPreviousTexture() = 0;

    // The number of frames; 0 when the reader does not know it.
    int32_t m_numFrames = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    // The frame last set; -1 until one is.
    int32_t m_currentFrame = -1;
    // Frames per second as the reader reports them.
    float m_frameRate = 0.0f;
};

} // namespace Halvenmark::Core
