#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "FXBase/Document/Effect.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::FXBase {

class PropertyGroup;
class PropertyNumber;
struct PropertyOption;

// What the material, line and physics groups share about the one property
// group each holds a reference to while it sits in a wrapper.

// The editor's check box for the groups' on/off switches.
constexpr int32_t kWidgetSwitch = 7;

// Takes the group out of the holder it was added to (its parent group, else
// its property manager) before dropping our reference; null afterwards.
void ReleaseHeldGroup(PropertyGroup*& group);

// Puts the group under the parent group, else among the wrapper's own
// top-level groups; nowhere without either.
void AttachHeldGroup(PropertyGroup* group, PropertyGroup* parent, Effect* wrapper);

// Whether a group's values can reach an engine block: a missing group,
// wrapper or block is a warning under the log source and false.
bool CanUpdateHeldGroup(const char* logSource, const PropertyGroup* group, const Effect* wrapper, const void* block);

// The group's number property of that name, or null.
PropertyNumber* FindHeldNumber(PropertyGroup* group, const char* name);

// A float property of a group and the engine block's envelope that shares
// its keyframes.
template <typename Block>
struct HeldEnvelopeBinding
{
    const char* property;
    Scenegraph::Envelope Block::*envelope;
};

template <typename Block, size_t N>
void BindHeldEnvelopes(PropertyGroup* group, Block& block, const HeldEnvelopeBinding<Block> (&bindings)[N])
{
    for (const HeldEnvelopeBinding<Block>& binding : bindings)
        BindPropertyEnvelope(FindHeldNumber(group, binding.property), 0, &(block.*binding.envelope));
}

// Every property of the other group into the same-named one of the group,
// then the members refreshed; nothing without both groups.
void CopyHeldGroup(PropertyGroup* group, PropertyGroup* other);

// An option list whose labels are their keys as well.
std::vector<PropertyOption> MakeOptions(std::initializer_list<std::pair<const char*, int32_t>> items);
// "Blend Mode" of the material and line groups: "Solid" 0 ... "Screen" 7.
const std::vector<PropertyOption>& SurfaceBlendModeOptions();

template <size_t N>
bool IsOneOf(const std::string& name, const char* const (&names)[N])
{
    for (const char* candidate : names)
        if (name == candidate)
            return true;
    return false;
}

} // namespace Halvenmark::FXBase
