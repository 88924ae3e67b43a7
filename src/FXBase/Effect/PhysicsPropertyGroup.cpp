#include "FXBase/Effect/PhysicsPropertyGroup.h"

#include "Base/LogMessage.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Effect/HeldPropertyGroup.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"

namespace Halvenmark::FXBase {

namespace {

using HalvenmarkResource::PhysicsParameters;
using Group = PhysicsPropertyGroup;

void Warn(int line, const char* message)
{
    Core::LogMessage(Core::Warning, PhysicsPropertyGroup::kLogSource, line, "").Stream() << message;
}

} // namespace

PhysicsPropertyGroup::~PhysicsPropertyGroup()
{
    ReleaseGroup();
}

const std::vector<PhysicsPropertyGroup::Row>& PhysicsPropertyGroup::GetRows()
{
    static const std::vector<Row> rows = {
        {"Friction", "0.05", &Group::m_friction, &PhysicsParameters::m_friction},
        {"Bounciness", "0.5", &Group::m_bounciness, &PhysicsParameters::m_bounciness},
        {"Density", "1", &Group::m_density, &PhysicsParameters::m_density},
        {"Spin X", "1", &Group::m_spinX, &PhysicsParameters::m_spinX},
        {"Spin Y", "1", &Group::m_spinY, &PhysicsParameters::m_spinY},
        {"Spin Z", "1", &Group::m_spinZ, &PhysicsParameters::m_spinZ},
    };
    return rows;
}

void PhysicsPropertyGroup::ReleaseGroup()
{
    ReleaseHeldGroup(m_group);
}

void PhysicsPropertyGroup::AddProperties(Effect* wrapper, const std::string& name, PropertyGroup* parent)
{
    ReleaseGroup();
    m_name = name;
    m_group = new PropertyGroup(name);
    m_group->SetExpanded(false);
    for (const Row& row : GetRows())
        m_group->AddFloatProperty(row.name, row.defaultText, &(this->*row.storage));
    m_group->UpdateEnvelopes(0.0f, 0.0f);
    AttachHeldGroup(m_group, parent, wrapper);
}

void PhysicsPropertyGroup::UpdateEnvelopes(Effect* wrapper, PhysicsParameters* block)
{
    if (!m_group)
        return Warn(__LINE__, "NULL property group in MaterialPropertyGroup::UpdateEnvelopes");
    if (!wrapper)
        return Warn(__LINE__, "NULL parent node in MaterialPropertyGroup::UpdateEnvelopes");
    if (!block)
        return Warn(__LINE__, "NULL material in MaterialPropertyGroup::UpdateEnvelopes");
    m_group->UpdateEnvelopes(0.0f, 0.0f);
    for (const Row& row : GetRows())
    {
        Property* property = m_group->FindProperty(row.name);
        auto* number = property && property->GetPropertyType() == Property::kTypeNumber
                           ? static_cast<PropertyNumber*>(property)
                           : nullptr;
        FXBase::BindPropertyEnvelope(number, 0, &(block->*row.envelope));
    }
}

bool PhysicsPropertyGroup::QueryProperty(PropertyQuery& /*query*/) const
{
    return false;
}

void PhysicsPropertyGroup::CopyFrom(const PhysicsPropertyGroup& other)
{
    if (!m_group || !other.m_group)
        return;
    other.m_group->CopyPropertiesTo(m_group);
    m_group->UpdateEnvelopes(0.0f, 0.0f);
}

} // namespace Halvenmark::FXBase
