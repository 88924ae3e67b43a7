#include "Core/System/OutputFeedManager.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "Core/Xml/FastXml.h"
#include "Base/LogMessage.h"
#include "Core/System/StringUtils.h"

namespace Halvenmark::Core {

namespace {

template <typename T>
int32_t RemoveLastOccurrence(Array<T*>& list, T* record)
{
    for (int32_t i = list.GetCount() - 1; i >= 0; --i)
    {
        if (list[i] == record)
        {
            list.RemoveAt(i);
            return i;
        }
    }
    return -1;
}

// The streaming parser decodes no entities, so names are escaped here and
// unescaped by the reader, which keeps any name intact across a round trip.
std::string EscapeAttribute(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
    {
        switch (c)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string UnescapeAttribute(const char* text)
{
    struct Entity
    {
        const char* name;
        char c;
    };
    static constexpr Entity kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    std::string out;
    for (const char* p = text; *p;)
    {
        bool replaced = false;
        if (*p == '&')
        {
            for (const Entity& entity : kEntities)
            {
                const size_t length = std::strlen(entity.name);
                if (std::strncmp(p, entity.name, length) == 0)
                {
                    out += entity.c;
                    p += length;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += *p++;
    }
    return out;
}

bool ParseInt32(const char* text, int32_t& value)
{
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || parsed < std::numeric_limits<int32_t>::min() ||
        parsed > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

bool ParseFloat(const char* text, float& value)
{
    char* end = nullptr;
    const float parsed = std::strtof(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// Collects the records of the first "OutputFeedManager" element. End tags
// carry no name, so the reader keeps its own stack of open elements.
class OutputFeedReader : public FastXmlInterface
{
public:
    bool OnElement(const char* name, int argumentCount, const char** arguments, const char*, int line) override
    {
        const std::string parent = m_open.empty() ? std::string() : m_open.back();
        m_open.emplace_back(name);
        if (m_done)
            return true;

        const std::string element(name);
        if (element == "OutputFeedManager")
        {
            if (m_inManager)
                return Fail(line, "nested OutputFeedManager element");
            m_inManager = true;
            m_managerDepth = m_open.size();
            return true;
        }
        if (!m_inManager)
            return true;
        if (parent == "OutputFeedManager" && element == "OutputDisplay")
            return ReadDisplay(argumentCount, arguments, line);
        if (parent == "OutputFeedManager" && element == "OutputFeed")
            return ReadFeed(argumentCount, arguments, line);
        if (parent == "OutputFeed" && m_currentFeed && (element == "SrcRect" || element == "DestRect"))
            return ReadRect(element == "SrcRect" ? m_currentFeed->m_srcRect : m_currentFeed->m_destRect,
                            argumentCount, arguments, line);
        return true;
    }

    bool OnElementEnd() override
    {
        if (m_open.empty())
            return true;
        if (m_inManager && m_open.size() == m_managerDepth)
        {
            m_inManager = false;
            m_done = true;
        }
        if (!m_open.empty() && m_open.back() == "OutputFeed")
            m_currentFeed = nullptr;
        m_open.pop_back();
        return true;
    }

    bool Found() const { return m_done; }
    bool Failed() const { return m_failed; }

    std::vector<std::unique_ptr<OutputDisplay>> m_displays;
    std::vector<std::unique_ptr<OutputFeed>> m_feeds;

private:
    bool Fail(int line, const std::string& message)
    {
        HM_WARNING() << "OutputFeedManager.ReadXml: " << message << " (line " << line << ")";
        m_failed = true;
        return false;
    }

    bool ReadDisplay(int argumentCount, const char** arguments, int line)
    {
        auto display = std::make_unique<OutputDisplay>();
        for (int i = 0; i + 1 < argumentCount; i += 2)
        {
            const std::string key(arguments[i]);
            const char* value = arguments[i + 1];
            int32_t number = 0;
            if (key == "name")
            {
                display->m_name = UnescapeAttribute(value);
                continue;
            }
            if (key != "id" && key != "width" && key != "height")
                continue;
            if (!ParseInt32(value, number))
                return Fail(line, "invalid value of attribute '" + key + "'");
            // The file holds the size only; the rectangle starts at 0, 0.
            if (key == "id")
                display->m_id = number;
            else if (key == "width")
                display->m_right = display->m_left + number;
            else
                display->m_bottom = display->m_top + number;
        }
        m_displays.push_back(std::move(display));
        return true;
    }

    bool ReadFeed(int argumentCount, const char** arguments, int line)
    {
        auto feed = std::make_unique<OutputFeed>();
        for (int i = 0; i + 1 < argumentCount; i += 2)
        {
            if (std::strcmp(arguments[i], "id") == 0 && !ParseInt32(arguments[i + 1], feed->m_id))
                return Fail(line, "invalid value of attribute 'id'");
        }
        m_currentFeed = feed.get();
        m_feeds.push_back(std::move(feed));
        return true;
    }

    bool ReadRect(OutputFeedRect& rect, int argumentCount, const char** arguments, int line)
    {
        struct Field
        {
            const char* key;
            float* value;
        } fields[] = {{"l", &rect.m_left}, {"t", &rect.m_top}, {"r", &rect.m_right}, {"b", &rect.m_bottom}};
        for (int i = 0; i + 1 < argumentCount; i += 2)
        {
            for (Field& field : fields)
            {
                if (std::strcmp(arguments[i], field.key) == 0 && !ParseFloat(arguments[i + 1], *field.value))
                    return Fail(line, std::string("invalid value of attribute '") + field.key + "'");
            }
        }
        return true;
    }

    std::vector<std::string> m_open;
    size_t m_managerDepth = 0;
    bool m_inManager = false;
    bool m_done = false;
    bool m_failed = false;
    OutputFeed* m_currentFeed = nullptr;
};

} // namespace

OutputFeedManager::~OutputFeedManager()
{
    for (OutputDisplay* display : m_displays)
        delete display;
    for (OutputFeed* feed : m_feeds)
        delete feed;
    m_displays.Free();
    m_feeds.Free();
}

void OutputFeedManager::AddOutputDisplay(OutputDisplay* display)
{
    m_displays.Add(display);
}

int32_t OutputFeedManager::RemoveOutputDisplay(OutputDisplay* display)
{
    return RemoveLastOccurrence(m_displays, display);
}

void OutputFeedManager::AddOutputFeed(OutputFeed* feed)
{
    m_feeds.Add(feed);
}

int32_t OutputFeedManager::RemoveOutputFeed(OutputFeed* feed)
{
    return RemoveLastOccurrence(m_feeds, feed);
}

std::string OutputFeedManager::WriteXml() const
{
    std::string out = "<OutputFeedManager>\n";
    for (const OutputDisplay* display : m_displays)
    {
        // The name goes in unformatted: the formatting buffer would cut a
        // long one short.
        out += FormatString("\t<OutputDisplay id=\"%d\" name=\"", display->m_id);
        out += EscapeAttribute(display->m_name);
        out += FormatString("\" width=\"%d\" height=\"%d\"/>\n", display->GetWidth(), display->GetHeight());
    }
    for (const OutputFeed* feed : m_feeds)
    {
        out += FormatString("\t<OutputFeed id=\"%d\">\n", feed->m_id);
        const struct
        {
            const char* element;
            const OutputFeedRect& rect;
        } rects[] = {{"SrcRect", feed->m_srcRect}, {"DestRect", feed->m_destRect}};
        for (const auto& r : rects)
        {
            out += FormatString("\t\t<%s l=\"%f\" t=\"%f\" r=\"%f\" b=\"%f\"/>\n", r.element, r.rect.m_left,
                                r.rect.m_top, r.rect.m_right, r.rect.m_bottom);
        }
        out += "\t</OutputFeed>\n";
    }
    out += "</OutputFeedManager>\n";
    return out;
}

bool OutputFeedManager::ReadXml(const std::string& text)
{
    // The parser cuts the text in place: it works on a private copy.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');

    FastXml* parser = FastXml::Create();
    if (!parser)
        return false;
    OutputFeedReader reader;
    const bool parsed = parser->ProcessXml(buffer.data(), uint32_t(text.size()), &reader);
    int line = 0;
    const char* error = parser->GetError(line);
    // A refusal by the reader has been reported already.
    if (!parsed && !reader.Failed())
        HM_WARNING() << "OutputFeedManager.ReadXml: " << (error ? error : "parse failed") << " (line " << line << ")";
    FastXml::Release(parser);
    if (!parsed)
        return false;
    if (!reader.Found())
    {
        HM_WARNING() << "OutputFeedManager.ReadXml: no OutputFeedManager element";
        return false;
    }

    for (auto& display : reader.m_displays)
        AddOutputDisplay(display.release());
    for (auto& feed : reader.m_feeds)
        AddOutputFeed(feed.release());
    return true;
}

} // namespace Halvenmark::Core
