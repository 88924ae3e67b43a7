#pragma once

// The project-file reader over outside input: a project text read into an
// empty document whose factories know the document layer's classes (every
// other class becomes a placeholder), then as a node-bin file and as a
// layer's text. Shared by the libFuzzer target and the corpus replay test.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Document/NodeBin.h"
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
    DocumentLoader::LoadDocumentXml(&document, text.c_str(), DocumentLoader::kLoadSettingsOnly, &settingsPass);
    LoadContext full;
    DocumentLoader::LoadDocumentXml(&document, text.c_str(), DocumentLoader::kLoadFull, &full);
    // The same reader over the same text as a node-bin file, and as the
    // text of a layer.
    {
        NodeBinDocument bins;
        LoadContext binContext;
        bins.Load(&binContext, text);
        auto layer = Core::MakeRefAdopted(new Layer());
        std::string writable = text.c_str();
        LoadContext layerContext;
        DocumentLoader::LoadLayerXml(&layerContext, &document, layer.Get(), writable.data(), writable.size());
    }
    Document::SetCurrent(nullptr);
    FactoryManager::ResetInstance();
}

} // namespace Halvenmark::Fuzz
