#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"

namespace Halvenmark::FXBase {

// Data a node computed (a baked shader, baked probes) with a short text,
// kept in a file of the project folder so that a saved document reloads it
// instead of computing it again. The project file stores only the file name
// and the text, in the importer's "Filename" and "String Data".
class NodeGeneratedResource : public Resource
{
public:
    static constexpr char kClassId[] = "122FCA58-07E9-4190-A387-54E9AC92CD4B";

    using Resource::Resource;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override { return m_filename; }
    std::string GetTypeName() const override { return "Node Generated Resource"; }

    // Makes, writes and registers a resource for a node in the current
    // document; the resource takes the data. The new id, or 0 with a report
    // when the importer is missing, the file cannot be written or no id is
    // free (then nothing is registered).
    static int32_t Create(const std::string& nodeName, const std::string& nodeGuid, const std::string& extension,
                          std::unique_ptr<uint8_t[]> data, uint32_t size, const std::string& stringData);
    // Rewrites the file with new bytes and keeps them; false, dropping the
    // given block, when the resource has no file name. The bytes are kept
    // also when the file cannot be written, which answers false.
    bool SetData(std::unique_ptr<uint8_t[]> data, uint32_t size, const std::string& stringData);
    // Reads the whole file; false when it is missing or empty.
    bool LoadFromFile(const std::string& filename, const std::string& stringData);
    bool SetContents(const std::string& filename, const std::string& stringData, std::unique_ptr<uint8_t[]> data,
                     uint32_t size);

    // Node name and guid with letters, digits and hyphens kept, blanks and
    // underscores as underscores and all else dropped ("unknown_node" when
    // nothing is left), then the extension.
    static std::string MakeFileName(const std::string& nodeName, const std::string& nodeGuid,
                                    const std::string& extension);
    // The current document's project folder, a backslash, the file name,
    // with backslashes only.
    static std::string MakeOutputPath(const std::string& filename);
    // Writes the bytes to the output path of the file name, as a whole file
    // or not at all. Refused, with a report, when the file would land outside
    // the project folder: an absolute name, a drive, "..", a link on the way
    // out of the folder or in place of the file.
    static bool WriteDataFile(const std::string& filename, const uint8_t* data, uint32_t size);

    const std::string& GetFilename() const { return m_filename; }
    const std::string& GetStringData() const { return m_stringData; }
    const uint8_t* GetData() const { return m_data.get(); }
    uint32_t GetDataSize() const { return m_dataSize; }

private:
    std::string m_filename;
    std::string m_stringData;
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_dataSize = 0;
};

class NodeGeneratedResourceImporter : public ResourceImporter
{
public:
    static constexpr char kClassId[] = "3D650562-CBEF-4774-91F0-9CC1F6CA126D";
    static constexpr const char* kStringDataPropertyName = "String Data";

    NodeGeneratedResourceImporter();

    // Nothing to choose: nodes make these.
    bool Browse(FileDialog* /*dialog*/, Resource* /*resource*/, int32_t /*flags*/) override { return false; }
    void GetFiles(std::vector<std::string>& files) const override;

protected:
    bool OnImport(Core::Ref<Resource>& out) override;

private:
    std::string m_filename;
    std::string m_stringData;
};

} // namespace Halvenmark::FXBase
