#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FwdFX/Resources/FileResourceImporter.h"

namespace Halvenmark::Core {
class FontCache;
}

namespace Halvenmark::FwdFX {

// A font file's resource: the font object text nodes ask for their font
// instances (null until a file is read).
class FwdFontResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "36DD23EC-2C91-439A-98F6-D82D56FC43FD";
    // The "Text" node type.
    static constexpr const char* kTextNodeClassId = "945BE7AE-E334-4530-9C91-C0E299DF54DB";

    explicit FwdFontResource(FXBase::ResourceImporter* importer);
    ~FwdFontResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override;
    std::string GetTypeName() const override { return "TrueType Font"; }
    std::string GetDefaultNodeClassId() const override { return kTextNodeClassId; }
    int32_t GetCategory() const override { return kCategoryFont; }
    // Writes the id into the node's "Font" attribute, when it has one.
    void AssignToNode(FXBase::Node* node) override;

    // Reads the font file through the file layer (the mounted archive
    // first); false, holding no font, when it cannot be read.
    bool Load(const std::string& path);
    Core::FontCache* GetFont() const { return m_font.get(); }

    std::string m_filename;
    std::unique_ptr<Core::FontCache> m_font;
};

// The "TrueType Font" importer: one "Filename".
class LoadFont : public DialogFileResourceImporter<FwdFontResource>
{
public:
    LoadFont();
    ~LoadFont() override;
};

} // namespace Halvenmark::FwdFX
