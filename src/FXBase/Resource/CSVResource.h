#pragma once

#include <memory>
#include <string>

#include "Core/System/CSVTable.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"

namespace Halvenmark::FXBase {

// A text table of the document that table-reading nodes look values up in.
class CSVResource : public Resource
{
public:
    static constexpr char kClassId[] = "CC1C36B3-94B7-4683-940D-E948E1A0B3AA";

    using Resource::Resource;

    const char* GetClassId() const override { return kClassId; }
    // The file name without drive and leading separators and, when the table
    // was read, " : <cells> entries".
    std::string GetName() const override;
    std::string GetTypeName() const override { return "CSV"; }
    int32_t GetCategory() const override { return kCategorySound; }

    // Reads the file into a new table; on failure the resource keeps none,
    // but keeps the file name.
    bool Load(const std::string& filename, char separator);
    // Null when the file was not read.
    Core::CSVTable* GetTable() const { return m_table.get(); }
    const std::string& GetFilename() const { return m_filename; }

private:
    std::unique_ptr<Core::CSVTable> m_table;
    std::string m_filename;
};

class LoadCSV : public ResourceImporter
{
public:
    static constexpr char kClassId[] = "6B320F1F-48BB-4214-99B5-FF01DEDA59BA";
    static constexpr const char* kSeparatorPropertyName = "Separator";

    LoadCSV();

    bool Browse(FileDialog* dialog, Resource* resource, int32_t flags) override;
    void GetFiles(std::vector<std::string>& files) const override;
    bool AcceptsExtension(const std::string& extension) const override;

    Resource* GetLastResource() const { return m_lastResource; }

protected:
    // Always makes the resource: a file that cannot be read leaves it
    // without table, with a warning naming the file.
    bool OnImport(Core::Ref<Resource>& out) override;

private:
    std::string m_filename;
    std::string m_separator;
    Resource* m_lastResource = nullptr;
};

} // namespace Halvenmark::FXBase
