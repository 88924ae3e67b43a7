/*
 * Ties the elements of the settings block to their attributes and, where a member backs an
 * attribute, to an accessor for that member, all in one constant table, and turns table entries
 * into lines of the project file. FormatOf builds a line's format from an entry and WriteKey
 * gathers the values through FieldOf. Both walk AttributesOf in the same order, which is what
 * keeps values and placeholders matched. Nothing here is mutable, so the functions have no
 * required call order, but moving an entry in the table moves its element in the file.
 */
#include "FXBase/Document/SettingsKeys.h"

#include <string>
#include <vector>

#include "FXBase/Document/Settings.h"
#include "FXBase/Loader/ProjectText.h"

namespace Halvenmark::FXBase::SettingsKeys {

namespace {

using IntPair = int32_t[2];

// Each names the member's type, so that an entry whose type and member
// disagree does not compile.
#define HM_TYPED_FIELD(type, kind, member) \
    Type::kind, [](Settings& s) -> void* {  \
        type* field = &s.member;            \
        return field;                       \
    }
// The kind given here tells WriteKey which C++ type to cast the accessor's void pointer back to.
// The compiler checks the member against the type, but not the type against the kind, so those two
// must be kept in step in these macros. The accessors capture nothing, which lets them convert to
// the plain function pointer in Attribute.
#define HM_INT(member) HM_TYPED_FIELD(int32_t, kInt, member)
#define HM_FLAG(member) HM_TYPED_FIELD(bool, kFlag, member)
#define HM_TEXT(member) HM_TYPED_FIELD(std::string, kText, member)
// The member is an array, so the accessor returns the address of the whole pair. That is also the
// address of its first number, which is why WriteKey can index it as int32_t values 0 and 1.
#define HM_PAIR(member) HM_TYPED_FIELD(IntPair, kIntPair, member)

// Writer order. The keys before the progress resources decide the block's
// result; the records after them do not.
constexpr Key kKeys[] = {
    {"Title", Form::kSingle, {{{"value", HM_TEXT(m_title)}}}},
    {"EndBehavior", Form::kSingle, {{{"value", HM_INT(m_endBehavior)}}}},
    {"ShowSetup", Form::kSingle, {{{"value", HM_FLAG(m_showSetup)}}}},
    {"FadeLoader", Form::kSingle, {{{"value", HM_FLAG(m_fadeLoader)}}}},
    {"PingPong", Form::kSingle, {{{"value", HM_PAIR(m_pingPong)}}}},
    {"LoopMusic", Form::kSingle, {{{"value", HM_FLAG(m_loopMusic)}}}},
    {"WidescreenMode", Form::kSingle, {{{"value", HM_INT(m_widescreenMode)}}}},
    {"AllowAA", Form::kSingle, {{{"value", HM_FLAG(m_allowAA)}}}},
    {"AllowPerformanceSettings", Form::kSingle, {{{"value", HM_FLAG(m_allowPerformanceSettings)}}}},
    {"AllowMultimonitor", Form::kSingle, {{{"value", HM_FLAG(m_allowMultimonitor)}}}},
    {"WebcamEnabled", Form::kSingle, {{{"value", HM_FLAG(m_webcamEnabled)}}}},
    {"Analglyph3dEnabled", Form::kSingle, {{{"value", HM_FLAG(m_analglyph3dEnabled)}}}},
    {"LoadingScreenResource", Form::kSingle, {{{"value", HM_INT(m_loadingScreenResource)}}}},
    {"LoadingScreenResource2", Form::kSingle, {{{"value", HM_INT(m_loadingScreenResource2)}}}},
    {"RenderDeviceId", Form::kSingle, {{{"value", HM_INT(m_renderDeviceId)}}}},
    {"OscSettings",
     Form::kBlock,
     {{{"enabled", HM_FLAG(m_oscEnabled)},
       {"address", HM_TEXT(m_oscAddress)},
       {"port", HM_INT(m_oscPort)},
       {"transportEnabled", HM_FLAG(m_oscTransportEnabled)}}},
     " />"},
    {"NetworkEnabled",
     Form::kBlock,
     {{{"value", HM_FLAG(m_networkEnabled)}, {"port", HM_INT(m_networkPort)}}}},
    {"PluginName", Form::kSingle, {{{"value", HM_TEXT(m_pluginName)}}}},
    {"SelectedLayer", Form::kSingle, {{{"value", HM_TEXT(m_selectedLayer)}}}},
    {"OutputWidth", Form::kSingle, {{{"value", HM_INT(m_outputWidth)}}}},
    {"OutputHeight", Form::kSingle, {{{"value", HM_INT(m_outputHeight)}}}},
    {"OutputResizeMode", Form::kSingle, {{{"value", HM_INT(m_outputResizeMode)}}}},
    {"SelectLayersSeparately", Form::kSingle, {{{"value", HM_FLAG(m_selectLayersSeparately)}}}},
    {"VideoCaptureInPlugin", Form::kSingle, {{{"value", HM_FLAG(m_videoCaptureInPlugin)}}}},
    {"FrameRateLimits",
     Form::kBlock,
     {{{"minRate", HM_INT(m_minFrameRate)}, {"maxRate", HM_INT(m_maxFrameRate)}}}},
    {"Export64Bit", Form::kSingle, {{{"value", HM_FLAG(m_export64Bit)}}}},
    {"VramBudget", Form::kSingle, {{{"value", HM_INT(m_vramBudget)}}}},
    {"SaveThumbnail", Form::kSingle, {{{"value", HM_FLAG(m_saveThumbnail)}}}},
    {"ExposeRotationsAsDegrees", Form::kSingle, {{{"enabled", HM_FLAG(m_exposeRotationsAsDegrees)}}}},
    {"KeyboardTransport", Form::kSingle, {{{"enabled", HM_FLAG(m_keyboardTransport)}}}},
    {"WebGui", Form::kBlock, {{{"enabled", HM_FLAG(m_webGuiEnabled)}, {"port", HM_INT(m_webGuiPort)}}}},
    {"NdiSettings",
     Form::kBlock,
     {{{"senderEnabled", HM_FLAG(m_ndiSenderEnabled)}, {"senderName", HM_TEXT(m_ndiSenderName)}}},
     " />"},
    {"ShaderCombinations", Form::kSingle, {{{"entries", HM_TEXT(m_shaderCombinations)}}}},
    {"EnableLogging", Form::kSingle, {{{"value", HM_FLAG(m_enableLogging)}}}},
    {"ExeIconResource", Form::kSingle, {{{"value", HM_INT(m_exeIconResource)}}}},
    {"ProgRes", Form::kProgressResources, {{{"value", Type::kText}}}},
    // The device, tracking and audio records.
    {"KinectEnabled", Form::kSingle, {{{"value", HM_FLAG(m_kinect.m_enabled)}}}},
    {"MaxNumKinects", Form::kSingle, {{{"value", HM_INT(m_kinect.m_maxNumKinects)}}}},
    {"KinectSkeletonEnabled", Form::kSingle, {{{"value", HM_FLAG(m_kinect.m_skeletonEnabled)}}}},
    {"KinectNearModeEnabled", Form::kSingle, {{{"value", HM_FLAG(m_kinect.m_nearModeEnabled)}}}},
    {"KinectColourEnabled", Form::kSingle, {{{"value", HM_FLAG(m_kinect.m_colourEnabled)}}}},
    {"KinectDepthResolution", Form::kSingle, {{{"value", HM_INT(m_kinect.m_depthResolution)}}}},
    {"Kinect2Enabled", Form::kSingle, {{{"value", HM_FLAG(m_kinect2.m_enabled)}}}},
    {"Kinect2SkeletonEnabled", Form::kSingle, {{{"value", HM_FLAG(m_kinect2.m_skeletonEnabled)}}}},
    {"Kinect2ColourEnabled", Form::kSingle, {{{"value", HM_FLAG(m_kinect2.m_colourEnabled)}}}},
    {"SpoutSendEnabled", Form::kSingle, {{{"value", HM_FLAG(m_spout.m_sendEnabled)}}}},
    {"SpoutReceiveEnabled", Form::kSingle, {{{"value", HM_FLAG(m_spout.m_receiveEnabled)}}}},
    {"ArtnetEnabled",
     Form::kBlock,
     {{{"value", HM_FLAG(m_artnet.m_enabled)},
       {"ipAddr", HM_TEXT(m_artnet.m_ipAddr)},
       {"globalOffset", HM_INT(m_artnet.m_globalOffset)}}},
     " />"},
    // "enabled" is an integer here, not a flag: 2 stays 2.
    {"ArtnetTransport",
     Form::kBlock,
     {{{"enabled", HM_INT(m_artnet.m_transportEnabled)},
       {"channel", HM_INT(m_artnet.m_transportChannel)}}},
     " />"},
    {"ArtnetLayerSelection",
     Form::kBlock,
     {{{"enabled", HM_INT(m_artnet.m_layerSelectionEnabled)},
       {"channel", HM_INT(m_artnet.m_layerSelectionChannel)}}},
     " />"},
    {"VideoInDevice",
     Form::kBlock,
     {{{"captureMethod", HM_INT(m_videoInDevice.m_captureMethod)},
       {"name", HM_TEXT(m_videoInDevice.m_name)},
       {"width", HM_INT(m_videoInDevice.m_width)},
       {"height", HM_INT(m_videoInDevice.m_height)},
       {"fps", HM_INT(m_videoInDevice.m_fps)}}},
     " />"},
    {"RealsenseEnabled", Form::kSingle, {{{"value", HM_FLAG(m_realSense.m_enabled)}}}},
    {"MaxNumRealsenseSensors", Form::kSingle, {{{"value", HM_INT(m_realSense.m_maxNumSensors)}}}},
    {"RealsenseColourEnabled", Form::kSingle, {{{"value", HM_FLAG(m_realSense.m_colourEnabled)}}}},
    {"OculusSettings",
     Form::kBlock,
     {{{"oculusEnabled", HM_FLAG(m_headMounted.m_oculusEnabled)},
       {"touchRequired", HM_FLAG(m_headMounted.m_touchRequired)},
       {"useEyeLevel", HM_FLAG(m_headMounted.m_useEyeLevel)},
       {"storeAppId", HM_TEXT(m_headMounted.m_storeAppId)}}},
     " />"},
    {"OpenVRSettings", Form::kBlock, {{{"openVREnabled", HM_FLAG(m_headMounted.m_openVREnabled)}}}},
    {"ExportVideoProfile", Form::kExportProfile, {}},
    {"GridGuideSettings",
     Form::kBlock,
     {{{"secondsGridLines", HM_INT(m_gridGuides.m_secondsGridLines)},
       {"secondsGridSubdivs", HM_INT(m_gridGuides.m_secondsGridSubdivs)},
       {"defaultBpm", HM_INT(m_gridGuides.m_defaultBpm)},
       {"bpmSubdivs", HM_INT(m_gridGuides.m_bpmSubdivs)},
       {"valueGridlines", HM_INT(m_gridGuides.m_valueGridlines)},
       {"valueGridSubdivs", HM_INT(m_gridGuides.m_valueGridSubdivs)},
       {"timelineFps", HM_INT(m_gridGuides.m_timelineFps)}}},
     " />"},
    {"NCAMSettings",
     Form::kBlock,
     {{{"enabled", HM_FLAG(m_ncam.m_enabled)},
       {"serverAddr", HM_TEXT(m_ncam.m_serverAddr)},
       {"port", HM_INT(m_ncam.m_port)}}},
     " />"},
    {"StypeSettings",
     Form::kBlock,
     {{{"enabled", HM_FLAG(m_stype.m_enabled)},
       {"serverAddr", HM_TEXT(m_stype.m_serverAddr)},
       {"port", HM_INT(m_stype.m_port)}}},
     " />"},
    {"MotiveSettings",
     Form::kBlock,
     {{{"enabled", HM_FLAG(m_motive.m_enabled)},
       {"serverAddr", HM_TEXT(m_motive.m_serverAddr)},
       {"localAddr", HM_TEXT(m_motive.m_localAddr)},
       {"port", HM_INT(m_motive.m_port)}}},
     " />"},
    {"AudioSettings",
     Form::kBlock,
     {{{"playbackDevice", HM_TEXT(m_audio.m_playbackDevice)},
       {"captureDevice", HM_TEXT(m_audio.m_captureDevice)},
       {"asioDevice", HM_TEXT(m_audio.m_asioDevice)},
       {"exportedPlaybackDevice", HM_TEXT(m_audio.m_exportedPlaybackDevice)},
       {"exportedCaptureDevice", HM_TEXT(m_audio.m_exportedCaptureDevice)},
       {"exportedAsioDevice", HM_TEXT(m_audio.m_exportedAsioDevice)},
       {"exportedUseAsio", HM_FLAG(m_audio.m_exportedUseAsio)}}},
     "  >"},
    {"MIDIMapDevice", Form::kMidiMap, {{{"index", Type::kInt}, {"device", Type::kInt}}}, " />", true},
    {"AuthorData", Form::kAuthors, {}},
};

#undef HM_PAIR
#undef HM_TEXT
#undef HM_FLAG
#undef HM_INT
#undef HM_TYPED_FIELD

} // namespace

// The span refers to a table with static storage, so it and the keys in it stay valid for the
// whole run.
std::span<const Key> Keys()
{
    return kKeys;
}

// The result points into the key's own array, so the key must outlive it; a span taken from a
// temporary Key would dangle.
std::span<const Attribute> AttributesOf(const Key& key)
{
    size_t count = 0;
    // Unused slots have a null name, and the first one ends the list, so entries must be filled
    // from the front without gaps. OscSettings fills four of the seven slots and gives 4, while
    // ExportVideoProfile gives 0. AudioSettings and GridGuideSettings fill all seven, so for them
    // only the size check stops the loop.
    while (count < key.attributes.size() && key.attributes[count].name)
        ++count;
    return {key.attributes.data(), count};
}

// A form added to the enum counts as not read until it is listed here.
bool IsRead(const Key& key)
{
    // The MIDI map is included although its two attributes have no accessor. Code that walks the
    // keys being read must therefore look at the form before it asks FieldOf for a member.
    return key.form == Form::kSingle || key.form == Form::kBlock || key.form == Form::kMidiMap;
}

// The attribute must have an accessor, since the pointer is called unchecked; the attributes of
// ProgRes and MIDIMapDevice have none. Casting const away does no harm because an accessor only
// takes an address, and the const result keeps the caller from writing through it.
const void* FieldOf(const Attribute& attribute, const Settings& settings)
{
    // The accessors serve the reader too, so they take the settings to fill.
    return attribute.field(const_cast<Settings&>(settings));
}

// Works for any entry, with or without accessors, as it uses only names and types.
// FrameRateLimits, for example, gives two tabs, the element name, then minRate and maxRate with a
// quoted %d each, the entry's ending and a newline.
std::string FormatOf(const Key& key)
{
    // A child sits one level deeper, inside the record written before it, hence the third tab.
    // MIDIMapDevice, within AudioSettings, is the one entry marked so.
    std::string format = key.child ? "\t\t\t<" : "\t\t<";
    format += key.name;
    for (const Attribute& attribute : AttributesOf(key))
    {
        format += ' ';
        format += attribute.name;
        // A new Type needs a case both here and in WriteKey. Without one here, the attribute's
        // name would be written with no value after it.
        switch (attribute.type)
        {
        case Type::kInt:
        case Type::kFlag:
            format += "=\"%d\"";
            break;
        case Type::kText:
            format += "=\"%s\"";
            break;
        // This one attribute takes two placeholders, so WriteKey has to add two values for it.
        case Type::kIntPair:
            format += "=\"%d,%d\"";
            break;
        }
    }
    // The ending of AudioSettings leaves the element open for its children, so its closing tag is
    // not part of this format and has to be written separately.
    format += key.end;
    format += '\n';
    return format;
}

// Every attribute of the key needs an accessor, which rules out ProgRes and MIDIMapDevice. With
// default settings, PingPong collects the values 0 and 500, and its attribute comes out as 0,500
// between the quotes. The result is that of the write itself.
bool WriteKey(Core::Stream* stream, const Key& key, const Settings& settings)
{
    std::vector<ProjectText::Arg> args;
    for (const Attribute& attribute : AttributesOf(key))
    {
        const void* field = FieldOf(attribute, settings);
        switch (attribute.type)
        {
        case Type::kInt:
            args.emplace_back(*static_cast<const int32_t*>(field));
            break;
        case Type::kFlag:
            // Must be read as a bool: the member is one byte wide on common platforms, and reading
            // it as an int32_t would take in the members next to it.
            args.emplace_back(*static_cast<const bool*>(field));
            break;
        case Type::kText:
            args.emplace_back(*static_cast<const std::string*>(field));
            break;
        case Type::kIntPair:
            args.emplace_back(static_cast<const int32_t*>(field)[0]);
            args.emplace_back(static_cast<const int32_t*>(field)[1]);
            break;
        }
    }
    // The format string is a temporary that lives until the end of this full expression, long
    // enough for the call. Keeping only its c_str() in a variable beforehand would leave a
    // dangling pointer.
    return ProjectText::Write(stream, FormatOf(key).c_str(), args);
}

} // namespace Halvenmark::FXBase::SettingsKeys
