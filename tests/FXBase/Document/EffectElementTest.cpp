/*
 * Checks how an effect node is written to project text and how that text is read back. Small
 * helpers build the input or capture the output: one saves a node and insists on success, one
 * reads a node into the current document, one writes just the link blocks, and one wraps
 * attributes and a body in an <Effect> element. The tests go from exact bytes of the opening line
 * and link blocks, through the reader's defaults and dropped entries, to full write, read and
 * write comparisons. Nodes are read through Document::GetCurrent(), so the fixture has to be in
 * place before any text is read.
 */
#include <gtest/gtest.h>

#include <set>

#include "FXBase/Document/DummyEffect.h"
#include "FXBase/Document/EffectElement.h"
#include "FXBase/Document/Instance.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/LinkTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::LinkEffect;
using Testing::SaveToString;
using EffectElementTest = Testing::LinkFixture;

// The node's saved text; the save itself must succeed.
std::string SaveExpectingSuccess(Node* node)
{
    // Starts false, so the expectation below holds only when SaveToString itself reports success.
    bool ok = false;
    std::string text = SaveToString([node](SaveContext* context) { return node->Save(context); }, &ok);
    EXPECT_TRUE(ok);
    return text;
}

// The node the project reader makes from a text whose root element is an
// <Effect>.
Core::Ref<Node> Read(const std::string& text)
{
    // A null result is reported here but still returned, because a function with a return value
    // cannot use ASSERT. Callers that go on to dereference the node can stop themselves with
    // ASSERT_TRUE.
    Core::Ref<Node> node = Testing::ReadNode(Document::GetCurrent(), text);
    EXPECT_TRUE(node);
    return node;
}

// The class id as the first translation of a save context writes it.
std::string WrittenClassId(const std::string& classId = Testing::kTestClassId)
{
    // A new context for each call makes this the first translation, whatever was saved before. The
    // expected texts are built from this result instead of a hard-coded id.
    SaveContext context(nullptr);
    std::string out;
    context.TranslateClassId(out, classId);
    return out;
}

// Keeps the line ending, so the tests also check the "\r\n". For text without '\n', npos + 1 wraps
// to 0 and the result is empty.
std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n') + 1);
}

// Pins the attribute order and number formats. The colour 0xFF0000 comes out in decimal as
// 16711680, the rectangle as four numbers parted by spaces, and the quote marks in the name as the
// byte A2.
TEST_F(EffectElementTest, OpeningLineWithAndWithoutDescription)
{
    auto node = Make("Blur \"one\"");
    node->SetGuid("G1");
    node->SetExpanded(true);
    node->SetThumbExpanded(true);
    node->SetVisible(false);
    node->SetDisplayGroupKey(12);
    node->SetRect({-1, 2, 300, 40});
    node->SetColour(0xFF0000);
    node->SetKeyframeColour(5);
    const std::string id = WrittenClassId();
    EXPECT_EQ(FirstLine(SaveExpectingSuccess(node.Get())),
              "<Effect classId=\"" + id +
                  "\" expanded=\"1\" thumbExpanded=\"1\" visible=\"0\" name=\"Blur \xA2one\xA2\" guid=\"G1\" "
                  "displayGroupKey=\"12\" rect=\"-1 2 300 40\" colour=\"16711680\" keyframeColour=\"5\" >\r\n");
    // The description appears between visible and name once it is set; the first expectation shows
    // that an unset one leaves no empty attribute behind.
    node->SetExDesc("d");
    EXPECT_EQ(FirstLine(SaveExpectingSuccess(node.Get())),
              "<Effect classId=\"" + id +
                  "\" expanded=\"1\" thumbExpanded=\"1\" visible=\"0\" exdesc=\"d\" name=\"Blur \xA2one\xA2\" "
                  "guid=\"G1\" displayGroupKey=\"12\" rect=\"-1 2 300 40\" colour=\"16711680\" keyframeColour=\"5\" "
                  ">\r\n");
}

// Writes the link blocks alone, without the surrounding element. The text is built from pointer
// and size, so it does not depend on a terminating zero in the stream.
std::string Blocks(Node* node)
{
    Core::MemStream stream;
    EXPECT_TRUE(WriteLinkBlocks(&stream, node));
    std::string text(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    std::string plain;
    // Carriage returns are dropped so that the expected blocks can be spelled with plain "\n".
    // This helper therefore says nothing about line endings; the opening line test covers those.
    for (char c : text)
        if (c != '\r')
            plain += c;
    return plain;
}

TEST_F(EffectElementTest, LinkBlocksBytes)
{
    auto node = Make("n");
    // With no links and no records not even an empty block is written.
    EXPECT_EQ(Blocks(node.Get()), "");
    // A block whose links all lack a guid is still written.
    node->AddChildLink(ChildLink{"", "x"});
    EXPECT_EQ(Blocks(node.Get()), "\t<CLS>\n\t</CLS>\n");
    node->ClearChildLinks();

    node->AddChildLink("A", "s");
    node->AddChildLink("B");
    // The fields are guid, child id, node input name and input name. Of these six links four are
    // written: "in5" has no guid and the last has no input name. Empty middle fields leave their
    // attribute out, whereas a child link with an empty sub-node id still writes subNodeId="".
    node->AddInputLink(InputLink{"A", "c", "o", "in1"});
    node->AddInputLink(InputLink{"A", "", "o", "in2"});
    node->AddInputLink(InputLink{"A", "c", "", "in3"});
    node->AddInputLink(InputLink{"A", "", "", "in4"});
    node->AddInputLink(InputLink{"", "", "", "in5"});
    node->AddInputLink(InputLink{"A", "", "", ""});
    auto* record = new Node::ChildNode(node.Get());
    record->m_name = "Bone";
    record->m_uid = "U1";
    record->m_visible = false;
    record->m_rect = {1, 2, 3, 4};
    // A record's links use other spellings than the node's own: CL with nid instead of ChildLink
    // with subNodeId, and ILS instead of InputLinks. The expected text fixes both forms.
    record->m_childLinks.push_back({"C", "k"});
    record->m_inputLinks.push_back({"D", "", "", "Tex"});
    node->AddChildNode(record);
    // Records come first, then child links, then input links. The blocks inside a record keep the
    // single tab of the outer ones, so the indentation does not follow the nesting.
    EXPECT_EQ(Blocks(node.Get()),
              "\t<CNS>\n"
              "\t\t<CN name=\"Bone\" uid=\"U1\" visible=\"0\" rl=\"1\" rt=\"2\" rr=\"3\" rb=\"4\">\n"
              "\t<CLS>\n"
              "\t\t<CL guid=\"C\" nid=\"k\"/>\n"
              "\t</CLS>\n"
              "\t<ILS>\n"
              "\t\t<InputLink guid=\"D\" inputName=\"Tex\"/>\n"
              "\t</ILS>\n"
              "\t\t</CN>\n"
              "\t</CNS>\n"
              "\t<CLS>\n"
              "\t\t<ChildLink guid=\"A\" subNodeId=\"s\"/>\n"
              "\t\t<ChildLink guid=\"B\" subNodeId=\"\"/>\n"
              "\t</CLS>\n"
              "\t<InputLinks>\n"
              "\t\t<InputLink guid=\"A\" childId=\"c\" nodeInputName=\"o\" inputName=\"in1\"/>\n"
              "\t\t<InputLink guid=\"A\" nodeInputName=\"o\" inputName=\"in2\"/>\n"
              "\t\t<InputLink guid=\"A\" childId=\"c\" inputName=\"in3\"/>\n"
              "\t\t<InputLink guid=\"A\" inputName=\"in4\"/>\n"
              "\t</InputLinks>\n");
}

TEST_F(EffectElementTest, SubNodesStartInTheFirstColumn)
{
    auto parent = Make("p");
    auto sub = Make("s");
    parent->AddSubNode(sub.Get());
    const std::string text = SaveExpectingSuccess(parent.Get());
    // The search text begins with a line ending, so it skips the parent's element at offset 0 and
    // matches a nested one only if it has no indentation.
    const size_t second = text.find("\r\n<Effect ");
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(text.find("</PropertyManager>"), second);
    // "</Effect>\r\n" is 11 characters, so the last 22 are the two closing tags, the sub-node's
    // and then the parent's.
    EXPECT_EQ(text.substr(text.size() - 22), "</Effect>\r\n</Effect>\r\n");
}

// Puts the class id in as it stands, not translated as WrittenClassId does, so the reader is also
// tried with the plain form. Attributes and body are inserted unescaped; callers pass text that is
// already valid markup.
std::string Element(const std::string& attributes, const std::string& body)
{
    return std::string("<Effect classId=\"") + Testing::kTestClassId + "\" " + attributes + " >\n" + body +
           "</Effect>\n";
}

TEST_F(EffectElementTest, ReaderDefaultsAndNames)
{
    // Long names throughout; a record without rectangle gets its default
    // block; a record without uid is kept as read.
    const std::string body =
        "<ChildNodes>"
        "<ChildNode nodeName=\"Bone\" nodeUniqueId=\"U1\">"
        "<ChildLinks><ChildLink guid=\"C\" subNodeId=\"k\"/></ChildLinks>"
        "<InputLinks><InputLink guid=\"D\" childId=\"x\" inputName=\"Tex\"/></InputLinks>"
        "</ChildNode>"
        "<ChildNode nodeName=\"NoUid\"/>"
        "<CN name=\"Short\" uid=\"U2\" rl=\"5\" rectTop=\"6\" visible=\"0\"/>"
        "</ChildNodes>"
        "<ChildLinks><ChildLink guid=\"A\" subNodeId=\"s\"/><CL guid=\"B\" nid=\"t\"/><CL guid=\"\"/></ChildLinks>"
        "<ILS><IL guid=\"A\" inputName=\"i\"/><InputLink guid=\"A\" inputName=\"i\"/>"
        "<InputLink guid=\"A\" nodeInputName=\"o\" inputName=\"j\"/><IL guid=\"A\"/></ILS>"
        "<PMAN><GRP name=\"Main\" expand=\"1\"><PRP name=\"Level\" propertyType=\"1\" numChannels=\"1\" value=\"9\"/></GRP></PMAN>";
    // Capturing has to begin before the read, so that the check for an empty report covers
    // everything the reader says about the mixed long and short names.
    TestSupport::ReportCapture reports;
    Core::Ref<Node> node = Read(Element("name=\"N\" rect=\"7 8\"", body));
    ASSERT_TRUE(node);
    EXPECT_TRUE(reports.Take().empty());

    EXPECT_EQ(node->GetName(), "N");
    // Two of the four numbers are given; the other two become 0.
    EXPECT_EQ(node->GetOwnRect(), (Rect{7, 8, 0, 0}));
    ASSERT_EQ(node->GetNumChildNodes(), 3);
    const Node::ChildNode* bone = node->GetChildNode(0);
    EXPECT_EQ(bone->m_name, "Bone");
    // This record names no edges and gets the whole default block. The third record gives left 5
    // and top 6 and takes only right 130 and bottom 60 from that default.
    EXPECT_EQ(bone->m_rect, (Rect{0, 30, 130, 60}));
    EXPECT_TRUE(bone->m_visible);
    EXPECT_EQ(bone->m_childLinks, (std::vector<ChildLink>{{"C", "k"}}));
    EXPECT_EQ(bone->m_inputLinks, (std::vector<InputLink>{{"D", "x", "", "Tex"}}));
    EXPECT_EQ(node->GetChildNode(1)->m_name, "NoUid");
    EXPECT_EQ(node->GetChildNode(1)->m_uid, "");
    EXPECT_EQ(node->GetChildNode(2)->m_rect, (Rect{5, 6, 130, 60}));
    EXPECT_FALSE(node->GetChildNode(2)->m_visible);
    // Three child links are in the text; the one with an empty guid is dropped.
    ASSERT_EQ(node->GetNumChildLinks(), 2);
    EXPECT_EQ(node->GetChildLink(1), (ChildLink{"B", "t"}));
    // Four input links are in the text. The second repeats the first and counts once, and the last
    // has no input name and is dropped, so the link to "j" ends up at index 1.
    ASSERT_EQ(node->GetNumInputLinks(), 2);
    EXPECT_EQ(node->GetInputLink(1), (InputLink{"A", "", "o", "j"}));
    // The value from the short-named property elements has to arrive in the member bound to
    // "Level", not just in the property.
    EXPECT_EQ(static_cast<LinkEffect*>(node.Get())->m_level, 9);

    // Without a guid, a fresh one each time.
    Core::Ref<Node> first = Read(Element("name=\"N\"", ""));
    Core::Ref<Node> second = Read(Element("name=\"N\"", ""));
    // 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(first->GetGuid().size(), 36u);
    EXPECT_NE(first->GetGuid(), second->GetGuid());
}

TEST_F(EffectElementTest, UnknownNestedClassIsKeptAsPlaceholder)
{
    // Dropping the node (and everything after it) lost data on every save;
    // it keeps its place as a placeholder with its id as stored.
    const std::string body = Element("guid=\"S1\" name=\"first\"", "") +
                             "<Effect classId=\"unknown\" name=\"x\" ></Effect>\n" +
                             Element("guid=\"S3\" name=\"third\"", "");
    TestSupport::ReportCapture reports;
    Core::Ref<Node> node = Read(Element("guid=\"P\"", body));
    ASSERT_TRUE(node);
    EXPECT_TRUE(reports.Contains("unable to create effect: unknown"));
    ASSERT_EQ(node->GetNumSubNodes(), 3);
    EXPECT_EQ(node->GetSubNode(0)->GetName(), "first");
    // The cast gives null for any other node class, so the assertion proves the type before the
    // placeholder's own methods are used.
    auto* placeholder = dynamic_cast<DummyEffect*>(node->GetSubNode(1));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->GetName(), "x");
    EXPECT_EQ(placeholder->GetOriginalClassId(), "unknown");
    EXPECT_TRUE(placeholder->IsClassIdAsStored());
    // Finding the third node at index 2 shows that reading went on in the right place after the
    // unknown element.
    EXPECT_EQ(node->GetSubNode(2)->GetName(), "third");
}

TEST_F(EffectElementTest, WriteReadWriteKeepsTheBytes)
{
    auto node = Make("Name \"&<");
    node->SetExDesc("about <this> & \"that\"");
    node->SetThumbExpanded(true);
    node->SetDisplayGroupKey(3);
    node->SetColour(0x00FF00);
    node->SetKeyframeColour(0x0000FF);
    node->SetRect({1, 2, 3, 4});
    node->AddSegment(0, 500);
    node->FindPropertyByString("Main", "Level")->SetValueString("4");
    auto sub = Make("sub");
    auto subSub = Make("subSub");
    sub->AddSubNode(subSub.Get());
    node->AddSubNode(sub.Get());
    node->AddChildLink(sub.Get(), "part");
    // The two links differ only in the child id. The reader merges equal links, so it has to
    // compare this field too, or one would be lost and the final texts would differ.
    node->AddInputLink(InputLink{sub->GetGuid(), "c", "Out", "Level"});
    node->AddInputLink(InputLink{sub->GetGuid(), "", "Out", "Level"});
    auto* record = new Node::ChildNode(node.Get());
    record->m_name = "Bone \"&<";
    record->m_uid = "U1";
    record->m_visible = false;
    record->m_childLinks.push_back({"C", "k"});
    record->m_inputLinks.push_back({"D", "c", "o", "Tex"});
    node->AddChildNode(record);

    const std::string text = SaveExpectingSuccess(node.Get());
    // The display group the node names is the layer's, written before it.
    Core::Ref<Node> read = Read("<DisplayGroup name=\"G\" visible=\"1\" key=\"3\"/>" + text);
    ASSERT_TRUE(read);
    // The quote mark is stored as a substitute byte, so equal bytes alone would not show that the
    // name comes back with a real one.
    EXPECT_EQ(read->GetName(), "Name \"&<");
    EXPECT_EQ(SaveExpectingSuccess(read.Get()), text);
}

TEST_F(EffectElementTest, PlaceholderIsWrittenUnderTheClassItStandsFor)
{
    auto placeholder = Core::MakeRefAdopted(new DummyEffect());
    placeholder->SetGuid("P");
    // 9868950 is 0x969696, a mid grey with 150 in each channel.
    EXPECT_EQ(placeholder->GetColour(), 9868950u);
    // One that never learnt its class keeps its own id.
    const std::string own = "<Effect classId=\"" + WrittenClassId(DummyEffect::kClassId) + "\"";
    EXPECT_EQ(SaveExpectingSuccess(placeholder.Get()).substr(0, own.size()), own);

    placeholder->SetOriginalClassId(Testing::kTestClassId);
    const std::string text = SaveExpectingSuccess(placeholder.Get());
    const std::string stoodFor = "<Effect classId=\"" + WrittenClassId() + "\"";
    EXPECT_EQ(text.substr(0, stoodFor.size()), stoodFor);
    // Read back, the node is of its own class again.
    Core::Ref<Node> read = Read(text);
    EXPECT_NE(dynamic_cast<LinkEffect*>(read.Get()), nullptr);

    Core::Ref<Instance> instance(placeholder->CreateInstance(), Core::AdoptRef);
    const std::string instanceText = SaveExpectingSuccess(instance.Get());
    // The instance's element carries the class of the node behind the placeholder as a separate
    // attribute, in plain form and not translated.
    EXPECT_NE(instanceText.find(std::string("origClassId=\"") + Testing::kTestClassId + "\""), std::string::npos);
    // Detaches the instance from the placeholder before both references are given up.
    instance->SetSource(nullptr);
}

} // namespace
} // namespace Halvenmark::FXBase
