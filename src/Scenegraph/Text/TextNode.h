#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Math/Vector.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Core {
class Font;
class FontCache;
class Glyph;
} // namespace Halvenmark::Core

namespace Halvenmark::Scenegraph {

// One laid-out character as the geometry passes read it ("CHARACTERBUFFER").
// Offsets are running sums over the records before it.
struct CharacterStruct
{
    uint32_t m_characterIndex = 0;
    float m_offsetX = 0.0f;
    float m_offsetY = 0.0f;
    uint32_t m_outputVertexOffset = 0;
    uint32_t m_outputFaceOffset = 0;
    float m_time = 0.0f;
    float m_wordTime = 0.0f;
    float m_glyphWidth = 0.0f;
    uint32_t m_outputFrontFaceOffset = 0;
    uint32_t m_outputExtrudedFaceOffset = 0;
    uint32_t m_outputEdgeOffset = 0;
    uint32_t m_wordIndex = 0;
};
static_assert(sizeof(CharacterStruct) == 48, "the GPU reads 48-byte character records");

// What one layout produces: the records and the totals the geometry passes
// size their buffers by.
struct TextLayout
{
    std::vector<CharacterStruct> m_records;
    // Counting pass: glyphs (the record capacity), their vertices and faces,
    // words and characters.
    uint32_t m_capacity = 0;
    uint64_t m_countedVertices = 0;
    uint64_t m_countedFaces = 0;
    uint32_t m_wordCount = 0;
    uint32_t m_characterCount = 0;
    // Sums over the records written.
    uint32_t m_totalVertices = 0;
    uint32_t m_totalFaces = 0;
    uint32_t m_totalFrontFaces = 0;
    uint32_t m_totalExtrudedFaces = 0;
    uint32_t m_totalEdges = 0;
    uint32_t m_chunkWordNumber = 0;
    // Font units; min above max while no glyph was placed.
    Core::Vector2 m_rectMin;
    Core::Vector2 m_rectMax;
};

// The scene-graph half of the text node: the text and its font settings,
// the inputs and envelopes the wrapper binds, and the CPU layout that turns
// the text into one record per visible character.
class TextNode : public Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 727;
    // 64 font units to the pixel; spaces and letter gaps step by 8 pixels.
    static constexpr float kFontUnitsPerPixel = 64.0f;
    static constexpr float kSpacingStep = 512.0f;
    static constexpr float kLargest = 3.4028235e38f;

    enum WriteOnOffMode : int32_t
    {
        kWriteNone = 0,
        kWriteWords = 1,
        kWriteLetters = 2,
        kWriteWordsNormalised = 3,
        kWriteLettersNormalised = 4,
    };
    enum Justification : int32_t
    {
        kJustifyLeft = 0,
        kJustifyRight = 1,
        kJustifyCentre = 2,
    };

    // The glyph-table view the layout needs of the GPU font buffers: per
    // glyph index the edge count, or -1 when the glyph has no entry (loaded
    // after the buffers were built, or too large); such glyphs still get a
    // record but add nothing to the sums.
    using GlyphEdgeTable = std::vector<int32_t>;

    TextNode();
    ~TextNode() override;

    uint32_t GetNodeTypeId() const override { return Node::m_nodeTypeId * m_nodeTypeId; }
    Core::BaseNode* CreateClone() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void CopyTo(BaseNode* target) override;

    void SetFontAndText(Core::FontCache* font, int32_t pointSize, int32_t variant, float scale, float kerning,
                        float letterSpacingScale, float letterGap, float wordSpacing, float lineSpacing,
                        const std::wstring& text);
    void SetText(const std::wstring& text) { m_text = text; }
    const std::wstring& GetText() const { return m_text; }
    // The last active linked source's text wins; the product of their
    // visibility factors is kept in m_sourceVisibility.
    void ReadTextStrings(float time);

    // The font instance of the current settings; null without a font or when
    // the font cannot make one.
    Core::Font* GetFontInstance() const;

    // Width of a line in font units; with breakIndex, where a line that is
    // too wide for maximumWidth may be cut (see the layout).
    float MeasureLine(const std::wstring& text, float maximumWidth, int32_t* breakIndex) const;

    // Counting pass and layout pass over the current text with the current
    // envelope values. False (and an empty layout) without a font instance.
    bool LayoutText(TextLayout& out, const GlyphEdgeTable* edges) const;

    // Widens project text: UTF-8 when the bytes are valid UTF-8, else each
    // byte as a Windows-1252 character.
    static std::wstring WidenProjectText(const std::string& bytes);

    NodeInput m_textStringNodes{"Text String Nodes", Core::kManyLinkInput};
    NodeInput m_material{"Material", Core::kManyLinkInput};
    NodeInput m_extrudedMaterial{"Extruded Material", Core::kManyLinkInput};

    Envelope m_boxX0{"Box X0", 0.0f};
    Envelope m_boxY0{"Box Y0", 0.0f};
    Envelope m_boxX1{"Box X1", 1.0f};
    Envelope m_boxY1{"Box Y1", 1.0f};
    Envelope m_alpha{"Alpha", 1.0f};
    Envelope m_writeOnTime{"Write On Time", 0.0f};
    Envelope m_writeOffTime{"Write Off Time", 0.0f};
    Envelope m_writeOffOnOffset{"Write Off - On Offset", 0.0f};
    Envelope m_extrudeAmount{"Extrude Amount", 0.0f};
    Envelope m_bevelAmount{"Bevel Amount", 0.0f};
    Envelope m_visible{"Visible", 1.0f};
    Envelope m_writeOnSpaceDuration{"Write On Space Duration", 1.0f};

    float m_extrudedMaterialColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_justification = kJustifyLeft;
    int32_t m_creationPlane = 2;
    int32_t m_kerningMode = 0;
    int32_t m_staticGeometry = 0;
    int32_t m_fitToBox = 0;
    Core::FontCache* m_font = nullptr;
    int32_t m_pointSize = 0;
    int32_t m_variant = 0;
    float m_fontScale = 1.0f;
    float m_kerning = 0.0f;
    float m_letterSpacingScale = 1.0f;
    float m_letterGap = 0.0f;
    float m_wordSpacing = 1.0f;
    float m_lineSpacing = 1.0f;
    float m_sizeScale = 1.0f;
    std::wstring m_text;
    std::wstring m_previousText;
    int32_t m_writeOnOffMode = kWriteNone;
    int32_t m_writeOffFunction = 0;
    int32_t m_circular = 0;
    float m_circularRadius = 15.0f;
    float m_sourceVisibility = 1.0f;

protected:
    // The x of the kerning vector of a pair in the current mode.
    float PairKerning(Core::Font& font, uint32_t previous, uint32_t current) const;
    void CountText(Core::Font& font, TextLayout& out) const;
    float MeasureSpan(std::wstring_view text, float maximumWidth, int32_t* breakIndex) const;
};

// The glyph code of a text character: narrow text widened byte by byte
// carries sign-extended bytes, which stand for their byte value.
uint32_t GlyphCode(wchar_t c);

} // namespace Halvenmark::Scenegraph
