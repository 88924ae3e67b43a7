#pragma once

#include <cstdint>

#include "FXBase/Resource/FileDialog.h"

namespace Halvenmark::FwdFX {

// The host's editor of the Realflow import option: a modal dialog with one
// check box, spline optimisation, and OK and Cancel. The player has none, so
// its imports keep the option they have; an authoring host's file dialog
// may be one as well, and the Realflow importer's Browse then asks it.
class RealflowOptionsProvider
{
public:
    // The dialog template and its check box, as an authoring host knows them.
    static constexpr int32_t kDialogResource = 103;
    static constexpr int32_t kSplineOptimisationCheckBox = 1010;

    virtual ~RealflowOptionsProvider() = default;
    // Shows the dialog with the box checked or not as `checked` says. OK
    // answers true with the box's state in `checked`; Cancel answers false
    // and leaves it.
    virtual bool EditRealflowOptions(int32_t dialogResource, int32_t checkBox, bool& checked) = 0;
};

// The provider a file dialog offers, or null.
inline RealflowOptionsProvider* RealflowOptionsOfDialog(FXBase::FileDialog* dialog)
{
    return dynamic_cast<RealflowOptionsProvider*>(dialog);
}

} // namespace Halvenmark::FwdFX
