#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/DLibHandler.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/Resources/FileResourceImporter.h"

namespace Halvenmark::FwdFX {

// The face tracker's trained landmark model (".dat"). A database that
// travels in the project is held as the file's bytes; an offline one as its
// path on the disk, which the tracker reads itself.
class FwdMRDatabaseResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "5AC5E4AB-5BCB-4474-8102-C34452C0952A";
    // The node made when the resource is dropped into a layer: the face
    // tracker.
    static constexpr const char* kDefaultNodeClassId = "B1B33D27-03CC-442B-8205-ED479B23F5B9";
    static constexpr const char* kNodePropertyName = "Training Database";
    // Models are tens of megabytes; a file beyond this is not held in memory.
    static constexpr uint64_t kMaxHeldBytes = uint64_t(1) << 30;

    explicit FwdMRDatabaseResource(FXBase::ResourceImporter* importer);
    ~FwdMRDatabaseResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override;
    std::string GetTypeName() const override { return "Machine-Learning Database"; }
    std::string GetDefaultNodeClassId() const override { return kDefaultNodeClassId; }
    int32_t GetCategory() const override { return kCategoryLookup; }
    // Any node with an "Attributes" "Training Database" takes the id.
    void AssignToNode(FXBase::Node* node) override;
    bool IsLoaded() const override { return m_database != nullptr; }

    // Offline: a record of the path when it exists on the disk. Otherwise
    // the file's bytes, read through the project archive first. True when a
    // record is held.
    bool Load(const std::string& path, bool offline);

    // The model as the tracker takes it: a path with no bytes, or bytes
    // with an empty path; null without a record.
    const Core::DLibModel* GetDatabase() const { return m_database.get(); }

    std::string m_filename;

private:
    bool ReadBytes(const std::string& path);

    std::unique_ptr<Core::DLibModel> m_database;
    // The bytes m_database points at when they are held.
    std::vector<uint8_t> m_bytes;
};

// The "Machine-Learning Database" importer: "Filename" and "Resource
// Offline". The file is a dependency of the project even when it stays
// outside the archive.
class LoadFwdMRDatabase : public DialogFileResourceImporter<FwdMRDatabaseResource>
{
public:
    static constexpr const char* kSourceName = "LoadFwdMRDatabase";

    LoadFwdMRDatabase();
    ~LoadFwdMRDatabase() override;

    // Nothing while offline, else "Filename".
    void GetFiles(std::vector<std::string>& files) const override;
    // "Filename" whether offline or not.
    void GetDependencies(std::vector<std::string>& files) const override;
};

} // namespace Halvenmark::FwdFX
