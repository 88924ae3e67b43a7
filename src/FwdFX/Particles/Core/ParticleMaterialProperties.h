#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FXBase {
class Effect;
class Resource;
struct PropertyQuery;
}
namespace Halvenmark::Fwd {
class BaseShader;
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

// The emission settings the emitter wrappers share. Each emitter lists its
// own choice of them in its own order and with its own default texts, as
// saved projects know them; a row names the setting and its default.
enum class EmitterSetting
{
    kEmitterActive,
    kRandomness,
    kLife,
    kLifeRandomness,
    kEmissionRate,
    kMaxParticleCount,
    kRespawnEnabled,
    kShader,
};

struct EmitterSettingRow
{
    EmitterSetting setting;
    const char* defaultText;
};

// The spawn settings in the order most emitters list them.
inline constexpr EmitterSettingRow kSpawnSettings[] = {
    {EmitterSetting::kRandomness, "0"},
    {EmitterSetting::kLife, "5"},
    {EmitterSetting::kLifeRandomness, "0.9"},
    {EmitterSetting::kEmissionRate, "1"},
    {EmitterSetting::kMaxParticleCount, "30000"},
    {EmitterSetting::kRespawnEnabled, "1"},
};

// The envelopes of the spawn settings for the emitters that bind no others,
// in the order the engine emitters list them.
inline constexpr EnvelopeBinding kSpawnBindings[] = {
    {WrapperQueries::kAttributes, "Life", 0, "Life"},
    {WrapperQueries::kAttributes, "Randomness", 0, "Randomness"},
    {WrapperQueries::kAttributes, "Emission Rate", 0, "Emission Rate"},
    {WrapperQueries::kAttributes, "Life Randomness", 0, "Life Randomness"},
    {WrapperQueries::kAttributes, "Max Particle Count", 0, "Max Particle Count"},
};

// A choice-list property of an emitter and its items.
struct EmitterChoice
{
    const char* name;
    std::span<const WrapperQueries::Option> options;
};

// How an emitter's own properties show in the editor: the switches, those
// of them that also list "No"/"Yes", and the choice lists.
struct EmitterQueryTable
{
    std::initializer_list<const char*> switches;
    std::initializer_list<const char*> yesNo;
    std::initializer_list<EmitterChoice> choices;
};

// The storage of the emission settings and the material group, and the
// steps every emitter wrapper takes with them.
struct ParticleEmitterProperties : ParticleMaterialProperties
{
    float m_emitterActive = 1.0f;
    float m_randomness = 0.0f;
    float m_life = 5.0f;
    float m_lifeRandomness = 0.9f;
    float m_emissionRate = 1.0f;
    float m_maxParticleCount = 30000.0f;
    int32_t m_respawnEnabled = 1;
    FXBase::Resource* m_shader = nullptr;

    // Adds the listed settings under `group`, in the rows' order.
    void AddEmitterProperties(FXBase::Effect& wrapper, const char* group, std::span<const EmitterSettingRow> rows);
    void AddEmitterProperties(FXBase::Effect& wrapper, const char* group, std::initializer_list<EmitterSettingRow> rows)
    {
        AddEmitterProperties(wrapper, group, std::span<const EmitterSettingRow>(rows.begin(), rows.size()));
    }
    // Binds the emitter's named envelopes, then the material group, to the
    // engine emitter; returns the compiled effect of the "Shader" resource,
    // null without one, for the emitter to take as its current effect.
    Fwd::BaseShader* BindEmitter(FXBase::Effect& wrapper, Scenegraph::BaseNode& emitter,
                                 std::span<const EnvelopeBinding> bindings) const;
    // The same for an emitter that shows its spawn settings in "Emission":
    // their envelopes first, then the emitter's own.
    Fwd::BaseShader* BindEmissionEmitter(FXBase::Effect& wrapper, Scenegraph::BaseNode& emitter,
                                         std::span<const EnvelopeBinding> bindings) const;
    // Answers the queries the emitter wrappers share: the material colour's
    // widget, the choice lists and switches the table names, the shader's
    // class. False when the query is none of those, so the caller answers it.
    static bool AnswerEmitterQuery(FXBase::PropertyQuery& query, const EmitterQueryTable& table);
    // The same for an emitter whose switches all offer "No"/"Yes" and that
    // has no choice lists.
    static bool AnswerEmitterQuery(FXBase::PropertyQuery& query, std::initializer_list<const char*> switches)
    {
        return AnswerEmitterQuery(query, {switches, switches, {}});
    }
};

} // namespace Halvenmark::FwdFX

// The groups the emitters' wrappers show their settings in beside
// "Attributes" and "Material", and the pixel culls of those that emit from
// an image.
namespace Halvenmark::FwdFX::ParticleEmitterWrappers {

inline constexpr const char* kEmission = "Emission";
inline constexpr const char* kColourControl = "Colour Control";

// The envelopes of the spawn settings of the emitters that show them in
// "Emission", bound before the emitter's own (BindEmissionEmitter).
inline constexpr EnvelopeBinding kEmissionBindings[] = {
    {kEmission, "Emitter Active", 0, "Emitter Active"},
    {kEmission, "Randomness", 0, "Randomness"},
    {kEmission, "Life", 0, "Life"},
    {kEmission, "Life Randomness", 0, "Life Randomness"},
    {kEmission, "Emission Rate", 0, "Emission Rate"},
    {kEmission, "Max Particle Count", 0, "Max Particle Count"},
};

// The part of the image an emitter that emits from one takes its particles
// from: "Emission Area Min" and "Emission Area Max", 0 to 1 on each axis, in
// "Attributes".
struct EmissionAreaProperties
{
    float m_min[2] = {0.0f, 0.0f};
    float m_max[2] = {1.0f, 1.0f};

    void Declare(FXBase::Effect& wrapper)
    {
        wrapper.AddFloatProperty(WrapperQueries::kAttributes, "Emission Area Min", "0,0", m_min);
        wrapper.AddFloatProperty(WrapperQueries::kAttributes, "Emission Area Max", "1,1", m_max);
    }

    // Into the engine emitter every frame: keys on the area are not
    // envelopes.
    template <typename Emitter>
    void CopyTo(Emitter& emitter) const
    {
        for (int c = 0; c < 2; ++c)
        {
            emitter.m_emissionAreaMin[c] = m_min[c];
            emitter.m_emissionAreaMax[c] = m_max[c];
        }
    }
};

inline constexpr WrapperQueries::Option kPixelCullModes[] = {
    {0, "Alpha Channel"}, {1, "Luminance"}, {2, "Luminance * Alpha"}};

// The curve of the parent's motion a spawned particle keeps over its life,
// which the emitters that follow a parent show.
inline constexpr const char* kLifeCoeffs = "Parent Transform Weight Life Coeffs";

// The life curve previews as a curve; false for any other property or query.
inline bool AnswerLifeCoefficientsCurve(FXBase::PropertyQuery& query)
{
    if (query.m_kind != FXBase::kQueryCurvePreview || !query.m_property || query.m_property->GetName() != kLifeCoeffs)
        return false;
    query.m_kind11Flag = true;
    return true;
}

} // namespace Halvenmark::FwdFX::ParticleEmitterWrappers
