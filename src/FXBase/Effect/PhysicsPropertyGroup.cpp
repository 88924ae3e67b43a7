/*
 * Declares six float properties in a collapsed group and ties their keyframes to an engine physics
 * block. One static table pairs a property name with its default text, member and block envelope,
 * so declaring and binding walk the same rows. AddProperties builds the group; UpdateEnvelopes
 * later refreshes the members and finds the numbers again by name, so it needs that group to
 * exist.
 */
#include "FXBase/Effect/PhysicsPropertyGroup.h"

#include "FXBase/Document/Effect.h"
#include "FXBase/Effect/HeldPropertyGroup.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"

namespace Halvenmark::FXBase {

namespace {

using HalvenmarkResource::PhysicsParameters;

} // namespace

PhysicsPropertyGroup::~PhysicsPropertyGroup()
{
    ReleaseGroup();
}

const std::vector<PhysicsPropertyGroup::Row>& PhysicsPropertyGroup::GetRows()
{
    static const std::vector<Row> rows = {
        {"Friction", "0.05", &PhysicsPropertyGroup::m_friction, &PhysicsParameters::m_friction},
        {"Bounciness", "0.5", &PhysicsPropertyGroup::m_bounciness, &PhysicsParameters::m_bounciness},
        {"Density", "1", &PhysicsPropertyGroup::m_density, &PhysicsParameters::m_density},
        {"Spin X", "1", &PhysicsPropertyGroup::m_spinX, &PhysicsParameters::m_spinX},
        {"Spin Y", "1", &PhysicsPropertyGroup::m_spinY, &PhysicsParameters::m_spinY},
        {"Spin Z", "1", &PhysicsPropertyGroup::m_spinZ, &PhysicsParameters::m_spinZ},
    };
    return rows;
}

void PhysicsPropertyGroup::ReleaseGroup()
{
    ReleaseHeldGroup(m_group);
}

void PhysicsPropertyGroup::AddProperties(Effect* wrapper, const std::string& name, PropertyGroup* parent)
{
    // m_group is overwritten below, so the old group has to go first; a repeated call replaces the
    // properties.
    ReleaseGroup();
    m_name = name;
    m_group = new PropertyGroup(name);
    m_group->SetExpanded(false);
    // The group is handed member addresses, for example "Bounciness" gets &m_bounciness with
    // default "0.5", which ties it to this uncopyable object.
    for (const Row& row : GetRows())
        m_group->AddFloatProperty(row.name, row.defaultText, &(this->*row.storage));
    m_group->UpdateEnvelopes(0.0f, 0.0f);
    AttachHeldGroup(m_group, parent, wrapper);
}

void PhysicsPropertyGroup::UpdateEnvelopes(Effect* wrapper, PhysicsParameters* block)
{
    if (!CanUpdateHeldGroup(kLogSource, m_group, wrapper, block))
        return;
    m_group->UpdateEnvelopes(0.0f, 0.0f);
    for (const Row& row : GetRows())
        FXBase::BindPropertyEnvelope(FindHeldNumber(m_group, row.name), 0, &(block->*row.envelope));
}

bool PhysicsPropertyGroup::QueryProperty(PropertyQuery& /*query*/) const
{
    return false;
}

void PhysicsPropertyGroup::CopyFrom(const PhysicsPropertyGroup& other)
{
    CopyHeldGroup(m_group, other.m_group);
}

} // namespace Halvenmark::FXBase
