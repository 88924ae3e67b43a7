#pragma once

#include <string>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Resource/FXBaseClasses.h"

namespace Halvenmark::FwdFX::Testing {

// The document layer's importers, the node-generated, object and image
// ones among them, registered as the application registers them, and the
// document's project folder set to `folder`: what the light baker's save
// writes into.
inline void UseDocumentImporters(FXBase::FactoryManager& factories, FXBase::Document& document,
                                 const std::string& folder)
{
    auto* own = new FXBase::Factory();
    FXBase::RegisterFXBaseClasses(own);
    factories.AddFactory(own);
    document.SetProjectFolder(folder);
}

} // namespace Halvenmark::FwdFX::Testing
