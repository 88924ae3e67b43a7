#include "FXBase/Document/Settings.h"

#include <strings.h>

#include <algorithm>

#include "Base/LogMessage.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Resource/ResourceIdIterators.h"

namespace Halvenmark::FXBase {

namespace {

// The ids the document's first progress scene uses, joined by ",".
std::string ProgressResourceText(const Document* document)
{
    if (!document)
        return {};
    for (uint32_t i = 0; i < document->GetNumScenes(); ++i)
    {
        Scene* scene = document->GetScene(i);
        if (!scene->IsProgress())
            continue;
        CollectResourceIds collect;
        scene->Iterate(&collect);
        std::string text;
        for (uint32_t id : collect.GetIds())
        {
            if (!text.empty())
                text += ',';
            ProjectText::AppendInt(text, id);
        }
        return text;
    }
    return {};
}

} // namespace

void Settings::ResetToDefaults()
{
    Settings fresh;
    fresh.m_progressResources = std::move(m_progressResources);
    fresh.m_shaderCombinations = std::move(m_shaderCombinations);
    fresh.m_kinect = m_kinect;
    fresh.m_kinect2 = m_kinect2;
    fresh.m_realSense = m_realSense;
    fresh.m_spout = m_spout;
    fresh.m_artnet.m_transportChannel = m_artnet.m_transportChannel;
    fresh.m_artnet.m_layerSelectionChannel = m_artnet.m_layerSelectionChannel;
    fresh.m_videoInDevice.m_captureMethod = m_videoInDevice.m_captureMethod;
    fresh.m_headMounted.m_useEyeLevel = m_headMounted.m_useEyeLevel;
    fresh.m_exportVideoProfile = std::move(m_exportVideoProfile);
    *this = std::move(fresh);
}

void Settings::AddAuthor(const std::string& name)
{
    for (const std::string& author : m_authors)
        if (strcasecmp(author.c_str(), name.c_str()) == 0)
            return;
    m_authors.push_back(name);
}

bool Settings::Save(SaveContext* saveContext, const Document* document) const
{
    if (!saveContext)
    {
        HM_ERROR() << "invalid saveCtx";
        return false;
    }
    Core::Stream* s = saveContext->GetStream();
    if (!s)
    {
        HM_ERROR() << "invalid scriptStream";
        return false;
    }
    using ProjectText::Write;
    bool ok = Write(s, "\t<Settings>\n");
    ok = ok && Write(s, "\t\t<Title value=\"%s\"/>\n", {m_title});
    ok = ok && Write(s, "\t\t<EndBehavior value=\"%d\"/>\n", {m_endBehavior});
    ok = ok && Write(s, "\t\t<ShowSetup value=\"%d\"/>\n", {m_showSetup});
    ok = ok && Write(s, "\t\t<FadeLoader value=\"%d\"/>\n", {m_fadeLoader});
    ok = ok && Write(s, "\t\t<PingPong value=\"%d,%d\"/>\n", {m_pingPong[0], m_pingPong[1]});
    ok = ok && Write(s, "\t\t<LoopMusic value=\"%d\"/>\n", {m_loopMusic});
    ok = ok && Write(s, "\t\t<WidescreenMode value=\"%d\"/>\n", {m_widescreenMode});
    ok = ok && Write(s, "\t\t<AllowAA value=\"%d\"/>\n", {m_allowAA});
    ok = ok && Write(s, "\t\t<AllowPerformanceSettings value=\"%d\"/>\n", {m_allowPerformanceSettings});
    ok = ok && Write(s, "\t\t<AllowMultimonitor value=\"%d\"/>\n", {m_allowMultimonitor});
    ok = ok && Write(s, "\t\t<WebcamEnabled value=\"%d\"/>\n", {m_webcamEnabled});
    ok = ok && Write(s, "\t\t<Analglyph3dEnabled value=\"%d\"/>\n", {m_analglyph3dEnabled});
    ok = ok && Write(s, "\t\t<LoadingScreenResource value=\"%d\"/>\n", {m_loadingScreenResource});
    ok = ok && Write(s, "\t\t<LoadingScreenResource2 value=\"%d\"/>\n", {m_loadingScreenResource2});
    ok = ok && Write(s, "\t\t<RenderDeviceId value=\"%d\"/>\n", {m_renderDeviceId});
    ok = ok && Write(s, "\t\t<OscSettings enabled=\"%d\" address=\"%s\" port=\"%d\" transportEnabled=\"%d\" />\n",
                     {m_oscEnabled, m_oscAddress, m_oscPort, m_oscTransportEnabled});
    ok = ok && Write(s, "\t\t<NetworkEnabled value=\"%d\" port=\"%d\"/>\n", {m_networkEnabled, m_networkPort});
    ok = ok && Write(s, "\t\t<PluginName value=\"%s\"/>\n", {m_pluginName});
    ok = ok && Write(s, "\t\t<SelectedLayer value=\"%s\"/>\n", {m_selectedLayer});
    ok = ok && Write(s, "\t\t<OutputWidth value=\"%d\"/>\n", {m_outputWidth});
    ok = ok && Write(s, "\t\t<OutputHeight value=\"%d\"/>\n", {m_outputHeight});
    ok = ok && Write(s, "\t\t<OutputResizeMode value=\"%d\"/>\n", {m_outputResizeMode});
    ok = ok && Write(s, "\t\t<SelectLayersSeparately value=\"%d\"/>\n", {m_selectLayersSeparately});
    ok = ok && Write(s, "\t\t<VideoCaptureInPlugin value=\"%d\"/>\n", {m_videoCaptureInPlugin});
    ok = ok && Write(s, "\t\t<FrameRateLimits minRate=\"%d\" maxRate=\"%d\"/>\n", {m_minFrameRate, m_maxFrameRate});
    ok = ok && Write(s, "\t\t<Export64Bit value=\"%d\"/>\n", {m_export64Bit});
    ok = ok && Write(s, "\t\t<VramBudget value=\"%d\"/>\n", {m_vramBudget});
    ok = ok && Write(s, "\t\t<SaveThumbnail value=\"%d\"/>\n", {m_saveThumbnail});
    ok = ok && Write(s, "\t\t<ExposeRotationsAsDegrees enabled=\"%d\"/>\n", {m_exposeRotationsAsDegrees});
    ok = ok && Write(s, "\t\t<KeyboardTransport enabled=\"%d\"/>\n", {m_keyboardTransport});
    ok = ok && Write(s, "\t\t<WebGui enabled=\"%d\" port=\"%d\"/>\n", {m_webGuiEnabled, m_webGuiPort});
    ok = ok && Write(s, "\t\t<NdiSettings senderEnabled=\"%d\" senderName=\"%s\" />\n",
                     {m_ndiSenderEnabled, m_ndiSenderName});
    ok = ok && Write(s, "\t\t<ShaderCombinations entries=\"%s\"/>\n", {m_shaderCombinations});
    ok = ok && Write(s, "\t\t<EnableLogging value=\"%d\"/>\n", {m_enableLogging});
    ok = ok && Write(s, "\t\t<ExeIconResource value=\"%d\"/>\n", {m_exeIconResource});
    const std::string progress = ProgressResourceText(document);
    if (ok && !progress.empty())
        ok = Write(s, "\t\t<ProgRes value=\"%s\"/>\n", {progress});
    if (!ok)
        return false;
    // The sub-records do not decide the block's result.
    SaveSubRecords(saveContext);
    return Write(s, "\t</Settings>\n");
}

bool Settings::SaveSubRecords(SaveContext* saveContext) const
{
    Core::Stream* s = saveContext->GetStream();
    using ProjectText::Write;
    bool ok = Write(s, "\t\t<KinectEnabled value=\"%d\"/>\n", {m_kinect.m_enabled});
    ok = ok && Write(s, "\t\t<MaxNumKinects value=\"%d\"/>\n", {m_kinect.m_maxNumKinects});
    ok = ok && Write(s, "\t\t<KinectSkeletonEnabled value=\"%d\"/>\n", {m_kinect.m_skeletonEnabled});
    ok = ok && Write(s, "\t\t<KinectNearModeEnabled value=\"%d\"/>\n", {m_kinect.m_nearModeEnabled});
    ok = ok && Write(s, "\t\t<KinectColourEnabled value=\"%d\"/>\n", {m_kinect.m_colourEnabled});
    ok = ok && Write(s, "\t\t<KinectDepthResolution value=\"%d\"/>\n", {m_kinect.m_depthResolution});
    ok = ok && Write(s, "\t\t<Kinect2Enabled value=\"%d\"/>\n", {m_kinect2.m_enabled});
    ok = ok && Write(s, "\t\t<Kinect2SkeletonEnabled value=\"%d\"/>\n", {m_kinect2.m_skeletonEnabled});
    ok = ok && Write(s, "\t\t<Kinect2ColourEnabled value=\"%d\"/>\n", {m_kinect2.m_colourEnabled});
    ok = ok && Write(s, "\t\t<SpoutSendEnabled value=\"%d\"/>\n", {m_spout.m_sendEnabled});
    ok = ok && Write(s, "\t\t<SpoutReceiveEnabled value=\"%d\"/>\n", {m_spout.m_receiveEnabled});
    ok = ok && Write(s, "\t\t<ArtnetEnabled value=\"%d\" ipAddr=\"%s\" globalOffset=\"%d\" />\n",
                     {m_artnet.m_enabled, m_artnet.m_ipAddr, m_artnet.m_globalOffset});
    ok = ok && Write(s, "\t\t<ArtnetTransport enabled=\"%d\" channel=\"%d\" />\n",
                     {m_artnet.m_transportEnabled, m_artnet.m_transportChannel});
    ok = ok && Write(s, "\t\t<ArtnetLayerSelection enabled=\"%d\" channel=\"%d\" />\n",
                     {m_artnet.m_layerSelectionEnabled, m_artnet.m_layerSelectionChannel});
    ok = ok && Write(s,
                     "\t\t<VideoInDevice captureMethod=\"%d\" name=\"%s\" width=\"%d\" height=\"%d\" fps=\"%d\" />\n",
                     {m_videoInDevice.m_captureMethod, m_videoInDevice.m_name, m_videoInDevice.m_width,
                      m_videoInDevice.m_height, m_videoInDevice.m_fps});
    ok = ok && Write(s, "\t\t<RealsenseEnabled value=\"%d\"/>\n", {m_realSense.m_enabled});
    ok = ok && Write(s, "\t\t<MaxNumRealsenseSensors value=\"%d\"/>\n", {m_realSense.m_maxNumSensors});
    ok = ok && Write(s, "\t\t<RealsenseColourEnabled value=\"%d\"/>\n", {m_realSense.m_colourEnabled});
    ok = ok && Write(s,
                     "\t\t<OculusSettings oculusEnabled=\"%d\" touchRequired=\"%d\" useEyeLevel=\"%d\" "
                     "storeAppId=\"%s\" />\n",
                     {m_headMounted.m_oculusEnabled, m_headMounted.m_touchRequired, m_headMounted.m_useEyeLevel,
                      m_headMounted.m_storeAppId});
    ok = ok && Write(s, "\t\t<OpenVRSettings openVREnabled=\"%d\"/>\n", {m_headMounted.m_openVREnabled});
    ok = ok && m_exportVideoProfile.Save(saveContext);
    const GridGuides& g = m_gridGuides;
    ok = ok && Write(s,
                     "\t\t<GridGuideSettings secondsGridLines=\"%d\" secondsGridSubdivs=\"%d\" defaultBpm=\"%d\" "
                     "bpmSubdivs=\"%d\" valueGridlines=\"%d\" valueGridSubdivs=\"%d\" timelineFps=\"%d\" />\n",
                     {g.m_secondsGridLines, g.m_secondsGridSubdivs, g.m_defaultBpm, g.m_bpmSubdivs,
                      g.m_valueGridlines, g.m_valueGridSubdivs, g.m_timelineFps});
    ok = ok && Write(s, "\t\t<NCAMSettings enabled=\"%d\" serverAddr=\"%s\" port=\"%d\" />\n",
                     {m_ncam.m_enabled, m_ncam.m_serverAddr, m_ncam.m_port});
    ok = ok && Write(s, "\t\t<StypeSettings enabled=\"%d\" serverAddr=\"%s\" port=\"%d\" />\n",
                     {m_stype.m_enabled, m_stype.m_serverAddr, m_stype.m_port});
    ok = ok && Write(s, "\t\t<MotiveSettings enabled=\"%d\" serverAddr=\"%s\" localAddr=\"%s\" port=\"%d\" />\n",
                     {m_motive.m_enabled, m_motive.m_serverAddr, m_motive.m_localAddr, m_motive.m_port});
    const Audio& a = m_audio;
    ok = ok && Write(s,
                     "\t\t<AudioSettings playbackDevice=\"%s\" captureDevice=\"%s\" asioDevice=\"%s\" "
                     "exportedPlaybackDevice=\"%s\" exportedCaptureDevice=\"%s\" exportedAsioDevice=\"%s\" "
                     "exportedUseAsio=\"%d\"  >\n",
                     {a.m_playbackDevice, a.m_captureDevice, a.m_asioDevice, a.m_exportedPlaybackDevice,
                      a.m_exportedCaptureDevice, a.m_exportedAsioDevice, a.m_exportedUseAsio});
    for (int32_t i = 0; i < 8 && ok; ++i)
        ok = Write(s, "\t\t\t<MIDIMapDevice index=\"%d\" device=\"%d\" />\n", {i, a.m_midiMap[i]});
    ok = ok && Write(s, "\t\t</AudioSettings>\n");
    if (ok && !m_authors.empty())
    {
        ok = Write(s, "\t\t<AuthorData>\n");
        for (const std::string& author : m_authors)
            ok = ok && Write(s, "\t\t\t<Author name=\"%s\" />\n", {author});
        ok = ok && Write(s, "\t\t</AuthorData>\n");
    }
    return ok;
}

} // namespace Halvenmark::FXBase
