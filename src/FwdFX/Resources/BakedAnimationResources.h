#pragma once

#include "FXBase/Resource/BakedAnimationResource.h"

namespace Halvenmark::FwdFX {

// The plug-in's baked particle animation, which loads as its base.
class BakedParticleAnimation : public FXBase::BakedParticleAnimation
{
public:
    using FXBase::BakedParticleAnimation::BakedParticleAnimation;
};

// The plug-in's importers of the three baked animation families.
class LoadBakedParticleAnimation : public FXBase::LoadBakedParticleAnimation
{
public:
    Core::Ref<FXBase::BakedParticleAnimation> CreateResource() override;
};

class LoadBakedMeshingAnimation : public FXBase::LoadBakedMeshingAnimation
{
public:
    Core::Ref<FXBase::BakedMeshingAnimation> CreateResource() override;
};

class LoadBakedLightmapAnimation : public FXBase::LoadBakedLightmapAnimation
{
public:
    Core::Ref<FXBase::BakedLightmapAnimation> CreateResource() override;
};

} // namespace Halvenmark::FwdFX
