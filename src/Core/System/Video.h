#pragma once

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Core {

// A movie whose frames are decoded into textures. Image nodes step it to
// the frame their time asks for and show the texture it then holds; the
// video belongs to its resource.
class Video
{
public:
    virtual ~Video() = default;

    // Decodes the frame and makes it current: the frame number is truncated
    // or rounded by the reader, wrapped when looping, else held at the last
    // frame.
    virtual void SetFrame(float frame, float frameRate, float timeStep, bool loop) = 0;
    // The texture holding the current frame; null before the first frame.
    virtual D3D11::Texture* GetTexture() = 0;
    // The number of frames; 0 when the reader does not know it.
    virtual int GetFrameCount() const { return 0; }
};

} // namespace Halvenmark::Core
