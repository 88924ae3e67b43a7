/*
 * Each loader creates the empty-handed animation object it stands for, passing itself to the
 * constructor and returning the object in a reference that adopts it.
 */
#include "FwdFX/Resources/BakedAnimationResources.h"

namespace Halvenmark::FwdFX {

Core::Ref<FXBase::BakedParticleAnimation> LoadBakedParticleAnimation::CreateResource()
{
    // Unlike the two below, this makes the class from this namespace and returns it as its FXBase
    // type.
    return Core::Ref<FXBase::BakedParticleAnimation>(new BakedParticleAnimation(this), Core::AdoptRef);
}

Core::Ref<FXBase::BakedMeshingAnimation> LoadBakedMeshingAnimation::CreateResource()
{
    return Core::Ref<FXBase::BakedMeshingAnimation>(new FXBase::BakedMeshingAnimation(this), Core::AdoptRef);
}

Core::Ref<FXBase::BakedLightmapAnimation> LoadBakedLightmapAnimation::CreateResource()
{
    return Core::Ref<FXBase::BakedLightmapAnimation>(new FXBase::BakedLightmapAnimation(this), Core::AdoptRef);
}

} // namespace Halvenmark::FwdFX
