/*
 * Visited once per tree node, it picks out the properties that refer to the changed resource,
 * tells each one's owner, and then sends a layer change event through the current document when
 * the owner is a node.
 */
#include "FXBase/TreeNode/NotifyPropertyChanged.h"

#include "Base/LogMessage.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Node.h"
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
    // Only the low 16 bits are compared, so 0x00030012 matches 0x00000012.
    if (!property || (property->GetResourceId() & 0xFFFF) != (m_resourceId & 0xFFFF))
        return;
    PropertyManager* owner = property->GetOwner();
    if (!owner)
        return;
    // The owner is told even when no event can follow for lack of a node or a document.
    owner->OnPropertyChanged(property);
    // A node is its own property manager.
    Node* ownerNode = dynamic_cast<Node*>(owner);
    Document* document = Document::GetCurrent();
    if (!ownerNode || !document)
        return;
    LayerChangeEvent event;
    event.m_layer = ownerNode->GetLayer();
    event.m_node = ownerNode;
    event.m_property = property;
    document->SendEvent(&event);
}

} // namespace Halvenmark::FXBase
