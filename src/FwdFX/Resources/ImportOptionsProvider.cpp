/*
 * Bridges an import to the host's options editor and fills in the starting options that a file's
 * extension calls for.
 */
#include "FwdFX/Resources/ImportOptionsProvider.h"

#include "Core/System/StringUtils.h"
#include "FXBase/Resource/FileDialog.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "Resource/ObjectImportProperties.h"

namespace Halvenmark::FwdFX {

ImportOptionsProvider* ProviderOfDialog(FXBase::FileDialog* dialog)
{
    // A cast across to an unrelated base: it succeeds only when the dialog's own class also
    // derives from the provider, and gives null for a null dialog.
    return dynamic_cast<ImportOptionsProvider*>(dialog);
}

bool AskForImportOptions(ImportOptionsProvider* provider, FXBase::ResourceImporter& importer,
                         HalvenmarkResource::ObjectImportProperties& options)
{
    return provider && provider->EditImportOptions(importer, options, 0) == 1;
}

void PresetImportOptionsForFile(const std::string& path, HalvenmarkResource::ObjectImportProperties& options)
{
    const std::string extension = Core::GetExtensionFromPath(path);
    const bool obj = Core::CompareNoCase(extension, ".obj") == 0;
    // Options are only switched on here: "a.FBX" gets flipped UVs, "a.obj" gets both flips.
    if (obj || Core::CompareNoCase(extension, ".c4d") == 0 || Core::CompareNoCase(extension, ".fbx") == 0)
        options.m_flipUVs = 1;
    if (obj)
        options.m_flipZAxis = 1;
}

} // namespace Halvenmark::FwdFX
