#include "FXBase/Resource/CSVResource.h"

#include "Base/LogMessage.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Property/Property.h"

namespace Halvenmark::FXBase {

std::string CSVResource::GetName() const
{
    std::string name = Core::GetPathWithoutDrive(m_filename);
    if (m_table)
        ProjectText::Format(name, " : %d entries", {m_table->GetNumCells()});
    return name;
}

bool CSVResource::Load(const std::string& filename, char separator)
{
    // The name stays, so that a missing file still shows which file it was.
    m_filename = filename;
    auto table = std::make_unique<Core::CSVTable>();
    if (!table->Load(filename, separator))
    {
        m_table.reset();
        return false;
    }
    m_table = std::move(table);
    return true;
}

LoadCSV::LoadCSV()
{
    AddStringProperty("", kFilenamePropertyName, "", &m_filename);
    AddStringProperty("", kSeparatorPropertyName, ",", &m_separator);
}

bool LoadCSV::Browse(FileDialog* dialog, Resource* resource, int32_t /*flags*/)
{
    return BrowseForFilename(dialog, resource, "Load CSV",
                             {{"CSV Files (*.csv;*.txt)", "*.csv;*.txt"}, {"All Files (*,*)", "*.*"}});
}

void LoadCSV::GetFiles(std::vector<std::string>& files) const
{
    const std::string filename = GetFilename();
    if (!filename.empty())
        files.push_back(filename);
}

bool LoadCSV::AcceptsExtension(const std::string& extension) const
{
    return Core::CompareNoCase(extension, ".csv") == 0 || Core::CompareNoCase(extension, ".txt") == 0;
}

bool LoadCSV::OnImport(Core::Ref<Resource>& out)
{
    const Document* doc = Document::GetCurrent();
    HM_ASSERT(doc != 0) << "invalid doc";
    // Without a separator character only line ends divide the cells.
    char separator = ',';
    if (const Property* property = FindProperty("", kSeparatorPropertyName))
    {
        const std::string text = property->GetValueString();
        separator = text.empty() ? '\0' : text[0];
    }
    auto* resource = new CSVResource(this);
    out.Reset(resource, Core::AdoptRef);
    m_lastResource = resource;
    const std::string filename = GetFilename();
    if (!filename.empty() && !resource->Load(filename, separator))
        HM_WARNING() << "unable to read the table file " << filename;
    return true;
}

} // namespace Halvenmark::FXBase
