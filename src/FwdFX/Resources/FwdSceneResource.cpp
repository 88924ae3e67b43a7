#include "FwdFX/Resources/FwdSceneResource.h"

#include <algorithm>
#include <vector>

#include "D3D11/Texture.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/ImageResource.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "FwdFX/Resources/FwdObjectResource.h"
#include "Resource/LightWave/LwsScene.h"

namespace Halvenmark::FwdFX {

namespace {

void SetImporterFilename(FXBase::ResourceImporter& importer, const std::string& name)
{
    if (FXBase::Property* filename = importer.FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName))
        filename->SetValueString(name);
}

// An object sub-resource on an importer of its own, holding the loader's
// entry (and the reference that came with it) and a loader reference.
Core::Ref<FXBase::Resource> MakeObjectResource(const std::string& name,
                                               HalvenmarkResource::BaseObjectLoaderHandler& loader)
{
    // The scene load left the object in the loader's cache: the shared
    // loader hands out another reference on that entry rather than reading
    // the file again.
    auto* shared = dynamic_cast<Fwd::ObjectLoaderHandler*>(&loader);
    HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle cached = loader.FindLoadedObject(name);
    HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle entry =
        cached && shared ? shared->AddObjectReference(cached) : loader.LoadObject(name, 0);
    if (!entry)
        return {};
    Core::Ref<LoadFwdObject> importer(new LoadFwdObject(), Core::AdoptRef);
    SetImporterFilename(*importer, name);
    Core::Ref<FwdObjectResource> resource(new FwdObjectResource(importer.Get()), Core::AdoptRef);
    loader.AddRef();
    resource->SetObject(name, entry, &loader);
    return resource;
}

// An image sub-resource holding the loader's texture of that name.
Core::Ref<FXBase::Resource> MakeImageResource(const std::string& name,
                                              HalvenmarkResource::BaseObjectLoaderHandler& loader)
{
    Core::Ref<D3D11::Texture> texture(loader.GetTexture(name), Core::AdoptRef);
    if (!texture)
        return {};
    Core::Ref<FXBase::ResourceImporter> importer = FXBase::ResourceImporter::Create(FXBase::Image::kImporterClassId);
    auto* images = dynamic_cast<FXBase::LoadImage*>(importer.Get());
    if (!images)
        return {};
    SetImporterFilename(*images, name);
    Core::Ref<FXBase::Image> image = images->CreateResource();
    if (!image || !image->SetTexture(texture.Get()))
        return {};
    return image;
}

} // namespace

HalvenmarkResource::BaseObjectLoaderHandler* FwdSceneResource::CreateObjectLoader()
{
    // Every resource of the document shares the one handler and so its
    // caches: the same file loads once.
    return Fwd::ObjectLoaderHandler::AcquireInstance();
}

int32_t FwdSceneResource::NextFreeSubResourceId() const
{
    int32_t largest = 0;
    for (int32_t i = 0; i < GetNumSubResources(); ++i)
        if (const FXBase::Resource* child = GetSubResource(i))
            largest = std::max(largest, child->GetId());
    return largest + 1;
}

int32_t FwdSceneResource::TakeSubResourceId(const std::string& name, int32_t& nextFree) const
{
    // Placeholders stand for sub-resources a project refers to by id: the
    // new resource of the same file keeps that id, so the references hold.
    int32_t id = 0;
    for (int32_t i = 0; i < GetNumSubResources(); ++i)
    {
        const FXBase::Resource* child = GetSubResource(i);
        if (FXBase::IsResourceOfClass(child, FXBase::DummyResource::kClassId) && child->GetName() == name)
            id = child->GetId();
    }
    return id != 0 ? id : nextFree++;
}

void FwdSceneResource::OnSceneLoaded()
{
    const LwsScene* scene = GetScene();
    HalvenmarkResource::BaseObjectLoaderHandler* loader = GetLoader();
    if (!scene || !loader)
        return;
    // The scene's objects brought their textures with one level each.
    loader->GenerateMipMaps();
    int32_t nextFree = NextFreeSubResourceId();
    std::vector<Core::Ref<FXBase::Resource>> made;
    const auto adopt = [&](const std::string& name, Core::Ref<FXBase::Resource> resource) {
        if (!resource)
            return;
        resource->SetId(TakeSubResourceId(name, nextFree));
        made.push_back(std::move(resource));
    };
    std::vector<std::string> names;
    scene->GetObjectFilenames(names);
    for (const std::string& name : names)
        adopt(name, MakeObjectResource(name, *loader));
    names.clear();
    scene->GetTextureFilenames(names);
    for (const std::string& name : names)
        adopt(name, MakeImageResource(name, *loader));
    ClearSubResources();
    for (const Core::Ref<FXBase::Resource>& resource : made)
        AddSubResource(resource.Get());
}

bool LoadFwdScene::Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t /*flags*/)
{
    return BrowseForFilename(dialog, resource, "Load Lightwave Scene",
                             {{"Lightwave Scene Files (*.lws)", "*.lws"}, {"All Files (*.*)", "*.*"}});
}

bool LoadFwdScene::ShowImportOptions(void* /*owner*/)
{
    GetImportOptions().m_sourceFormat = "Lightwave";
    return true;
}

Core::Ref<FXBase::BaseSceneResource> LoadFwdScene::CreateResource()
{
    return Core::Ref<FXBase::BaseSceneResource>(new FwdSceneResource(this), Core::AdoptRef);
}

} // namespace Halvenmark::FwdFX
