#pragma once

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::HalvenmarkResource {

// Stand-in of the data of a baked meshing animation file (".mba", surface nets).
// It is made empty and reads itself from an open stream. The stand-in
// knows no file format and answers false, so the resource stays a
// placeholder until the animation-cache readers replace it.
class BakedSurfaceNet
{
public:
    BakedSurfaceNet() = default;
    virtual ~BakedSurfaceNet();
    BakedSurfaceNet(const BakedSurfaceNet&) = delete;
    BakedSurfaceNet& operator=(const BakedSurfaceNet&) = delete;

    virtual bool Load(Core::Stream& stream);
};

} // namespace Halvenmark::HalvenmarkResource
