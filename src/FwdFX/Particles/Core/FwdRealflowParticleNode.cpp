/*
 * Connects the document's Realflow particle properties to an engine node. The constructor
 * registers each property with its storage. UpdateEngineNode then sends the state across by two
 * routes: the resources, the particle step and the colours are copied, while the properties in
 * kEnvelopes are bound to the node's envelopes. QueryProperty answers which widget or resource
 * classes a property takes. Properties are matched by their text throughout, so a renamed one must
 * change wherever its name is spelled.
 */
#include "FwdFX/Particles/Core/FwdRealflowParticleNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/ParticleCacheResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// Each document property and the base node's envelope it drives.
struct EnvelopeProperty
{
    // Must equal a name the constructor registers under kAttributes, because the binding finds the
    // property by this text.
    const char* property;
    // A member pointer, not an address, so one constant table serves whichever node an update
    // picks as its target.
    Scenegraph::Envelope HalvenmarkResource::RealflowParticleNode::*envelope;
};

using Base = HalvenmarkResource::RealflowParticleNode;
constexpr EnvelopeProperty kEnvelopes[] = {
    {"Speed", &Base::m_speed},
    {"Particle Size", &Base::m_particleSize},
    {"Particle Alpha", &Base::m_particleAlpha},
    {"Scale Factor", &Base::m_scaleFactor},
    {"Animation Start Time", &Base::m_animStartTime},
    {"Animation End Time", &Base::m_animEndTime},
};

} // namespace

// The default texts repeat the member initialisers in the header, as "10" does for
// m_animationEndTime; change both together.
FwdRealflowParticleNode::FwdRealflowParticleNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributes, "Realflow Animation", "0", &m_realflowAnimation);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Texture", "0", &m_texture);
    AddFloatProperty(kAttributes, "Speed", "1", &m_speed);
    AddFloatProperty(kAttributes, "Particle Size", "1", &m_particleSize);
    AddFloatProperty(kAttributes, "Particle Alpha", "1", &m_particleAlpha);
    AddFloatProperty(kAttributes, "Scale Factor", "1", &m_scaleFactor);
    AddFloatProperty(kAttributes, "Animation Start Time", "0", &m_animationStartTime);
    AddFloatProperty(kAttributes, "Animation End Time", "10", &m_animationEndTime);
    AddIntProperty(kAttributes, "Particle Use Fraction", "10", &m_particleUseFraction);
    AddFloatProperty(kAttributes, "Colour Start", "1,1,1,1", m_colourStart);
    AddFloatProperty(kAttributes, "Colour Mid", "1,1,1,1", m_colourMid);
    AddFloatProperty(kAttributes, "Colour End", "1,1,1,1", m_colourEnd);
    SetName("Realflow Particle Animation");
}

FwdRealflowParticleNode::~FwdRealflowParticleNode() = default;

void FwdRealflowParticleNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto* target = engineNode && engineNode->IsAKindOf(Base::m_nodeTypeId) ? dynamic_cast<Base*>(engineNode) : nullptr;
    // A null node or one of another kind falls back to the wrapper's own node, so target is never
    // null below.
    if (!target)
        target = &m_node;
    auto* realflow = dynamic_cast<FwdRealflowResource*>(m_realflowAnimation);
    // The cast gives null for an unset property and for a resource of another class alike; the
    // node's data is then cleared, not left over from an earlier update.
    target->m_realflowData = realflow ? realflow->GetParticles() : nullptr;
    // The integer goes across unscaled: a property value of 10 becomes a step of 10.
    target->m_particleStep = m_particleUseFraction;
    // Three colours of four channels lie end to end, so c = 1 fills entries 1, 5 and 9. These are
    // copies: a changed colour reaches the node at the next update.
    for (int c = 0; c < 4; ++c)
    {
        target->m_colours[c] = m_colourStart[c];
        target->m_colours[4 + c] = m_colourMid[c];
        target->m_colours[8 + c] = m_colourEnd[c];
    }
    for (const EnvelopeProperty& binding : kEnvelopes)
        BindPropertyEnvelope(kAttributes, binding.property, 0, &(target->*binding.envelope));
    // Shader and texture belong to the drawing node; a base of another
    // drawing kind keeps its own.
    if (auto* drawn = dynamic_cast<Fwd::RealflowParticleNode*>(target))
    {
        drawn->m_activeShader = ShaderInstanceOf(m_shader);
        drawn->m_activeTexture = ImageTextureOf(m_texture);
    }
}

bool FwdRealflowParticleNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    if (query.m_kind == FXBase::kQueryWidget &&
        (name == "Colour Start" || name == "Colour Mid" || name == "Colour End"))
    {
        query.m_widget = FXBase::kWidgetColour;
        return true;
    }
    if (query.m_kind == FXBase::kQueryResourceClasses)
    {
        if (WrapperQueries::AppendShaderClass(query, name))
            return true;
        if (name == "Realflow Animation")
        {
            // The same class UpdateEngineNode casts to; a resource of another class would leave
            // the node without data.
            query.m_resourceClassIds.push_back(FwdRealflowResource::kClassId);
            return true;
        }
        if (name == "Texture")
        {
            query.m_resourceClassIds.push_back(FXBase::kImageResourceClassId);
            return true;
        }
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
