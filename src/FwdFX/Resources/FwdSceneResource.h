#pragma once

#include "FXBase/Resource/BaseSceneResource.h"

namespace Halvenmark::FwdFX {

// The plug-in's scene resource: the engine's object loader, and one object
// sub-resource per object of a loaded scene.
class FwdSceneResource : public FXBase::BaseSceneResource
{
public:
    using BaseSceneResource::BaseSceneResource;

    HalvenmarkResource::BaseObjectLoaderHandler* CreateObjectLoader() override;
    // Rebuilds the sub-resources after every load: each object of the scene
    // becomes an object resource, then each texture its objects name an
    // image resource. A placeholder of the same file name hands its id on
    // (the last such placeholder when there are several); the others take
    // ids after the largest one held before. The old sub-resources go.
    void OnSceneLoaded() override;
};

// The plug-in's scene importer ("Lightwave Scene").
class LoadFwdScene : public FXBase::BaseLoadScene
{
public:
    LoadFwdScene() = default;

    // After the file is chosen, answers what ShowImportOptions answers with
    // the dialog's provider.
    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    // owner: an ImportOptionsProvider, or null; as the object importer's.
    bool ShowImportOptions(void* owner) override;
    Core::Ref<FXBase::BaseSceneResource> CreateResource() override;
};

} // namespace Halvenmark::FwdFX
