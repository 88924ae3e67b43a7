#pragma once

#include <string>

#include "Base/Ref.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/Resources/CubeLUTSource.h"
#include "FwdFX/Resources/FileResourceImporter.h"
#include "Fwd/Objects/CubeLUTFile.h"

namespace Halvenmark::FwdFX {

// A ".cube" or ".3dl" lookup table: the loaded table with its texture (null
// until a file is read, and after one failed) for the colour nodes.
class FwdCubeLUTResource : public FXBase::Resource, public CubeLUTSource
{
public:
    static constexpr const char* kClassId = CubeLUTSource::kClassId;
    // The "Apply Colour LUT Node" type.
    static constexpr const char* kApplyColourLUTClassId = "70720BC2-5005-46EF-AA26-140A55961BA3";

    explicit FwdCubeLUTResource(FXBase::ResourceImporter* importer);
    ~FwdCubeLUTResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override;
    std::string GetTypeName() const override { return "Cube LUT"; }
    // "1D, N" or "3D, N x N x N"; empty without a table.
    std::string GetInfoText() const override;
    std::string GetDefaultNodeClassId() const override { return kApplyColourLUTClassId; }
    // Writes the id into the node's "Cube LUT" attribute, when it has one.
    void AssignToNode(FXBase::Node* node) override;
    int32_t GetCategory() const override { return kCategoryLookup; }

    // Reads the table into a new one; on failure none is held.
    bool Load(const std::string& path);
    Fwd::CubeLUTFile* GetCubeLUTFile() const override { return m_lut.Get(); }

    std::string m_filename;
    Core::Ref<Fwd::CubeLUTFile> m_lut;
};

// The ".Cube LUT" importer: one "Filename". A ".3dl" file comes in through
// the dialog's "All Files" entry and is read by its extension.
class LoadFwdCubeLUT : public DialogFileResourceImporter<FwdCubeLUTResource>
{
public:
    LoadFwdCubeLUT();
    ~LoadFwdCubeLUT() override;
};

} // namespace Halvenmark::FwdFX
