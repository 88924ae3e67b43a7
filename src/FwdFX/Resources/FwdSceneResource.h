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
    // Each object of the scene becomes an object sub-resource (ids 1, 2, ...
    // in the scene's order) sharing the loader; each holds a reference on
    // the loader and on its object's entry.
    void OnSceneLoaded() override;
};

// The plug-in's scene importer ("Lightwave Scene").
class LoadFwdScene : public FXBase::BaseLoadScene
{
public:
    LoadFwdScene() = default;

    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    bool ShowImportOptions(void* owner) override;
    Core::Ref<FXBase::BaseSceneResource> CreateResource() override;
};

} // namespace Halvenmark::FwdFX
