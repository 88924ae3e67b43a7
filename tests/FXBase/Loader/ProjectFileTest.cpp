/*
 * Checks the project text format from both sides: documents and settings are built in memory,
 * saved to a string, compared with exact expected text, loaded again and saved a second time. The
 * helpers build the expected text, give settings values away from their defaults and run a
 * settings-only load, and the tests combine them. Writers run through SaveToString and a
 * SaveContext, readers through DocumentLoader with a LoadContext. The current document is global
 * state shared by the tests: constructing a Document replaces it, so tests that create others set
 * the fixture's document back with Document::SetCurrent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/File/MemStream.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Document/OutputFeedManager.h"
#include "FXBase/Document/RenderQueue.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/Settings.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/PlayTestSupport.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::AddLayer;
using Testing::SaveToString;

// Ends each line with CR LF, the last one included, so {"a", "b"} becomes "a\r\nb\r\n" and an
// empty list gives an empty string. The expected texts are compared byte for byte, so a plain "\n"
// here would make them all differ.
std::string CrLf(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// A new, empty document as the file layout and the settings defaults
// describe it, line by line.
std::string EmptyDocumentFixture()
{
    // One list entry is one line of the file. Some long entries are split over several literals
    // that the compiler joins because no comma stands between them, as in ExportVideoProfile; a
    // comma dropped by accident between two entries would likewise merge two lines without an
    // error.
    std::vector<std::string> lines = {
        "<Halvenmark version=\"1\" isCompiledProject=\"0\" build=\"\" >",
        "\t<Settings>",
        "\t\t<Title value=\"Untitled Project\"/>",
        "\t\t<EndBehavior value=\"1\"/>",
        "\t\t<ShowSetup value=\"1\"/>",
        "\t\t<FadeLoader value=\"1\"/>",
        "\t\t<PingPong value=\"0,500\"/>",
        "\t\t<LoopMusic value=\"0\"/>",
        "\t\t<WidescreenMode value=\"12\"/>",
        "\t\t<AllowAA value=\"1\"/>",
        "\t\t<AllowPerformanceSettings value=\"0\"/>",
        "\t\t<AllowMultimonitor value=\"0\"/>",
        "\t\t<WebcamEnabled value=\"0\"/>",
        "\t\t<Analglyph3dEnabled value=\"0\"/>",
        "\t\t<LoadingScreenResource value=\"0\"/>",
        "\t\t<LoadingScreenResource2 value=\"0\"/>",
        "\t\t<RenderDeviceId value=\"0\"/>",
        "\t\t<OscSettings enabled=\"0\" address=\"127.0.0.1\" port=\"4000\" transportEnabled=\"0\" />",
        "\t\t<NetworkEnabled value=\"1\" port=\"3776\"/>",
        "\t\t<PluginName value=\"Halvenmark Lightwave - DirectX 9\"/>",
        "\t\t<SelectedLayer value=\"\"/>",
        "\t\t<OutputWidth value=\"1920\"/>",
        "\t\t<OutputHeight value=\"1080\"/>",
        "\t\t<OutputResizeMode value=\"0\"/>",
        "\t\t<SelectLayersSeparately value=\"1\"/>",
        "\t\t<VideoCaptureInPlugin value=\"0\"/>",
        "\t\t<FrameRateLimits minRate=\"0\" maxRate=\"1000\"/>",
        "\t\t<Export64Bit value=\"0\"/>",
        "\t\t<VramBudget value=\"-1\"/>",
        "\t\t<SaveThumbnail value=\"0\"/>",
        "\t\t<ExposeRotationsAsDegrees enabled=\"1\"/>",
        "\t\t<KeyboardTransport enabled=\"0\"/>",
        "\t\t<WebGui enabled=\"0\" port=\"8910\"/>",
        "\t\t<NdiSettings senderEnabled=\"0\" senderName=\"Quilm NDI Sender\" />",
        "\t\t<ShaderCombinations entries=\"\"/>",
        "\t\t<EnableLogging value=\"1\"/>",
        "\t\t<ExeIconResource value=\"0\"/>",
        "\t\t<KinectEnabled value=\"0\"/>",
        "\t\t<MaxNumKinects value=\"4\"/>",
        "\t\t<KinectSkeletonEnabled value=\"0\"/>",
        "\t\t<KinectNearModeEnabled value=\"0\"/>",
        "\t\t<KinectColourEnabled value=\"1\"/>",
        "\t\t<KinectDepthResolution value=\"640\"/>",
        "\t\t<Kinect2Enabled value=\"0\"/>",
        "\t\t<Kinect2SkeletonEnabled value=\"0\"/>",
        "\t\t<Kinect2ColourEnabled value=\"1\"/>",
        "\t\t<SpoutSendEnabled value=\"0\"/>",
        "\t\t<SpoutReceiveEnabled value=\"0\"/>",
        "\t\t<ArtnetEnabled value=\"0\" ipAddr=\"\" globalOffset=\"0\" />",
        "\t\t<ArtnetTransport enabled=\"0\" channel=\"1\" />",
        "\t\t<ArtnetLayerSelection enabled=\"0\" channel=\"0\" />",
        "\t\t<VideoInDevice captureMethod=\"1\" name=\"\" width=\"0\" height=\"0\" fps=\"0\" />",
        "\t\t<RealsenseEnabled value=\"0\"/>",
        "\t\t<MaxNumRealsenseSensors value=\"4\"/>",
        "\t\t<RealsenseColourEnabled value=\"1\"/>",
        "\t\t<OculusSettings oculusEnabled=\"1\" touchRequired=\"0\" useEyeLevel=\"1\" storeAppId=\"\" />",
        "\t\t<OpenVRSettings openVREnabled=\"1\"/>",
        "\t\t<ExportVideoProfile name=\"\" width=\"0\" height=\"0\" maxFrames=\"16777216\" fps=\"30.000000\" "
        "exportType=\"0\" codec=\"0\" quality=\"900\" startTime=\"0\" endTime=\"0\" alphaEnabled=\"0\" "
        "audioEnabled=\"0\" audioOffset=\"0\" motionBlurFrames=\"0\" simulationRateScale=\"1\" aaFrames=\"0\" "
        "motionBlurAmount=\"0.000000\" allowLooping=\"0\" />",
        "\t\t<GridGuideSettings secondsGridLines=\"1\" secondsGridSubdivs=\"5\" defaultBpm=\"0\" bpmSubdivs=\"0\" "
        "valueGridlines=\"10\" valueGridSubdivs=\"5\" timelineFps=\"25\" />",
        "\t\t<NCAMSettings enabled=\"0\" serverAddr=\"127.0.0.1\" port=\"38860\" />",
        "\t\t<StypeSettings enabled=\"0\" serverAddr=\"127.0.0.1\" port=\"6301\" />",
        "\t\t<MotiveSettings enabled=\"0\" serverAddr=\"127.0.0.1\" localAddr=\"127.0.0.1\" port=\"1511\" />",
        "\t\t<AudioSettings playbackDevice=\"\" captureDevice=\"\" asioDevice=\"\" exportedPlaybackDevice=\"\" "
        "exportedCaptureDevice=\"\" exportedAsioDevice=\"\" exportedUseAsio=\"0\"  >",
    };
    // By default each of the eight MIDI slots maps to the device with its own index, so the lines
    // run from index 0, device 0 to index 7, device 7.
    for (int i = 0; i < 8; ++i)
        lines.push_back("\t\t\t<MIDIMapDevice index=\"" + std::to_string(i) + "\" device=\"" + std::to_string(i) +
                        "\" />");
    const std::vector<std::string> tail = {
        "\t\t</AudioSettings>",
        "\t</Settings>",
        "\t<XRefDocuments>",
        "\t</XRefDocuments>",
        "\t<RenderTargetCache>",
        "\t</RenderTargetCache>",
        "\t<OutputFeedManager>",
        "\t</OutputFeedManager>",
        "\t<ResourceManager numResources=\"0\">",
        "\t</ResourceManager>",
        "\t\t<RenderQueue>",
        "\t\t</RenderQueue>",
        "</Halvenmark>",
    };
    lines.insert(lines.end(), tail.begin(), tail.end());
    // A saved document ends with one zero byte after the last line. It is appended as a counted
    // string because a "\0" literal would be taken as an empty C string and add nothing.
    return CrLf(lines) + std::string(1, '\0');
}

// Gives each test a document that has already been initialised. The ASSERT in SetUp is fatal, so
// when Initialise fails GoogleTest does not run the test body on a half-built document.
class ProjectFileTest : public Testing::LinkFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since the next line already uses m_document.
        LinkFixture::SetUp();
        ASSERT_TRUE(m_document->Initialise());
    }
};

TEST_F(ProjectFileTest, EmptyDocumentByteForByte)
{
    // Starts as false, so the expectation below holds only if the save result is really passed
    // back through the pointer.
    bool ok = false;
    const std::string text = SaveToString([&](SaveContext* c) { return m_document->Save(c); }, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, EmptyDocumentFixture());

    // The capture is created before the failing call so that it is in place when the report is
    // made. A null context must give both a false result and a message.
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(m_document->Save(nullptr));
    EXPECT_TRUE(reports.Contains("invalid saveContext"));
}

// The settings the start-up pass reads from a project text that holds the
// given settings block; the pass stops after the block by design.
Settings ReadSettings(const std::string& block)
{
    // This local document becomes the current one when it is constructed, so callers set their own
    // document back afterwards. The settings are returned by value and therefore outlive it.
    Document document;
    const std::string text = "<Halvenmark version=\"1\">\n" + block + "</Halvenmark>\n";
    LoadContext context;
    // The result is not checked, because a settings-only pass returns false even when the settings
    // were read; WholeProjectSurvivesTreeReadAndWrite expects exactly that.
    DocumentLoader::LoadDocumentXml(&document, text.c_str(), DocumentLoader::kLoadSettingsOnly, &context);
    return document.GetSettings();
}

// Each value must differ from the one in EmptyDocumentFixture, because the caller counts lines
// that stay equal to the default block. A setting added to the save code needs an entry here too,
// or its line stays at the default and the count goes up.
void SetEveryKeyOffDefault(Settings& s)
{
    // The quotes sit inside a quoted attribute value, so this title comes back intact only if the
    // writer escapes them and the reader undoes it.
    s.m_title = "Show \"one\"";
    s.m_endBehavior = 2;
    s.m_showSetup = false;
    s.m_fadeLoader = false;
    s.m_pingPong[0] = 7;
    s.m_pingPong[1] = 9;
    s.m_loopMusic = true;
    s.m_widescreenMode = 3;
    s.m_allowAA = false;
    s.m_allowPerformanceSettings = true;
    s.m_allowMultimonitor = true;
    s.m_webcamEnabled = true;
    s.m_analglyph3dEnabled = true;
    s.m_loadingScreenResource = 4;
    s.m_loadingScreenResource2 = 5;
    s.m_renderDeviceId = 6;
    s.m_oscEnabled = true;
    s.m_oscAddress = "10.0.0.2";
    s.m_oscPort = 4001;
    s.m_oscTransportEnabled = true;
    s.m_networkEnabled = false;
    s.m_networkPort = 3777;
    s.m_pluginName = "GL";
    s.m_selectedLayer = "L2";
    s.m_outputWidth = 640;
    s.m_outputHeight = 480;
    s.m_outputResizeMode = 2;
    s.m_selectLayersSeparately = false;
    s.m_videoCaptureInPlugin = true;
    s.m_minFrameRate = 24;
    s.m_maxFrameRate = 60;
    s.m_export64Bit = true;
    s.m_vramBudget = 512;
    s.m_saveThumbnail = true;
    s.m_exposeRotationsAsDegrees = false;
    s.m_keyboardTransport = true;
    s.m_webGuiEnabled = true;
    s.m_webGuiPort = 8911;
    s.m_ndiSenderEnabled = true;
    s.m_ndiSenderName = "Out";
    s.m_shaderCombinations = "a;b";
    s.m_enableLogging = false;
    s.m_exeIconResource = 8;
    // The braced lists from here on fill members in declaration order. Swapping two members of the
    // same type would still compile but put the values in the wrong ones.
    s.m_kinect = {true, 2, 320, true, true, false};
    s.m_kinect2 = {true, true, false};
    s.m_spout = {true, true};
    s.m_artnet = {true, 12, "192.168.0.9", 1, 1, 3, 4};
    s.m_videoInDevice = {"cam", 1280, 720, 25, 2};
    s.m_realSense = {true, 3, false};
    s.m_headMounted = {false, true, false, false, "app"};
    s.m_exportVideoProfile.m_name = "P";
    s.m_exportVideoProfile.m_width = 320;
    s.m_exportVideoProfile.m_height = 200;
    s.m_exportVideoProfile.m_maxFrames = 99;
    // 25.5 here and 0.25 for the motion blur amount are exact in binary and fit in the six
    // decimals of the text, so the profile can be compared with == after a round trip.
    s.m_exportVideoProfile.m_fps = 25.5;
    s.m_exportVideoProfile.m_exportType = 3;
    s.m_exportVideoProfile.m_codec = 2;
    s.m_exportVideoProfile.m_quality = 500;
    s.m_exportVideoProfile.m_startTime = 10;
    s.m_exportVideoProfile.m_endTime = 20;
    s.m_exportVideoProfile.m_alphaEnabled = true;
    s.m_exportVideoProfile.m_audioEnabled = true;
    s.m_exportVideoProfile.m_audioOffset = 3;
    s.m_exportVideoProfile.m_motionBlurFrames = 4;
    s.m_exportVideoProfile.m_simulationRateScale = 2;
    s.m_exportVideoProfile.m_aaFrames = 5;
    s.m_exportVideoProfile.m_motionBlurAmount = 0.25;
    s.m_exportVideoProfile.m_allowLooping = true;
    s.m_gridGuides.m_secondsGridLines = 2;
    s.m_gridGuides.m_secondsGridSubdivs = 6;
    s.m_gridGuides.m_defaultBpm = 120;
    s.m_gridGuides.m_bpmSubdivs = 4;
    s.m_gridGuides.m_valueGridlines = 11;
    s.m_gridGuides.m_valueGridSubdivs = 6;
    s.m_gridGuides.m_timelineFps = 30;
    s.m_ncam = {true, "1.1.1.1", 1};
    s.m_stype = {true, "2.2.2.2", 2};
    s.m_motive = {true, "3.3.3.3", "4.4.4.4", 3};
    s.m_audio.m_playbackDevice = "pb";
    s.m_audio.m_captureDevice = "cd";
    s.m_audio.m_asioDevice = "ad";
    s.m_audio.m_exportedPlaybackDevice = "epb";
    s.m_audio.m_exportedCaptureDevice = "ecd";
    s.m_audio.m_exportedAsioDevice = "ead";
    s.m_audio.m_exportedUseAsio = true;
    // Reversing the map changes all eight slots: 7 - i equals i only for i = 3.5, so no index
    // keeps its default device.
    for (int i = 0; i < 8; ++i)
        s.m_audio.m_midiMap[i] = 7 - i;
    s.AddAuthor("Ann");
    s.AddAuthor("Bo");
}

// Undoes CrLf. Text that ends with a line break gives no extra empty entry, a blank line in the
// middle gives an empty string, and empty text gives an empty list.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find("\r\n", start);
        // On a last line without a break, end is npos and end - start is a huge count, which
        // substr cuts to what is left. For "a\r\nb" the second round starts at 3 and takes "b",
        // then start moves to the end of the text and the loop stops.
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

TEST_F(ProjectFileTest, EverySettingsKeySurvivesWriteReadWrite)
{
    Settings changed;
    SetEveryKeyOffDefault(changed);
    const std::string text = SaveToString([&](SaveContext* c) { return changed.Save(c); });
    const std::string defaults = SaveToString([&](SaveContext* c) { return Settings().Save(c); });

    // Every key line differs from the default block; only the opening line
    // and the close of the audio record are the same.
    const std::vector<std::string> changedLines = SplitLines(text);
    const std::vector<std::string> defaultLines = SplitLines(defaults);
    // Lines are compared by position. The closing Settings line does not count as equal, because
    // the author lines in the changed text push it further down. Taking the shorter length keeps
    // the index within both lists.
    size_t same = 0;
    for (size_t i = 0; i < std::min(changedLines.size(), defaultLines.size()); ++i)
        same += changedLines[i] == defaultLines[i];
    EXPECT_EQ(same, 2u);
    EXPECT_NE(text.find("<AuthorData>"), std::string::npos);

    const Settings read = ReadSettings(text);
    Document::SetCurrent(m_document.get());
    // A key that is written but not read would come back with its default value and show up as a
    // difference in this second save.
    EXPECT_EQ(SaveToString([&](SaveContext* c) { return read.Save(c); }), text);
    EXPECT_EQ(read.m_title, "Show \"one\"");
    EXPECT_EQ(read.m_exportVideoProfile, changed.m_exportVideoProfile);
}

TEST_F(ProjectFileTest, SettingsReaderCases)
{
    Settings settings;
    // Names that differ only in case count as the same author, and the spelling added first is
    // kept.
    settings.AddAuthor("ann");
    settings.AddAuthor("Ann");
    EXPECT_EQ(settings.m_authors, std::vector<std::string>({"ann"}));

    settings.m_kinect.m_maxNumKinects = 2;
    settings.m_title = "Mine";
    settings.m_progressResources = {1};
    // The reset is partial: the Kinect count and the progress resource list keep their values,
    // while the title returns to its default and the authors are cleared.
    settings.ResetToDefaults();
    EXPECT_EQ(settings.m_kinect.m_maxNumKinects, 2);
    EXPECT_EQ(settings.m_title, "Untitled Project");
    EXPECT_EQ(settings.m_progressResources, std::vector<int32_t>({1}));
    EXPECT_TRUE(settings.m_authors.empty());

    // The pair is split at the comma: 100 goes to index 0 and 400 to index 1, both away from the
    // default of 0,500.
    settings = ReadSettings("<Settings><PingPong value=\"100,400\"/><ProgRes value=\"3,7\"/></Settings>");
    EXPECT_EQ(settings.m_pingPong[0], 100);
    EXPECT_EQ(settings.m_pingPong[1], 400);
    // The list is the saving document's own, made again at each save.
    EXPECT_TRUE(settings.m_progressResources.empty());

    // A key without its value attribute is passed over; the rest is read.
    settings = ReadSettings("<Settings><EndBehavior value=\"2\"/><Title/><ShowSetup value=\"0\"/></Settings>");
    // The default here is 1 and ShowSetup defaults to on, so reading 2 and false shows that the
    // keys on both sides of the empty Title were processed.
    EXPECT_EQ(settings.m_endBehavior, 2);
    EXPECT_EQ(settings.m_title, "Untitled Project");
    EXPECT_FALSE(settings.m_showSetup);
    Document::SetCurrent(m_document.get());
}

using Testing::ResourceUser;

TEST_F(ProjectFileTest, ProgressResourcesComeFromTheSavedDocument)
{
    ResourceManager* resources = m_document->GetResourceManager();
    for (uint32_t id : {3u, 7u})
    {
        // The test drops its own reference only after the manager has been given the resource.
        // Releasing first could destroy the object before it is added.
        auto* resource = new Testing::NamedResource(id, "r" + std::to_string(id) + ".png");
        resources->AddResource(resource);
        resource->Release();
    }
    auto scene = Core::MakeRefAdopted(new Scene());
    scene->SetProgress(true);
    m_document->AddScene(scene.Get());
    Layer* layer = AddLayer(*scene, "loading", 0, 100);
    // Saves the whole document again at each call, so it shows the state at that moment. It
    // returns the element without indentation or line break, or an empty string when no such line
    // was written.
    auto progressLine = [&] {
        const std::string text = SaveToString([&](SaveContext* c) { return m_document->Save(c); });
        const size_t at = text.find("<ProgRes");
        return at == std::string::npos ? std::string() : text.substr(at, text.find("\r\n", at) - at);
    };
    // Resources 3 and 7 are already in the manager, but no node in the progress scene uses them
    // yet. Being registered is not enough to be listed, and an empty list writes no line at all.
    EXPECT_EQ(progressLine(), "");
    for (int32_t id : {3, 7})
    {
        auto* node = new ResourceUser(id);
        layer->AddNode(node);
        node->Release();
        // With one node added only 3 is listed, although 7 is registered too; the full list is
        // checked after the loop.
        if (id == 3)
        {
            EXPECT_EQ(progressLine(), "<ProgRes value=\"3\"/>");
        }
    }
    // Another document being current does not change what is written.
    Document other;
    // Confirms that the constructor made the new document current; without that, the next check
    // would prove nothing.
    EXPECT_EQ(Document::GetCurrent(), &other);
    EXPECT_EQ(progressLine(), "<ProgRes value=\"3,7\"/>");
    Document::SetCurrent(m_document.get());
}

// A memory stream that takes at most `room` bytes, as a full disk would.
class CappedStream : public Core::MemStream
{
public:
    explicit CappedStream(size_t room) : m_room(room) {}
    uint64_t Write(const void* data, uint64_t size) override
    {
        // Accepts only the part that still fits and returns that count, so the caller sees a short
        // write. With room 10 and 8 bytes stored, a write of 5 takes 2. The inner min keeps the
        // unsigned subtraction from wrapping round if the size is ever above the room.
        const uint64_t taken = std::min<uint64_t>(size, m_room - std::min<uint64_t>(m_room, GetSize()));
        return taken ? Core::MemStream::Write(data, taken) : 0;
    }

private:
    size_t m_room;
};

TEST_F(ProjectFileTest, RenderQueueItemsAndMoves)
{
    RenderQueue* queue = m_document->GetRenderQueue();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(SaveToString([&](SaveContext* c) { return queue->Save(c); }),
              "\t\t<RenderQueue>\r\n\t\t</RenderQueue>\r\n");

    auto scene = Core::MakeRefAdopted(new Scene());
    m_document->AddScene(scene.Get());
    Layer* layer = AddLayer(*scene, "L", 0, 100);
    // Items are allocated with new and handed to the queue; the test does not release them, unlike
    // the nodes and resources above.
    auto* document = new DocumentRenderQueueItem();
    // This item never gets a layer. The save still succeeds but writes nothing for it, so the
    // expected text below holds two items and not three.
    auto* empty = new LayerRenderQueueItem();
    auto* layerItem = new LayerRenderQueueItem();
    layerItem->SetLayer(layer);
    queue->AddItem(document);
    queue->AddItem(empty);
    queue->AddItem(layerItem);
    bool ok = false;
    const std::string text = SaveToString([&](SaveContext* c) { return queue->Save(c); }, &ok);
    EXPECT_TRUE(ok);
    const std::string profile =
        "\t\t<ExportVideoProfile name=\"\" width=\"0\" height=\"0\" maxFrames=\"16777216\" fps=\"30.000000\" "
        "exportType=\"0\" codec=\"0\" quality=\"900\" startTime=\"0\" endTime=\"0\" alphaEnabled=\"0\" "
        "audioEnabled=\"0\" audioOffset=\"0\" motionBlurFrames=\"0\" simulationRateScale=\"1\" aaFrames=\"0\" "
        "motionBlurAmount=\"0.000000\" allowLooping=\"0\" />";
    // The spacing before the closing bracket differs between the two item types and is part of the
    // comparison. The layer's guid is read from the layer itself, as it is what the item stores to
    // refer to it.
    EXPECT_EQ(text, CrLf({"\t\t<RenderQueue>", "\t\t<DocumentRenderQueueItem enabled=\"1\" targetFilename=\"\" >",
                          profile, "\t\t</DocumentRenderQueueItem>",
                          "\t\t<LayerRenderQueueItem enabled=\"1\" layerId=\"" + layer->GetGuid() +
                              "\" targetFilename=\"\">",
                          profile, "\t\t</LayerRenderQueueItem>", "\t\t</RenderQueue>"}));
    // A stream that fills up anywhere inside an item fails the whole save.
    for (size_t room = 0; room < text.size(); room += 7)
    {
        // Adds the current room to a failure message; otherwise the failing round could not be
        // told from the others.
        SCOPED_TRACE(room);
        CappedStream capped(room);
        SaveContext context(&capped);
        EXPECT_FALSE(queue->Save(&context));
    }

    std::string name;
    EXPECT_EQ(layerItem->GetName(name), "L");
    // A number without a known export type gives a fallback text and not a null pointer.
    // EXPECT_STREQ compares the characters, not the addresses.
    EXPECT_STREQ(ExportVideoProfile::GetExportTypeName(7), "Unknown");
    EXPECT_STREQ(ExportVideoProfile::GetExportTypeName(4), "Animated Gif (.gif)");

    // Moves on A, B, C.
    auto order = [&] {
        std::vector<RenderQueueItem*> items;
        for (int32_t i = 0; i < queue->GetNumItems(); ++i)
            items.push_back(queue->GetItem(i));
        return items;
    };
    RenderQueueItem* a = document;
    RenderQueueItem* b = empty;
    RenderQueueItem* c = layerItem;
    // The first argument is the item that stays as the anchor, the second is the one that moves.
    // Here C goes behind A, so A, B, C becomes A, C, B; next B goes before C, and then C goes
    // before A, which ends in C, A, B.
    EXPECT_TRUE(queue->MoveItemAfter(a, c));
    EXPECT_EQ(order(), std::vector<RenderQueueItem*>({a, c, b}));
    EXPECT_TRUE(queue->MoveItemBefore(c, b));
    EXPECT_EQ(order(), std::vector<RenderQueueItem*>({a, b, c}));
    EXPECT_TRUE(queue->MoveItemBefore(a, c));
    EXPECT_EQ(order(), std::vector<RenderQueueItem*>({c, a, b}));
    // A target outside the queue moves nothing and drops nothing.
    DocumentRenderQueueItem outsider;
    EXPECT_FALSE(queue->MoveItemAfter(&outsider, a));
    EXPECT_EQ(order(), std::vector<RenderQueueItem*>({c, a, b}));

    // The layer goes: its item goes, the document item stays. The item
    // without a layer is stale as well.
    scene->DeleteLayer(layer);
    // From here on b and c may point to items that no longer exist, so only a is compared.
    queue->RemoveStaleItems();
    EXPECT_EQ(order(), std::vector<RenderQueueItem*>({a}));
}

TEST_F(ProjectFileTest, WholeProjectSurvivesTreeReadAndWrite)
{
    auto scene = Core::MakeRefAdopted(new Scene());
    scene->SetName("Main");
    m_document->AddScene(scene.Get());
    Layer* layer = AddLayer(*scene, "L", 0, 500, 20);
    auto node = Make("n");
    layer->AddNode(node.Get());
    // Runs after AddNode so that the rebuilt maps take the new node into account.
    layer->RebuildNodeMaps();
    m_document->GetSettings().m_title = "Round";
    m_document->GetSettings().AddAuthor("Ann");
    auto* display = new Core::OutputDisplay();
    display->m_id = 1;
    display->m_name = "Wall";
    m_document->GetOutputFeedManager()->AddOutputDisplay(display);
    auto* feed = new Core::OutputFeed();
    feed->m_id = 1;
    // A value with a fraction that a float holds exactly, so a reader that cut it to an integer
    // would change the second save.
    feed->m_destRect.m_right = 320.5f;
    m_document->GetOutputFeedManager()->AddOutputFeed(feed);
    auto* nodeItem = new NodeRenderQueueItem();
    // The queue item refers to a node elsewhere in the document. For the copy to save the same
    // text, loading has to connect its item to a node again and not just carry the file name over.
    nodeItem->SetNode(node.Get());
    nodeItem->m_targetFilename = "out.mov";
    m_document->GetRenderQueue()->AddItem(nodeItem);
    m_document->GetRenderQueue()->AddItem(new DocumentRenderQueueItem());

    const std::string text = SaveToString([&](SaveContext* c) { return m_document->Save(c); });
    // As the player reads a project: the settings pass, then the full load.
    Document copy;
    ASSERT_TRUE(copy.Initialise());
    // Each load gets a context of its own, so nothing kept in one pass can influence the next. The
    // false result here is the normal outcome of a settings pass and does not mean that the
    // document is unusable.
    LoadContext settingsPass;
    EXPECT_FALSE(
        DocumentLoader::LoadDocumentXml(&copy, text.c_str(), DocumentLoader::kLoadSettingsOnly, &settingsPass));
    LoadContext context;
    ASSERT_TRUE(DocumentLoader::LoadDocumentXml(&copy, text.c_str(), DocumentLoader::kLoadFull, &context));
    // Comparing the saved texts covers whatever the writer puts out in one check: scene, layer,
    // node, output display, feed, queue and settings.
    EXPECT_EQ(SaveToString([&](SaveContext* c) { return copy.Save(c); }), text);

    // Load type 1 reads the settings only, and stops the parse after them.
    Document settingsOnly;
    ASSERT_TRUE(settingsOnly.Initialise());
    LoadContext settingsContext;
    EXPECT_FALSE(DocumentLoader::LoadDocumentXml(&settingsOnly, text.c_str(), DocumentLoader::kLoadSettingsOnly,
                                                 &settingsContext));
    EXPECT_EQ(settingsOnly.GetSettings().m_title, "Round");
    EXPECT_EQ(settingsOnly.GetNumScenes(), 0u);

    // Merging into a document without scenes keeps the loaded scene.
    Document merged;
    ASSERT_TRUE(merged.Initialise());
    LoadContext mergeContext;
    ASSERT_TRUE(DocumentLoader::LoadDocumentXml(&merged, text.c_str(), DocumentLoader::kLoadImport, &mergeContext));
    // Fatal on purpose, because the next line takes scene 0 without checking that it exists.
    ASSERT_EQ(merged.GetNumScenes(), 1u);
    EXPECT_EQ(merged.GetScene(0)->GetNumLayers(), 1);
    // ...and into one with a scene of that name (any case) adds the layers there.
    merged.GetScene(0)->SetName("MAIN");
    LoadContext again;
    ASSERT_TRUE(DocumentLoader::LoadDocumentXml(&merged, text.c_str(), DocumentLoader::kLoadImport, &again));
    ASSERT_EQ(merged.GetNumScenes(), 1u);
    EXPECT_EQ(merged.GetScene(0)->GetNumLayers(), 2);
    Document::SetCurrent(m_document.get());

    TestSupport::ReportCapture reports;
    LoadContext wrongRoot;
    // Well-formed XML with another root element is refused with a false result and a report. The
    // capture is created after the earlier loads, so the message it finds comes from this call.
    EXPECT_FALSE(DocumentLoader::LoadDocumentXml(&copy, "<Other/>", DocumentLoader::kLoadFull, &wrongRoot));
    EXPECT_TRUE(reports.Contains("not a valid Halvenmark document"));
}

} // namespace
} // namespace Halvenmark::FXBase
