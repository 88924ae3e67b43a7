/*
 * Loads a font file into a font cache owned by the resource and links the resource to a node
 * through its id; the importer's base runs the import and calls Load.
 */
#include "FwdFX/Resources/FwdFontResource.h"

#include "Base/LogMessage.h"
#include "Core/Font/FontCache.h"
#include "Core/System/StringUtils.h"
#include "FwdFX/Resources/ImportSteps.h"

namespace Halvenmark::FwdFX {

FwdFontResource::FwdFontResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer) {}

FwdFontResource::~FwdFontResource() = default;

std::string FwdFontResource::GetName() const
{
    return Core::GetPathWithoutDrive(m_filename);
}

bool FwdFontResource::Load(const std::string& path)
{
    m_filename = path;
    auto font = std::make_unique<Core::FontCache>();
    if (!font->LoadFile(path))
    {
        // Any font from an earlier load is destroyed here, so a pointer taken from GetFont does
        // not outlive a reload.
        m_font = nullptr;
        return false;
    }
    m_font = std::move(font);
    return true;
}

void FwdFontResource::AssignToNode(FXBase::Node* node)
{
    // The attribute stores the id as decimal text, so id 42 is written as "42".
    if (ImportSteps::IsAssignableNode(node, nullptr))
        ImportSteps::SetNodeAttribute(node, "Font", std::to_string(GetId()));
}

LoadFont::LoadFont()
    : DialogFileResourceImporter("LoadFont", "unable to load font data: ",
                                 {"Load TrueType Font",
                                  {"TrueType Font Files (*.ttf;*.otf)", "*.ttf;*.otf"},
                                  {".ttf", ".otf"}})
{
}

LoadFont::~LoadFont() = default;

} // namespace Halvenmark::FwdFX
