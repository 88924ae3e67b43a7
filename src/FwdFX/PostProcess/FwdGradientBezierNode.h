#pragma once

#include <cstdint>
#include <string>

#include "Fwd/PostProcess/Generators/GradientBezierNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Property;
class PropertyGroup;
class Resource;
} // namespace Halvenmark::FXBase

namespace Halvenmark::FwdFX {

// The document side of "Gradient Patch": where the patch is drawn, its
// alpha, its grid size and one colour property per control point in the
// group "Colours" ("Colour column : row"), which follows the counts.
class FwdGradientBezierNode : public FwdEngineWrapper<FwdBaseNode, Fwd::GradientBezierNode>
{
public:
    static constexpr const char* kTypeName = "Gradient Patch";
    static constexpr int32_t kNodeShape = 6;
    static constexpr const char* kColoursGroup = "Colours";
    static constexpr int32_t kMaxPoints = Fwd::GradientBezierNode::kMaxPoints;

    FwdGradientBezierNode();
    ~FwdGradientBezierNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    void OnPropertyChanged(FXBase::Property* property) override;
    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    // A stored colour of a point beyond the counts read so far (a file that
    // lists the colours before the counts) gets its property here; the
    // counts, once read, remove what lies beyond them.
    FXBase::Property* FindLoadProperty(FXBase::PropertyGroup* group, const std::string& name) override;
    // While the project reader fills the node, the counts only add colour
    // properties, whatever order the stored groups come in; once it is done
    // the group is trimmed to the loaded counts.
    void SetLoadVersion(int32_t version) override;
    void OnLoaded() override;

    // The counts as applied: the properties' values within 4..8.
    int32_t ColumnCount() const;
    int32_t RowCount() const;
    // Gives the group "Colours" exactly one property for every point of
    // the counts: missing ones are declared white, those beyond are
    // removed (unless `keepBeyond`), the others keep their values.
    void BuildColourGroup(int32_t columns, int32_t rows, bool keepBeyond = false);
    static std::string ColourName(int32_t column, int32_t row);

private:
    FXBase::Property* DeclareColour(int32_t column, int32_t row);
    void CopyColours(Fwd::GradientBezierNode& engine);

    FXBase::Resource* m_shaderResource = nullptr;
    int32_t m_applyMode = 0;
    int32_t m_numControlPointsX = 4;
    int32_t m_numControlPointsY = 4;
    float m_alpha = 1.0f;
    bool m_loading = false;
    // By row, then column, whatever the counts: a count change moves no
    // colour to another point.
    float m_colours[kMaxPoints][kMaxPoints][4];
};

} // namespace Halvenmark::FwdFX
