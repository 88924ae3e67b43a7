/*
 * Puts an emitter that plays back recorded particles into the document, fed by a particle cache or
 * a Realflow animation. The constructor declares the playback, shader and material properties.
 * UpdateEngineNode then picks the engine emitter to write, binds the float properties to its
 * envelopes and hands over the shader, the cache and the Realflow particles. QueryProperty names
 * the resource classes that fit and the colour widget, and leaves the rest to the base class.
 */
#include "FwdFX/Particles/FwdParticleGPUParticleCacheEmitterNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/ParticleCacheResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

constexpr const char* kAttributes = "Attributes";
constexpr const char* kMaterial = "Material";

// Group, property and channel pick one number on the document side; the envelope name picks its
// target on the engine side.
struct EnvelopeBinding
{
    const char* group;
    const char* property;
    uint32_t channel;
    const char* envelope;
};
// "Colour" is a single property with four channels, and each channel drives an envelope of its
// own, from red at 0 to alpha at 3. The two playback properties are absent because
// UpdateEngineNode binds them directly.
constexpr EnvelopeBinding kBaseBindings[] = {
    {kAttributes, "Max Particle Count", 0, "Max Particle Count"},
    {kMaterial, "Colour", 0, "Material Red"},
    {kMaterial, "Colour", 1, "Material Green"},
    {kMaterial, "Colour", 2, "Material Blue"},
    {kMaterial, "Colour", 3, "Material Alpha"},
    {kMaterial, "Diffuse", 0, "Material Diffuse"},
    {kMaterial, "Emissiveness", 0, "Material Emissiveness"},
    {kMaterial, "Particle Scale", 0, "Particle Scale"},
    {kMaterial, "Dof Amount", 0, "Dof Amount"},
    {kMaterial, "Life Colour Affector Weight", 0, "Life Colour Affector Weight"},
    {kMaterial, "Density", 0, "Density"},
    {kMaterial, "Temperature", 0, "Temperature"},
    {kMaterial, "Cooling Rate", 0, "Cooling Rate"},
    {kMaterial, "Density Decay", 0, "Density Decay"},
    {kMaterial, "Fade In Time", 0, "Fade In Time"},
    {kMaterial, "Fade Out Time", 0, "Fade Out Time"},
};

} // namespace

FwdParticleGPUParticleCacheEmitterNode::FwdParticleGPUParticleCacheEmitterNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributes, "Particle Cache", "0", &m_particleCache);
    AddResourceProperty(kAttributes, "Realflow Animation", "0", &m_realflowAnimation);
    AddFloatProperty(kAttributes, "Max Particle Count", "30000", &m_maxParticleCount);
    AddFloatProperty(kAttributes, "Playback Rate", "1", &m_playbackRate);
    AddFloatProperty(kAttributes, "Playback Time Offset", "0", &m_playbackTimeOffset);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    // The four numbers fill m_colour in the channel order that kBaseBindings uses: red, green,
    // blue, alpha.
    AddFloatProperty(kMaterial, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kMaterial, "Diffuse", "1", &m_diffuse);
    AddFloatProperty(kMaterial, "Emissiveness", "0", &m_emissiveness);
    AddFloatProperty(kMaterial, "Life Colour Affector Weight", "1", &m_lifeColourAffectorWeight);
    AddFloatProperty(kMaterial, "Particle Scale", "1", &m_particleScale);
    AddFloatProperty(kMaterial, "Dof Amount", "1", &m_dofAmount);
    AddFloatProperty(kMaterial, "Density", "20", &m_density);
    AddFloatProperty(kMaterial, "Temperature", "1700", &m_temperature);
    AddFloatProperty(kMaterial, "Cooling Rate", "2000", &m_coolingRate);
    AddFloatProperty(kMaterial, "Density Decay", "0.2", &m_densityDecay);
    AddFloatProperty(kMaterial, "Fade In Time", "0.1", &m_fadeInTime);
    AddFloatProperty(kMaterial, "Fade Out Time", "0.9", &m_fadeOutTime);
    SetName("Particle Cache Emitter");
}

FwdParticleGPUParticleCacheEmitterNode::~FwdParticleGPUParticleCacheEmitterNode() = default;

// Null or a node of another kind leads to m_node, so the result can be written without a check.
Fwd::ParticleGPUCacheEmitterNode& FwdParticleGPUParticleCacheEmitterNode::Target(Scenegraph::BaseNode* given)
{
    auto* emitter = given && given->IsAKindOf(Fwd::ParticleGPUCacheEmitterNode::m_nodeTypeId)
                        ? dynamic_cast<Fwd::ParticleGPUCacheEmitterNode*>(given)
                        : nullptr;
    return emitter ? *emitter : m_node;
}

void FwdParticleGPUParticleCacheEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUCacheEmitterNode& emitter = Target(engineNode);
    // Binding goes by name, and a row whose envelope the emitter does not have is passed over
    // silently.
    for (const EnvelopeBinding& binding : kBaseBindings)
    {
        if (Core::Envelope* envelope = emitter.GetEnvelope(binding.envelope))
            BindPropertyEnvelope(binding.group, binding.property, binding.channel, envelope);
    }
    // The two playback envelopes have no names of their own.
    BindPropertyEnvelope(kAttributes, "Playback Rate", 0, &emitter.m_playbackRate);
    // Bound by address like the rate above, so no name lookup can fail here.
    BindPropertyEnvelope(kAttributes, "Playback Time Offset", 0, &emitter.m_playbackTimeOffset);
    auto* shader = dynamic_cast<ShaderResource*>(m_shader);
    // Unlike the particle root, this emitter has no shader of its own to fall back on here: an
    // unset shader reaches it as null.
    emitter.SetCurrentEffect(shader ? shader->GetShaderInstance() : nullptr);
    auto* cache = dynamic_cast<FwdParticleCacheResource*>(m_particleCache);
    // Null is passed on and not skipped, so the emitter also hears of it when the resource is
    // taken away. A resource of the wrong class fails the cast and counts as unset. The Realflow
    // source below follows the same rule, and both sources are set on every update, whichever is
    // in use.
    emitter.SetCache(cache ? cache->GetCache() : nullptr);
    auto* realflow = dynamic_cast<FwdRealflowResource*>(m_realflowAnimation);
    emitter.SetRealflowParticles(realflow ? realflow->GetParticles() : nullptr);
}

bool FwdParticleGPUParticleCacheEmitterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // An empty name stands for a query without a property; it matches none of the names below.
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    switch (query.m_kind)
    {
    case FXBase::kQueryWidget:
        // The group is tested besides the name, so a "Colour" in some other group gets the base
        // class's answer.
        if (name == "Colour" && query.m_property && WrapperQueries::InGroup(*query.m_property, kMaterial))
        {
            query.m_widget = FXBase::kWidgetColour;
            return true;
        }
        break;
    case FXBase::kQueryResourceClasses:
        // The shared helper deals with the shader property first; the two names after it are
        // particular to this emitter.
        if (WrapperQueries::AppendShaderClass(query, name))
            return true;
        if (name == "Particle Cache")
        {
            query.m_resourceClassIds.push_back(FwdParticleCacheResource::kClassId);
            return true;
        }
        if (name == "Realflow Animation")
        {
            query.m_resourceClassIds.push_back(FwdRealflowResource::kClassId);
            return true;
        }
        break;
    default:
        break;
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
