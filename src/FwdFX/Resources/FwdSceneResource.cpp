#include "FwdFX/Resources/FwdSceneResource.h"

#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "FwdFX/Resources/FwdObjectResource.h"
#include "Resource/LightWave/LwsParser.h"

namespace Halvenmark::FwdFX {

HalvenmarkResource::BaseObjectLoaderHandler* FwdSceneResource::CreateObjectLoader()
{
    // Every resource of the document shares the one handler and so its
    // caches: the same file loads once.
    return Fwd::ObjectLoaderHandler::AcquireInstance();
}

void FwdSceneResource::OnSceneLoaded()
{
    const LwsParser* scene = GetScene();
    HalvenmarkResource::BaseObjectLoaderHandler* loader = GetLoader();
    if (!scene || !loader)
        return;
    // The scene's objects brought their textures with one level each.
    loader->GenerateMipMaps();
    int32_t id = 0;
    for (const LwsParser::ObjectEntry& entry : scene->GetObjects())
    {
        HalvenmarkResource::Object* object = entry.handle ? *entry.handle : nullptr;
        if (!object)
            continue;
        // The sub-resource's own reference on the shared entry, so that it
        // and the scene each give one back. Asking for the file again would
        // read it again where files come from the disk.
        auto* shared = dynamic_cast<Fwd::ObjectLoaderHandler*>(loader);
        FXBase::BaseObjectResource::ObjectHandle handle = shared ? shared->AddObjectReference(entry.handle) : nullptr;
        if (!handle)
            continue;
        Core::Ref<FwdObjectResource> resource(new FwdObjectResource(nullptr), Core::AdoptRef);
        loader->AddRef();
        resource->SetObject(entry.filename, handle, loader);
        resource->SetId(++id);
        AddSubResource(resource.Get());
    }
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
