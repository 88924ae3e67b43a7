/*
 * Holds the material settings that particle emitters share, and the name matching that links
 * properties to engine envelopes. AddMaterialProperties declares the settings on a wrapper, and
 * BindMaterialProperties later ties them to an emitter through BindNamedEnvelopes, which other
 * tables can use as well. The group and property names in the table must equal the declared ones,
 * as they are the only link between the two steps.
 */
#include "FwdFX/Particles/ParticleMaterialProperties.h"

#include <cstring>

#include "Core/System/Envelope.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Scenegraph/BaseNode.h"

namespace Halvenmark::FwdFX {
namespace {

constexpr const char* kMaterial = "Material";

// Each colour channel has its own row, since an envelope carries one of the four numbers.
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

// Binds every row whose envelope name the node lists. A row without a match leaves its property
// unbound and raises no error.
void BindNamedEnvelopes(FXBase::Effect& wrapper, Scenegraph::BaseNode& engineNode,
                        std::span<const EnvelopeBinding> bindings)
{
    // The node's list once for the whole table: asking the node by name
    // lists its envelopes again for every entry. The first of a name wins,
    // as with GetEnvelope.
    Core::Envelope* envelopes[Scenegraph::kMaxListedEnvelopes];
    // The array has a fixed size, and only envelopes within that limit can be found.
    const int32_t count = engineNode.GetEnvelopes(envelopes, Scenegraph::kMaxListedEnvelopes);
    for (const EnvelopeBinding& binding : bindings)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            Core::Envelope* envelope = envelopes[i];
            // Comparing the first letter spares most strcmp calls: "Temperature" is ruled out for
            // "Density" at once, while "Density Decay" needs the full comparison. List entries may
            // be null, but the names in a table may not.
            if (envelope && envelope->m_name[0] == binding.envelope[0] &&
                std::strcmp(envelope->m_name, binding.envelope) == 0)
            {
                wrapper.BindPropertyEnvelope(binding.group, binding.property, binding.channel, envelope);
                break;
            }
        }
    }
}

void ParticleMaterialProperties::AddMaterialProperties(FXBase::Effect& wrapper)
{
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

// Call this after AddMaterialProperties, as the rows refer to properties by name.
void ParticleMaterialProperties::BindMaterialProperties(FXBase::Effect& wrapper, Scenegraph::BaseNode& emitter)
{
    BindNamedEnvelopes(wrapper, emitter, kMaterialBindings);
}

bool ParticleMaterialProperties::AnswerMaterialColourWidget(FXBase::PropertyQuery& query)
{
    // The property is tested for null before its name is read. A result of false leaves the query
    // untouched, so the caller can go on to other answers.
    if (query.m_kind != FXBase::kQueryWidget || !query.m_property || query.m_property->GetName() != "Colour" ||
        !WrapperQueries::InGroup(*query.m_property, kMaterial))
        return false;
    query.m_widget = FXBase::kWidgetColour;
    return true;
}

} // namespace Halvenmark::FwdFX
