#pragma once

#include <cstdint>
#include <string>

#include "Core/Math/Vector.h"
#include "FXBase/Document/Effect.h"
#include "FwdFX/WrapperQueries.h"
#include "Scenegraph/Graph/Envelope.h"

// What the wrappers of the sampled-field meshing roots (marching cubes,
// raymarcher, volume, voxel, heightmap generator, procedural shading) share:
// the table type that binds their animatable floats onto the engine node's
// envelopes, the grid sides they offer, the resource class of the template
// shaders and the conversions of their stored values to the engine's.
namespace Halvenmark::FwdFX::MeshingWrappers {

// An animatable float of a group and the engine envelope of the same name
// it drives.
template <typename Engine>
struct GroupedEnvelopeBinding
{
    const char* group;
    const char* property;
    Scenegraph::Envelope Engine::*envelope;
};

// The same for a wrapper whose floats all sit in one group.
template <typename Engine>
struct EnvelopeBinding
{
    const char* property;
    Scenegraph::Envelope Engine::*envelope;
};

// Every binding of the table, in table order.
template <typename Engine, size_t N>
void BindEnvelopes(FXBase::Effect& wrapper, Engine& node, const GroupedEnvelopeBinding<Engine> (&bindings)[N])
{
    for (const GroupedEnvelopeBinding<Engine>& binding : bindings)
        wrapper.BindPropertyEnvelope(binding.group, binding.property, 0, &(node.*binding.envelope));
}

template <typename Engine, size_t N>
void BindEnvelopes(FXBase::Effect& wrapper, const char* group, Engine& node,
                   const EnvelopeBinding<Engine> (&bindings)[N])
{
    for (const EnvelopeBinding<Engine>& binding : bindings)
        wrapper.BindPropertyEnvelope(group, binding.property, 0, &(node.*binding.envelope));
}

// The grid sides the raymarcher, volume and voxel roots offer, and the
// three grid-side choices of the volume and voxel roots.
inline constexpr WrapperQueries::Option kGridSides[] = {{64, "64"}, {128, "128"}, {256, "256"}};

inline constexpr WrapperQueries::ChoiceProperty kGridSideChoices[] = {
    {"Grid Width", kGridSides},
    {"Grid Height", kGridSides},
    {"Grid Depth", kGridSides},
};

// The template shaders of the roots that draw a mesh (marching cubes,
// raymarcher) take shader resources only; false for any other property or
// query, so the caller answers it.
inline bool AnswerTemplateShaderClasses(FXBase::PropertyQuery& query)
{
    if (query.m_kind != FXBase::kQueryResourceClasses)
        return false;
    constexpr const char* kTemplateShaders[] = {"Shader", "Marching Cubes Shader", "Lighting Shader"};
    const std::string name = WrapperQueries::NameOf(query);
    for (const char* shader : kTemplateShaders)
        if (name == shader)
        {
            query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
            return true;
        }
    return false;
}

// A grid side (or map resolution) as the engine takes it: a negative value
// is no grid.
inline uint32_t GridSide(int32_t value)
{
    return value > 0 ? uint32_t(value) : 0u;
}

// A stored four-float colour as the engine's vector.
inline Core::Vector4 Colour(const float (&c)[4])
{
    return Core::Vector4(c[0], c[1], c[2], c[3]);
}

} // namespace Halvenmark::FwdFX::MeshingWrappers
