#pragma once

#include <cstdint>
#include <string>

#include "FXBase/Property/PropertyManager.h"

namespace Halvenmark::FXBase {

class PropertyModifierManager;
struct UpdateContext;

// The descriptor of a modifier class.
struct PropertyModifierClassInfo
{
    std::string classId;
    std::string name;
    std::string groupName;
    std::string description;
};

// Transforms a property's value on its way from the keyframes to the member.
// A modifier is a property manager of its own parameters, brought up to date
// at the frame's time before each value passes. The base passes values
// through unchanged.
class PropertyModifier : public PropertyManager
{
public:
    static constexpr uint32_t kAllChannels = 0xFFFFFFFFu;

    PropertyModifier();
    ~PropertyModifier() override;

    int32_t GetTreeNodeType() const override { return kTreeNodePropertyModifier; }
    void Iterate(TreeNodeIterator* iterator) override;
    bool QueryProperty(PropertyQuery& query) override;

    virtual bool Initialise();
    virtual float Apply(const UpdateContext& context, float value);
    // A new modifier of the same class with the same settings and values,
    // made by the factories; null, with a report, when none can make it.
    // It belongs to no list.
    PropertyModifier* Clone();

    const PropertyModifierClassInfo& GetClassInfo() const { return m_classInfo; }
    void SetClassInfo(const PropertyModifierClassInfo& info) { m_classInfo = info; }
    bool GetExpanded() const { return m_expanded; }
    void SetExpanded(bool expanded) { m_expanded = expanded; }
    bool ToggleExpanded() { return m_expanded = !m_expanded; }
    PropertyModifierManager* GetManager() const { return m_manager; }
    void SetManager(PropertyModifierManager* manager) { m_manager = manager; }
    uint32_t GetChannelMask() const { return m_channelMask; }
    void SetChannelMask(uint32_t mask) { m_channelMask = mask; }
    // Channels from 32 on cannot be addressed; such a bit is refused.
    void ToggleChannel(uint32_t bit);

    bool Save(SaveContext* saveContext);
    bool Load(LoadContext* loadContext);

private:
    PropertyModifierClassInfo m_classInfo;
    bool m_expanded = false;
    PropertyModifierManager* m_manager = nullptr;
    uint32_t m_channelMask = kAllChannels;
};

} // namespace Halvenmark::FXBase
