#pragma once

#include "FXBase/Resource/BaseObjectResource.h"

namespace Halvenmark::FwdFX {

// The plug-in's object resource: the engine's object loader.
class FwdObjectResource : public FXBase::BaseObjectResource
{
public:
    using BaseObjectResource::BaseObjectResource;

    HalvenmarkResource::BaseObjectLoaderHandler* CreateObjectLoader() override;
    // Gives the textures the load brought their mip chains and rebuilds the
    // texture sub-resources.
    void OnObjectLoaded() override;
    // One image sub-resource per texture file of the loaded object that the
    // loader provides, in the object's order; nothing changes without an
    // object. Placeholders of the same file name lend their ids.
    void CreateTextureResources();
};

// The plug-in's object importer ("3D Object").
class LoadFwdObject : public FXBase::BaseLoadObject
{
public:
    LoadFwdObject() = default;

    // After the file is chosen, presets the options by its extension and
    // answers what ShowImportOptions answers with the dialog's provider.
    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    // owner: an ImportOptionsProvider, or null. Names the file's format in
    // the options, lets the provider edit them and writes them back into the
    // properties; true only when a provider accepted.
    bool ShowImportOptions(void* owner) override;
    Core::Ref<FXBase::BaseObjectResource> CreateResource() override;
};

// The format name the option dialog shows for a file's extension ("" when
// unknown).
const char* GetObjectSourceFormat(const std::string& path);

} // namespace Halvenmark::FwdFX
