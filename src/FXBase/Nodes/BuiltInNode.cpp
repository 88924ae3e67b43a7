#include "FXBase/Nodes/BuiltInNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::FXBase {

bool BuiltInNode::Initialise()
{
    Effect::Initialise();
    UpdateEngineNode(GetEngineNode());
    return true;
}

void BuiltInNode::WriteTimeRangeToEngine()
{
    if (Scenegraph::BaseNode* engineNode = GetEngineNode())
    {
        engineNode->SetStartTime(GetTime().GetStartFrame());
        engineNode->SetEndTime(GetTime().GetEndFrame());
        engineNode->SetActiveFlag(IsVisible());
    }
}

void BuiltInNode::Update(const UpdateContext& context)
{
    WriteTimeRangeToEngine();
    Effect::Update(context);
}

void BuiltInNode::OnPropertyChanged(Property* property)
{
    Effect::OnPropertyChanged(property);
    UpdateEngineNode(GetEngineNode());
}

void FillOptions(std::vector<PropertyOption>& out, const OptionEntry* entries, size_t count)
{
    out.clear();
    for (size_t i = 0; i < count; ++i)
    {
        PropertyOption option;
        option.value = entries[i].value;
        option.key = entries[i].label;
        option.label = entries[i].label;
        out.push_back(option);
    }
}

} // namespace Halvenmark::FXBase
