#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FXBase/Resource/ResourceManager.h"

namespace Halvenmark::FXBase::Testing {

inline constexpr const char* kPictureImporterId = "A1000000-0000-4000-8000-00000000000A";
inline constexpr const char* kTableImporterId = "B2000000-0000-4000-8000-00000000000B";

// A resource named after its importer's "Filename".
class PictureResource : public Resource
{
public:
    static constexpr char kClassId[] = "A1000000-0000-4000-8000-0000000000AA";

    explicit PictureResource(ResourceImporter* importer, std::string name = {})
        : Resource(importer), m_name(std::move(name))
    {
    }
    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override { return m_name; }
    std::string GetTypeName() const override { return "Picture"; }

    std::string m_name;
};

// Two groups of options: "" with "Filename" and "Level", "Extra" with
// "Scale" (a float) and "Map" (a resource). A "Filename" of "fail" fails the
// import after making a resource; "Resource Offline" is declared on request.
class PictureImporter : public ResourceImporter
{
public:
    explicit PictureImporter(bool offline = false)
    {
        AddStringProperty("", kFilenamePropertyName, "", nullptr);
        AddIntProperty("", "Level", "1", nullptr);
        if (offline)
            AddIntProperty("", kOfflinePropertyName, "0", nullptr);
        AddFloatProperty("Extra", "Scale", "0.5", nullptr);
        AddResourceProperty("Extra", "Map", "0", nullptr);
    }

    bool Browse(FileDialog* dialog, Resource* resource, int32_t /*flags*/) override
    {
        return BrowseForFilename(dialog, resource, "Load Picture", {{"Pictures (*.pic)", "*.pic"}});
    }
    void GetFiles(std::vector<std::string>& files) const override
    {
        if (!GetFilename().empty())
            files.push_back(GetFilename());
    }

    // Called inside the import, before the answer.
    std::function<void()> m_duringImport;
    static inline int s_imports = 0;

protected:
    bool OnImport(Core::Ref<Resource>& out) override
    {
        ++s_imports;
        out.Reset(new PictureResource(this, GetFilename()), Core::AdoptRef);
        if (m_duringImport)
            m_duringImport();
        return GetFilename() != "fail";
    }
};

inline void SetClass(ResourceImporter* importer, const char* classId, const char* name)
{
    ClassInfo info;
    info.classId = classId;
    info.name = name;
    info.description = std::string(name) + " files";
    info.groupName = "Test";
    importer->SetClassInfo(info);
}

inline intptr_t TestImporterQuery(int32_t field, int32_t index)
{
    static const char* const ids[] = {kPictureImporterId, kTableImporterId};
    static const char* const names[] = {"Picture", "Table"};
    if (index < 0 || index > 1)
        return 0;
    if (field == Factory::kFieldClassId)
        return reinterpret_cast<intptr_t>(ids[index]);
    if (field == Factory::kFieldName)
        return reinterpret_cast<intptr_t>(names[index]);
    if (field == Factory::kFieldColourOrObject)
    {
        auto* importer = new PictureImporter(index == 1);
        SetClass(importer, ids[index], names[index]);
        return reinterpret_cast<intptr_t>(static_cast<ResourceImporter*>(importer));
    }
    return 0;
}

// A current document and a factory manager with the document layer's
// classes followed by the test importers.
class ResourceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FactoryManager::ResetInstance();
        m_factories = Core::MakeRefAdopted(new FactoryManager());
        auto* own = new Factory();
        RegisterFXBaseClasses(own);
        m_factories->AddFactory(own);
        auto* tests = new Factory();
        tests->SetImporterQuery(&TestImporterQuery);
        m_factories->AddFactory(tests);
        m_document = std::make_unique<Document>();
        Document::SetCurrent(m_document.get());
        PictureImporter::s_imports = 0;
    }
    void TearDown() override
    {
        m_document.reset();
        m_factories = nullptr;
        FactoryManager::ResetInstance();
    }

    ResourceManager& Manager() { return *m_document->GetResourceManager(); }

    // A picture made by a registered importer, with an id, added to the
    // document's manager unless told otherwise.
    Core::Ref<Resource> AddPicture(int32_t id, const std::string& filename, bool add = true,
                                   const char* classId = kPictureImporterId)
    {
        Core::Ref<ResourceImporter> importer = ResourceImporter::Create(classId);
        EXPECT_TRUE(importer);
        importer->FindProperty("", ResourceImporter::kFilenamePropertyName)->SetValueString(filename);
        Core::Ref<Resource> resource;
        // A picture that will fail its next import is made by hand.
        if (!importer->Import(resource))
            resource.Reset(new PictureResource(importer.Get(), filename), Core::AdoptRef);
        resource->SetId(id);
        if (add)
            Manager().AddResource(resource.Get());
        return resource;
    }

    Core::Ref<FactoryManager> m_factories;
    std::unique_ptr<Document> m_document;
};

} // namespace Halvenmark::FXBase::Testing
