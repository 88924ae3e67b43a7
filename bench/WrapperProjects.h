// Projects of many document wrappers, for the benches that time how they
// load and update: the plug-in's factories, the saved text of one layer of
// wrappers in turn, and a loaded document with its load timed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Loader/SaveContext.h"
#include "FwdFX/FwdFXClasses.h"

namespace Halvenmark::Bench {

// Keeps the wrappers' load reports out of the figures.
inline bool QuietLog(int, const std::string&, int, const std::string&, const std::string&)
{
    return true;
}

// A factory manager of the plug-in's classes, the log quietened: the
// benches keep one for the whole program and may add factories of their own.
inline Core::Ref<FXBase::FactoryManager> MakeWrapperFactories()
{
    Core::SetLogHandler(QuietLog);
    FXBase::FactoryManager::ResetInstance();
    auto manager = Core::MakeRefAdopted(new FXBase::FactoryManager());
    auto* fwdfx = new FXBase::Factory();
    FwdFX::RegisterFwdFXClasses(fwdfx);
    manager->AddFactory(fwdfx);
    return manager;
}

// A saved project of one scene whose one layer holds `wrappers` wrappers of
// the types in turn, each with every property as the document writes it.
inline std::string WrapperProjectText(const std::vector<const char*>& classIds, int wrappers)
{
    FXBase::Document document;
    FXBase::Document::SetCurrent(&document);
    document.Initialise();
    auto* scene = new FXBase::Scene();
    scene->SetName("Main");
    document.AddScene(scene);
    scene->Release();
    auto* layer = new FXBase::Layer();
    layer->SetName("Layer");
    layer->GenerateGuid();
    auto* segment = new FXBase::TimeSegment();
    segment->SetRange(0, 1000);
    layer->GetTime().AddSegment(segment);
    for (int n = 0; n < wrappers && !classIds.empty(); ++n)
    {
        FXBase::Node* node = document.CreateEffect(classIds[size_t(n) % classIds.size()]);
        if (!node)
            continue;
        node->SetName("Node " + std::to_string(n));
        layer->AddNode(node);
        node->Release();
    }
    scene->AddLayer(layer);
    Core::MemStream stream;
    FXBase::SaveContext context(&stream);
    document.Save(&context);
    FXBase::Document::SetCurrent(nullptr);
    std::string text(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    return text.substr(0, text.find('\0'));
}

// The nodes the loaded document's one layer holds; 0 for any other shape.
inline int32_t LoadedWrapperCount(FXBase::Document& document)
{
    if (document.GetNumScenes() != 1 || document.GetScene(0)->GetNumLayers() != 1)
        return 0;
    return document.GetScene(0)->GetLayer(0)->GetNumNodes();
}

// A loaded project, its load timed; the document's construction and
// destruction stay outside the time. Loaded means every one of the
// expected wrappers came back.
struct LoadedWrapperProject
{
    LoadedWrapperProject(const std::string& text, int wrappers)
    {
        document = std::make_unique<FXBase::Document>();
        document->Initialise();
        FXBase::Document::SetCurrent(document.get());
        FXBase::LoadContext context;
        const auto start = std::chrono::steady_clock::now();
        loaded = FXBase::DocumentLoader::LoadDocumentXml(document.get(), text.c_str(),
                                                         FXBase::DocumentLoader::kLoadFull, &context) &&
                 LoadedWrapperCount(*document) == wrappers;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (loaded)
        {
            FXBase::Layer* layer = document->GetScene(0)->GetLayer(0);
            for (int32_t i = 0; i < layer->GetNumNodes(); ++i)
                nodes.push_back(layer->GetNode(i));
        }
    }
    ~LoadedWrapperProject()
    {
        nodes.clear();
        document.reset();
        FXBase::Document::SetCurrent(nullptr);
    }
    LoadedWrapperProject(const LoadedWrapperProject&) = delete;
    LoadedWrapperProject& operator=(const LoadedWrapperProject&) = delete;

    std::unique_ptr<FXBase::Document> document;
    std::vector<FXBase::Node*> nodes;
    double seconds = 0.0;
    bool loaded = false;
};

} // namespace Halvenmark::Bench
