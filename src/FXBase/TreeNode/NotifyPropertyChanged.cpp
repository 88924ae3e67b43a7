#include "FXBase/TreeNode/NotifyPropertyChanged.h"

#include "Core/System/LogMessage.h"
#include "FXBase/Property/PropertyManager.h"
#include "FXBase/Property/PropertyResource.h"

namespace Halvenmark::FXBase {

void NotifyPropertyChanged::Visit(TreeNode* node)
{
    if (!node)
    {
        HM_REPORT(Core::Assert, "node != 0") << "invalid node";
        return;
    }
    if (node->GetTreeNodeType() != kTreeNodeProperty)
        return;
    auto* property = dynamic_cast<PropertyResource*>(node);
    if (!property || (property->GetResourceId() & 0xFFFF) != (m_resourceId & 0xFFFF))
        return;
    // The layer-change event to the current document follows with the
    // document node class.
    property->NotifyOwner();
}

} // namespace Halvenmark::FXBase
