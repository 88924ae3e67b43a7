/*
 * Gives access to the current document, looked up afresh on each call so that none need be open.
 * HasDocument, SendEvent and GetEditTime consult it; the other functions give fixed empty answers
 * or do nothing.
 */
#include "FXBase/Application/CurrentDocument.h"

#include "FXBase/Application/BaseRootNode.h"
#include "FXBase/Application/Document.h"

namespace Halvenmark::FXBase::CurrentDocument {

bool HasDocument()
{
    return Document::GetCurrent() != nullptr;
}

Layer* FindLayerByGuidInAll(const std::string& /*guid*/)
{
    return nullptr;
}

std::vector<Layer*> CollectLayers()
{
    return {};
}

void SendEvent(Event* event)
{
    if (Document* document = Document::GetCurrent())
        document->SendEvent(event);
}

int32_t GetEditTime()
{
    const Document* document = Document::GetCurrent();
    // A 0 can also mean that there is no document; HasDocument tells the two apart.
    return document ? BaseRootNode::ReadDocument(*document).editTime : 0;
}

void SnapshotEffect(Node* /*node*/)
{
}

void SnapshotProperty(Node* /*node*/, Property* /*property*/)
{
}

std::vector<Node*> GetSelection()
{
    return {};
}

void SetNodePicked()
{
}

void SendPropertyChange(Property* /*property*/)
{
}

} // namespace Halvenmark::FXBase::CurrentDocument
