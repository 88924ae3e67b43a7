/*
 * Checks how XmlDocument builds its node tree from memory or a file, and what it reports when it
 * cannot. The document is itself a node whose one child is the root, so an empty document shows as
 * zero children. ReportCapture collects the reports made while it is in place, and the tests
 * compare their severity, condition and text. The last test places texts directly before a guard
 * page to show that decoding stops at the terminating zero.
 */
#include "Core/Xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "TestSupport/GuardPage.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Core {
namespace {

TEST(XmlDocumentTest, KeepsFirstRootWithAttributesChildrenAndText)
{
    TestSupport::ReportCapture capture;
    XmlDocument document;
    ASSERT_TRUE(document.LoadFromMemory("<?xml version=\"1.0\"?>\n<!-- made by hand -->\n"
                                        "<Scene Name=\"main\" Count=\"2\">"
                                        "<!-- inside --><Layer Id=\"1\">first</Layer><Layer Id=\"2\"/>"
                                        "</Scene><Second/>"));
    // The nameless document node sits above the root, and the second top-level element is dropped,
    // which leaves one child.
    EXPECT_EQ(document.GetName(), "");
    ASSERT_EQ(document.GetNumChildren(), 1);
    XmlNode* root = document.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), "Scene");
    ASSERT_EQ(root->GetNumAttributes(), 2);
    EXPECT_EQ(root->GetAttribute(0)->GetName(), "Name");
    EXPECT_EQ(root->GetAttribute(1)->GetValue(), "2");
    // The root holds only a comment and elements. Text belongs to the element directly around it,
    // so the first layer's text does not show here.
    EXPECT_EQ(root->GetText(), nullptr);
    ASSERT_EQ(root->GetNumChildren(), 2);
    ASSERT_NE(root->GetChild(0)->GetText(), nullptr);
    EXPECT_EQ(*root->GetChild(0)->GetText(), "first");
    // The attribute is written Id in the text, so this lookup also relies on case being ignored.
    EXPECT_EQ(root->GetChild(1)->FindAttribute("id")->GetValue(), "2");

    // The comment inside the root is skipped with one information report.
    int skipped = 0;
    for (const auto& report : capture.Take())
        if (report.text == "parsing non valid xml node type")
        {
            EXPECT_EQ(report.severity, Info);
            ++skipped;
        }
    // The text has two comments and a declaration, but only the comment inside the root gives a
    // report.
    EXPECT_EQ(skipped, 1);
}

TEST(XmlDocumentTest, LastTextPieceWinsAndAttributeLookupIgnoresCase)
{
    XmlDocument document;
    // The two attributes differ only in case and both match a lookup, which returns the earlier
    // one. Text works the other way round: the piece after the child replaces the piece before it.
    ASSERT_TRUE(document.LoadFromMemory("<a Colour=\"red\" colour=\"blue\">one<b/>two</a>"));
    XmlNode* root = document.GetRoot();
    ASSERT_NE(root->GetText(), nullptr);
    EXPECT_EQ(*root->GetText(), "two");
    ASSERT_NE(root->FindAttribute("COLOUR"), nullptr);
    EXPECT_EQ(root->FindAttribute("COLOUR")->GetValue(), "red");
    // Ignoring case does not excuse a different spelling.
    EXPECT_EQ(root->FindAttribute("color"), nullptr);
}

TEST(XmlDocumentTest, SecondLoadReplacesFirst)
{
    XmlDocument document;
    ASSERT_TRUE(document.LoadFromMemory("<first><x/><y/></first>"));
    ASSERT_TRUE(document.LoadFromMemory("<second/>"));
    ASSERT_EQ(document.GetNumChildren(), 1);
    EXPECT_EQ(document.GetRoot()->GetName(), "second");
    EXPECT_EQ(document.GetRoot()->GetNumChildren(), 0);

    // A text without any element loads as an empty document.
    TestSupport::ReportCapture capture;
    // Loading succeeds although there is no root, so a caller must check the number of children as
    // well as the result.
    ASSERT_TRUE(document.LoadFromMemory("<?xml version=\"1.0\"?><!-- nothing -->"));
    EXPECT_EQ(document.GetNumChildren(), 0);
}

TEST(XmlDocumentTest, ReportsErrorsWithTheirConditions)
{
    struct Case
    {
        const char* label;
        const char* text; // null: a null pointer
        const char* condition;
        const char* report;
    };
    // One level more than kMaxDepth allows, with all end tags present, so depth is the only thing
    // wrong with it. The string has to outlive the table, which keeps a pointer into it.
    const std::string deep = [] {
        std::string s;
        for (int i = 0; i < XmlDocument::kMaxDepth + 1; ++i)
            s += "<n>";
        for (int i = 0; i < XmlDocument::kMaxDepth + 1; ++i)
            s += "</n>";
        return s;
    }();
    const Case cases[] = {
        {"null text", nullptr, "data != 0", "invalid dataptr"},
        {"empty text", "", "false", "unable to parse xml document"},
        {"malformed", "<a><b></a>", "false", "unable to parse xml document"},
        {"truncated", "<a><b/>", "false", "unable to parse xml document"},
        {"too deep", deep.c_str(), "false", "xml document nested too deeply"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        XmlDocument document;
        // Something must be loaded first, or a document left alone could not be told from one that
        // was emptied.
        ASSERT_TRUE(document.LoadFromMemory("<old/>"));
        // Starts after the first load, so that only the failing load is counted.
        TestSupport::ReportCapture capture;
        EXPECT_FALSE(document.LoadFromMemory(c.text));
        const auto reports = capture.Take();
        // One failure gives one report; this must hold before the first entry is read.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].severity, Assert);
        EXPECT_EQ(reports[0].condition, c.condition);
        EXPECT_EQ(reports[0].text, c.report);
        // A null text leaves the document alone; a rejected text empties it.
        EXPECT_EQ(document.GetNumChildren(), c.text ? 0 : 1);
    }
}

TEST(XmlDocumentTest, AccessorsReportOutOfRangeAndNull)
{
    TestSupport::ReportCapture capture;
    XmlDocument document;
    EXPECT_EQ(document.GetRoot(), nullptr);
    // A node can stand without a document. It has no children or attributes yet, so index 0 is
    // already out of range.
    XmlNode node("n");
    EXPECT_EQ(node.GetChild(0), nullptr);
    // A negative index is reported with the same condition text as one that is too high.
    EXPECT_EQ(node.GetAttribute(-1), nullptr);
    EXPECT_FALSE(node.AddChild(nullptr));
    EXPECT_FALSE(node.AddAttribute(nullptr));
    EXPECT_EQ(XmlDocument::ConvertNode(nullptr), nullptr);

    const auto reports = capture.Take();
    // Listed in the order of the six calls above, since the reports are compared by position.
    const std::pair<const char*, const char*> expected[] = {
        {"GetNumChildren() > 0", "document has no root"},
        {"index < GetNumChildren()", "index out of bounds"},
        {"index < GetNumAttributes()", "index out of bounds"},
        {"child != 0", "invalid child"},
        {"attribute != 0", "invalid attribute"},
        {"nodePtr != 0", "invalid nodeptr"},
    };
    ASSERT_EQ(reports.size(), std::size(expected));
    for (size_t i = 0; i < reports.size(); ++i)
    {
        EXPECT_EQ(reports[i].condition, expected[i].first);
        EXPECT_EQ(reports[i].text, expected[i].second);
    }

    // The test hands the new child and attribute over to the node and does not delete them itself.
    node.AddChild(new XmlNode("c"));
    node.AddAttribute(new XmlAttribute("k", "v"));
    node.SetText("t");
    // Clear empties the name as well as the children, attributes and text, leaving a nameless
    // node.
    node.Clear();
    EXPECT_EQ(node.GetName(), "");
    EXPECT_EQ(node.GetNumChildren(), 0);
    EXPECT_EQ(node.GetNumAttributes(), 0);
    EXPECT_EQ(node.GetText(), nullptr);
}

TEST(XmlDocumentTest, LoadsFromFileAndReportsMissingFile)
{
    // The process number keeps test processes that run at the same time from sharing a file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("xmldocument_" + std::to_string(::getpid()) + ".xml");
    {
        // The inner scope closes the stream, so the text is in the file before it is loaded.
        std::ofstream out(path, std::ios::binary);
        out << "<root a=\"1\"><child>text</child></root>";
    }
    TestSupport::ReportCapture capture;
    XmlDocument document;
    ASSERT_TRUE(document.LoadFromFile(path.string()));
    EXPECT_TRUE(capture.Contains("parsing xml document: " + path.string()));
    ASSERT_NE(document.GetRoot(), nullptr);
    EXPECT_EQ(*document.GetRoot()->GetChild(0)->GetText(), "text");

    // An empty file is a parse error.
    {
        // Opening with trunc and writing nothing cuts the file to zero bytes.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
    }
    EXPECT_FALSE(document.LoadFromFile(path.string()));
    // The failed load has also removed the tree of the load before it.
    EXPECT_EQ(document.GetNumChildren(), 0);
    EXPECT_TRUE(capture.Contains("unable to parse xml document"));

    std::filesystem::remove(path);
    // Takes out the earlier reports, so the search below sees only those of the missing file.
    capture.Take();
    EXPECT_FALSE(document.LoadFromFile(path.string()));
    EXPECT_TRUE(capture.Contains("unable to open xml file: " + path.string()));
}

// Text read as UTF-8 (after a byte-order mark) that ends inside a character
// is read up to its terminating zero and no further: the incomplete
// character is left out.
TEST(XmlDocumentTest, ReadsNoFurtherThanTheZeroAfterAnIncompleteCharacter)
{
    struct Case
    {
        const char* label;
        std::string text;
        bool loads;
    };
    const std::string bom = "\xEF\xBB\xBF";
    // A lead byte of EE announces three bytes. In the first case the terminating zero follows at
    // once, so a reader that trusted the lead would take the zero and one byte beyond it. Loading
    // succeeds only where the root was already closed before the incomplete character.
    const Case cases[] = {
        // The eight bytes the feed reader was given.
        {"three-byte lead after text", bom + "<r>x\xEE", false},
        {"two-byte lead in a tag", bom + "<r\xC3", false},
        {"four-byte lead with one more byte", bom + "<r a=\"\xF0\x9F", false},
        {"three-byte lead with one more byte", bom + "<r>\xE2\x82", false},
        {"after a whole root", bom + "<r/>\xE2\x82", true},
        {"lead bytes in a row", bom + "<r>\xE0\xC3", false},
        {"a whole character ends it", bom + "<r/>\xC3\xA9", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The text's zero is the last byte before the guard page, so reading one byte further
        // faults at once instead of passing unnoticed.
        const TestSupport::TextBeforeGuardPage guarded(c.text);
        ASSERT_NE(guarded.Get(), nullptr);
        TestSupport::ReportCapture capture;
        XmlDocument document;
        EXPECT_EQ(document.LoadFromMemory(guarded.Get()), c.loads);
        if (c.loads)
        {
            ASSERT_EQ(document.GetNumChildren(), 1);
            // The incomplete character after the root is dropped without harming the element
            // before it.
            EXPECT_EQ(document.GetRoot()->GetName(), "r");
        }
        else
        {
            EXPECT_EQ(document.GetNumChildren(), 0);
            EXPECT_TRUE(capture.Contains("unable to parse xml document"));
        }
    }
}

} // namespace
} // namespace Halvenmark::Core
