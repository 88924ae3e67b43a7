#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Base/RefCounter.h"

namespace Halvenmark::HalvenmarkResource {

class Object;
class ObjectImportProperties;

// Stand-in of the object loader: the state of one load (the options lent
// for it, its messages and missing files) and the shared cache of loaded
// objects, whose handles are the addresses of the entries' object slots.
// It reads no object files: LoadObject of a file not in the cache answers
// null with a message, so resources that need a load stay placeholders. The
// object subsystem's loader replaces it with the file readers and the
// render-side factories.
class BaseObjectLoaderHandler : public Core::RefCounter
{
public:
    // The address of a cache entry's object slot; valid while the entry lives.
    using ObjectHandle = Object**;

    BaseObjectLoaderHandler() = default;
    ~BaseObjectLoaderHandler() override;

    // The entry of an object already loaded under the name (compared without
    // case and with either slash), or null; no reference is taken.
    virtual ObjectHandle FindLoadedObject(const std::string& filename);
    // The entry of the object of the file, with one reference on the entry,
    // or null on failure (the reason is among the load messages).
    virtual ObjectHandle LoadObject(const std::string& filename, int32_t importFlag = 0);
    // Registers an existing object under the name (the entry takes a
    // reference to the object) and answers its entry with one reference.
    virtual ObjectHandle AddLoadedObject(Object* object, const std::string& name);
    // Gives back one reference on the entry; the last one frees the entry
    // and releases its object. Unknown handles are ignored.
    virtual void ReleaseObject(ObjectHandle handle);
    // Gives the loader's textures their mip chains; nothing to do here.
    virtual void GenerateMipMaps() {}

    void ClearLoadMessages();
    void AddLoadMessage(const std::string& message) { m_loadMessages.push_back(message); }
    void AddMissingFile(const std::string& filename) { m_missingFiles.push_back(filename); }
    const std::vector<std::string>& GetLoadMessages() const { return m_loadMessages; }
    const std::vector<std::string>& GetMissingFiles() const { return m_missingFiles; }

    // The options of the load in progress, lent by the caller; null between
    // loads.
    ObjectImportProperties* GetImportProperties() const { return m_importProperties; }
    void SetImportProperties(ObjectImportProperties* properties) { m_importProperties = properties; }

    int32_t GetNumLoadedObjects() const { return static_cast<int32_t>(m_entries.size()); }

private:
    struct Entry
    {
        Object* object = nullptr; // first member: the handle points here
        std::string name;
        int32_t references = 0;
    };

    ObjectImportProperties* m_importProperties = nullptr;
    std::vector<std::string> m_loadMessages;
    std::vector<std::string> m_missingFiles;
    std::list<Entry> m_entries;
};

} // namespace Halvenmark::HalvenmarkResource
