/*
 * Runs FastXml over small texts and checks the callbacks it makes, the error it hands out and the
 * line it names. Recorder turns the callbacks into a list of strings, and Join makes one
 * transcript of them to compare with a table entry. Further tests cut a valid text at each length,
 * fill the attribute limit, reuse a parser after a failure and check the byte classes of
 * MyFastXml. A parser comes from Create and goes back through Release, and GetError is read after
 * ProcessXml because it hands its message out once.
 */
#include "Core/Xml/FastXml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/Xml/MyFastXml.h"

namespace Halvenmark::Core {
namespace {

// Writes every callback as one line of a transcript, so a table can state
// the whole sequence a text produces.
class Recorder : public FastXmlInterface
{
public:
    // Arguments come as name and value in turn, so argumentCount counts strings and is twice the
    // number of attributes. A null text means the element has none.
    bool OnElement(const char* name, int argumentCount, const char** arguments, const char* text,
                   int lineNumber) override
    {
        std::string event = std::string("E ") + name + " @" + std::to_string(lineNumber);
        for (int i = 0; i < argumentCount; i += 2)
            event += std::string(" ") + arguments[i] + "=[" + arguments[i + 1] + "]";
        if (text)
            event += std::string(" text=[") + text + "]";
        events.push_back(event);
        // The event is stored before the answer is given, so a refused element still shows in the
        // transcript. Starting from 1, the first element is accepted and the second refused;
        // starting from -1, the counter only moves further from zero.
        return elementsAllowed-- != 0;
    }
    bool OnElementEnd() override
    {
        events.push_back("/");
        return true;
    }

    std::vector<std::string> events;
    int elementsAllowed = -1; // negative: never refuse
};

std::string Join(const std::vector<std::string>& events)
{
    std::string out;
    for (const std::string& e : events)
        out += (out.empty() ? "" : " | ") + e;
    return out;
}

// A count of 2 gives an element a with n0 set to 0 and n1 set to 1, so name and value both tell
// the attribute's position.
std::string ManyAttributes(int count)
{
    std::string text = "<a";
    for (int i = 0; i < count; ++i)
        text += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return text + "/>";
}

// One text with the outcome expected of it. The table leaves out elementsAllowed except where the
// callback is to refuse.
struct Case
{
    const char* label;
    std::string text;
    bool ok;
    std::string events;      // transcript, or "*" to skip the comparison
    const char* error;       // null when the parse succeeds
    // Compared only when an error is expected; the successful cases put 0 here.
    int errorLine;
    int elementsAllowed = -1; // the callback refuses after this many elements
};

TEST(FastXmlTest, ParsesTextsIntoCallbacksAndErrors)
{
    const Case cases[] = {
        {"self-closing", "<a/>", true, "E a @1 | /", nullptr, 0},
        {"attributes with spaced equals", "<a x=\"1\" y = \"2\"/>", true, "E a @1 x=[1] y=[2] | /", nullptr, 0},
        {"bytes before equals passed over", "<a x y=\"1\"/>", true, "E a @1 x=[1] | /", nullptr, 0},
        {"no blank needed between attributes", "<a x=\"1\"y=\"2\"/>", true, "E a @1 x=[1] y=[2] | /", nullptr, 0},
        {"value keeps markup and breaks", "<a v=\"<b>\r\n&amp;\"/>", true, "E a @1 v=[<b>\r\n&amp;] | /", nullptr, 0},
        {"single quotes refused", "<a x='1'>", false, "", MyFastXml::kExpectedQuote, 1},
        {"unclosed value", "<a x=\"1/>", false, "", MyFastXml::kMissingClosingQuote, 1},
        {"slash not followed by close", "<a x=\"1\"/ >", false, "", MyFastXml::kExpectedCloseCharacter, 1},
        {"text compaction and CR lines", "<a>hello\r\n   world</a>", true, "E a @2 text=[hello world] | /", nullptr, 0},
        {"several breaks compacted", "<a>\r\n x\r\n\r\n y\n\tz \r</a>", true, "E a @5 text=[x y z  ] | /", nullptr, 0},
        {"inner and trailing blanks kept", "<a> x  y \t</a>", true, "E a @1 text=[x  y \t] | /", nullptr, 0},
        {"blank text is none", "<a>   </a>", true, "E a @1 | /", nullptr, 0},
        {"entity left alone", "<a>x &amp; y</a>", true, "E a @1 text=[x &amp; y] | /", nullptr, 0},
        {"line feeds never count", "<r>\n<a/>\n<b/>\n</r>", true, "E r @1 | E a @1 | / | E b @1 | / | /", nullptr, 0},
        {"carriage returns count", "<r>\r\n<a/>\r\n\r\n<b/>\r\n</r>", true, "E r @2 | E a @2 | / | E b @4 | / | /", nullptr, 0},
        {"declaration reported as end", "<?xml version=\"1.0\"?><r/>", true, "/ | E r @1 | /", nullptr, 0},
        {"nested with text", "<r k=\"v\"><a>t</a></r>", true, "E r @1 k=[v] | E a @1 text=[t] | / | /", nullptr, 0},
        {"high bytes are ordinary", "<\xC3\xA9 \xC3\xA0=\"\xE2\x82\xAC\">\xC3\xBC</\xC3\xA9>", true,
         "E \xC3\xA9 @1 \xC3\xA0=[\xE2\x82\xAC] text=[\xC3\xBC] | /", nullptr, 0},
        {"leading blank", " <a/>", false, "", MyFastXml::kExpectedElementStart, 1},
        {"empty text", "", false, "", MyFastXml::kExpectedElementStart, 1},
        {"tail after child read as a name", "<a><b/>tail</a>", false, "E a @1 | E b @1 | /", MyFastXml::kUnterminatedData, 1},
        {"unterminated data", "<r><a>", false, "E r @1", MyFastXml::kUnterminatedData, 1},
        {"1024 attributes", ManyAttributes(1024), true, "*", nullptr, 0},
        {"1025 attributes", ManyAttributes(1025), false, "", MyFastXml::kTooManyAttributes, 1},
        // Texts cut off anywhere fail instead of reading as complete.
        {"cut after open", "<", false, "", MyFastXml::kTruncatedTag, 1},
        {"cut in name", "<r><ab", false, "E r @1", MyFastXml::kTruncatedTag, 1},
        {"cut in attributes", "<r>\r\n<a x=\"1\"", false, "E r @2", MyFastXml::kTruncatedTag, 2},
        {"cut in end tag", "<r><a/></r", false, "E r @1 | E a @1 | /", MyFastXml::kTruncatedTag, 1},
        {"cut after closing slash", "<a x=\"1\"/", false, "", MyFastXml::kTruncatedTag, 1},
        {"cut after closing question mark", "<r>\r\n<a x=\"1\"?", false, "E r @2", MyFastXml::kTruncatedTag, 2},
        {"callback refuses first element", "<r>\r\n<a>x</a></r>", false, "E r @2", MyFastXml::kUserAborted, 2, 0},
        {"callback refuses second element", "<r>\r\n<a>x</a></r>", false, "E r @2 | E a @2 text=[x]", MyFastXml::kUserAborted, 2, 1},
        {"callback refuses closed element", "<a/>", false, "E a @1", MyFastXml::kUserAborted, 1, 0},
        {"cut between elements", "<r><a/><b/>", false, "E r @1 | E a @1 | / | E b @1 | /", MyFastXml::kUnclosedElements, 1},
    };

    // One parser serves the whole table, so state left over from a failed text would disturb the
    // cases after it.
    FastXml* parser = FastXml::Create();
    ASSERT_NE(parser, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The parser gets a writable copy of its own with a zero behind it, and the size passed
        // does not count that zero.
        std::vector<char> buffer(c.text.begin(), c.text.end());
        buffer.push_back(0);
        Recorder recorder;
        recorder.elementsAllowed = c.elementsAllowed;
        EXPECT_EQ(parser->ProcessXml(buffer.data(), static_cast<uint32_t>(c.text.size()), &recorder), c.ok);
        if (c.events != "*")
        {
            EXPECT_EQ(Join(recorder.events), c.events);
        }
        // GetError reports the line through this reference.
        int line = -1;
        const char* error = parser->GetError(line);
        if (c.error)
        {
            ASSERT_NE(error, nullptr);
            EXPECT_STREQ(error, c.error);
            EXPECT_EQ(line, c.errorLine);
        }
        else
        {
            EXPECT_EQ(error, nullptr);
        }
        // The first GetError took the message, so a second call has nothing left even after a
        // failure.
        EXPECT_EQ(parser->GetError(line), nullptr) << "the message is handed out once";
    }
    FastXml::Release(parser);
}

// Whatever byte a text is cut after (inside its one top element), the parse fails with a message that
// says the text stopped early, never with one about malformed markup.
TEST(FastXmlTest, EveryCutOfAWellFormedTextReportsAnEarlyEnd)
{
    // Holds attributes, self-closing elements, nested text and a line break inside text, so the
    // cuts fall into many different parser states.
    const std::string whole =
        "<r k=\"v\">\r\n\t<a x=\"1\" y=\"2\"/>\r\n\t<b/>\r\n"
        "\t<c z=\"3\">two\r\n lines</c>\r\n\t<d>t</d>\r\n</r>";
    // kExpectedQuote is left out on purpose: the first five bytes end right after an equals sign,
    // and that must count as an early end and not as a wrong quote. The entries are strings, so
    // the search below compares contents and not pointers.
    const std::vector<std::string> earlyEnds = {MyFastXml::kTruncatedTag, MyFastXml::kUnterminatedData,
                                                MyFastXml::kUnclosedElements, MyFastXml::kMissingClosingQuote};
    FastXml* parser = FastXml::Create();
    // Starts at 1 because an empty text is refused with kExpectedElementStart, which is not among
    // the early ends.
    for (size_t length = 1; length < whole.size(); ++length)
    {
        const std::string cut = whole.substr(0, length);
        SCOPED_TRACE(cut);
        // Exactly sized, so a read past the cut is caught by the sanitizer.
        std::vector<char> buffer(cut.begin(), cut.end());
        buffer.push_back(0);
        Recorder recorder;
        EXPECT_FALSE(parser->ProcessXml(buffer.data(), static_cast<uint32_t>(length), &recorder));
        int line = 0;
        const char* error = parser->GetError(line);
        EXPECT_TRUE(error && std::find(earlyEnds.begin(), earlyEnds.end(), error) != earlyEnds.end())
            << (error ? error : "no error");
    }
    // The uncut text must pass on the same parser, which shows that the failures above came from
    // the cuts.
    std::vector<char> buffer(whole.begin(), whole.end());
    buffer.push_back(0);
    Recorder recorder;
    EXPECT_TRUE(parser->ProcessXml(buffer.data(), static_cast<uint32_t>(whole.size()), &recorder));
    FastXml::Release(parser);
}

TEST(FastXmlTest, ThousandAttributesArriveInOrder)
{
    std::string text = ManyAttributes(1024);
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);

    // Checks the attributes inside the callback and keeps only the result. The flag starts false,
    // so a parse that never reports the element fails the test.
    struct Counter : FastXmlInterface
    {
        bool OnElement(const char*, int argumentCount, const char** arguments, const char*, int) override
        {
            count = argumentCount;
            ordered = true;
            for (int i = 0; i < argumentCount / 2; ++i)
            {
                const std::string value = std::to_string(i);
                // For i = 5 the name is n5 and the value 5. The first letter is tested before the
                // pointer steps over it, so an empty name is not read past its zero.
                ordered = ordered && arguments[2 * i][0] == 'n' && value == arguments[2 * i] + 1 &&
                          value == arguments[2 * i + 1];
            }
            return true;
        }
        bool OnElementEnd() override { return true; }
        int count = 0;
        bool ordered = false;
    } counter;

    FastXml* parser = FastXml::Create();
    // A size of 0 still parses the whole text, which ends at its terminating zero.
    EXPECT_TRUE(parser->ProcessXml(buffer.data(), 0, &counter));
    // 1024 attributes arrive as 2048 strings.
    EXPECT_EQ(counter.count, 2048);
    EXPECT_TRUE(counter.ordered);
    FastXml::Release(parser);
}

TEST(FastXmlTest, ParserRunsAgainAfterAnError)
{
    FastXml* parser = FastXml::Create();
    // An array and not a pointer to a literal, because ProcessXml takes a writable buffer.
    char bad[] = "<a x='1'/>";
    Recorder recorder;
    EXPECT_FALSE(parser->ProcessXml(bad, sizeof(bad) - 1, &recorder));

    char good[] = "<a>\r\n<b/></a>";
    // The same recorder can be used again because the bad text fails inside its first tag, before
    // any callback.
    EXPECT_TRUE(parser->ProcessXml(good, sizeof(good) - 1, &recorder));
    EXPECT_EQ(Join(recorder.events), "E a @2 | E b @2 | / | /");
    int line = 0;
    EXPECT_EQ(parser->GetError(line), nullptr) << "a new parse clears the old error";
    // The line is filled in even when there is no error: one carriage return was passed, so it is
    // 2.
    EXPECT_EQ(line, 2);
    FastXml::Release(parser);
    FastXml::Release(nullptr);
}

// The opening angle bracket, the equals sign, the double quote and the bytes from 128 up are all
// expected to be ordinary.
TEST(FastXmlTest, ClassTableMarksOnlyTheListedBytes)
{
    MyFastXml parser;
    for (int c = 0; c < 256; ++c)
    {
        uint8_t expected = MyFastXml::kOrdinary;
        if (c == 0)
            expected = MyFastXml::kEndOfText;
        else if (c == ' ' || c == '\t')
            expected = MyFastXml::kBlank;
        else if (c == '/' || c == '>' || c == '?')
            expected = MyFastXml::kMarkupEnd;
        else if (c == '\n' || c == '\r')
            expected = MyFastXml::kLineBreak;
        EXPECT_EQ(parser.GetCharacterClass(static_cast<unsigned char>(c)), expected) << c;
    }
}

} // namespace
} // namespace Halvenmark::Core
