#pragma once

#include <cstdint>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FXBase {
class Resource;
}

// What the rigid-body wrappers share: their colours, the name of the
// physics group and the shader resource's effect.
namespace Halvenmark::FwdFX::RigidBodyWrappers {

using WrapperQueries::kAttributes;
inline constexpr const char* kPhysicsGroup = "Physics Attributes";
inline constexpr const char* kShader = "Shader";

// The node colour of the bodies and colliders; the root and the effector
// carry their own.
inline constexpr uint32_t kNodeColour = 0x508AFF;
inline constexpr uint32_t kRootNodeColour = 0xA86F7F;
inline constexpr uint32_t kEffectorNodeColour = 0x7DAA78;

// The compiled effect of a shader resource; null for none, so the engine
// node's solver falls back to its shared effect.
inline Fwd::BaseShader* EffectOf(FXBase::Resource* resource)
{
    return ParticleRendererWrappers::CompiledShader(resource);
}

} // namespace Halvenmark::FwdFX::RigidBodyWrappers
