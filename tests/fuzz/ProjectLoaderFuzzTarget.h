#pragma once

// The project-file reader over outside input: a project text read into an
// empty document whose factories know the document layer's classes (every
// other class becomes a placeholder). Shared by the libFuzzer target and the
// corpus replay test.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/System/Ref.h"
#include "FXBase/Application/Document.h"
#include "FXBase/Application/Factory.h"
#include "FXBase/Application/FactoryManager.h"
#include "FXBase/Application/LoadContext.h"
#include "FXBase/Resource/FXBaseClasses.h"

namespace Halvenmark::Fuzz {

inline void FeedProjectText(const uint8_t* data, size_t size)
{
    using namespace FXBase;
    FactoryManager::ResetInstance();
    auto factories = Core::MakeRefAdopted(new FactoryManager());
    auto* own = new Factory();
    RegisterFXBaseClasses(own);
    factories->AddFactory(own);
    // The text as a file holds it: up to its first zero byte.
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The settings pass and the full load, as the player reads a project.
    Document document;
    document.Initialise();
    LoadContext settingsPass;
    DocumentLoader::LoadDocumentXml(&document, text.c_str(), 1, &settingsPass);
    LoadContext full;
    DocumentLoader::LoadDocumentXml(&document, text.c_str(), 2, &full);
    Document::SetCurrent(nullptr);
    FactoryManager::ResetInstance();
}

} // namespace Halvenmark::Fuzz
