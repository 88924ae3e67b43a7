#pragma once

#include "FXBase/Resource/BaseObjectResource.h"

namespace Halvenmark::FwdFX {

// The plug-in's object resource: the engine's object loader.
class FwdObjectResource : public FXBase::BaseObjectResource
{
public:
    using BaseObjectResource::BaseObjectResource;

    HalvenmarkResource::BaseObjectLoaderHandler* CreateObjectLoader() override;
    // Gives the textures the load brought their mip chains. (Image
    // sub-resources of those textures are not made yet.)
    void OnObjectLoaded() override;
};

// The plug-in's object importer ("3D Object").
class LoadFwdObject : public FXBase::BaseLoadObject
{
public:
    LoadFwdObject() = default;

    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    // Names the file's format in the options; the player has no option
    // dialog to show, so the options stay as they are.
    bool ShowImportOptions(void* owner) override;
    Core::Ref<FXBase::BaseObjectResource> CreateResource() override;
};

// The format name the option dialog shows for a file's extension ("" when
// unknown).
const char* GetObjectSourceFormat(const std::string& path);

} // namespace Halvenmark::FwdFX
