#pragma once

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::HalvenmarkResource {

// Stand-in of the data of a baked particle animation file (".pba").
// It is made empty and reads itself from an open stream. The stand-in
// knows no file format and answers false, so the resource stays a
// placeholder until the animation-cache readers replace it.
class BakedParticleAnimation
{
public:
    BakedParticleAnimation() = default;
    virtual ~BakedParticleAnimation();
    BakedParticleAnimation(const BakedParticleAnimation&) = delete;
    BakedParticleAnimation& operator=(const BakedParticleAnimation&) = delete;

    virtual bool Load(Core::Stream& stream);
};

} // namespace Halvenmark::HalvenmarkResource
