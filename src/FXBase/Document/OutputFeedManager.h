#pragma once

#include <vector>

#include "Base/Ref.h"
#include "Core/System/OutputFeedManager.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyManager.h"

namespace Halvenmark::FXBase {

// The document's output displays and feed regions presented as properties,
// so that an editor can change and remove them like any node's properties.
// The groups are rebuilt after every add or remove; a group stays valid
// until the rebuild after next, which keeps the property whose change
// started a rebuild alive through its own notification.
class OutputFeedManager : public Core::OutputFeedManager, public PropertyManager
{
public:
    OutputFeedManager() = default;
    ~OutputFeedManager() override;

    void AddOutputDisplay(Core::OutputDisplay* display) override;
    int32_t RemoveOutputDisplay(Core::OutputDisplay* display) override;
    void AddOutputFeed(Core::OutputFeed* feed) override;
    int32_t RemoveOutputFeed(Core::OutputFeed* feed) override;

    bool RebuildProperties();
    bool QueryProperty(PropertyQuery& query) override;
    void OnPropertyChanged(Property* property) override;

private:
    void ReleaseRetiredGroups();

    std::vector<Core::Ref<PropertyGroup>> m_retiredGroups;
};

} // namespace Halvenmark::FXBase
