#pragma once

#include "Base/Ref.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/FwdFXClasses.h"

namespace Halvenmark::FXBase::Testing {

// The process's factory manager with the document layer's classes and the
// plug-in's, as the player registers them.
inline Core::Ref<FactoryManager> MakePlayerFactories()
{
    FactoryManager::ResetInstance();
    auto factories = Core::MakeRefAdopted(new FactoryManager());
    auto* own = new Factory();
    RegisterFXBaseClasses(own);
    factories->AddFactory(own);
    auto* plugin = new Factory();
    FwdFX::RegisterFwdFXClasses(plugin);
    factories->AddFactory(plugin);
    return factories;
}

// A new image importer of the registry with its "Filename" set.
inline Core::Ref<LoadImage> MakeImageImporter(const std::string& filename)
{
    Core::Ref<ResourceImporter> importer = ResourceImporter::Create(Image::kImporterClassId);
    auto* images = dynamic_cast<LoadImage*>(importer.Get());
    if (!images)
        return {};
    images->FindProperty("", ResourceImporter::kFilenamePropertyName)->SetValueString(filename);
    return Core::Ref<LoadImage>(images);
}

} // namespace Halvenmark::FXBase::Testing
