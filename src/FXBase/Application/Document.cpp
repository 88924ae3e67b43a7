/*
 * Keeps a process-wide list of live documents in creation order, and beside it one pointer to the
 * current document. Construction appends to the list and takes the pointer over; destruction
 * removes the entry and clears the pointer. Neither of them owns a document, so lifetime rests
 * with whoever created it.
 */
#include "FXBase/Application/Document.h"

#include <algorithm>

#include "Core/System/LogMessage.h"
#include "FXBase/Resource/ResourceManager.h"

namespace Halvenmark::FXBase {

namespace {

Document* g_currentDocument = nullptr;

std::vector<Document*>& DocumentList()
{
    // Built on the first call, so a document constructed during static initialisation still finds
    // a usable list.
    static std::vector<Document*> documents;
    return documents;
}

} // namespace

Document::Document() : m_resourceManager(std::make_unique<ResourceManager>(this))
{
    g_currentDocument = this;
    DocumentList().push_back(this);
}

Document::~Document()
{
    std::vector<Document*>& documents = DocumentList();
    const auto found = std::find(documents.begin(), documents.end(), this);
    if (found != documents.end())
        documents.erase(found);
    // Destroyed while the current pointer is still as it was, so resource teardown can call
    // GetCurrent, although this document has already left the list.
    m_resourceManager.reset();
    // Whichever document was current, none is now.
    g_currentDocument = nullptr;
}

Document* Document::GetCurrent()
{
    return g_currentDocument;
}

void Document::SetCurrent(Document* document)
{
    g_currentDocument = document;
}

const std::vector<Document*>& Document::GetDocuments()
{
    return DocumentList();
}

void Document::Iterate(TreeNodeIterator* iterator)
{
    HM_ASSERT(iterator != 0) << "invalid iterator";
    if (!iterator)
        return;
    iterator->Visit(this);
    m_resourceManager->Iterate(iterator);
}

void Document::AddXRefDocument(Document* document)
{
    if (document && document != this)
        m_xrefDocuments.push_back(document);
}

std::string Document::GetLastFolder(const std::string& key) const
{
    const auto found = m_lastFolders.find(key);
    return found != m_lastFolders.end() ? found->second : std::string();
}

void Document::SendEvent(Event* event)
{
    if (event && m_eventObserver)
        m_eventObserver(event);
}

} // namespace Halvenmark::FXBase
