#pragma once

#include <string>

#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"

namespace Halvenmark::FXBase {

// Stands for a resource that could not be made (its importer is missing or
// failed). It keeps the file name and, through its importer, the class and
// options of the resource it replaces, so that saving the document writes
// the resource back unchanged. Resource properties that name it find none.
class DummyResource : public Resource
{
public:
    static constexpr const char* kClassId = kDummyResourceClassId;

    using Resource::Resource;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override { return m_displayName; }
    std::string GetTypeName() const override { return "<Failed to Load>"; }

    const std::string& GetFilename() const { return m_filename; }
    void SetFilename(const std::string& filename) { m_filename = filename; }
    void SetDisplayName(const std::string& name) { m_displayName = name; }

private:
    std::string m_filename;
    std::string m_displayName;
};

// Makes dummy resources. It declares no options of its own: it carries those
// of the importer it stands for, and that importer's class information,
// which is what the project file records for the resource.
class DummyResourceImporter : public ResourceImporter
{
public:
    static constexpr char kClassId[] = "7B2AA553-8DAC-470E-98AB-F97C9801D1C8";

    DummyResourceImporter() = default;

    // The one way a placeholder is made: the failed importer's class
    // information and a copy of its option groups, names, values and
    // keyframes included.
    static Core::Ref<DummyResourceImporter> StandInFor(const ResourceImporter& failed);
    // For a class no factory knows: the class id only; the options come from
    // the file (LoadXml declares whatever the element holds).
    static Core::Ref<DummyResourceImporter> StandInFor(const std::string& classId);

    bool Browse(FileDialog* /*dialog*/, Resource* /*resource*/, int32_t /*flags*/) override { return true; }
    void GetFiles(std::vector<std::string>& files) const override;
    // The placeholder's own class, whatever class information it carries.
    std::string GetClassId() const override { return kClassId; }

    Resource* GetLastResource() const { return m_lastResource; }

protected:
    // Always makes a dummy resource.
    bool OnImport(Core::Ref<Resource>& out) override;
    void PrepareOptions(const LoadContext& loadContext, const Core::XmlNode* element) override;

private:
    Resource* m_lastResource = nullptr;
};

} // namespace Halvenmark::FXBase
