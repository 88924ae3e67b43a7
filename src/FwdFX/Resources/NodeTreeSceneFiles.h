#pragma once

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FwdFX/Resources/ImportedSceneResources.h"
#include "Resource/ABC/ABCSceneFile.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/FBX/FBXSceneFile.h"

namespace Halvenmark::FXBase {
class Resource;
}
namespace Halvenmark::Scenegraph {
class Node;
}

namespace Halvenmark::FwdFX {

// A scene file whose build puts engine nodes under a root of its own, which
// the "Imported 3D Scene" node copies: the FBX and Alembic files.
class NodeTreeSceneFile : public ImportedSceneFile
{
public:
    ~NodeTreeSceneFile() override;

    virtual Scenegraph::Node& GetSceneRoot() = 0;
    // Numbered from 0 as the nodes' transform channels are.
    virtual const std::vector<std::string>& GetTakeNames() const;

protected:
    // Keeps the built object's cache entry until the record goes, then
    // gives it back to the loader it came from.
    void HoldObjectEntry(HalvenmarkResource::BaseObjectLoaderHandler& loader,
                         HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle entry);

private:
    Core::Ref<HalvenmarkResource::BaseObjectLoaderHandler> m_loader;
    HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle m_entry = nullptr;
};

// A record over one of our scene files: the file builds the scene, and the
// record keeps the built object's entry.
template <typename File>
class NodeTreeSceneRecord : public NodeTreeSceneFile
{
public:
    void BuildScene(HalvenmarkResource::BaseObjectLoaderHandler& loader) override
    {
        if (m_file.Import(loader))
            HoldObjectEntry(loader, m_file.GetObjectEntry());
    }
    HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle GetObjectEntry() const override
    {
        return m_file.GetObjectEntry();
    }
    double GetEndTime() const override { return m_file.GetEndTime(); }
    double GetFrameRate() const override { return m_file.GetFrameRate(); }
    Scenegraph::Node& GetSceneRoot() override { return m_file.GetRoot(); }

    File& GetFile() { return m_file; }

protected:
    File m_file;
};

class FBXSceneRecord : public NodeTreeSceneRecord<HalvenmarkFBX::FBXSceneFile>
{
public:
    bool Load(const std::string& path, Core::Stream& stream, bool triangulate) override;
    const std::vector<std::string>& GetTakeNames() const override { return m_file.GetTakeNames(); }
};

class AlembicSceneRecord : public NodeTreeSceneRecord<HalvenmarkABC::ABCSceneFile>
{
public:
    // A file of the mounted project archive is read from its memory; any
    // other by its path on the disk.
    bool Load(const std::string& path, Core::Stream& stream, bool triangulate) override;
};

// The FBX or Alembic resource's file record, or null for any other resource
// or one that holds no file.
NodeTreeSceneFile* FindNodeTreeSceneFile(FXBase::Resource* resource);
// What the "Imported 3D Scene" node copies and lists of such a resource:
// its root, the loader its object came through, and its take names.
Scenegraph::Node* FindNodeTreeSceneRoot(FXBase::Resource* resource);
HalvenmarkResource::BaseObjectLoaderHandler* FindNodeTreeSceneLoader(FXBase::Resource* resource);
std::vector<std::string> FindNodeTreeSceneTakes(FXBase::Resource* resource);

} // namespace Halvenmark::FwdFX
