/*
 * Imports a baked animation file for three families that differ only in the texts and extension
 * handed to the constructor. OnImport passes the file name to MakeAndLoad, which creates the
 * family's resource and has it read the file.
 */
#include "FXBase/Resource/BakedAnimationResource.h"

#include "Base/LogMessage.h"
#include "FXBase/Document/Document.h"

namespace Halvenmark::FXBase {

BaseLoadBakedAnimation::BaseLoadBakedAnimation(const BakedAnimationImporterInfo& info) : m_info(info)
{
    // The property has no target, so the file name lives in the property alone.
    AddStringProperty("", kFilenamePropertyName, "", nullptr);
}

bool BaseLoadBakedAnimation::Browse(FileDialog* dialog, Resource* resource, int32_t /*flags*/)
{
    return BrowseForFilename(dialog, resource, m_info.title,
                             {{m_info.filterDescription, m_info.filterPattern}, {"All Files (*.*)", "*.*"}});
}

void BaseLoadBakedAnimation::GetFiles(std::vector<std::string>& files) const
{
    const std::string filename = GetFilename();
    // An empty name is left out, so callers get no blank entry.
    if (!filename.empty())
        files.push_back(filename);
}

bool BaseLoadBakedAnimation::AcceptsExtension(const std::string& extension) const
{
    // The extension is compared with its dot and without regard to case: ".PBA" matches ".pba",
    // "pba" does not.
    return Core::CompareNoCase(extension, m_info.extension) == 0;
}

bool BaseLoadBakedAnimation::OnImport(Core::Ref<Resource>& out)
{
    const Document* doc = Document::GetCurrent();
    // MakeAndLoad sets out before it reads, so out can hold a resource even when the answer is
    // false.
    HM_ASSERT(doc != 0) << "invalid doc";
    // The data readers report their own errors; a failed import hands no
    // resource to the caller (the base clears it).
    return MakeAndLoad(GetFilename(), out);
}

LoadBakedParticleAnimation::LoadBakedParticleAnimation()
    : LoadBakedAnimation({".pba", "Load Baked Particle Animation", "Baked Particle Animation Files (*.pba)", "*.pba"})
{
}

LoadBakedMeshingAnimation::LoadBakedMeshingAnimation()
    : LoadBakedAnimation({".mba", "Load Baked Meshing Animation", "Baked Meshing Animation Files (*.mba)", "*.mba"})
{
}

LoadBakedLightmapAnimation::LoadBakedLightmapAnimation()
    : LoadBakedAnimation(
          {".bla", "Load Baked Lightmap Animation", "Baked Lightmap Animation Files (*.bla)", "*.bla"})
{
}

} // namespace Halvenmark::FXBase
