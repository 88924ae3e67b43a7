/*
 * Builds a small document from two factories, one offering an effect class and one an importer
 * class, then queues the input on a CommsConnection in two halves and processes each. The
 * factories have to be registered before the importer is created by its class id, and they outlive
 * the document and the connection. Everything is rebuilt for each input, so that a result depends
 * on that input alone.
 */
#pragma once

// Feeds arbitrary bytes to a comms connection as if a peer had sent them:
// every whole message is decoded and applied to a small document. Shared by
// the libFuzzer target and by the test that replays the stored corpus.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Base/Ref.h"
#include "FXBase/Comms/CommsConnection.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FXBase/Resource/ResourceManager.h"

namespace Halvenmark::Fuzz {

// The queries hand out the address of these ids as an integer, so the text must have static
// lifetime.
inline constexpr const char* kCommsEffectClass = "F0220000-0000-4000-8000-000000000001";
inline constexpr const char* kCommsImporterClass = "F0220000-0000-4000-8000-000000000002";

// A node of every property type: a float, a four-channel colour, an int, a
// text, a resource and a float inside "Materials".
class CommsFuzzEffect : public FXBase::Effect
{
public:
    // Properties are tied to the members by address. The "Colour" default lists four values for
    // the four floats of m_colour, so keep the two in step.
    CommsFuzzEffect()
    {
        AddFloatProperty("Main", "Value", "1", &m_value);
        AddFloatProperty("Main", "Colour", "1,0.5,0.25,1", m_colour);
        AddIntProperty("Main", "Count", "3", &m_count);
        AddStringProperty("Main", "Text", "hello", &m_text);
        AddResourceProperty("Main", "Image", "0", &m_resource);
        AddFloatPropertyToSubGroup("Materials", "Surface", "Gloss", "0.5", &m_gloss);
        FXBase::EffectClassInfo info;
        info.classId = kCommsEffectClass;
        SetClassInfo(info);
        auto* segment = new FXBase::TimeSegment();
        segment->SetRange(0, 500);
        GetTime().AddSegment(segment);
    }
    Scenegraph::BaseNode* GetEngineNode() override { return nullptr; }

    float m_value = 0.0f;
    float m_colour[4] = {};
    int32_t m_count = 0;
    float m_gloss = 0.0f;
    std::string m_text;
    FXBase::Resource* m_resource = nullptr;
};

class CommsFuzzResource : public FXBase::Resource
{
public:
    explicit CommsFuzzResource(FXBase::ResourceImporter* importer) : Resource(importer) {}
    const char* GetClassId() const override { return "F0220000-0000-4000-8000-0000000000AA"; }
    std::string GetName() const override { return "fuzz"; }
    std::string GetTypeName() const override { return "Fuzz"; }
};

class CommsFuzzImporter : public FXBase::ResourceImporter
{
public:
    // The null targets mean that no member mirrors these values; the file name is read back
    // through GetFilename instead.
    CommsFuzzImporter()
    {
        AddStringProperty("", kFilenamePropertyName, "", nullptr);
        AddFloatProperty("", "Scale", "1,1", nullptr);
        AddResourceProperty("", "Map", "0", nullptr);
    }
    bool Browse(FXBase::FileDialog*, FXBase::Resource*, int32_t) override { return false; }
    void GetFiles(std::vector<std::string>& files) const override
    {
        if (!GetFilename().empty())
            files.push_back(GetFilename());
    }

protected:
    // Succeeds without opening a file, so an import needs nothing on disk whatever file name the
    // input has set. AdoptRef passes the new object's first reference to the caller.
    bool OnImport(Core::Ref<FXBase::Resource>& out) override
    {
        out.Reset(new CommsFuzzResource(this), Core::AdoptRef);
        return true;
    }
};

// Index 0 is the one class on offer; other indexes and unknown fields answer 0.
inline intptr_t CommsFuzzEffectQuery(int32_t field, int32_t index)
{
    if (index != 0)
        return 0;
    if (field == FXBase::Factory::kFieldClassId)
        return reinterpret_cast<intptr_t>(kCommsEffectClass);
    if (field == FXBase::Factory::kFieldName)
        return reinterpret_cast<intptr_t>("Fuzz");
    // The integer loses the type, so the pointer is first converted to the base class that the
    // reader will cast back to. A new effect is made on each such query and no pointer to it is
    // kept here.
    if (field == FXBase::Factory::kFieldNode)
        return reinterpret_cast<intptr_t>(static_cast<FXBase::Node*>(new CommsFuzzEffect()));
    return 0;
}

inline intptr_t CommsFuzzImporterQuery(int32_t field, int32_t index)
{
    if (index != 0)
        return 0;
    if (field == FXBase::Factory::kFieldClassId)
        return reinterpret_cast<intptr_t>(kCommsImporterClass);
    if (field == FXBase::Factory::kFieldName)
        return reinterpret_cast<intptr_t>("Fuzz");
    if (field == FXBase::Factory::kFieldColourOrObject)
    {
        // Unlike the effect, which sets its class info in its constructor, the importer gets it
        // here, before it is handed out.
        auto* importer = new CommsFuzzImporter();
        FXBase::ClassInfo info;
        info.classId = kCommsImporterClass;
        info.name = "Fuzz";
        importer->SetClassInfo(info);
        return reinterpret_cast<intptr_t>(static_cast<FXBase::ResourceImporter*>(importer));
    }
    return 0;
}

// One input against a fresh document: two scenes, layer "L" holding node
// "N" twice over, and resource 1.
inline void FeedComms(const uint8_t* data, size_t size)
{
    using namespace FXBase;
    // Clears any manager left from before, so that the new one starts with just the two factories
    // added below.
    FactoryManager::ResetInstance();
    Core::Ref<FactoryManager> factories(new FactoryManager(), Core::AdoptRef);
    auto* effects = new Factory();
    effects->SetEffectQuery(&CommsFuzzEffectQuery);
    factories->AddFactory(effects);
    auto* importers = new Factory();
    importers->SetImporterQuery(&CommsFuzzImporterQuery);
    factories->AddFactory(importers);
    {
        // The inner block makes the connection, the importer reference and the document go away
        // while the factories still exist.
        auto document = std::make_unique<Document>();
        document->Initialise();
        Document::SetCurrent(document.get());
        // Both scenes use the ids "L" and "N", so a message that names one of them has a candidate
        // in each scene.
        for (int s = 0; s < 2; ++s)
        {
            auto* scene = new Scene();
            document->AddScene(scene);
            // Gives up the creating reference; the scene is still used below, which relies on the
            // document holding its own.
            scene->Release();
            auto* layer = new Layer();
            layer->GetTime().AddSegment(new TimeSegment());
            scene->AddLayer(layer);
            layer->SetGuid("L");
            auto* node = new CommsFuzzEffect();
            node->SetGuid("N");
            layer->AddNode(node);
            node->Release();
            // Comes after the node has its id and is in the layer, so that the maps are built from
            // the finished contents.
            layer->RebuildNodeMaps();
        }
        Core::Ref<ResourceImporter> importer(document->CreateResourceImporter(kCommsImporterClass), Core::AdoptRef);
        if (importer)
        {
            // A failed import is tolerated: the input then runs against a document without
            // resource 1.
            Core::Ref<Resource> resource;
            if (importer->Import(resource) && resource)
            {
                resource->SetId(1);
                document->GetResourceManager()->AddResource(resource.Get());
            }
        }
        CommsConnection connection(nullptr, 3776, true, "Fuzz");
        // Delivered in two parts, as a stream may split it.
        const size_t clamped = size > (1u << 20) ? (1u << 20) : size;
        // With 5 bytes the first part is 2 and the second 3, so a message crossing the cut must
        // wait in the connection between the two calls. The limit of 1 MiB also keeps both casts
        // to int32_t in range.
        const size_t half = clamped / 2;
        connection.QueueBytes(data, static_cast<int32_t>(half));
        connection.ProcessIncoming();
        connection.QueueBytes(data + half, static_cast<int32_t>(clamped - half));
        connection.ProcessIncoming();
        // Done before the block ends, because the document is destroyed there and the current
        // pointer would otherwise dangle.
        Document::SetCurrent(nullptr);
    }
    factories = nullptr;
    FactoryManager::ResetInstance();
}

} // namespace Halvenmark::Fuzz
