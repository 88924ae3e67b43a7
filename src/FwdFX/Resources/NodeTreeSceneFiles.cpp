/*
 * Implements the FBX and Alembic file records and the lookups that lead from a resource to its
 * scene root, loader and take names. Each resource class creates its own record, which loads the
 * file and, once built, holds the object's cache entry until it is destroyed. The lookups all go
 * through FindNodeTreeSceneFile, so any other resource gives null or an empty list.
 */
#include "FwdFX/Resources/NodeTreeSceneFiles.h"

#include <memory>

#include "Core/File/BaseFileStream.h"
#include "Core/File/MemStream.h"
#include "FXBase/Resource/Resource.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::FwdFX {

// Runs after the derived record has destroyed its scene file, so the entry is given back last. A
// record that was never built has neither loader nor entry and releases nothing.
NodeTreeSceneFile::~NodeTreeSceneFile()
{
    if (m_loader && m_entry)
        m_loader->ReleaseObject(m_entry);
}

const std::vector<std::string>& NodeTreeSceneFile::GetTakeNames() const
{
    // Static because the method returns a reference, which has to outlive the call. Alembic
    // records use this empty list; FBX overrides the method.
    static const std::vector<std::string> kNone;
    return kNone;
}

void NodeTreeSceneFile::HoldObjectEntry(HalvenmarkResource::BaseObjectLoaderHandler& loader,
                                        HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle entry)
{
    // The counted reference keeps the loader alive until the destructor has handed the entry back.
    m_loader = Core::Ref<HalvenmarkResource::BaseObjectLoaderHandler>(&loader);
    m_entry = entry;
}

// ---- FBX --------------------------------------------------------------------------------------

bool FBXSceneRecord::Load(const std::string& path, Core::Stream& stream, bool triangulate)
{
    return m_file.Load(path, stream, triangulate);
}

std::unique_ptr<ImportedSceneFile> FwdFBXResource::CreateSceneFile()
{
    return std::make_unique<FBXSceneRecord>();
}

// ---- Alembic ----------------------------------------------------------------------------------

bool AlembicSceneRecord::Load(const std::string& path, Core::Stream& stream, bool /*triangulate*/)
{
    // A file stream may wrap a memory stream, so the wrapped one is tested; a bare memory stream
    // is recognised directly. If neither is found, the file is opened by its path and the stream
    // is not used.
    auto* file = dynamic_cast<Core::BaseFileStream*>(&stream);
    const auto* memory = dynamic_cast<const Core::MemStream*>(file ? file->GetInner() : &stream);
    if (memory)
        return m_file.LoadFromStream(*memory, path);
    return m_file.Load(path);
}

std::unique_ptr<ImportedSceneFile> FwdABCResource::CreateSceneFile()
{
    return std::make_unique<AlembicSceneRecord>();
}

// ---- What the imported scene node reads -------------------------------------------------------

NodeTreeSceneFile* FindNodeTreeSceneFile(FXBase::Resource* resource)
{
    if (!FXBase::IsResourceOfClass(resource, FwdFBXResource::kClassId) &&
        !FXBase::IsResourceOfClass(resource, FwdABCResource::kClassId))
        return nullptr;
    auto* scene = dynamic_cast<ImportedSceneResource*>(resource);
    // A resource of the right class may still hold no file; the cast then passes the null on.
    return scene ? dynamic_cast<NodeTreeSceneFile*>(scene->GetSceneFile()) : nullptr;
}

Scenegraph::Node* FindNodeTreeSceneRoot(FXBase::Resource* resource)
{
    NodeTreeSceneFile* file = FindNodeTreeSceneFile(resource);
    return file ? &file->GetSceneRoot() : nullptr;
}

HalvenmarkResource::BaseObjectLoaderHandler* FindNodeTreeSceneLoader(FXBase::Resource* resource)
{
    // The file lookup serves as a filter here: the loader is given only for a resource that also
    // has a record.
    auto* scene = FindNodeTreeSceneFile(resource) ? dynamic_cast<ImportedSceneResource*>(resource) : nullptr;
    return scene ? scene->GetLoaderHandler() : nullptr;
}

std::vector<std::string> FindNodeTreeSceneTakes(FXBase::Resource* resource)
{
    const NodeTreeSceneFile* file = FindNodeTreeSceneFile(resource);
    // Returns a copy, so the list stays valid after the resource has gone.
    return file ? file->GetTakeNames() : std::vector<std::string>();
}

} // namespace Halvenmark::FwdFX
