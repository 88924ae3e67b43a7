#include "FwdFX/Resources/FwdSceneResource.h"

#include <algorithm>
#include <vector>

#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "FwdFX/Resources/FwdObjectResource.h"
#include "FwdFX/Resources/ImportOptionsProvider.h"
#include "FwdFX/Resources/SubResourceBuilder.h"
#include "Resource/LightWave/LwsScene.h"

namespace Halvenmark::FwdFX {

namespace {

// The scene load left the object in the loader's cache: the shared loader
// hands out another reference on that entry rather than reading the file
// again.
HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle ObjectEntry(
    const std::string& name, HalvenmarkResource::BaseObjectLoaderHandler& loader)
{
    auto* shared = dynamic_cast<Fwd::ObjectLoaderHandler*>(&loader);
    HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle cached = loader.FindLoadedObject(name);
    return cached && shared ? shared->AddObjectReference(cached) : loader.LoadObject(name, 0);
}

} // namespace

HalvenmarkResource::BaseObjectLoaderHandler* FwdSceneResource::CreateObjectLoader()
{
    // Every resource of the document shares the one handler and so its
    // caches: the same file loads once.
    return Fwd::ObjectLoaderHandler::AcquireInstance();
}

void FwdSceneResource::OnSceneLoaded()
{
    const LwsScene* scene = GetScene();
    HalvenmarkResource::BaseObjectLoaderHandler* loader = GetLoader();
    if (!scene || !loader)
        return;
    // The scene's objects brought their textures with one level each.
    loader->GenerateMipMaps();
    SubResourceBuilder builder(*this, *loader);
    std::vector<std::string> names;
    scene->GetObjectFilenames(names);
    for (const std::string& name : names)
        builder.AddObject(name, ObjectEntry(name, *loader));
    names.clear();
    scene->GetTextureFilenames(names);
    builder.AddTextures(names);
    builder.Commit();
}

bool LoadFwdScene::Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t /*flags*/)
{
    if (!BrowseForFilename(dialog, resource, "Load Lightwave Scene",
                           {{"Lightwave Scene Files (*.lws)", "*.lws"}, {"All Files (*.*)", "*.*"}}))
        return false;
    return ShowImportOptions(ProviderOfDialog(dialog));
}

bool LoadFwdScene::ShowImportOptions(void* owner)
{
    HalvenmarkResource::ObjectImportProperties& options = GetImportOptions();
    options.m_sourceFormat = "Lightwave Scene";
    const bool accepted = AskForImportOptions(static_cast<ImportOptionsProvider*>(owner), *this, options);
    StoreImportOptions();
    return accepted;
}

Core::Ref<FXBase::BaseSceneResource> LoadFwdScene::CreateResource()
{
    return Core::Ref<FXBase::BaseSceneResource>(new FwdSceneResource(this), Core::AdoptRef);
}

} // namespace Halvenmark::FwdFX
