#include "FwdFX/Resources/FwdObjectResource.h"

#include "Core/System/StringUtils.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "FwdFX/Resources/ImportOptionsProvider.h"
#include "FwdFX/Resources/SubResourceBuilder.h"
#include "Resource/Object.h"

namespace Halvenmark::FwdFX {

HalvenmarkResource::BaseObjectLoaderHandler* FwdObjectResource::CreateObjectLoader()
{
    // Every resource of the document shares the one handler and so its
    // caches: the same file loads once.
    return Fwd::ObjectLoaderHandler::AcquireInstance();
}

void FwdObjectResource::OnObjectLoaded()
{
    // Textures load with one level; the pass skips those that have their
    // chain already, so running it after every load costs little.
    if (HalvenmarkResource::BaseObjectLoaderHandler* loader = GetLoader())
        loader->GenerateMipMaps();
    CreateTextureResources();
}

void FwdObjectResource::CreateTextureResources()
{
    HalvenmarkResource::Object* object = GetObject();
    HalvenmarkResource::BaseObjectLoaderHandler* loader = GetLoader();
    if (!object || !loader)
        return;
    std::vector<std::string> names;
    object->GetTextureFilenames(names, "");
    SubResourceBuilder builder(*this, *loader);
    builder.AddTextures(names);
    builder.Commit();
}

const char* GetObjectSourceFormat(const std::string& path)
{
    const std::string extension = Core::GetExtensionFromPath(path);
    struct Format
    {
        const char* extension;
        const char* name;
    };
    static constexpr Format kFormats[] = {
        {".c4d", "Cinema 4D"}, {".obj", "OBJ"}, {".fbx", "FBX"}, {".lwo", "Lightwave"}, {".svg", "SVG"}};
    for (const Format& format : kFormats)
        if (Core::CompareNoCase(extension, format.extension) == 0)
            return format.name;
    return "";
}

bool LoadFwdObject::Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t /*flags*/)
{
    if (!BrowseForFilename(dialog, resource, "Load 3D Object",
                           {{"3D Object Files (*.lwo;*.obj;*.c4d;*.fbx;*.svg)", "*.lwo;*.obj;*.c4d;*.fbx;*.svg"}}))
        return false;
    PresetImportOptionsForFile(GetFilename(), GetImportOptions());
    return ShowImportOptions(ProviderOfDialog(dialog));
}

bool LoadFwdObject::ShowImportOptions(void* owner)
{
    HalvenmarkResource::ObjectImportProperties& options = GetImportOptions();
    // An unknown extension keeps the format named before.
    if (const char* format = GetObjectSourceFormat(GetFilename()); *format)
        options.m_sourceFormat = format;
    const bool accepted = AskForImportOptions(static_cast<ImportOptionsProvider*>(owner), *this, options);
    StoreImportOptions();
    return accepted;
}

Core::Ref<FXBase::BaseObjectResource> LoadFwdObject::CreateResource()
{
    return Core::Ref<FXBase::BaseObjectResource>(new FwdObjectResource(this), Core::AdoptRef);
}

} // namespace Halvenmark::FwdFX
