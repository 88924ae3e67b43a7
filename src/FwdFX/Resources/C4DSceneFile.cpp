#include "FwdFX/Resources/C4DSceneFile.h"

#include "Resource/C4D/AlienDef.h"
#include "Resource/C4D/KitC4DFile.h"

namespace Halvenmark::FwdFX {

C4DSceneFile::C4DSceneFile(HalvenmarkC4D::C4DKit::FileKit& kit, HalvenmarkC4D::AlienCounters& counters)
    : m_file(std::make_unique<HalvenmarkC4D::KitC4DFile>(kit, counters))
{
}

C4DSceneFile::~C4DSceneFile()
{
    // The engine nodes show the entry's object: they go before it is given
    // back.
    m_file.reset();
    if (m_entry && m_loader)
        m_loader->ReleaseObject(m_entry);
}

bool C4DSceneFile::Load(const std::string& path, Core::Stream& stream, bool /*triangulate*/)
{
    return m_file->Load(path, stream);
}

void C4DSceneFile::BuildScene(HalvenmarkResource::BaseObjectLoaderHandler& loader)
{
    m_loader = Core::Ref<HalvenmarkResource::BaseObjectLoaderHandler>(&loader);
    if (m_file->Import(loader))
        m_entry = m_file->GetLoadedObject();
}

double C4DSceneFile::GetEndTime() const
{
    return m_file->GetLastKeyTime();
}

Scenegraph::Node* C4DSceneFile::GetRoot()
{
    return &m_file->GetRoot();
}

// The kit is the importer's: a build without one reads no Cinema 4D file,
// and the load fails with the format's text.
std::unique_ptr<ImportedSceneFile> FwdC4DResource::CreateSceneFile()
{
    auto* importer = dynamic_cast<LoadFwdC4DResource*>(GetImporter());
    if (!importer || !importer->GetFileKit())
        return nullptr;
    return std::make_unique<C4DSceneFile>(*importer->GetFileKit(), importer->GetCounters());
}

LoadFwdC4DResource::LoadFwdC4DResource()
    : ImportedSceneImporter(Cinema4DSceneFormat()), m_counters(std::make_unique<HalvenmarkC4D::AlienCounters>())
{
}

LoadFwdC4DResource::~LoadFwdC4DResource() = default;

} // namespace Halvenmark::FwdFX
