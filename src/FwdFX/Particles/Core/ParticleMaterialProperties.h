#pragma once

#include <cstdint>
#include <span>

#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FXBase {
class Effect;
struct PropertyQuery;
}
namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::FwdFX {

// One property channel of a particle wrapper driving the engine node's
// envelope of the given name.
struct EnvelopeBinding
{
    const char* group;
    const char* property;
    uint32_t channel;
    const char* envelope;
};

// Binds every entry whose envelope the engine node has; an entry naming an
// envelope the node lacks is skipped.
void BindNamedEnvelopes(FXBase::Effect& wrapper, Scenegraph::BaseNode& engineNode,
                        std::span<const EnvelopeBinding> bindings);

// The colour selection modes every emitter offers under "Colour Control".
inline constexpr WrapperQueries::Option kColourSelectionModes[] = {
    {0, "Input Colour"}, {1, "Selected Single Colour"}, {2, "Emission Time"}, {3, "Random Colour"}};

// The "Material" group every particle emitter's wrapper shows: what the
// emitter writes into its entry of the system's material table, kept in one
// place so that the emitters show the same group with the same defaults.
struct ParticleMaterialProperties
{
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_diffuse = 1.0f;
    float m_emissiveness = 0.0f;
    float m_lifeColourAffectorWeight = 1.0f;
    float m_particleScale = 1.0f;
    float m_dofAmount = 1.0f;
    float m_density = 20.0f;
    float m_temperature = 1700.0f;
    float m_coolingRate = 2000.0f;
    float m_densityDecay = 0.2f;
    float m_fadeInTime = 0.1f;
    float m_fadeOutTime = 0.9f;

    // Adds the group's properties, in the order every emitter lists them.
    void AddMaterialProperties(FXBase::Effect& wrapper);
    // Binds them to the emitter base's envelopes of the same names.
    static void BindMaterialProperties(FXBase::Effect& wrapper, Scenegraph::BaseNode& emitter);
    // Answers the widget query of the group's "Colour" (a colour picker);
    // false for every other query.
    static bool AnswerMaterialColourWidget(FXBase::PropertyQuery& query);
};

} // namespace Halvenmark::FwdFX

// The groups the emitters' wrappers show their settings in beside
// "Attributes" and "Material", and the pixel culls of those that emit from
// an image.
namespace Halvenmark::FwdFX::ParticleEmitterWrappers {

inline constexpr const char* kEmission = "Emission";
inline constexpr const char* kColourControl = "Colour Control";

inline constexpr WrapperQueries::Option kPixelCullModes[] = {
    {0, "Alpha Channel"}, {1, "Luminance"}, {2, "Luminance * Alpha"}};

} // namespace Halvenmark::FwdFX::ParticleEmitterWrappers
