#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Resource/BaseObjectLoaderHandler.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark {

// Stand-in of the LightWave scene parser: what the scene resource keeps of
// a parsed scene (its file name, scene nodes, loaded objects and point-cache
// files), the files it references, its compiled form and its release. It
// reads no scene files: Load answers false with a load message, so scene
// resources stay placeholders until the scene readers replace it.
class LwsParser
{
public:
    // One object of the scene: the loader's entry (one reference on it) and
    // the object's file name.
    struct ObjectEntry
    {
        HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle handle = nullptr;
        std::string filename;
    };

    LwsParser();
    virtual ~LwsParser();
    LwsParser(const LwsParser&) = delete;
    LwsParser& operator=(const LwsParser&) = delete;

    // Parses the scene file and loads its objects through the loader;
    // problems go to the loader's messages and missing files.
    virtual bool Load(const std::string& path, HalvenmarkResource::BaseObjectLoaderHandler* loader);
    // Writes the compiled scene; the stand-in has no compiled form and
    // answers false.
    virtual bool SaveCompiled(Core::Stream& stream) const;

    const std::string& GetFilename() const { return m_filename; }
    const std::vector<ObjectEntry>& GetObjects() const { return m_objects; }
    const std::vector<std::string>& GetPointCacheFiles() const { return m_pointCacheFiles; }
    int32_t GetNumNodes() const { return static_cast<int32_t>(m_nodes.size()); }

    // Appends every file the scene references: each object file followed by
    // its texture files (resolved against the base folder when it is not
    // empty), then each point-cache file.
    void GetReferencedFiles(std::vector<std::string>& files, const std::string& baseFolder) const;

    // Deletes the scene nodes and gives every object back to the loader.
    void Release(HalvenmarkResource::BaseObjectLoaderHandler* loader);

protected:
    std::string m_filename;
    std::vector<std::unique_ptr<Scenegraph::BaseNode>> m_nodes;
    std::vector<ObjectEntry> m_objects;
    std::vector<std::string> m_pointCacheFiles;
};

} // namespace Halvenmark
