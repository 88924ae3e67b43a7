#include "FwdFX/Resources/FwdMRDatabaseResource.h"

#include <span>
#include <utility>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "Core/File/FileUtils.h"
#include "Core/System/StringUtils.h"
#include "FwdFX/Resources/ImportSteps.h"

namespace Halvenmark::FwdFX {

FwdMRDatabaseResource::FwdMRDatabaseResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer) {}

FwdMRDatabaseResource::~FwdMRDatabaseResource() = default;

std::string FwdMRDatabaseResource::GetName() const
{
    return Core::GetPathWithoutDrive(m_filename);
}

void FwdMRDatabaseResource::AssignToNode(FXBase::Node* node)
{
    if (ImportSteps::IsAssignableNode(node, nullptr))
        ImportSteps::SetNodeAttribute(node, kNodePropertyName, Core::FormatString("%d", GetId()));
}

bool FwdMRDatabaseResource::Load(const std::string& path, bool offline)
{
    m_filename = path;
    m_database.reset();
    m_bytes.clear();
    if (offline)
    {
        if (!Core::FileUtils::FileExists(path))
            return false;
        m_database = std::make_unique<Core::DLibModel>();
        m_database->m_path = path;
        return true;
    }
    return ReadBytes(path);
}

bool FwdMRDatabaseResource::ReadBytes(const std::string& path)
{
    Core::FileStream file;
    if (!file.Open(path))
        return false;
    std::vector<uint8_t> storage;
    std::span<const uint8_t> bytes;
    if (!file.ReadRemaining(storage, bytes, kMaxHeldBytes))
    {
        HM_WARNING() << "Machine-learning database: " << path << " is larger than " << kMaxHeldBytes
                     << " bytes or reads short.";
        return false;
    }
    // An archive entry's bytes are a view of the open entry: they are copied.
    if (bytes.data() == storage.data())
        m_bytes = std::move(storage);
    else
        m_bytes.assign(bytes.begin(), bytes.end());
    m_database = std::make_unique<Core::DLibModel>();
    m_database->m_data = m_bytes.data();
    m_database->m_size = m_bytes.size();
    return true;
}

LoadFwdMRDatabase::LoadFwdMRDatabase()
    : DialogFileResourceImporter(kSourceName, "unable to load database file: ",
                                 {"Load Training Database File", {"Training Database Files (*.dat)", "*.dat"}, {".dat"}})
{
    this->AddOfflineProperty();
}

LoadFwdMRDatabase::~LoadFwdMRDatabase() = default;

void LoadFwdMRDatabase::GetFiles(std::vector<std::string>& files) const
{
    ImportSteps::ListFiles(ImportSteps::FileListForm::kFilenameUnlessOffline, *this, {}, files);
}

void LoadFwdMRDatabase::GetDependencies(std::vector<std::string>& files) const
{
    ImportSteps::ListFiles(ImportSteps::FileListForm::kFilename, *this, {}, files);
}

} // namespace Halvenmark::FwdFX
