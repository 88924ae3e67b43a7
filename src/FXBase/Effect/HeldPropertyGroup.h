#pragma once

namespace Halvenmark::FXBase {

class Effect;
class PropertyGroup;

// What the material, line and physics groups share about the one property
// group each holds a reference to while it sits in a wrapper.

// Takes the group out of the holder it was added to (its parent group, else
// its property manager) before dropping our reference; null afterwards.
void ReleaseHeldGroup(PropertyGroup*& group);

// Puts the group under the parent group, else among the wrapper's own
// top-level groups; nowhere without either.
void AttachHeldGroup(PropertyGroup* group, PropertyGroup* parent, Effect* wrapper);

} // namespace Halvenmark::FXBase
