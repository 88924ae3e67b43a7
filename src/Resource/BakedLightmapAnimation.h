#pragma once

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::HalvenmarkResource {

// Stand-in of the data of a baked lightmap animation file (".bla").
// It is made empty and reads itself from an open stream. The stand-in
// knows no file format and answers false, so the resource stays a
// placeholder until the animation-cache readers replace it.
class BakedLightmapAnimation
{
public:
    BakedLightmapAnimation() = default;
    virtual ~BakedLightmapAnimation();
    BakedLightmapAnimation(const BakedLightmapAnimation&) = delete;
    BakedLightmapAnimation& operator=(const BakedLightmapAnimation&) = delete;

    virtual bool Load(Core::Stream& stream);
};

} // namespace Halvenmark::HalvenmarkResource
