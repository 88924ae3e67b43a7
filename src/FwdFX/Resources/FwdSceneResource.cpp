#include "FwdFX/Resources/FwdSceneResource.h"

#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "FwdFX/Resources/FwdObjectResource.h"
#include "Resource/LightWave/LwsParser.h"

namespace Halvenmark::FwdFX {

HalvenmarkResource::BaseObjectLoaderHandler* FwdSceneResource::CreateObjectLoader()
{
    return new Fwd::ObjectLoaderHandler();
}

void FwdSceneResource::OnSceneLoaded()
{
    const LwsParser* scene = GetScene();
    HalvenmarkResource::BaseObjectLoaderHandler* loader = GetLoader();
    if (!scene || !loader)
        return;
    int32_t id = 0;
    for (const LwsParser::ObjectEntry& entry : scene->GetObjects())
    {
        HalvenmarkResource::Object* object = entry.handle ? *entry.handle : nullptr;
        if (!object)
            continue;
        // The sub-resource's own reference on the shared entry, so that it
        // and the scene each give one back.
        FXBase::BaseObjectResource::ObjectHandle handle = loader->LoadObject(entry.filename, 0);
        if (handle != entry.handle)
        {
            if (handle)
                loader->ReleaseObject(handle);
            continue;
        }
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
