#include "Resource/BaseObjectLoaderHandler.h"

#include "Base/LogMessage.h"
#include "Resource/Object.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

// Names of cached objects compare without case and with either slash.
bool SameObjectName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i] == '/' ? '\\' : a[i];
        char y = b[i] == '/' ? '\\' : b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

BaseObjectLoaderHandler::~BaseObjectLoaderHandler()
{
    for (Entry& entry : m_entries)
        if (entry.object)
            entry.object->Release();
}

BaseObjectLoaderHandler::ObjectHandle BaseObjectLoaderHandler::FindLoadedObject(const std::string& filename)
{
    for (Entry& entry : m_entries)
        if (SameObjectName(entry.name, filename))
            return &entry.object;
    return nullptr;
}

BaseObjectLoaderHandler::ObjectHandle BaseObjectLoaderHandler::LoadObject(const std::string& filename,
                                                                          int32_t /*importFlag*/)
{
    if (ObjectHandle handle = FindLoadedObject(filename))
    {
        for (Entry& entry : m_entries)
            if (&entry.object == handle)
                ++entry.references;
        return handle;
    }
    AddLoadMessage("Error: unable to load object " + filename + ": no object reader is available\n");
    return nullptr;
}

BaseObjectLoaderHandler::ObjectHandle BaseObjectLoaderHandler::AddLoadedObject(Object* object,
                                                                               const std::string& name)
{
    if (!object)
        return nullptr;
    object->AddRef();
    Entry& entry = m_entries.emplace_back();
    entry.object = object;
    entry.name = name;
    entry.references = 1;
    return &entry.object;
}

void BaseObjectLoaderHandler::ReleaseObject(ObjectHandle handle)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
    {
        if (&it->object != handle)
            continue;
        if (--it->references <= 0)
        {
            if (it->object)
                it->object->Release();
            m_entries.erase(it);
        }
        return;
    }
}

void BaseObjectLoaderHandler::ClearLoadMessages()
{
    m_loadMessages.clear();
    m_missingFiles.clear();
}

} // namespace Halvenmark::HalvenmarkResource
