/*
 * Holds a colour lookup table read from a file, describes its size and links itself to a node by
 * writing its id into an attribute; the importer's base runs the import and calls Load.
 */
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
    // Size 1024 in one dimension gives "1D, 1024"; any other dimension takes the cubic form, so
    // size 33 gives "3D, 33 x 33 x 33".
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
    // Replaces the held table before reading, so this resource's reference to the old one is gone
    // even if the load fails.
    m_lut = Core::MakeRefAdopted(new Fwd::CubeLUTFile());
    if (m_lut->Load(path))
        return true;
    m_lut = nullptr;
    return false;
}

LoadFwdCubeLUT::LoadFwdCubeLUT()
    : DialogFileResourceImporter("LoadFwdCubeLUT", "unable to load Cube LUT file: ",
                                 {"Load .Cube LUT File", {".Cube LUT Files (*.cube)", "*.cube"}, {".cube"}})
{
}

LoadFwdCubeLUT::~LoadFwdCubeLUT() = default;

} // namespace Halvenmark::FwdFX
