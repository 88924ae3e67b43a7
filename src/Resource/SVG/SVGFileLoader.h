#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Tessellator/TessellationListener.h"
#include "Resource/SVGLoader.h"

namespace Halvenmark::Platform {
class PolygonTessellator;
}

namespace Halvenmark::HalvenmarkResource {

namespace SVG {
struct SvgImage;
struct SvgShape;
class SvgPathFlattener;
} // namespace SVG

// The SVG reader: the file's shapes parsed at 96 dpi, each visible fill
// filled by the polygon tessellator (non-zero winding), each visible stroke
// built as a strip of quads twice the stroke width wide. One shape record
// per fill and per stroke, in the file's order.
class SVGFileLoader : public SVGLoader, public Platform::TessellationListener
{
public:
    // Depth between one shape and the next as the tessellator sees it.
    static constexpr double kShapeDepthStep = 0.01;

    SVGFileLoader();
    ~SVGFileLoader() override;

    // False when the file does not open. A file that is not SVG, or that is
    // refused as malformed, answers true with empty lists.
    bool Load(const std::string& path) override;
    // The same from text in memory (zero-terminated at text[size]).
    void LoadFromText(const char* text, size_t size);

    // The maker SVGLoader::SetFactory takes.
    static std::unique_ptr<SVGLoader> Make();

    // The tessellator's output, one primitive at a time.
    void OnBeginPrimitive(Platform::PrimitiveKind kind) override;
    void OnVertex(uint32_t index) override;
    uint32_t OnCombine(double x, double y, double z) override;
    void OnEndPrimitive() override;
    void OnError(Platform::TessellationError error) override;

    // Indices received for the primitive being delivered.
    std::vector<int32_t> m_tessellatedIndices;
    int32_t m_primitiveType = 0;

protected:
    // Hands one outline point to the tessellator.
    virtual void SubmitFillVertex(double x, double y, double z, uint32_t index);

private:
    void ClearLists();
    void BuildImage(const SVG::SvgImage& image);
    void BuildFill(const SVG::SvgShape& shape, int counter);
    void BuildStroke(const SVG::SvgShape& shape);
    void AddShapeRecord(int32_t firstTriangle, int32_t firstPoint, uint32_t argb, float opacity);
    // Stores a triangle wound with a non-negative signed area; drops one
    // with two equal corners, no area, or a corner outside the points.
    void AddTriangle(int32_t a, int32_t b, int32_t c);

    std::unique_ptr<Platform::PolygonTessellator> m_tessellator;
    std::unique_ptr<SVG::SvgPathFlattener> m_flattener;
    bool m_fillFailed = false;
};

} // namespace Halvenmark::HalvenmarkResource
