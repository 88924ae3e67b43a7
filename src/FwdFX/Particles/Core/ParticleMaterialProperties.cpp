/*
 * Registers the material and emission properties that emitter wrappers share, binds them to the
 * envelopes of an engine node, and answers editor queries about them. Binding is driven by tables:
 * BindNamedEnvelopes lists the node's envelopes, matches each table entry by name and joins it to
 * the wrapper's property. The emitter functions build on this by running it over several tables in
 * turn. Properties must have been added to the wrapper before a bind can find them, and the same
 * names must be used in both steps.
 */
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "Core/System/Envelope.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::FwdFX {
namespace {

using WrapperQueries::kMaterial;

// The four Colour rows stand together so that they share one property lookup: if the node has all
// 15 envelopes, the table costs 12 lookups. The envelope names need not equal the property names,
// as the Colour, Diffuse and Emissiveness rows show.
constexpr EnvelopeBinding kMaterialBindings[] = {
    {kMaterial, "Colour", 0, "Material Red"},
    {kMaterial, "Colour", 1, "Material Green"},
    {kMaterial, "Colour", 2, "Material Blue"},
    {kMaterial, "Colour", 3, "Material Alpha"},
    {kMaterial, "Diffuse", 0, "Material Diffuse"},
    {kMaterial, "Emissiveness", 0, "Material Emissiveness"},
    {kMaterial, "Life Colour Affector Weight", 0, "Life Colour Affector Weight"},
    {kMaterial, "Particle Scale", 0, "Particle Scale"},
    {kMaterial, "Dof Amount", 0, "Dof Amount"},
    {kMaterial, "Density", 0, "Density"},
    {kMaterial, "Temperature", 0, "Temperature"},
    {kMaterial, "Cooling Rate", 0, "Cooling Rate"},
    {kMaterial, "Density Decay", 0, "Density Decay"},
    {kMaterial, "Fade In Time", 0, "Fade In Time"},
    {kMaterial, "Fade Out Time", 0, "Fade Out Time"},
};

} // namespace

namespace {

// A table this long looks its names up through a hash of the listed names;
// a shorter one scans the list.
constexpr size_t kHashedTableLength = 4;
// Twice the count at which EnvelopeIndex gives up hashing, so a hashed table stays less than half
// full.
constexpr uint32_t kSlotCount = 256;
// List positions start at 0, so a negative value cannot be mistaken for one.
constexpr int16_t kEmptySlot = -1;

// Hashes byte by byte up to the terminator. The unsigned arithmetic wraps by definition, and the
// cast to unsigned char gives the same hash whether or not plain char is signed.
uint32_t HashName(const char* name)
{
    uint32_t hash = 2166136261u;
    for (; *name; ++name)
        hash = (hash ^ static_cast<unsigned char>(*name)) * 16777619u;
    return hash;
}

// A null envelope matches no name. Comparing the first characters rejects most mismatches without
// a call to strcmp.
bool SameName(const Core::Envelope* envelope, const char* name)
{
    return envelope && envelope->m_name[0] == name[0] && std::strcmp(envelope->m_name, name) == 0;
}

// The first listed envelope of each name, by name: open addressing over the
// hashes, a slot holding a position in the list.
class EnvelopeIndex
{
public:
    // Keeps the caller's array by pointer and stores only positions into it, so the array must
    // outlive the index and stay unchanged.
    EnvelopeIndex(Core::Envelope* const* envelopes, int32_t count) : m_envelopes(envelopes), m_count(count)
    {
        // With 128 or more envelopes the slots are left unset and Find scans the list instead.
        // Below that, at most 127 of the 256 slots fill, so a probe always reaches an empty one
        // and ends.
        if (count >= static_cast<int32_t>(kSlotCount / 2))
            return;
        m_hashed = true;
        std::fill(std::begin(m_slots), std::end(m_slots), kEmptySlot);
        for (int32_t i = 0; i < count; ++i)
        {
            const Core::Envelope* envelope = envelopes[i];
            if (!envelope)
                continue;
            // A later envelope of a name already held is never the one found.
            for (uint32_t slot = HashName(envelope->m_name) % kSlotCount;; slot = (slot + 1) % kSlotCount)
            {
                // The first envelope to reach an empty slot takes it. A different name that hashes
                // to the same slot moves on to the next, wrapping from slot 255 to slot 0.
                if (m_slots[slot] == kEmptySlot)
                {
                    m_slots[slot] = static_cast<int16_t>(i);
                    break;
                }
                if (SameName(envelopes[m_slots[slot]], envelope->m_name))
                    break;
            }
        }
    }

    // Returns the first listed envelope of the name, or null, by either route: the scan goes in
    // list order, and the hashed slots hold only the first of each name.
    Core::Envelope* Find(const char* name) const
    {
        if (!m_hashed)
        {
            for (int32_t i = 0; i < m_count; ++i)
                if (SameName(m_envelopes[i], name))
                    return m_envelopes[i];
            return nullptr;
        }
        // Follows the same probe sequence as the constructor. An empty slot proves the name
        // absent, because nothing is ever removed from the table.
        for (uint32_t slot = HashName(name) % kSlotCount; m_slots[slot] != kEmptySlot; slot = (slot + 1) % kSlotCount)
            if (SameName(m_envelopes[m_slots[slot]], name))
                return m_envelopes[m_slots[slot]];
        return nullptr;
    }

private:
    Core::Envelope* const* m_envelopes;
    int32_t m_count;
    bool m_hashed = false;
    // Filled only when m_hashed is true; must not be read otherwise.
    int16_t m_slots[kSlotCount];
};

// Checks the type tag before the static cast, so a missing property or one that is not a number
// gives null.
FXBase::PropertyNumber* AsNumber(FXBase::Property* property)
{
    return property && property->GetPropertyType() == FXBase::Property::kTypeNumber
               ? static_cast<FXBase::PropertyNumber*>(property)
               : nullptr;
}

} // namespace

void BindNamedEnvelopes(FXBase::Effect& wrapper, Scenegraph::BaseNode& engineNode,
                        std::span<const EnvelopeBinding> bindings)
{
    // The node's list once for the whole table: asking the node by name
    // lists its envelopes again for every entry. The first of a name wins,
    // as with GetEnvelope.
    Core::Envelope* envelopes[Scenegraph::kMaxListedEnvelopes];
    const int32_t count = engineNode.GetEnvelopes(envelopes, Scenegraph::kMaxListedEnvelopes);
    // The 15 material rows take the hashed route, while a table of three is matched by scanning.
    const bool hashed = bindings.size() >= kHashedTableLength;
    std::optional<EnvelopeIndex> index;
    // Built only when needed, which spares short tables the filling of 256 slots.
    if (hashed)
        index.emplace(envelopes, count);
    // Neighbouring entries often bind the channels of one property: it is
    // looked up once for them.
    const EnvelopeBinding* previous = nullptr;
    FXBase::PropertyNumber* property = nullptr;
    for (const EnvelopeBinding& binding : bindings)
    {
        Core::Envelope* envelope = nullptr;
        if (hashed)
            envelope = index->Find(binding.envelope);
        else
            for (int32_t i = 0; i < count && !envelope; ++i)
                if (SameName(envelopes[i], binding.envelope))
                    envelope = envelopes[i];
        if (!envelope)
            continue;
        // previous and property change only together, so an entry skipped above for want of an
        // envelope does not disturb the pair. A lookup that gave null is remembered too, and is
        // not repeated for the property's other channels.
        if (!previous || std::strcmp(previous->group, binding.group) != 0 ||
            std::strcmp(previous->property, binding.property) != 0)
        {
            property = AsNumber(wrapper.FindProperty(binding.group, binding.property));
            previous = &binding;
        }
        FXBase::BindPropertyEnvelope(property, binding.channel, envelope);
    }
}

void ParticleMaterialProperties::AddMaterialProperties(FXBase::Effect& wrapper)
{
    // The names here are the ones kMaterialBindings looks up, and the default texts match the
    // member initialisers in the header. Change them together.
    wrapper.AddFloatProperty(kMaterial, "Colour", "1,1,1,1", m_colour);
    wrapper.AddFloatProperty(kMaterial, "Diffuse", "1", &m_diffuse);
    wrapper.AddFloatProperty(kMaterial, "Emissiveness", "0", &m_emissiveness);
    wrapper.AddFloatProperty(kMaterial, "Life Colour Affector Weight", "1", &m_lifeColourAffectorWeight);
    wrapper.AddFloatProperty(kMaterial, "Particle Scale", "1", &m_particleScale);
    wrapper.AddFloatProperty(kMaterial, "Dof Amount", "1", &m_dofAmount);
    wrapper.AddFloatProperty(kMaterial, "Density", "20", &m_density);
    wrapper.AddFloatProperty(kMaterial, "Temperature", "1700", &m_temperature);
    wrapper.AddFloatProperty(kMaterial, "Cooling Rate", "2000", &m_coolingRate);
    wrapper.AddFloatProperty(kMaterial, "Density Decay", "0.2", &m_densityDecay);
    wrapper.AddFloatProperty(kMaterial, "Fade In Time", "0.1", &m_fadeInTime);
    wrapper.AddFloatProperty(kMaterial, "Fade Out Time", "0.9", &m_fadeOutTime);
}

void ParticleMaterialProperties::BindMaterialProperties(FXBase::Effect& wrapper, Scenegraph::BaseNode& emitter)
{
    BindNamedEnvelopes(wrapper, emitter, kMaterialBindings);
}

bool ParticleMaterialProperties::AnswerMaterialColourWidget(FXBase::PropertyQuery& query)
{
    // The property is tested for null before its name is read. The group is checked as well as the
    // name, so a property called Colour in another group is not answered here.
    if (query.m_kind != FXBase::kQueryWidget || !query.m_property || query.m_property->GetName() != "Colour" ||
        !WrapperQueries::InGroup(*query.m_property, kMaterial))
        return false;
    query.m_widget = FXBase::kWidgetColour;
    return true;
}

void ParticleEmitterProperties::AddEmitterProperties(FXBase::Effect& wrapper, const char* group,
                                                     std::span<const EmitterSettingRow> rows)
{
    // A row chooses only the order and the default text; the property's name, type and storage are
    // fixed by the cases below. A new EmitterSetting needs its own case, since there is no default
    // and its rows would add nothing.
    for (const EmitterSettingRow& row : rows)
    {
        switch (row.setting)
        {
        case EmitterSetting::kEmitterActive:
            wrapper.AddFloatProperty(group, "Emitter Active", row.defaultText, &m_emitterActive);
            break;
        case EmitterSetting::kRandomness:
            wrapper.AddFloatProperty(group, "Randomness", row.defaultText, &m_randomness);
            break;
        case EmitterSetting::kLife:
            wrapper.AddFloatProperty(group, "Life", row.defaultText, &m_life);
            break;
        case EmitterSetting::kLifeRandomness:
            wrapper.AddFloatProperty(group, "Life Randomness", row.defaultText, &m_lifeRandomness);
            break;
        case EmitterSetting::kEmissionRate:
            wrapper.AddFloatProperty(group, "Emission Rate", row.defaultText, &m_emissionRate);
            break;
        case EmitterSetting::kMaxParticleCount:
            wrapper.AddFloatProperty(group, "Max Particle Count", row.defaultText, &m_maxParticleCount);
            break;
        case EmitterSetting::kRespawnEnabled:
            wrapper.AddIntProperty(group, "Respawn Enabled", row.defaultText, &m_respawnEnabled);
            break;
        case EmitterSetting::kShader:
            wrapper.AddResourceProperty(group, "Shader", row.defaultText, &m_shader);
            break;
        }
    }
}

Fwd::BaseShader* ParticleEmitterProperties::BindEmitter(FXBase::Effect& wrapper, Scenegraph::BaseNode& emitter,
                                                        std::span<const EnvelopeBinding> bindings) const
{
    BindNamedEnvelopes(wrapper, emitter, bindings);
    BindMaterialProperties(wrapper, emitter);
    // An unset resource and one of another class both give null, which is passed on as no shader.
    auto* shader = dynamic_cast<ShaderResource*>(m_shader);
    return shader ? shader->GetShaderInstance() : nullptr;
}

Fwd::BaseShader* ParticleEmitterProperties::BindEmissionEmitter(FXBase::Effect& wrapper, Scenegraph::BaseNode& emitter,
                                                                std::span<const EnvelopeBinding> bindings) const
{
    // Runs three tables in order: the emission settings, the caller's own, then the material
    // group. Each pass lists the node's envelopes afresh.
    BindNamedEnvelopes(wrapper, emitter, ParticleEmitterWrappers::kEmissionBindings);
    return BindEmitter(wrapper, emitter, bindings);
}

bool ParticleEmitterProperties::AnswerEmitterQuery(FXBase::PropertyQuery& query, const EmitterQueryTable& table)
{
    // A query can arrive without a property; the name is then empty and the query kind still
    // decides the path below.
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    const EmitterChoice* choice = nullptr;
    // The loop does not stop at a match, so the later of two choices with the same name wins. The
    // pointer refers into the caller's table and is used only during this call.
    for (const EmitterChoice& candidate : table.choices)
        if (name == candidate.name)
            choice = &candidate;
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        // A choice list is tried before the yes/no names, so a property named in both shows the
        // choice's own items.
        if (choice)
        {
            WrapperQueries::AppendOptions(query, choice->options);
            return true;
        }
        if (!WrapperQueries::IsOneOf(name, table.yesNo))
            return false;
        WrapperQueries::AppendOptions(query, WrapperQueries::kNoYes);
        return true;
    case FXBase::kQueryWidget:
        // The material colour comes first; once it has answered, the choice and switch test is not
        // run.
        return AnswerMaterialColourWidget(query) ||
               WrapperQueries::AnswerChoiceOrSwitchWidget(query, choice != nullptr,
                                                          WrapperQueries::IsOneOf(name, table.switches));
    case FXBase::kQueryResourceClasses:
        return WrapperQueries::AppendShaderClass(query, name);
    default:
        return false;
    }
}

} // namespace Halvenmark::FwdFX
