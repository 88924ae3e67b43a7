#pragma once

#include <cstdint>
#include <string>

namespace Halvenmark::FXBase {
class FileDialog;
class ResourceImporter;
}
namespace Halvenmark::HalvenmarkResource {
class ObjectImportProperties;
}

namespace Halvenmark::FwdFX {

// The host's editor of object and scene import options. The player has
// none, so its imports keep the options they have; an authoring host hands
// one to ShowImportOptions (its file dialog may be one as well, and Browse
// then uses it).
class ImportOptionsProvider
{
public:
    virtual ~ImportOptionsProvider() = default;
    // Lets the user edit the record for the importer; 1 accepts the edit.
    virtual int32_t EditImportOptions(FXBase::ResourceImporter& importer,
                                      HalvenmarkResource::ObjectImportProperties& options, int32_t flags) = 0;
};

// The provider a file dialog offers, or null.
ImportOptionsProvider* ProviderOfDialog(FXBase::FileDialog* dialog);

// Asks the provider, when there is one, to edit the options; true only when
// it accepted.
bool AskForImportOptions(ImportOptionsProvider* provider, FXBase::ResourceImporter& importer,
                         HalvenmarkResource::ObjectImportProperties& options);

// Sets the options a file of the path's extension wants before the user
// sees them: Cinema 4D, OBJ and FBX files flip their UVs, OBJ files also
// their z axis; other files keep the options as they are.
void PresetImportOptionsForFile(const std::string& path, HalvenmarkResource::ObjectImportProperties& options);

} // namespace Halvenmark::FwdFX
