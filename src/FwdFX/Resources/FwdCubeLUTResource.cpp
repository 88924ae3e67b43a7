#include "FwdFX/Resources/FwdCubeLUTResource.h"

#include "Core/System/StringUtils.h"
#include "FwdFX/Resources/ImportSteps.h"

namespace Halvenmark::FwdFX {

FwdCubeLUTResource::FwdCubeLUTResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer) {}

FwdCubeLUTResource::~FwdCubeLUTResource() = default;

std::string FwdCubeLUTResource::GetName() const
{
    return Core::GetPathWithoutDrive(m_filename);
}

std::string FwdCubeLUTResource::GetInfoText() const
{
    if (!m_lut)
        return {};
    const std::string size = std::to_string(m_lut->m_size);
    if (m_lut->m_dimension == 1)
        return "1D, " + size;
    return "3D, " + size + " x " + size + " x " + size;
}

void FwdCubeLUTResource::AssignToNode(FXBase::Node* node)
{
    if (ImportSteps::IsAssignableNode(node, nullptr))
        ImportSteps::SetNodeAttribute(node, "Cube LUT", std::to_string(GetId()));
}

bool FwdCubeLUTResource::Load(const std::string& path)
{
    m_filename = path;
    m_lut = Core::MakeRefAdopted(new Fwd::CubeLUTFile());
    if (m_lut->Load(path))
        return true;
    m_lut = nullptr;
    return false;
}

LoadFwdCubeLUT::LoadFwdCubeLUT() : FileResourceImporter("LoadFwdCubeLUT", "unable to load Cube LUT file: ") {}

LoadFwdCubeLUT::~LoadFwdCubeLUT() = default;

bool LoadFwdCubeLUT::Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t /*flags*/)
{
    return BrowseForFilename(dialog, resource, "Load .Cube LUT File",
                             {{".Cube LUT Files (*.cube)", "*.cube"}, {"All Files (*.*)", "*.*"}});
}

bool LoadFwdCubeLUT::AcceptsExtension(const std::string& extension) const
{
    return Core::CompareNoCase(extension, ".cube") == 0;
}

} // namespace Halvenmark::FwdFX
