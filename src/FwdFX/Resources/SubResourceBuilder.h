#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Resource/BaseObjectLoaderHandler.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// Rebuilds the sub-resources of an object or scene resource. Ids are local
// to the parent: a placeholder the project loader left for a saved
// sub-resource of the same file name lends its id, so the references a saved
// project holds stay valid; every other new sub-resource takes the next id
// after the largest one the parent held before the rebuild.
class SubResourceBuilder
{
public:
    SubResourceBuilder(FXBase::Resource& parent, HalvenmarkResource::BaseObjectLoaderHandler& loader);

    // An object resource on an importer of its own for the entry, which
    // hands over one reference on it; the loader gains one.
    void AddObject(const std::string& name, HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle entry);
    // One image resource per name whose texture the loader provides; the
    // others are skipped (the loader reports them).
    void AddTextures(const std::vector<std::string>& names);
    // Releases the parent's old sub-resources and gives it the new list, in
    // the order built.
    void Commit();

    // The id the next sub-resource of that file name takes.
    int32_t TakeId(const std::string& name);

private:
    void Adopt(const std::string& name, Core::Ref<FXBase::Resource> resource);

    FXBase::Resource& m_parent;
    HalvenmarkResource::BaseObjectLoaderHandler& m_loader;
    int32_t m_nextFree = 1;
    std::vector<Core::Ref<FXBase::Resource>> m_made;
};

} // namespace Halvenmark::FwdFX
