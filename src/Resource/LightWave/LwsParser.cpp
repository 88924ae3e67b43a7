/*
 * Turns LightWave scene text into engine nodes in a forward pass followed by a finishing step.
 * ParseText hands single lines to ParseLine and brace blocks to ParseBlock. Meaning depends on
 * line order: declarations append to lists per kind, later lines change the last entry, and
 * m_motionTarget with m_channel selects the envelope the next block fills. References between
 * items wait as identifiers in the item data until FinishScene resolves them, loads the objects
 * and builds the transform paths. Lines and tokens are views into the scene text and must not be
 * kept after EndText.
 */
#include "Resource/LightWave/LwsParser.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <locale.h>

#include "Base/LogMessage.h"
#include "Core/File/BaseFileStream.h"
#include "Core/File/MemStream.h"
#include "Core/File/Stream.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Core/System/Envelope.h"
#include "Core/System/StringUtils.h"
#include "Resource/LightWave/LwsItem.h"
#include "Resource/LightWave/LwsScene.h"
#include "Resource/MDDNode.h"
#include "Resource/MorphNode.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"
#include "Resource/SplineDeformerNode.h"
#include "Scenegraph/Objects/Bone.h"

namespace Halvenmark::Scenegraph {

LwCameraNode::~LwCameraNode() = default;

// The zoom comes after the plain node's envelopes, so the positions of those are the same as for
// any other node.
int32_t LwCameraNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Node::GetEnvelopes(out, capacity);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_zoom);
    return count;
}

LwLightNode::~LwLightNode() = default;

} // namespace Halvenmark::Scenegraph

namespace Halvenmark {

namespace {

constexpr const char* kSource = "LwsParser";
// Scene angles are in degrees and the nodes take radians: 90 in the text becomes about 1.5708.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr uint32_t kObjectPrime = 211;
constexpr uint32_t kBonePrime = 19;

// Scene numbers are written with a point whatever the process locale says.
locale_t CLocale()
{
    // Made once, on first use, and kept for the life of the process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// The white space of the "C" locale.
bool IsSpace(char c)
{
    // Spelled out instead of calling isspace, whose answer depends on the process locale.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A token as the C conversions want it: terminated, copied onto the stack
// when it is short (every number a scene writes is), so no token is ever
// read past its end and nothing is allocated per number.
class NumberText
{
public:
    explicit NumberText(std::string_view text)
    {
        // The strict comparison leaves room for the terminator: 63 characters fit the buffer, 64
        // go to the string.
        if (text.size() < sizeof(m_buffer))
        {
            // An empty view may hold a null pointer, which memcpy must not be given even for zero
            // bytes.
            if (!text.empty())
                std::memcpy(m_buffer, text.data(), text.size());
            m_buffer[text.size()] = 0;
            m_text = m_buffer;
        }
        else
        {
            m_long.assign(text);
            m_text = m_long.c_str();
        }
    }
    const char* c_str() const { return m_text; }

private:
    char m_buffer[64];
    std::string m_long;
    // Points into this object's own buffer or string. A copy's pointer would still aim at the
    // original, so the object is used only as a temporary within one conversion call.
    const char* m_text = nullptr;
};

// A plain decimal token is read by from_chars, which ignores the locale and
// rounds as strtof does; every other form (a leading '+' or white space, a
// hexadecimal number, a value out of range) goes to strtof in the "C"
// locale, so the result is strtof's in every case.
float ToFloat(std::string_view text)
{
    if (text.empty())
        return 0.0f;
    float value = 0.0f;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    // from_chars reads "0x10" as 0 and stops at the x, so a stop there is passed on to strtof,
    // which gives 16. A stop at another character is accepted: "1.5abc" is 1.5. A leading '+' is
    // an error to from_chars and takes the second way too.
    if (error == std::errc() && (next == end || (*next != 'x' && *next != 'X')))
        return value;
    return strtof_l(NumberText(text).c_str(), nullptr, CLocale());
}

// strtol in base 10, cut to 32 bits as the scene reader always has: white
// space, a sign, the digits, and the long's limit on overflow.
int32_t ToInt(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<long>::max());
    // A negative number may reach one more than a positive one, as the smallest long has no
    // positive counterpart.
    const uint64_t limit = negative ? kLimit + 1 : kLimit;
    uint64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        // Dividing the limit tests for overflow without causing it. Once the limit is reached,
        // further digits leave it there. Text without digits gives 0, and "12abc" gives 12.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    // Negating in unsigned arithmetic also covers the smallest long, whose magnitude does not fit
    // a positive long. The cut to 32 bits then keeps the low half: where long has 64 bits,
    // 4294967297 becomes 1.
    const long value = negative ? static_cast<long>(0 - magnitude) : static_cast<long>(magnitude);
    return static_cast<int32_t>(value);
}

uint32_t ToHex(std::string_view text)
{
    // Reading stops at the first character that is no hexadecimal digit, and text with none at its
    // start gives 0. A larger value keeps its low 32 bits.
    return static_cast<uint32_t>(std::strtoul(NumberText(text).c_str(), nullptr, 16));
}

// The tokens of one line as views into it. Runs of spaces separate tokens;
// tabs and other white space stay in them. A scene line holds a handful of
// tokens, kept in place; a longer line moves them to the heap.
class Tokens
{
public:
    // The views point into the line's text, not into this object, so a token stays valid after its
    // Tokens is gone. Leading, trailing and repeated spaces make no empty tokens: "  Key  1 "
    // gives "Key" and "1".
    explicit Tokens(std::string_view line)
    {
        const char* p = line.data();
        const char* const end = p + line.size();
        while (true)
        {
            while (p < end && *p == ' ')
                ++p;
            if (p == end)
                break;
            const char* start = p;
            while (p < end && *p != ' ')
                ++p;
            Add(start, static_cast<size_t>(p - start));
        }
    }
    Tokens(const Tokens&) = delete;
    Tokens& operator=(const Tokens&) = delete;

    size_t size() const { return m_count; }
    // The token at the index, empty past the last.
    std::string_view operator[](size_t index) const
    {
        // An index past the end is an ordinary case. Callers read optional fields without testing
        // the count, and ToFloat and ToInt turn the empty view into 0.
        if (index >= m_count)
            return std::string_view();
        const Span& span = data()[index];
        return std::string_view(span.text, span.length);
    }

    // Offers just the three operations a range-based for loop needs. It refers to its Tokens,
    // which must outlive the loop.
    class Iterator
    {
    public:
        explicit Iterator(const Tokens& tokens, size_t index) : m_tokens(tokens), m_index(index) {}
        std::string_view operator*() const { return m_tokens[m_index]; }
        Iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_index != other.m_index; }

    private:
        const Tokens& m_tokens;
        size_t m_index;
    };
    Iterator begin() const { return Iterator(*this, 0); }
    Iterator end() const { return Iterator(*this, m_count); }

private:
    // Left unset until written: a line sets only as many as it has tokens.
    struct Span
    {
        const char* text;
        size_t length;
    };
    static constexpr size_t kInline = 24;

    // Once the heap list is in use it holds all the tokens, not only those past the 24th, so one
    // pointer serves every index.
    const Span* data() const { return m_more.empty() ? m_inline : m_more.data(); }
    void Add(const char* text, size_t length)
    {
        if (m_count < kInline)
        {
            m_inline[m_count++] = Span{text, length};
            return;
        }
        // Runs once, at the 25th token: the 24 in place are copied over first, then the new one is
        // added behind them.
        if (m_count == kInline)
            m_more.assign(m_inline, m_inline + kInline);
        m_more.push_back(Span{text, length});
        ++m_count;
    }

    Span m_inline[kInline];
    std::vector<Span> m_more;
    size_t m_count = 0;
};

// Rebuilds a name that contains spaces from its tokens. Since Tokens drops repeated spaces, "My
// Cam" comes back as "My Cam".
std::string JoinFrom(const Tokens& tokens, size_t first)
{
    std::string text;
    for (size_t i = first; i < tokens.size(); ++i)
    {
        if (i > first)
            text += ' ';
        text += tokens[i];
    }
    return text;
}

// Bytes below 32 read as signed bytes: control characters and every byte
// from 0x80 up.
std::string_view TrimTrailing(std::string_view text)
{
    // The cast makes the result the same whether plain char is signed or not. A space is 32 and
    // stays, so "abc \r" becomes "abc ".
    while (!text.empty() && static_cast<signed char>(text.back()) < 32)
        text.remove_suffix(1);
    return text;
}

std::string_view TrimLeadingWhiteSpace(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    return text.substr(i);
}

// ASCII case-insensitive equality with a lower-case word, without the
// locale's per-character calls.
bool EqualsNoCase(std::string_view text, std::string_view lowerWord)
{
    // Only the first argument is folded. A second argument with a capital in it would never match
    // at that letter.
    if (text.size() != lowerWord.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lowerWord[i])
            return false;
    }
    return true;
}

std::string_view StripQuote(std::string_view token)
{
    // Only an opening quote is removed. A closing one stays, which does not matter to the number
    // readers, as they stop at it: "\"12\"" gives 12.
    return !token.empty() && token[0] == '"' ? token.substr(1) : token;
}

// The file name and extension of a path with either separator.
std::string FilePart(const std::string& path)
{
    // "objects\\old/ship.lwo" gives "ship.lwo". A path that ends in a separator gives an empty
    // name.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string BaseNamePart(const std::string& path)
{
    // The folders go first, so a dot in a folder name is not taken for an extension. Only the last
    // dot counts: "ship.v2.lwo" gives "ship.v2".
    std::string file = FilePart(path);
    const size_t dot = file.find_last_of('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

// Splits at any white space, whereas Tokens splits at spaces only.
std::string_view FirstWord(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && IsSpace(line[i]))
        ++i;
    size_t end = i;
    while (end < line.size() && !IsSpace(line[end]))
        ++end;
    return line.substr(i, end - i);
}

// The text after a field name and its separator, empty when the line ends
// before it.
std::string_view After(std::string_view line, size_t at)
{
    // substr throws when asked to start past the end. The line "NodeName" with nothing behind it
    // is 8 characters long and is asked for from 9, so it has to give an empty view.
    return at <= line.size() ? line.substr(at) : std::string_view();
}

} // namespace

// ---- Scene text --------------------------------------------------------------------------

// Scene text is parsed in place: a memory stream's bytes are read where
// they lie, any other stream is read into one buffer first. Every line and
// token is a view into that text, which lives for the whole parse.
bool LwsParser::BeginText(Core::Stream& stream)
{
    // The text starts where the stream stands, not at its beginning. EndText adds the characters
    // used to this start to place the stream.
    m_textStart = stream.GetPosition();
    m_textPosition = 0;
    m_ownedText.clear();
    const uint64_t size = stream.GetSize();
    const uint64_t left = size > m_textStart ? size - m_textStart : 0;
    if (auto* memory = dynamic_cast<Core::MemStream*>(&stream); memory && memory->GetData())
    {
        // Nothing is copied here, so the stream's memory must stay as it is until EndText. The
        // size limit below concerns only the copying way.
        m_text = std::string_view(reinterpret_cast<const char*>(memory->GetData()) + m_textStart,
                                  static_cast<size_t>(left));
        return true;
    }
    if (left > LwsScene::kMaxSceneFileSize)
    {
        Core::LogMessage(Core::Warning, kSource, __LINE__, "").Stream()
            << "Failed to load LWS: the scene text is too large (" << left << " bytes)";
        return false;
    }
    m_ownedText.resize(static_cast<size_t>(left));
    // Cuts the buffer to the bytes the stream really gave, so a short read leaves no zero bytes
    // behind the text.
    m_ownedText.resize(static_cast<size_t>(stream.Read(m_ownedText.data(), left)));
    m_text = m_ownedText;
    return true;
}

void LwsParser::EndText()
{
    // Parsing moves only m_textPosition, and the buffered way leaves the stream at its end.
    // Seeking puts the stream right behind the last line used in both cases.
    if (m_stream)
        m_stream->Seek(static_cast<int64_t>(m_textStart + m_textPosition), Core::Stream::kSeekStart);
    m_text = std::string_view();
}

// A line ends at LF, CR LF, a lone CR or a zero byte, as the stream's own
// line reader has it.
std::string_view LwsParser::NextLine()
{
    // At the end of the text this returns an empty view and stays where it is. An empty line looks
    // the same, so loops must ask AtTextEnd() to know when to stop.
    const size_t start = m_textPosition;
    size_t end = start;
    // Every line-ending byte is at most CR, so most bytes take one test.
    for (; end < m_text.size(); ++end)
    {
        const char c = m_text[end];
        // The cast keeps bytes from 0x80 up out of the range; as signed values they would be below
        // CR and take the slower tests.
        if (static_cast<unsigned char>(c) <= '\r' && (c == '\n' || c == '\r' || c == 0))
            break;
    }
    m_textPosition = end;
    // CR LF counts as one ending. For "a\r\nb" the line is "a" and the next one starts at 3, not
    // at 2, which would yield an extra empty line.
    if (end < m_text.size())
        m_textPosition += m_text[end] == '\r' && end + 1 < m_text.size() && m_text[end + 1] == '\n' ? 2 : 1;
    return m_text.substr(start, end - start);
}

// Skips spaces only and stops at a line ending, so it can't run into the next line.
void LwsParser::SkipTextSpaces()
{
    while (m_textPosition < m_text.size() && m_text[m_textPosition] == ' ')
        ++m_textPosition;
}

LwsParser::LwsParser() = default;

LwsParser::~LwsParser() = default;

bool LwsParser::ParseScene(Core::Stream& text, LwsScene& scene, HalvenmarkResource::BaseObjectLoaderHandler* loader)
{
    return Parse(scene, text, scene.GetFilename(), loader);
}

bool LwsParser::WriteCompiled(const LwsScene& scene, Core::Stream& stream) const
{
    return scene.WriteCompiled(stream);
}

// ---- Identifiers -------------------------------------------------------------------------

int32_t LwsParser::ParseHex(std::string_view text)
{
    return static_cast<int32_t>(ToHex(text));
}

int32_t LwsParser::ParseHexId(std::string_view text)
{
    // The number sits either in the low bits or, when bits 16 to 23 are in use, above bit 16.
    // "000001A" gives 26, while "0020000" is 0x20000 and gives 2.
    uint32_t value = ToHex(text);
    if (value & 0x00FF0000u)
        value >>= 16;
    return static_cast<int32_t>(value);
}

int32_t LwsParser::ParseItemIndex(std::string_view text)
{
    // An item identifier is eight characters with a kind digit from 1 to 4 in front: "1000001A" is
    // item 26 of kind 1. Anything else gives -1, which the goal search treats as no index.
    if (text.size() != 8 || text[0] < '1' || text[0] > '4')
        return -1;
    return ParseHexId(text.substr(1));
}

int32_t LwsParser::ParseDecimal(std::string_view text)
{
    return ToInt(text);
}

// ---- Lines -------------------------------------------------------------------------------

LwsItemData& LwsParser::Data(const Scenegraph::BaseNode* node)
{
    return m_scene->GetItemData(node);
}

// Remembers how long the item and server lists are. ParseConnections searches from these marks on,
// so a server of an earlier item with the same name is not connected by mistake.
void LwsParser::MarkItemStart()
{
    m_itemStartMark = static_cast<int32_t>(m_items.size());
    m_scalarStartMark = static_cast<int32_t>(m_scalarServers.size());
    m_vectorStartMark = static_cast<int32_t>(m_vectorServers.size());
}

// The order of m_items is what counts later: searches in FinishScene take the first match, and the
// position in the list becomes the item number.
void LwsParser::AddItem(Scenegraph::Node* node)
{
    m_items.push_back(node);
    m_scene->AddSceneNode(node);
}

// The log gets the short warning; the load error goes to the handler, when there is one, as the
// message for the user of the loader.
void LwsParser::Warn(int line, const std::string& warning, const std::string& loadError, Handler* handler)
{
    Core::LogMessage(Core::Warning, kSource, line, "").Stream() << warning;
    if (handler && !loadError.empty())
        handler->AddLoadMessage(loadError);
}

bool LwsParser::Parse(LwsScene& scene, Core::Stream& stream, const std::string& sceneFileName, Handler* handler)
{
    m_stream = &stream;
    m_scene = &scene;
    m_sceneFileName = sceneFileName;
    // A failure here leaves without EndText, as no text was bound. Past this point EndText runs
    // whether parsing succeeds or not, so the stream is placed in both cases.
    if (!BeginText(stream))
        return false;
    const bool parsed = ParseText(handler);
    EndText();
    return parsed;
}

bool LwsParser::ParseText(Handler* handler)
{
    // An empty text is a valid scene without items and is still finished.
    if (AtTextEnd())
    {
        FinishScene(handler);
        return true;
    }
    while (true)
    {
        std::string_view line = NextLine();
        // Only the first token decides; the handlers split the line again.
        size_t begin = line.find_first_not_of(' ');
        // With only spaces in the line the token starts at the line's end and is empty. substr
        // would throw if it were given npos.
        begin = begin == std::string_view::npos ? line.size() : begin;
        const size_t end = std::min(line.find(' ', begin), line.size());
        const std::string_view first = line.substr(begin, end - begin);
        if (first == "{")
        {
            // The temporary Tokens ends with this statement, but the name points into the scene
            // text and stays valid.
            const std::string_view name = Tokens(line)[1];
            // Kept between blocks: after the first few, reading a block
            // allocates nothing.
            m_blockLines.clear();
            SkipTextSpaces();
            while (!AtTextEnd())
            {
                const std::string_view blockLine = TrimTrailing(NextLine());
                // The first closing line ends the block, however deep it is nested; a nested "{"
                // line is collected like any other. The closing lines of the outer blocks then
                // reach ParseLine, where "}" matches no keyword and is ignored.
                if (blockLine == "}")
                    break;
                m_blockLines.push_back(blockLine);
                SkipTextSpaces();
            }
            // The block handlers for parameters and morphs read the first line without asking, so
            // an empty block is not passed on.
            if (!m_blockLines.empty() && !ParseBlock(name, m_blockLines, handler))
                return false;
        }
        else if (!ParseLine(first, TrimTrailing(TrimLeadingWhiteSpace(TrimTrailing(line))), handler))
            return false;
        if (AtTextEnd())
        {
            FinishScene(handler);
            return true;
        }
    }
}

// Gives the newest bone a name no other bone has. The first clash yields "Hip(2)", and if that is
// taken too, "Hip(3)". The list must not be empty.
void LwsParser::NameBone(std::string_view name)
{
    std::string candidate(name);
    int32_t counter = 1;
    for (size_t i = 0; i < m_bones.size();)
    {
        if (m_bones[i]->m_name == candidate)
        {
            ++counter;
            candidate.assign(name);
            candidate += Core::FormatString("(%d)", counter);
            // Starts again from the first bone, because a bone already passed may bear the new
            // candidate. The counter only grows, so the search ends.
            i = 0;
            continue;
        }
        ++i;
    }
    m_bones.back()->m_name = candidate;
}

// Applies one line to the parser's state or to the last item of the kind it speaks of. Unknown
// keywords are passed over and count as success; only a handler without import properties stops
// the parse. The declaration branches return at once, while the property branches further down can
// fall through to one another.
bool LwsParser::ParseLine(std::string_view kw, std::string_view line, Handler* handler)
{
    if (!handler || !handler->GetImportProperties())
    {
        Core::LogMessage(Core::Assert, kSource, __LINE__, "importProperties").Stream() << "No import properties.";
        return false;
    }
    const Tokens tokens(line);
    // The commonest lines of a keyed scene, answered before the long list.
    if (kw == "Channel")
    {
        // The channel is state for later lines: ChooseEnvelope uses it to pick the transform
        // envelope, and ParseEnvelope to know whether it reads a rotation.
        m_channel = ToInt(tokens[1]);
        return true;
    }
    if (kw == "NumChannels")
    {
        m_channelCount = ToInt(tokens[1]);
        return true;
    }
    auto token = [&tokens](size_t i) { return tokens[i]; };
    auto number = [&tokens](size_t i) { return ToFloat(tokens[i]); };
    auto integer = [&tokens](size_t i) { return ToInt(tokens[i]); };
    // Taken before the line is applied, so these are the items declared by earlier lines. Each is
    // the last of its own kind: a bone property goes to the last bone even when a light was
    // declared after it.
    Scenegraph::Node* lastItem = m_items.empty() ? nullptr : m_items.back();
    Scenegraph::Bone* lastBone = m_bones.empty() ? nullptr : m_bones.back();
    HalvenmarkResource::ObjectNode* lastObject = m_objectNodes.empty() ? nullptr : m_objectNodes.back();
    Scenegraph::LwCameraNode* lastCamera = m_cameras.empty() ? nullptr : m_cameras.back();

    // Declarations.
    if (kw == "AddCamera" || kw == "AddLight")
    {
        // The mark is set before the item is added, so the item itself lies within the range
        // ParseConnections searches.
        MarkItemStart();
        Scenegraph::Node* node = nullptr;
        if (kw == "AddCamera")
            m_cameras.push_back(static_cast<Scenegraph::LwCameraNode*>(node = new Scenegraph::LwCameraNode()));
        else
            m_lights.push_back(static_cast<Scenegraph::LwLightNode*>(node = new Scenegraph::LwLightNode()));
        AddItem(node);
        LwsItemData& data = Data(node);
        data.m_identifier = token(1);
        data.m_itemIndex = ParseItemIndex(token(1));
        return true;
    }
    if (kw == "AddNullObject" || kw == "AddBone")
    {
        MarkItemStart();
        Scenegraph::Node* node = nullptr;
        if (kw == "AddNullObject")
        {
            node = new Scenegraph::Node();
            node->m_name = token(2);
            m_nullObjects.push_back(node);
        }
        else
        {
            auto* bone = new Scenegraph::Bone();
            // A bone takes the falloff type in force when it is declared.
            bone->m_falloffType = m_boneFalloffType;
            m_bones.push_back(bone);
            node = bone;
        }
        AddItem(node);
        LwsItemData& data = Data(node);
        data.m_identifier = token(1);
        data.m_fullIdentifier = ParseHex(token(1));
        data.m_itemIndex = ParseItemIndex(token(1));
        return true;
    }
    if (kw == "LoadObjectLayer")
    {
        MarkItemStart();
        LoadObjectLayer(line, handler);
        return true;
    }
    if (kw == "CameraName" || kw == "LightName" || kw == "BoneName")
    {
        MarkItemStart();
        const std::string rest = JoinFrom(tokens, 1);
        if (kw == "CameraName" && lastCamera)
            lastCamera->m_name = rest;
        else if (kw == "LightName" && !m_lights.empty())
            m_lights.back()->m_name = rest;
        else if (kw == "BoneName" && lastBone)
            NameBone(rest);
        return true;
    }
    if (kw == "NodeDisplacement")
    {
        MarkItemStart();
        return true;
    }
    if (kw == "BoneFalloffType")
    {
        // Applies to bones declared from here on. Those already made keep theirs.
        m_boneFalloffType = integer(1);
        return true;
    }

    // Bone properties.
    if (lastBone)
    {
        if (kw == "BoneWeightMapName")
            lastBone->m_weightMapName = JoinFrom(tokens, 1);
        else if (kw == "BoneWeightMapOnly")
            lastBone->m_weightMapOnly = integer(1);
        else if (kw == "BoneActive")
            lastBone->m_active = integer(1);
        else if (kw == "BoneRestPosition")
            lastBone->SetRestPosition(number(1), number(2), number(3));
        else if (kw == "BoneRestDirection")
            lastBone->SetRestDirection(number(1) * kDegreesToRadians, number(2) * kDegreesToRadians,
                                       number(3) * kDegreesToRadians);
        else if (kw == "BoneRestLength")
            lastBone->m_restLength = number(1);
        else if (kw == "BoneMinRange" || kw == "BoneMaxRange")
        {
            (kw == "BoneMinRange" ? lastBone->m_minRange : lastBone->m_maxRange) = number(1);
            // Either range line turns the limit on; there is no separate keyword for it.
            lastBone->m_limitedRange = 1;
        }
        else if (kw == "BoneStrength")
            lastBone->m_strength = number(1);
        else if (kw == "ScaleBoneStrength")
            lastBone->m_scaleStrength = integer(1);
        else if (kw == "HLimits")
            lastBone->SetHeadingLimits(number(1) * kDegreesToRadians, number(2) * kDegreesToRadians);
        else if (kw == "PLimits")
            lastBone->SetPitchLimits(number(1) * kDegreesToRadians, number(2) * kDegreesToRadians);
        else if (kw == "BLimits")
            lastBone->SetBankLimits(number(1) * kDegreesToRadians, number(2) * kDegreesToRadians);
    }

    // Item properties.
    static constexpr std::string_view kItemKeywords[] = {"PivotPosition", "PivotRotation", "ParentItem",
                                                         "MatchGoalOrientation", "GoalObject", "TargetItem",
                                                         "PoleItem", "PositionItem"};
    // Decided first, so the item data is looked up for these keywords only.
    const bool itemKeyword = std::find(std::begin(kItemKeywords), std::end(kItemKeywords), kw) != std::end(kItemKeywords);
    if (lastItem && itemKeyword)
    {
        LwsItemData& data = Data(lastItem);
        if (kw == "PivotPosition")
            lastItem->SetPivotPosition(Core::Vector3(number(1), number(2), number(3)));
        else if (kw == "PivotRotation")
            lastItem->SetPivotRotation(Core::Vector3(number(1) * kDegreesToRadians, number(2) * kDegreesToRadians,
                                                     number(3) * kDegreesToRadians));
        else if (kw == "ParentItem")
            data.m_parentIdentifier = token(1);
        else if (kw == "MatchGoalOrientation")
            data.m_matchGoalOrientation = integer(1);
        else if (kw == "GoalObject")
        {
            const std::string_view id = token(1);
            // Two forms exist. Eight characters carry the kind in the first digit: "40000003" is a
            // goal of type 19 with index 3. Another first digit leaves the goal unset. Any other
            // length is a plain decimal index of an object: "5" gives type 211 and index 5.
            if (id.size() == 8)
            {
                static constexpr struct
                {
                    char digit;
                    int32_t type;
                } kGoalKinds[] = {{'1', 211}, {'2', 5}, {'3', 29}, {'4', 19}};
                for (const auto& kind : kGoalKinds)
                    if (id[0] == kind.digit)
                    {
                        data.m_goalIndex = ParseHexId(id.substr(1));
                        data.m_goalType = kind.type;
                    }
            }
            else
            {
                data.m_goalIndex = ParseDecimal(id);
                data.m_goalType = 211;
            }
        }
        else if (kw == "TargetItem")
            data.m_targetId = ParseHexId(token(1));
        else if (kw == "PoleItem")
            data.m_poleId = ParseHexId(token(1));
        else if (kw == "PositionItem")
            data.m_positionId = ParseHexId(token(1));
    }

    // Object, camera and channel properties.
    if (kw == "UseBonesFrom" && lastObject)
        Data(lastObject).m_bonesFromIdentifier = token(1);
    else if (kw == "ObjectDissolve" && lastObject)
    {
        // In place of a number, the word says that the values follow in an Envelope block, so only
        // the target of that block is set here.
        if (token(1) == "(envelope)")
            m_motionTarget = kObjectDissolve;
        else
            lastObject->m_objectDissolve.SetValue(number(1));
    }
    else if (kw == "SubPatchLevel" && lastObject)
        Data(lastObject).m_subPatchLevel = integer(1);
    else if (kw == "ZoomFactor" && lastCamera)
    {
        if (token(1) == "(envelope)")
        {
            // The zoom is a single channel. Setting channel 0 of 1 makes ParseBlock drop the
            // target after one envelope, and keeps a channel of 3 to 5 left from a motion from
            // having the zoom keys treated as rotations.
            m_motionTarget = kCameraZoom;
            m_channelCount = 1;
            m_channel = 0;
        }
        else
            lastCamera->m_zoom.SetValue(number(1));
    }
    else if (kw == "FrameSize" && lastCamera)
    {
        lastCamera->m_frameWidth = number(1);
        lastCamera->m_frameHeight = number(2);
    }
    else if (kw == "ObjectMotion")
        m_motionTarget =
            !m_nullObjects.empty() && lastItem == m_nullObjects.back() ? kNullMotion : kObjectMotion;
    else if (kw == "CameraMotion")
        m_motionTarget = kCameraMotion;
    else if (kw == "LightMotion")
        m_motionTarget = kLightMotion;
    else if (kw == "BoneMotion")
        m_motionTarget = kBoneMotion;
    else if (kw == "Server")
        ParseServer(token(1), handler);
    else if (kw == "Plugin")
    {
        // The plug-in's kind is the second token and its name the fourth. The branches for the
        // follower, spring and point cache go on to read lines from the text themselves, so
        // ParseText continues after their section.
        const std::string_view kind = token(1);
        const std::string_view name = token(3);
        if (kind == "ItemMotionHandler" && name == "LW_Follower")
        {
            m_motionTarget = kFollower;
            ParseFollower();
        }
        else if (kind == "ItemMotionHandler" && name == "w_spring")
            ParseSpring();
        else if (kind == "DisplacementHandler" && (name == "SG_Fertilizer" || name == "SG_Fertilizer2"))
            m_motionTarget = kFertilizerTime;
        else if (kind == "DisplacementHandler" && name == "LW_MorphMixer" && lastObject)
        {
            auto* morph = dynamic_cast<HalvenmarkResource::MorphNode*>(handler->CreateMorphNode());
            if (morph)
            {
                AddPlugInNode(morph, ": Morph Controller");
                m_morphNodes.push_back(morph);
            }
            // No envelope belongs to this target, so ChooseEnvelope gives null for it and a stray
            // Envelope block changes no other node. The morph weights come in through KeyedMorph
            // blocks.
            m_motionTarget = kMorphMixer;
            m_channelCount = 1;
        }
        else if (kind == "DisplacementHandler" && name == "MD_Plug" && lastObject)
            ParsePointCache(handler);
    }
    return true;
}

// ---- Object layers -----------------------------------------------------------------------

void LwsParser::LoadObjectLayer(std::string_view line, Handler* handler)
{
    const Tokens tokens(line);
    const int32_t layer = ToInt(tokens[1]);
    std::string identifier;
    std::string_view fileView = tokens[2];
    // The identifier is optional. "LoadObjectLayer 1 10000002 ship.lwo" has it; in
    // "LoadObjectLayer 1 ship.lwo" the third token is the file and the identifier stays empty.
    if (!tokens[3].empty())
    {
        identifier = tokens[2];
        fileView = tokens[3];
    }
    const std::string fileName(TrimTrailing(fileView));
    if (fileName.empty())
        return;
    LwsObjectFile* record = FindObjectFileRecord(fileName);
    if (!record)
    {
        std::unique_ptr<LwsObjectFile> found = FindObjectFile(fileName, handler);
        if (found)
        {
            // The pointer is taken before the move and stays good afterwards: the list owns the
            // record through a unique_ptr, so its growth does not move the record itself.
            record = found.get();
            m_objectFiles.push_back(std::move(found));
        }
    }
    HalvenmarkResource::ObjectNode* node = handler->CreateObjectNode();
    if (!node)
    {
        Core::LogMessage(Core::Assert, kSource, __LINE__, "objectNode").Stream() << "the loader made no object node";
        return;
    }
    node->SetLayerIndex(layer);
    // A name for the time being, "ship.lwo.1" for layer 1. FinishScene replaces it when the loaded
    // layer has a name.
    node->m_name = FilePart(fileName) + Core::FormatString(".%d", layer);
    m_objectNodes.push_back(node);
    AddItem(node);
    LwsItemData& data = Data(node);
    data.m_identifier = identifier;
    data.m_itemIndex = identifier.empty() ? -1 : ParseItemIndex(identifier);
    data.m_fullIdentifier = identifier.empty() ? 0 : ParseHex(identifier);
    // When the record came from an earlier line, this is the spelling used there. A file that was
    // not found leaves the name empty, but the node is still made, so other items can refer to it.
    data.m_objectFileName = record ? record->m_referencedName : std::string();
}

LwsObjectFile* LwsParser::FindObjectFileRecord(const std::string& path) const
{
    // Only the file names are compared, without regard to case or folder, so "a/ship.lwo" and
    // "b/SHIP.LWO" share one record.
    const std::string file = FilePart(path);
    for (const auto& record : m_objectFiles)
        if (Core::CompareNoCase(FilePart(record->m_referencedName), file) == 0)
            return record.get();
    return nullptr;
}

std::unique_ptr<LwsObjectFile> LwsParser::FindObjectFile(const std::string& name, Handler* handler)
{
    if (name.empty())
        return nullptr;
    auto record = std::make_unique<LwsObjectFile>();
    // With an archive or search paths in use, an object the handler already finds under the name
    // is taken as it is, without resolving a path.
    if ((Core::GetActiveArchive() || Core::BaseFileStream::GetSearchPathCount() != 0) && handler->FindLoadedObject(name))
    {
        record->m_resolvedPath = name;
        record->m_referencedName = name;
        return record;
    }
    const std::string resolved =
        HalvenmarkResource::ResolveFilePathPreferExtension(name, m_sceneFileName, ".hob");
    if (resolved.empty())
    {
        // The missing file is reported twice over, as a message and in the handler's list. The
        // null result leaves it to the caller to go on without the file.
        handler->AddLoadMessage(Core::FormatString(
            "Error: while loading scene %s:\n\tunable to find object filename %s - failed to locate and resolve "
            "filename\n",
            m_sceneFileName.c_str(), name.c_str()));
        handler->AddMissingFile(name);
        return nullptr;
    }
    record->m_resolvedPath = resolved;
    record->m_referencedName = name;
    return record;
}

// ---- Blocks and envelopes ----------------------------------------------------------------

Core::Envelope* LwsParser::ChooseEnvelope()
{
    auto channelOf = [this](Scenegraph::Node* node) -> Core::Envelope* {
        // The channel comes straight from the scene text, so it is tested before it serves as an
        // index.
        if (m_channel < 0 || m_channel >= Scenegraph::Node::TransformEnvelopeCount)
        {
            Core::LogMessage(Core::Warning, kSource, __LINE__, "").Stream() << "Bad channel number";
            return nullptr;
        }
        return node->GetTransformEnvelope(m_channel);
    };
    // A target means the last entry of its list, which is the item whose lines are being read. An
    // empty list gives null, and the block is then passed over.
    switch (m_motionTarget)
    {
    case kObjectMotion:
        return m_objectNodes.empty() ? nullptr : channelOf(m_objectNodes.back());
    case kObjectDissolve:
        return m_objectNodes.empty() ? nullptr : &m_objectNodes.back()->m_objectDissolve;
    case kFertilizerTime:
        return m_objectNodes.empty() ? nullptr : &m_objectNodes.back()->m_fertilizerTimeEnvelope;
    case kCameraMotion:
        return m_cameras.empty() ? nullptr : channelOf(m_cameras.back());
    case kCameraZoom:
        return m_cameras.empty() ? nullptr : &m_cameras.back()->m_zoom;
    case kLightMotion:
        return m_lights.empty() ? nullptr : channelOf(m_lights.back());
    case kBoneMotion:
        return m_bones.empty() ? nullptr : channelOf(m_bones.back());
    case kNullMotion:
        return m_nullObjects.empty() ? nullptr : channelOf(m_nullObjects.back());
    case kScalarServer:
        return m_scalarServers.empty() ? nullptr : &m_scalarServers.back()->m_value;
    default:
        // Reached for no target and for those without a single envelope of their own, such as the
        // follower, the morph mixer and a vector server.
        return nullptr;
    }
}

// Sends a block to the handler for its name. The lines start after the opening line and hold no
// closing one when they come from ParseText. A block of unknown name is searched for a nested
// block.
bool LwsParser::ParseBlock(std::string_view name, const LineList& lines, Handler* handler)
{
    if (name == "Connections")
    {
        ParseConnections(lines);
        return true;
    }
    if (name == "motionMixerData")
        return true;
    if (name == "KeyedMorph")
    {
        ParseKeyedMorph(lines, handler);
        return true;
    }
    // Taken only while a server of the matching kind is open. Otherwise the block goes through the
    // general search below.
    if (name == "ParameterValue" && ((m_motionTarget == kScalarServer && !m_scalarServers.empty()) ||
                                     (m_motionTarget == kVectorServer && !m_vectorServers.empty())))
    {
        ParseParameterValue(lines, handler);
        return true;
    }
    if (name == "Envelope")
    {
        // The first line is not read for keys, so fewer than two lines can hold none.
        if (lines.size() < 2)
            return true;
        // The envelope must be chosen before the next statement, which may clear the target. With
        // nine channels, channel 8 is the last one: 8 >= 9 - 1, and a later Envelope block then
        // has no place to go.
        Core::Envelope* target = ChooseEnvelope();
        if (m_channel >= m_channelCount - 1)
            m_motionTarget = kNoMotion;
        if (target)
            ParseEnvelope(*target, lines, 0, handler);
        return true;
    }
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const Tokens tokens(lines[i]);
        if (tokens[0] != "{")
            continue;
        // Takes the rest of the lines as a block of its own, named by the token after the brace.
        // For "{ Envelope", "2", "Key ..." the call gets the name Envelope and the lines "2" and
        // "Key ...". Further tokens on the opening line become lines in front.
        LineList nested;
        for (size_t t = 2; t < tokens.size(); ++t)
            nested.push_back(tokens[t]);
        nested.insert(nested.end(), lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end());
        ParseBlock(tokens[1], nested, handler);
        // Only the first nested block is entered from here; the call above has already been given
        // all the lines behind it.
        break;
    }
    return true;
}

void LwsParser::ParseKey(Core::KeyframeKey& key, std::string_view line)
{
    const Tokens tokens(line);
    // A line that is no key leaves the key as NewKey made it. In the line itself the value comes
    // before the time.
    if (tokens.size() < 2 || !EqualsNoCase(tokens[0], "key"))
        return;
    auto number = [&tokens](size_t i) { return ToFloat(tokens[i]); };
    key.SetValue(0, number(1));
    key.SetTime(number(2));
    const int32_t span = ToInt(tokens[3]);
    key.SetInterpolation(span);
    // The meaning of the remaining numbers depends on the span type. Types 0 to 2 carry tension,
    // continuity, bias and two tangents; the others carry four Bezier numbers. Numbers missing
    // from a short line are read as 0.
    if (span >= 0 && span <= 2)
    {
        key.SetTCB(number(4), number(5), number(6));
        key.SetInTangent(number(7));
        key.SetOutTangent(number(8));
    }
    else
    {
        key.SetBezierInTime(number(4));
        key.SetBezierInValue(number(5));
        key.SetBezierOutTime(number(6));
        key.SetBezierOutValue(number(7));
    }
}

// Adds the keys found after line start, up to the first closing line or the end of the lines.
// Lines that are neither keys nor behaviours are passed over, so a key count needs no care. Keys
// already in the envelope are kept.
void LwsParser::ParseEnvelope(Core::Envelope& envelope, const LineList& lines, size_t start, Handler* handler)
{
    const HalvenmarkResource::ObjectImportProperties* properties = handler ? handler->GetImportProperties() : nullptr;
    if (!properties)
    {
        Core::LogMessage(Core::Assert, kSource, __LINE__, "importProperties").Stream() << "No import properties.";
        return;
    }
    if (!envelope.GetKeyframes())
        envelope.CreateKeyframes();
    Core::Keyframe* keys = envelope.GetKeyframes();
    // Channels 3 to 5 are the rotations. The channel is the parser's current one, not a property
    // of the envelope passed in.
    const bool fixRotation = properties->m_fixUpRotationKeys && m_channel >= 3 && m_channel <= 5;
    const Core::KeyframeKey* previous = nullptr;
    // Finds the last key already present, so the first new rotation key is compared with it.
    for (const Core::KeyframeKey* k = keys->GetFirstKey(); k; k = k->GetNext())
        previous = k;
    for (size_t i = start + 1; i < lines.size(); ++i)
    {
        const std::string_view line = TrimLeadingWhiteSpace(lines[i]);
        const std::string_view word = FirstWord(line);
        if (EqualsNoCase(word, "key"))
        {
            Core::KeyframeKey* key = keys->NewKey();
            ParseKey(*key, line);
            keys->AddKey(key, false);
            if (fixRotation && previous)
            {
                // This value has already been corrected, so a long turn keeps adding up from key
                // to key instead of being pulled back into one revolution.
                const float before = previous->GetValue(0);
                float d = key->GetValue(0) - before;
                // More than half a turn between two keys is taken as a jump of the angle, and the
                // shorter way is used. From 3.0 to -3.0 the difference is -6, so the key becomes
                // 3.0 + (6.2832 - 6), about 3.2832. From 0 to 7 one full turn is taken off first,
                // which leaves about 0.7168.
                if (std::fabs(d) > 3.141592653589793)
                {
                    if (d > 0.0f)
                        while (d > 6.2831855f)
                            d -= 6.2831855f;
                    else
                        while (d < -6.2831855f)
                            d += 6.2831855f;
                    double value = before + d;
                    if (d > 3.141592653589793)
                        value = before - (6.283185307179586 - d);
                    else if (d < -3.141592653589793)
                        value = before + (6.283185307179586 + d);
                    key->SetValue(0, static_cast<float>(value));
                }
            }
            previous = key;
        }
        else if (EqualsNoCase(word, "behaviors"))
        {
            const Tokens tokens(line);
            keys->SetPreBehaviour(ToInt(tokens[1]));
            keys->SetPostBehaviour(ToInt(tokens[2]));
        }
        else if (word == "}")
            break;
    }
    // Must come last, after the keys are all added and their values corrected.
    keys->RebuildLookup();
}

// ---- Plug-in sections --------------------------------------------------------------------

void LwsParser::ParseFollower()
{
    // Without an item the lines are still read, only not stored, so that the main loop continues
    // at the right place.
    LwsItemData* data = m_items.empty() ? nullptr : &Data(m_items.back());
    {
        const Tokens tokens(NextLine());
        // The identifier is written in decimal here: 268435457 is the item declared as 10000001 in
        // hexadecimal, and FinishScene compares it with that full identifier.
        const int32_t followId = ToInt(StripQuote(tokens[0]));
        if (data && followId != 0)
            data->m_followId = followId;
    }
    {
        const Tokens tokens(NextLine());
        if (data && StripQuote(tokens[0]) == "Channels")
        {
            // A bit of the mask turns a channel on. With mask 5, channels 0 and 2 take the third
            // and fifth tokens as their sources, and the others get -1 for off. Channels whose
            // token is missing keep the -1 from the record's default.
            const int32_t mask = ToInt(tokens[1]);
            // The record holds nine sources; values after the ninth are ignored.
            for (size_t j = 1; j <= 9 && j + 1 < tokens.size(); ++j)
                data->m_follower.m_sources[j - 1] = (mask & (1 << (j - 1))) ? ToInt(tokens[j + 1]) : -1;
        }
    }
    {
        const Tokens tokens(NextLine());
        for (size_t i = 0; i < tokens.size(); ++i)
        {
            const std::string_view word = StripQuote(tokens[i]);
            if (word == "TimeSlip")
            {
                if (data)
                    data->m_follower.m_timeSlip = ToFloat(StripQuote(tokens[i + 1]));
                // Steps over the value, so it is not looked at as a word.
                ++i;
            }
            else if (word == "Randomize" || word == "PathSlip")
                ++i;
        }
    }
    for (int32_t channel = 0; channel < 9; ++channel)
    {
        const Tokens tokens(NextLine());
        for (size_t i = 0; i < tokens.size(); ++i)
        {
            const std::string_view word = StripQuote(tokens[i]);
            if (word == "Scale" && data)
                data->m_follower.m_scales[channel] = ToFloat(StripQuote(tokens[++i]));
            else if (word == "Add" && data)
                data->m_follower.m_offsets[channel] = ToFloat(StripQuote(tokens[++i]));
        }
    }
    NextLine();
    // Looks one line ahead. Only "PluginEnabled 0" belongs to this section, and it takes back the
    // follow reference, so FinishScene links nothing. Any other line is given back by restoring
    // the position, for ParseText to handle.
    const size_t mark = m_textPosition;
    if (TrimLeadingWhiteSpace(TrimTrailing(NextLine())) == "PluginEnabled 0")
    {
        if (data)
            data->m_followId = 0;
    }
    else
        m_textPosition = mark;
}

void LwsParser::ParseSpring()
{
    LwsItemData* data = m_items.empty() ? nullptr : &Data(m_items.back());
    for (int32_t i = 0; i < 12; ++i)
    {
        const std::string_view line = TrimTrailing(NextLine());
        if (i >= 9 && data && !line.empty())
            data->m_springIds[i - 9] = ToInt(line);
    }
}

// ---- Node-editor servers and plug-in nodes -----------------------------------------------

void LwsParser::AddPlugInNode(Scenegraph::Node* node, const char* suffix)
{
    // Needs an object in the list, which the callers test. The node is not linked here: it gets
    // the object's identifier as its parent, and FinishScene attaches it as it does other items.
    HalvenmarkResource::ObjectNode* object = m_objectNodes.back();
    Data(node).m_parentIdentifier = Data(object).m_identifier;
    node->m_name = object->m_name + suffix;
    AddItem(node);
}

// The names are compared with their quotes, as the token still has them. A scalar or vector server
// also sets the motion target, so that the next ParameterValue block goes to it.
void LwsParser::ParseServer(std::string_view name, Handler* handler)
{
    const auto readName = [this](std::string& out) {
        std::string_view line;
        // The name is looked for in the last of three lines, or an earlier one if the text ends.
        // The quotes around it are kept, and ParseConnections keeps them too, so both sides
        // compare alike.
        for (int32_t i = 0; i < 3 && !AtTextEnd(); ++i)
            line = NextLine();
        line = TrimTrailing(line);
        const size_t at = line.find("Name");
        if (at != std::string_view::npos)
            out = After(line, at + 5);
    };
    if (name == "\"Scalar\"")
    {
        m_scalarServers.push_back(std::make_unique<LwsScalarServer>());
        m_motionTarget = kScalarServer;
        readName(m_scalarServers.back()->m_name);
    }
    else if (name == "\"Vector\"")
    {
        m_vectorServers.push_back(std::make_unique<LwsVectorServer>());
        m_motionTarget = kVectorServer;
        readName(m_vectorServers.back()->m_name);
    }
    else if (name == "\"DP_SplineDeform\"" && !m_objectNodes.empty())
    {
        auto* deformer = dynamic_cast<HalvenmarkResource::SplineDeformerNode*>(handler->CreateSplineDeformerNode());
        if (!deformer)
            Core::LogMessage(Core::Assert, kSource, __LINE__, "splineDeformerNode").Stream()
                << "the loader made no spline deformer";
        else
        {
            AddPlugInNode(deformer, ": Spline Deformer");
            m_splineDeformers.push_back(deformer);
        }
        // Without a deformer the section is still read to its end.
        ParseSplineDeformer(deformer);
    }
}

void LwsParser::ParseSplineDeformer(HalvenmarkResource::SplineDeformerNode* deformer)
{
    int32_t depth = 0;
    int32_t counter = 0;
    int32_t pointCount = 0;
    bool inData = false;
    bool afterData = false;
    HalvenmarkResource::SplineDeformerNode::SplinePoint point;
    while (!AtTextEnd())
    {
        if (inData)
            ++counter;
        const std::string_view line = TrimTrailing(NextLine());
        const Tokens tokens(line);
        for (size_t t = 0; t < tokens.size(); ++t)
        {
            const std::string_view token = tokens[t];
            if (afterData)
            {
                // The token after the data's closing line is the mode.
                if (counter++ == 1)
                {
                    const int32_t mode = ToInt(token);
                    if (mode >= 0 && mode <= 2)
                    {
                        if (deformer)
                            deformer->m_lengthMode = mode;
                    }
                    else
                        Core::LogMessage(Core::Warning, kSource, __LINE__, "").Stream()
                            << "Bad deformation length mode";
                }
            }
            else if (inData)
            {
                if (counter == 2 && pointCount == 0)
                    pointCount = ToInt(token);
                else if (counter >= 3)
                {
                    const int32_t q = (counter - 3) / 7;
                    const int32_t r = (counter - 3) % 7;
                    if (q < pointCount)
                    {
                        if (r == 0 && t == 0)
                            point.m_itemId = ToInt(token);
                        else if (r == 1 && t < 3)
                            point.m_position[t] = ToFloat(token);
                        else if (r == 6 && t == 0)
                        {
                            if (deformer)
                                deformer->AddPoint(point);
                            // A fresh point, so a field missing from the next one does not keep
                            // the value of this one.
                            point = HalvenmarkResource::SplineDeformerNode::SplinePoint();
                            if (q == pointCount - 1)
                            {
                                inData = false;
                                afterData = true;
                                // From here on the counter counts tokens instead of lines: the
                                // next token is number 0 and the mode is number 1.
                                counter = 0;
                            }
                        }
                    }
                }
            }
            if (token == "{")
                ++depth;
            else if (token == "Name" && deformer)
            {
                // Takes the whole rest of the line, so a name with spaces stays in one piece.
                deformer->m_name = After(line, line.find("Name") + 5);
            }
            else if (token == "}" && --depth == 0)
                return;
            if (t == 1 && token == "Data")
                inData = true;
        }
    }
}

void LwsParser::ParseParameterValue(const LineList& lines, Handler* handler)
{
    if (m_motionTarget == kVectorServer)
    {
        LwsVectorServer& server = *m_vectorServers.back();
        const Tokens first(lines[0]);
        // The constants stand on the first line. A missing number gives 0.
        for (size_t axis = 0; axis < 3; ++axis)
            server.m_values[axis].SetValue(ToFloat(first[axis]));
        int32_t envelope = 0;
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == "{ Envelope")
            {
                // The envelopes carry no axis name; their order gives it, first x, then y and z.
                // Any after the third are passed over.
                if (envelope < 3)
                    ParseEnvelope(server.m_values[envelope], lines, i, handler);
                ++envelope;
            }
    }
    else
    {
        LwsScalarServer& server = *m_scalarServers.back();
        server.m_value.SetValue(ToFloat(lines[0]));
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == "{ Envelope")
                ParseEnvelope(server.m_value, lines, i, handler);
    }
    // The value belongs to one server only, so later blocks must not find the target still set.
    m_motionTarget = kNoMotion;
}

// The first line is the morph target's name in quotes. Without a morph node, as when the loader
// made none, the block is passed over.
void LwsParser::ParseKeyedMorph(const LineList& lines, Handler* handler)
{
    if (m_morphNodes.empty())
        return;
    HalvenmarkResource::MorphNode* morph = m_morphNodes.back();
    std::string target(lines[0]);
    if (!target.empty() && target.front() == '"')
        target.erase(0, 1);
    if (!target.empty() && target.back() == '"')
        target.pop_back();
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i] == "}")
            continue;
        for (const std::string_view token : Tokens(lines[i]))
        {
            if (token != "Envelope")
                continue;
            morph->AddMorph(target.c_str());
            // Reading starts at i + 1, so the keys are taken from the second line after the
            // Envelope line on. The envelope is looked up by name after AddMorph, and nothing is
            // read when none is found.
            if (Scenegraph::Envelope* weight = morph->FindMorphEnvelope(target.c_str()))
                ParseEnvelope(*weight, lines, i + 1, handler);
        }
    }
}

// A connection is spread over three lines: the node, its input, and the server that feeds it. The
// first two are remembered until InputNodeName completes the connection. The offsets are the
// field's length plus one for the separator, such as 9 for "NodeName".
void LwsParser::ParseConnections(const LineList& lines)
{
    std::string_view nodeName;
    std::string_view inputName;
    for (const std::string_view line : lines)
    {
        if (Core::CompareNoCaseN(line, "NodeName", 8) == 0)
            nodeName = After(line, 9);
        else if (Core::CompareNoCaseN(line, "InputName", 9) == 0)
            inputName = After(line, 10);
        else if (Core::CompareNoCaseN(line, "InputNodeName", 13) == 0)
        {
            const std::string_view inputNode = After(line, 14);
            for (size_t i = static_cast<size_t>(m_itemStartMark); i < m_items.size(); ++i)
            {
                auto* deformer = m_items[i]->m_name == nodeName && m_items[i]->IsAKindOf(1429)
                                     ? dynamic_cast<HalvenmarkResource::SplineDeformerNode*>(m_items[i])
                                     : nullptr;
                if (!deformer)
                    continue;
                for (size_t s = static_cast<size_t>(m_scalarStartMark); s < m_scalarServers.size(); ++s)
                {
                    LwsScalarServer& server = *m_scalarServers[s];
                    if (server.m_name != inputNode)
                        continue;
                    // The server's keys are shared with the deformer's envelope, not copied key by
                    // key. The names here include their quotes.
                    if (inputName == "\"Shift Offset\"")
                        server.m_value.ShareKeyframesWith(&deformer->m_shiftOffset);
                    else if (inputName == "\"Shift Scale\"")
                        server.m_value.ShareKeyframesWith(&deformer->m_shiftScale);
                }
                for (size_t v = static_cast<size_t>(m_vectorStartMark); v < m_vectorServers.size(); ++v)
                {
                    LwsVectorServer& server = *m_vectorServers[v];
                    if (server.m_name != inputNode || inputName != "\"Delta\"")
                        continue;
                    server.m_values[0].ShareKeyframesWith(&deformer->m_deltaX);
                    server.m_values[1].ShareKeyframesWith(&deformer->m_deltaY);
                    server.m_values[2].ShareKeyframesWith(&deformer->m_deltaZ);
                }
            }
        }
    }
}

// Reads the plug-in's section up to EndPlugin or the end of the text. If the loader makes no node,
// the section is read just the same, so its lines do not reach ParseLine.
void LwsParser::ParsePointCache(Handler* handler)
{
    auto* node = dynamic_cast<HalvenmarkResource::MDDNode*>(handler->CreateMDDNode());
    if (node)
    {
        AddPlugInNode(node, ": MDD Displacement");
        m_mddNodes.push_back(node);
    }
    LineList collected;
    int32_t variant = 0;
    bool envelopePending = false;
    bool fileNameNext = false;
    bool ended = false;
    Scenegraph::Envelope scratch;
    const auto variantEnvelope = [&]() -> Scenegraph::Envelope* {
        if (!node)
            return nullptr;
        // The parameters are told apart by order alone: the first VariantParameter is the playback
        // offset and the second the speed. For others, and without a node, the keys go to the
        // scratch envelope.
        return variant == 1 ? &node->m_playbackOffset : variant == 2 ? &node->m_playbackSpeed : nullptr;
    };
    while (!ended && !AtTextEnd())
    {
        SkipTextSpaces();
        const std::string_view line = NextLine();
        if (line.empty())
            continue;
        if (line[0] == '}')
        {
            // An envelope reads the lines of its own block: those since the
            // previous closing line.
            if (envelopePending)
            {
                Scenegraph::Envelope* target = variantEnvelope();
                ParseEnvelope(target ? *target : scratch, collected, 0, handler);
            }
            envelopePending = false;
            fileNameNext = false;
            // The closing line is itself collected after this and becomes index 0 of the next
            // block. ParseEnvelope is called with start 0 and begins at index 1; were it to read
            // index 0, that brace would end it at once.
            collected.clear();
        }
        for (const std::string_view token : Tokens(line))
        {
            if (fileNameNext)
            {
                const std::string_view name = TrimTrailing(token);
                std::string clean;
                for (size_t i = 0; i < name.size(); ++i)
                {
                    // Drops the quotes and reduces doubled separators to one, so "scan//run.mdd"
                    // with quotes becomes scan/run.mdd.
                    if (name[i] == '"')
                        continue;
                    if ((name[i] == '\\' || name[i] == '/') && i + 1 < name.size() && name[i + 1] == name[i])
                        ++i;
                    clean.push_back(name[i]);
                }
                HalvenmarkResource::BaseObjectLoaderHandler::MDDHandle entry = FindMDDFile(clean, handler);
                if (entry && node)
                {
                    node->SetMDDFile(entry);
                    // Several nodes may play one file, and the scene should be given it once.
                    if (std::find(m_mddFiles.begin(), m_mddFiles.end(), entry) == m_mddFiles.end())
                        m_mddFiles.push_back(entry);
                }
                fileNameNext = false;
            }
            else if (token == "VariantParameter")
                ++variant;
            else if (token == "ParameterValue")
            {
                SkipTextSpaces();
                const std::string_view value = NextLine();
                if (Scenegraph::Envelope* target = variantEnvelope())
                    target->SetValue(ToFloat(value));
            }
            else if (token == "Envelope")
                envelopePending = true;
            else if (token == "EndPlugin")
            {
                envelopePending = false;
                ended = true;
            }
            else if (EqualsNoCase(token, "filename"))
                fileNameNext = true;
            else if (token == "Flags")
            {
                // The node has no option to take the flags; the value line
                // is read past.
                SkipTextSpaces();
                NextLine();
            }
        }
        collected.push_back(line);
    }
    // Waits until the section has been read, since the time envelope is made from the node's
    // playback settings.
    if (node)
        node->BuildPlaybackTimeEnvelope();
}

// Finds the file as FindObjectFile does, but loads it at once and returns the handle. An empty
// name gives null without a message; one that can't be resolved is also reported as missing.
HalvenmarkResource::BaseObjectLoaderHandler::MDDHandle LwsParser::FindMDDFile(const std::string& name,
                                                                             Handler* handler)
{
    if (name.empty())
        return nullptr;
    if ((Core::GetActiveArchive() || Core::BaseFileStream::GetSearchPathCount() != 0) && handler->FindLoadedMDD(name))
        return handler->LoadMDD(name);
    const std::string resolved = HalvenmarkResource::ResolveFilePathPreferExtension(name, m_sceneFileName, ".hdm");
    if (resolved.empty())
    {
        handler->AddLoadMessage(Core::FormatString(
            "Error: while loading scene %s:\n\tunable to find MDD filename %s - failed to locate and resolve "
            "filename\n",
            m_sceneFileName.c_str(), name.c_str()));
        handler->AddMissingFile(name);
        return nullptr;
    }
    return handler->LoadMDD(resolved);
}

// ---- Finishing ---------------------------------------------------------------------------

void LwsParser::RootItems()
{
    Scenegraph::Node& root = m_scene->GetRoot();
    // The first pass takes the cameras and the second the rest, so cameras come first under the
    // root. An item that names a parent is left out even when that parent was not found.
    for (int pass = 0; pass < 2; ++pass)
        for (Scenegraph::Node* item : m_items)
        {
            const bool camera = item->IsAKindOf(Scenegraph::LwCameraNode::m_nodeTypeId);
            if (camera == (pass == 0) && item->GetNumParents() == 0 && Data(item).m_parentIdentifier.empty())
                root.AddParentlessChild(item);
        }
}

// Three walks from the root, in this order: old paths are dropped, new ones are built, then the
// nodes are told. It is run after the tree or the objects attached to it have changed.
void LwsParser::BuildRootTransformPaths()
{
    Scenegraph::Node& root = m_scene->GetRoot();
    root.ResetTransformPaths(nullptr);
    root.BuildTransformPaths(nullptr);
    root.OnTransformPathsBuilt(nullptr);
}

// Resolves what the lines could only name, in an order that matters: parents and references first,
// then the root, the objects and the transform paths, and last the item numbers. Returns the
// number of items, or 0 without import properties.
int32_t LwsParser::FinishScene(Handler* handler)
{
    if (!handler || !handler->GetImportProperties())
    {
        Core::LogMessage(Core::Assert, kSource, __LINE__, "importProperties").Stream() << "No import properties.";
        return 0;
    }
    const char* scene = m_sceneFileName.c_str();
    // Gives the first match in file order and never the item itself, so no item becomes its own
    // parent or target.
    auto findOther = [this](Scenegraph::Node* self, auto&& match) -> Scenegraph::Node* {
        for (Scenegraph::Node* other : m_items)
            if (other != self && match(other))
                return other;
        return nullptr;
    };
    for (Scenegraph::Node* item : m_items)
    {
        LwsItemData& data = Data(item);
        const char* name = item->m_name.c_str();
        item->UpdatePivotTransform();
        if (!data.m_parentIdentifier.empty())
        {
            Scenegraph::Node* parent = findOther(item, [&](Scenegraph::Node* other) {
                const std::string& id = Data(other).m_identifier;
                // Items without an identifier are left out of the comparison; their empty text is
                // not a name.
                return !id.empty() && id == data.m_parentIdentifier;
            });
            if (parent)
                parent->AddChild(item);
            else
                Warn(__LINE__, "Parent not found",
                     Core::FormatString("Error: while loading scene %s:\n\tunable to find parent for node %s\n", scene,
                                        name),
                     handler);
        }
        if (data.m_goalIndex != -1)
        {
            Scenegraph::Node* goal = findOther(item, [&](Scenegraph::Node* other) {
                const int32_t type = static_cast<int32_t>(other->GetNodeTypeId());
                // Nulls are numbered among the objects but have the plain node's type 3, so a goal
                // of type 211 accepts them as well.
                const bool kind = type == data.m_goalType || (data.m_goalType == 211 && type == 3);
                return kind && Data(other).m_itemIndex == data.m_goalIndex;
            });
            item->m_goalNode = goal;
            if (!goal)
                Warn(__LINE__, "Goal node not found",
                     Core::FormatString("Error: while loading scene %s:\n\tunable to find goal for node %s\n", scene,
                                        name),
                     handler);
        }
        struct Reference
        {
            int32_t id;
            Scenegraph::BaseNode** link;
            const char* warning;
            const char* what;
        };
        // These four references work alike: an identifier of 0 means none and leaves the link
        // alone, otherwise the full identifier is searched for, and a miss is reported but does
        // not stop the load.
        const Reference references[] = {
            {data.m_targetId, &item->m_lookAtTarget, "Target node not found", "target node"},
            {data.m_poleId, &item->m_poleNode, "Pole node not found", "pole node"},
            {data.m_positionId, &item->m_positionNode, "Position node not found", "position node"},
            {data.m_followId, &item->m_motionSource, "Follow node not found", "follow node"},
        };
        for (const Reference& reference : references)
        {
            if (reference.id == 0)
                continue;
            *reference.link = findOther(
                item, [&](Scenegraph::Node* other) { return Data(other).m_fullIdentifier == reference.id; });
            if (!*reference.link)
                Warn(__LINE__, reference.warning,
                     Core::FormatString("Error: while loading scene %s:\n\tunable to find %s for node %s\n", scene,
                                        reference.what, name),
                     handler);
        }
        if (data.m_followId != 0)
            for (int32_t c = 0; c < 9; ++c)
                item->m_channelMap[c] = {data.m_follower.m_sources[c], data.m_follower.m_scales[c],
                                         data.m_follower.m_offsets[c]};
        item->m_channelMapTimeOffset = data.m_follower.m_timeSlip;
        for (int32_t s = 0; s < 3; ++s)
        {
            // Unlike the references above, a spring that is not found is passed over without a
            // message, and an item may name itself.
            item->m_springNodes[s] = nullptr;
            if (data.m_springIds[s] == 0)
                continue;
            for (Scenegraph::Node* other : m_items)
                if (Data(other).m_fullIdentifier == data.m_springIds[s])
                {
                    item->m_springNodes[s] = other;
                    break;
                }
        }
        if (item->IsAKindOf(kObjectPrime) && !data.m_bonesFromIdentifier.empty())
        {
            data.m_bonesFromNode = findOther(item, [&](Scenegraph::Node* other) {
                const std::string& id = Data(other).m_identifier;
                return !id.empty() && id == data.m_bonesFromIdentifier;
            });
            if (!data.m_bonesFromNode)
                Warn(__LINE__, "UseBonesFrom node not found",
                     Core::FormatString(
                         "Error: while loading scene %s:\n\tunable to find UseBonesFrom node for node %s\n", scene,
                         name),
                     handler);
        }
    }
    // Must follow the loop above, because it asks which items have parents by now.
    RootItems();
    for (HalvenmarkResource::SplineDeformerNode* deformer : m_splineDeformers)
        for (int32_t p = 0; p < deformer->GetPointCount(); ++p)
        {
            HalvenmarkResource::SplineDeformerNode::SplinePoint& point = deformer->m_points[p];
            // The point stores the identifier as a number, while the items keep theirs as text, so
            // it is written out in hexadecimal: 268435457 is looked for as "10000001".
            const std::string id = Core::FormatString("%x", static_cast<uint32_t>(point.m_itemId));
            point.m_item = nullptr;
            for (Scenegraph::Node* item : m_items)
                if (!Data(item).m_identifier.empty() && Data(item).m_identifier == id)
                {
                    point.m_item = item;
                    break;
                }
            if (!point.m_item)
                Warn(__LINE__, "Parent not found",
                     Core::FormatString("Error: while loading scene %s:\n\tunable to find spline node for deformer %s\n",
                                        scene, deformer->m_name.c_str()),
                     handler);
        }
    // The objects are loaded and assigned before the transform paths are
    // built: nodes below an object (the morph controller) match their
    // entries against its layer when their paths are built.
    LoadObjects(handler);
    for (HalvenmarkResource::ObjectNode* node : m_objectNodes)
    {
        LwsObjectFile* record = FindObjectFileRecord(Data(node).m_objectFileName);
        // A node whose file was not found or did not load keeps its place in the scene without an
        // object.
        if (Data(node).m_objectFileName.empty() || !record || !record->m_loaded)
            continue;
        node->SetObject(record->m_loaded);
        node->RebuildMaterialOverlays();
        const HalvenmarkResource::ObjectLayer* layer = node->GetActiveLayer();
        // The file "ship.lwo" with a layer called "Hull" gives "ship: Hull". A layer without a
        // name leaves the earlier name.
        if (layer && !layer->m_name.empty())
            node->m_name = BaseNamePart(record->m_referencedName) + ": " + layer->m_name;
    }
    BuildRootTransformPaths();
    // The item number is also the node's unique identifier: the copies of
    // an imported scene find their children by it.
    for (size_t i = 0; i < m_items.size(); ++i)
    {
        Data(m_items[i]).m_itemNumber = Core::FormatString("%d", static_cast<int32_t>(i));
        m_items[i]->m_importId = Data(m_items[i]).m_itemNumber;
    }
    return static_cast<int32_t>(m_items.size());
}

// Depth first, parents before children. A hostile file can link items in a
// ring; no walk goes deeper than the scene has items.
void LwsParser::CollectBones(Core::Array<Scenegraph::Bone*>& list, Scenegraph::BaseNode* node, size_t depthLeft)
{
    // The depth is counted down on each level, which ends a walk around a ring of nodes. A null
    // child is passed over.
    if (!node || depthLeft == 0)
        return;
    if (node->IsAKindOf(kBonePrime))
        if (auto* bone = dynamic_cast<Scenegraph::Bone*>(node))
            list.Add(bone);
    for (int32_t i = 0; i < node->GetNumChildren(); ++i)
        CollectBones(list, node->GetChild(i), depthLeft - 1);
}

// Makes one skeleton for each layer in use of the given file, from the bones found below the nodes
// that show it. The nodes must be linked to their parents before this is called, or the walk finds
// no bones.
LwsParser::Handler::SkeletonList LwsParser::BuildSkeletons(const LwsObjectFile& record)
{
    Handler::SkeletonList skeletons;
    for (HalvenmarkResource::ObjectNode* node : m_objectNodes)
    {
        const std::string& fileName = Data(node).m_objectFileName;
        // Compares records, not names, so nodes that spell the file differently but share its
        // record are included.
        if (fileName.empty() || FindObjectFileRecord(fileName) != &record)
            continue;
        const int32_t layer = node->m_layerIndex;
        // When several nodes show the same layer, the first one in the list supplies its bones.
        if (std::any_of(skeletons.begin(), skeletons.end(),
                        [layer](const Handler::LayerSkeleton& entry) { return entry.m_layerIndex == layer; }))
            continue;
        skeletons.emplace_back();
        skeletons.back().m_layerIndex = layer;
        CollectBones(skeletons.back().m_bones, node, m_items.size() + 1);
    }
    return skeletons;
}

// Loads each resolved file once, however many nodes use it, and leaves the result in its record.
// The callers then hand it to the nodes. A file that fails to load is reported and the others
// still load.
void LwsParser::LoadObjects(Handler* handler)
{
    if (!handler || !handler->GetImportProperties())
    {
        Core::LogMessage(Core::Assert, kSource, __LINE__, "importProperties").Stream() << "No import properties.";
        return;
    }
    for (const auto& record : m_objectFiles)
    {
        if (record->m_resolvedPath.empty())
            continue;
        record->m_loaded = handler->LoadObject(record->m_resolvedPath, BuildSkeletons(*record));
        if (record->m_loaded)
            m_scene->AddSceneObject(record->m_loaded);
        else
        {
            handler->AddLoadMessage(Core::FormatString(
                "Error: while loading scene %s:\n\tload of object filename %s (resolved to %s) failed - error "
                "loading object\n",
                m_sceneFileName.c_str(), record->m_referencedName.c_str(), record->m_resolvedPath.c_str()));
            handler->AddMissingFile(record->m_referencedName);
        }
    }
    for (HalvenmarkResource::BaseObjectLoaderHandler::MDDHandle entry : m_mddFiles)
        m_scene->AddMDDFile(entry);
    // Emptied so that another call does not give the scene the same files again.
    m_mddFiles.clear();
}

} // namespace Halvenmark
