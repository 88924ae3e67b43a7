#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Resource/MaterialParameters.h"

namespace Halvenmark::FXBase {

class Effect;
class PropertyGroup;
struct PropertyQuery;

// The rigid-body properties of the simulating wrappers: one collapsed group
// whose six numbers share their keyframes with the engine's physics block.
class PhysicsPropertyGroup
{
public:
    struct Row
    {
        const char* name;
        const char* defaultText;
        float PhysicsPropertyGroup::*storage;
        Scenegraph::Envelope HalvenmarkResource::PhysicsParameters::*envelope;
    };

    static constexpr const char* kLogSource = "Effect/MaterialPropertyGroup";

    PhysicsPropertyGroup() = default;
    ~PhysicsPropertyGroup();
    PhysicsPropertyGroup(const PhysicsPropertyGroup&) = delete;
    PhysicsPropertyGroup& operator=(const PhysicsPropertyGroup&) = delete;

    static const std::vector<Row>& GetRows();

    void AddProperties(Effect* wrapper, const std::string& name, PropertyGroup* parent);
    // Values at time 0 into the members and the six numbers bound to the
    // block's envelopes; a missing group, wrapper or block is a warning.
    void UpdateEnvelopes(Effect* wrapper, HalvenmarkResource::PhysicsParameters* block);
    // The group answers nothing: its numbers need no editor hints.
    bool QueryProperty(PropertyQuery& query) const;
    void CopyFrom(const PhysicsPropertyGroup& other);

    const std::string& GetName() const { return m_name; }
    PropertyGroup* GetGroup() const { return m_group; }

    std::string m_name;
    PropertyGroup* m_group = nullptr;

    float m_density = 1.0f;
    float m_bounciness = 0.5f;
    float m_friction = 0.05f;
    float m_spinX = 1.0f;
    float m_spinY = 1.0f;
    float m_spinZ = 1.0f;

private:
    void ReleaseGroup();
};

} // namespace Halvenmark::FXBase
