#pragma once

#include <string>

#include "FXBase/Resource/FileDialog.h"

namespace Halvenmark::FwdFX {

// Asks where one frame of a generated mesh is saved as OBJ. False when there
// is no dialog, the user cancels, or the path is longer than files may have.
inline bool ChooseMeshFrameObjPath(FXBase::FileDialog* dialog, std::string& path)
{
    if (!dialog)
        return false;
    FXBase::FileDialogRequest request;
    request.title = "Save Mesh Frame to OBJ";
    request.filters = {{"OBJ Files (*.obj)", "*.obj"}};
    request.defaultExtension = ".obj";
    request.mustExist = false;
    request.overwritePrompt = true;
    return dialog->ChooseFileToSave(request, path) && path.size() <= FXBase::FileDialog::kMaxPathLength;
}

} // namespace Halvenmark::FwdFX
