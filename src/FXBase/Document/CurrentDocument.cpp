/*
 * Each function here fetches the current document anew and passes the request on, so nothing is
 * cached and a change of current document takes effect with the next call. SendPropertyChange is
 * the exception: it needs no document and asks the comms manager instead. Pointers handed out
 * still belong to the documents they came from.
 */
#include "FXBase/Document/CurrentDocument.h"

#include "FXBase/Comms/CommsManager.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"

namespace Halvenmark::FXBase::CurrentDocument {

bool HasDocument()
{
    return Document::GetCurrent() != nullptr;
}

Layer* FindLayerByGuidInAll(const std::string& guid)
{
    const Document* document = Document::GetCurrent();
    return document ? document->FindLayerByGuidInAll(guid) : nullptr;
}

namespace {

void AppendLayers(const Document& document, std::vector<Layer*>& out)
{
    // Null scenes and layers are passed over here, so a list from CollectLayers holds no null
    // entries.
    for (uint32_t s = 0; s < document.GetNumScenes(); ++s)
        if (const Scene* scene = document.GetScene(s))
            for (int32_t l = 0; l < scene->GetNumLayers(); ++l)
                if (Layer* layer = scene->GetLayer(l))
                    out.push_back(layer);
}

} // namespace

std::vector<Layer*> CollectLayers()
{
    std::vector<Layer*> layers;
    const Document* document = Document::GetCurrent();
    if (!document)
        return layers;
    // Own layers go in before any cross-referenced ones, the order in which FindLayerByGuidInAll
    // searches. Only the direct cross-references are added, not the documents those refer to in
    // turn.
    AppendLayers(*document, layers);
    for (const Document* xref : document->GetXRefDocuments())
        if (xref)
            AppendLayers(*xref, layers);
    return layers;
}

void SendEvent(Event* event)
{
    if (Document* document = Document::GetCurrent())
        document->SendEvent(event);
}

int32_t GetEditTime()
{
    const Document* document = Document::GetCurrent();
    return document ? document->m_editTime : 0;
}

void SnapshotEffect(Node* node)
{
    if (Document* document = Document::GetCurrent())
        document->SnapshotEffect(node);
}

void SnapshotProperty(Node* node, Property* property)
{
    if (Document* document = Document::GetCurrent())
        document->SnapshotProperty(node, property);
}

std::vector<Node*> GetSelection()
{
    std::vector<Node*> selection;
    // The list is a copy, so later changes to the editor selection do not alter it.
    if (const Document* document = Document::GetCurrent())
        for (size_t i = 0; i < document->GetSelectionSize(); ++i)
            selection.push_back(document->GetSelectedEffect(i));
    return selection;
}

void SetNodePicked()
{
    if (Document* document = Document::GetCurrent())
        document->m_nodePicked = true;
}

void SendPropertyChange(Property* property)
{
    if (CommsManager* comms = CommsManager::GetInstance())
        comms->SendPropertyChange(property);
}

} // namespace Halvenmark::FXBase::CurrentDocument
