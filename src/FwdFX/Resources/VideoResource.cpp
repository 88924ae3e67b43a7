/*
 * Opens a movie or image sequence with the reader its extension calls for, and serves its frames,
 * rate, size and description. Open records the file name and branches to one method per format;
 * these set up m_video for reading frame by frame, m_prefetcher for reading ahead on a thread, or
 * both. PreviewFrame and Prefetch use the prefetcher when there is one and m_video otherwise.
 * m_video owns nothing and points into a reader held elsewhere in the resource, so that reader has
 * to outlive it. The importers at the end store the file name and options, and OnImport makes the
 * resource and opens it with them.
 */
#include "FwdFX/Resources/VideoResource.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "Base/LogMessage.h"
#include "Core/File/BaseFileStream.h"
#include "Core/File/FileStream.h"
#include "Core/Math/Colour.h"
#include "Core/Math/Vector.h"
#include "Core/System/StringUtils.h"
#include "Core/System/Video.h"
#include "Core/Video/MovFile.h"
#include "D3D11/DrawTexturedQuad.h"
#include "D3D11/Movie/AviVfw.h"
#include "D3D11/Movie/DXVFile.h"
#include "D3D11/Movie/ImageSequence.h"
#include "D3D11/Movie/QRV16File.h"
#include "D3D11/Movie/Quicktime.h"
#include "D3D11/Movie/VideoStreamPrefetcher.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Document/NodeAction.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/FileDialog.h"
#include "Fwd/PostProcess/ImageCompression/VideoCompressionPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "FwdFX/Resources/ImportSteps.h"

namespace Halvenmark::FwdFX {

namespace {

// The .mov codecs the program decodes itself, with the text that follows
// "Quicktime" in the resource's description. Photo-JPEG is named but
// played by the general reader.
struct MovCodecText
{
    // Compared exactly with a tag that was lower-cased beforehand, so an entry has to be in lower
    // case.
    const char* tag;
    const char* suffix;
    // True when the prefetcher is tried first for this codec; false means the row only supplies
    // the text.
    bool prefetched;
};
constexpr MovCodecText kMovCodecs[] = {
    {"dxdi", " DXV", true},       {"hap1", " HAP", true},       {"hap", " HAP", true},
    {"hapm", " HAP", true},       {"hapq", " HAPQ", true},      {"hapy", " HAPQ", true},
    {"hap alpha", " HAP-Alpha", true}, {"hap5", " HAP-Alpha", true}, {"vzq4", "", true},
    {"vkrt", " QuilmLC", true},   {"jpeg", " PhotoJPEG", false}, {"jpg", " PhotoJPEG", false},
};

// Null for a tag outside the table: the description then stays at "Quicktime" and the general
// reader plays the file. The result points into the constant table, so it stays valid after the
// MovFile that gave the tag is gone.
const MovCodecText* FindMovCodec(const std::string& tag)
{
    for (const MovCodecText& codec : kMovCodecs)
    {
        if (tag == codec.tag)
            return &codec;
    }
    return nullptr;
}

// Expects the dot and lower case, which is how Open passes the extension.
bool IsImageSequenceExtension(const std::string& extension)
{
    for (const char* known : {".png", ".jpg", ".tga", ".tif", ".dds", ".hdr", ".bmp", ".exr"})
    {
        if (extension == known)
            return true;
    }
    return false;
}

bool MovieFileOpens(const std::string& path)
{
    Core::FileStream stream;
    return stream.Open(path, true);
}

// Only the extension is lower-cased here, so the known ones have to be given in lower case, dot
// included.
bool IsOneOfLower(const std::string& extension, std::initializer_list<const char*> known)
{
    const std::string lower = Core::ToLower(extension);
    for (const char* candidate : known)
    {
        if (lower == candidate)
            return true;
    }
    return false;
}

} // namespace

VideoResource::VideoResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer) {}

VideoResource::~VideoResource()
{
    // The prefetcher's thread reads the readers: it stops first.
    m_prefetcher.reset();
    m_video = nullptr;
}

// Takes ownership and makes the given video the one frames are read from; a null video clears
// m_video too. Readers opened from a file are left as they are.
void VideoResource::SetVideo(std::unique_ptr<Core::Video> video)
{
    m_givenVideo = std::move(video);
    m_video = m_givenVideo.get();
}

void VideoResource::SetPrefetcher(std::unique_ptr<D3D11::VideoStreamPrefetcher> prefetcher)
{
    m_prefetcher = std::move(prefetcher);
}

std::string VideoResource::GetName() const
{
    std::string name = Core::GetPathWithoutDrive(m_filename);
    if (!IsLoaded())
        name += " <Failed to load>";
    return name;
}

bool VideoResource::IsLoaded() const
{
    // A video handed in counts as a reader too.
    return m_quicktime || m_prefetcher || m_movFile || m_dxv || m_avi || m_givenVideo;
}

// m_video is asked first. A .mov played through the prefetcher leaves m_video null, so its rate
// comes from m_movFile; the default is left for when none of these readers is held.
float VideoResource::GetFrameRate() const
{
    if (m_video)
        return m_video->m_frameRate;
    if (m_avi)
        return m_avi->m_frameRate;
    if (m_dxv)
        return m_dxv->m_frameRate;
    if (m_movFile)
        return m_movFile->GetFrameRateFloat();
    if (m_quicktime)
        return m_quicktime->m_frameRate;
    return kDefaultFrameRate;
}

// Describes the open reader in one line, such as "AVI 640 x 480 @ 25.00, 100 Frames"; a DXV file
// gives its size only. The text is empty when there is no reader to describe.
std::string VideoResource::GetInfoText() const
{
    char text[512];
    // Covers what has no branch of its own below: the general .mov reader, image sequences, QRV
    // files and videos handed in.
    const Core::Video* video = m_quicktime ? static_cast<const Core::Video*>(m_quicktime.get()) : m_video;
    if (m_avi)
        std::snprintf(text, sizeof(text), "%s %d x %d @ %.2f, %d Frames", m_codecText.c_str(), m_avi->m_width,
                      m_avi->m_height, double(m_avi->m_frameRate), m_avi->m_numFrames);
    else if (m_dxv)
        std::snprintf(text, sizeof(text), "%s %d x %d", m_codecText.c_str(), m_dxv->m_width, m_dxv->m_height);
    else if (m_movFile)
        std::snprintf(text, sizeof(text), "%s %u x %u @ %.2f, %d Frames", m_codecText.c_str(), m_movFile->GetWidth(),
                      m_movFile->GetHeight(), m_movFile->GetFrameRate(), m_movFile->GetNumFrames());
    else if (video)
        std::snprintf(text, sizeof(text), "%s %d x %d @ %.2f, %d Frames", m_codecText.c_str(), video->m_width,
                      video->m_height, double(video->m_frameRate), video->m_numFrames);
    else
        return {};
    return text;
}

// Fills `info` from whichever reader is held; without one it returns false and leaves `info`
// untouched.
bool VideoResource::GetMediaInfo(FXBase::VideoInfo& info) const
{
    // The chain ends in null when none of the three is held, and the two .mov readers then get
    // their turn below.
    const Core::Video* video = m_video ? m_video
                               : m_avi ? static_cast<const Core::Video*>(m_avi.get())
                                       : static_cast<const Core::Video*>(m_dxv.get());
    // The 0.0 in each list is the duration, worked out below once rate and count are known: 10
    // frames at 25 give 1000 / 25 = 40, and 50 frames at 30 give 166.67, rounded up to 167. A rate
    // of zero gives a duration of zero instead of a division by it.
    if (video)
        info = {video->m_width, video->m_height, double(video->m_frameRate), 0.0, video->m_numFrames};
    else if (m_movFile)
        info = {int32_t(m_movFile->GetWidth()), int32_t(m_movFile->GetHeight()), m_movFile->GetFrameRate(), 0.0,
                m_movFile->GetNumFrames()};
    else if (m_quicktime)
        info = {m_quicktime->m_width, m_quicktime->m_height, double(m_quicktime->m_frameRate), 0.0,
                m_quicktime->m_numFrames};
    else
        return false;
    // In hundredths of a second, rounded up. The count is scaled before the
    // division, so whole lengths (10 frames at 25) stay whole.
    info.duration = info.frameRate > 0.0 ? std::ceil(double(info.frameCount) * 100.0 / info.frameRate) : 0.0;
    return true;
}

// The node refers to the video by its id, written as text, so the resource needs its final id
// before this runs. A node that ImportSteps does not find assignable is left alone.
void VideoResource::AssignToNode(FXBase::Node* node)
{
    if (!ImportSteps::IsAssignableNode(node, kVideoLoaderClassId))
        return;
    ImportSteps::SetNodeAttribute(node, "Video", std::to_string(GetId()));
    char rate[64];
    // "%f" writes six decimals, so a rate of 25 is stored as "25.000000".
    std::snprintf(rate, sizeof(rate), "%f", double(GetFrameRate()));
    ImportSteps::SetNodeAttribute(node, "Frame Rate", rate);
}

// Offers the image strip alone, although RunAction also answers to the names of the image sequence
// and QRV conversions.
void VideoResource::GetActions(std::vector<FXBase::NodeAction>& actions) const
{
    FXBase::NodeAction strip(kImageStripAction);
    strip.flags = {1, 0, 0, 0};
    actions.push_back(strip);
}

// Looks the action up in a table that also supplies the texts of its save dialog, asks for a path
// and starts the conversion. An unknown name does nothing. `argument` has to be null or a pointer
// to an FXBase::FileDialog, since it arrives as a void pointer and is cast back to that type.
void VideoResource::RunAction(const std::string& action, void* argument)
{
    struct ActionDialog
    {
        const char* name;
        const char* filter;
        const char* patterns;
        const char* title;
        const char* extension;
    };
    static constexpr ActionDialog kDialogs[] = {
        {kImageStripAction, "Image Files (*.png,*.dds)", "*.png;*.dds", "Generate Image Strip", ".png"},
        {kImageSequenceAction, "Image Files (*.png,*.dds)", "*.png;*.dds", "Convert to Image Sequence", ".png"},
        {kQrvAction, "QRV Files (*.qrv)", "*.qrv", "Convert to .QRV", ".qrv"},
    };
    const ActionDialog* chosen = nullptr;
    for (const ActionDialog& dialog : kDialogs)
    {
        if (action == dialog.name)
            chosen = &dialog;
    }
    if (!chosen)
        return;
    FXBase::CancellingFileDialog cancelling;
    FXBase::FileDialog* dialog = argument ? static_cast<FXBase::FileDialog*>(argument) : &cancelling;
    FXBase::FileDialogRequest request;
    request.title = chosen->title;
    request.filters = {{chosen->filter, chosen->patterns}, {"All Files (*.*)", "*.*"}};
    request.mustExist = false;
    request.defaultExtension = chosen->extension;
    request.overwritePrompt = true;
    std::string path;
    if (!dialog->ChooseFileToSave(request, path))
        return;
    // The rows are told apart by their address, so the order of kDialogs and these branches belong
    // together: row 0 is the strip, row 1 the sequence, and what remains is QRV. A new row needs a
    // branch of its own before the last one.
    if (chosen == &kDialogs[0])
        GenerateImageStrip(path);
    else if (chosen == &kDialogs[1])
        ConvertToImageSequence(path);
    else
        (void)ConvertToQrv(path);
}

// Returns the texture of one frame without drawing it, or null when there is none. A prefetched
// frame that holds only a GPU block buffer also gives null here, because decoding that buffer is
// left to Prefetch.
D3D11::Texture* VideoResource::PreviewFrame(int32_t frame)
{
    if (m_prefetcher)
    {
        m_prefetcher->Prefetch(frame, 2);
        // A negative slot means the frame is not to be had, so it must not reach GetCacheFrame.
        const int32_t slot = m_prefetcher->FetchFrame(frame, true);
        const D3D11::VideoStreamCacheFrame* cacheFrame = slot >= 0 ? m_prefetcher->GetCacheFrame(slot) : nullptr;
        return cacheFrame ? cacheFrame->GetTexture() : nullptr;
    }
    if (!m_video)
        return nullptr;
    m_video->SetFrame(float(frame), 25.0f, 0.04f, false);
    return m_video->GetTexture();
}

// Gets the texture of the context's frame and draws it. Bit 0 of `flags` asks for the packed UV
// form first; a Hap Q movie is then drawn by CopyFromHAPQ and the others by the textured quad.
// Without a device or a texture nothing is drawn.
void VideoResource::Prefetch(const FXBase::PrefetchContext& context, uint32_t flags)
{
    D3D11::RenderDevice* device = D3D11::g_renderDevice;
    if (!device)
        return;
    Fwd::RenderContext ctx;
    Fwd::RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    D3D11::Texture* texture = nullptr;
    // A frame of the program's own codec arrives as its word stream: it is
    // decoded on the GPU first, into a target that goes back to the cache
    // when the lease ends.
    D3D11::RenderTargetLease decoded;
    if (m_prefetcher)
    {
        m_prefetcher->Prefetch(context.frameNumber, 2);
        const int32_t slot = m_prefetcher->FetchFrame(context.frameNumber, true);
        const D3D11::VideoStreamCacheFrame* frame = slot >= 0 ? m_prefetcher->GetCacheFrame(slot) : nullptr;
        texture = frame ? frame->GetTexture() : nullptr;
        // Decoding also needs the render target cache, since the decoded picture has to be given
        // back to it. Without one the texture stays null and the call ends below.
        if (!texture && frame && frame->m_gpuBlockBuffer && cache)
        {
            // Made at the first frame that needs it and kept for those that follow.
            if (!m_decoder)
                m_decoder = std::make_unique<Fwd::VideoCompressionPostProcess>();
            if (D3D11::RenderTarget* picture = m_decoder->DecodeFrame(ctx, frame->m_gpuBlockBuffer.Get(),
                                                                       uint32_t(frame->m_frameWidth),
                                                                       uint32_t(frame->m_frameHeight)))
            {
                // The lease is declared outside this block because `texture` points into the
                // picture, which has to stay out of the cache until the drawing at the end is
                // done.
                decoded = D3D11::RenderTargetLease(*cache, cache->m_renderTargets, picture);
                texture = picture->m_texture.Get();
            }
        }
    }
    else if (m_video)
    {
        m_video->SetFrame(float(context.frameNumber), 25.0f, 0.04f, false);
        texture = m_video->GetTexture();
    }
    if (!texture)
        return;
    const bool hapQ = m_prefetcher && m_prefetcher->IsHapQCodec();
    // Only the packing and Hap Q paths use this helper, so other movies never build it.
    if (((flags & 1u) != 0 || hapQ) && !m_processing)
        m_processing = std::make_unique<Fwd::VisionProcessingUtils>();
    // Packed as a UV animation first; the packed target goes back to the
    // cache when the lease ends.
    D3D11::RenderTargetLease packed;
    if ((flags & 1u) != 0)
    {
        packed = m_processing->CompressUVAnimation(texture, ctx, 0.0f, 0, 0);
        // If packing yields no texture, the frame goes on unpacked.
        if (packed && packed->m_texture)
            texture = packed->m_texture.Get();
    }
    // Hap Q stores its colours as scaled YCoCg, which a plain textured draw would show wrongly.
    // The return keeps the quad below from drawing over the converted picture.
    if (hapQ)
    {
        m_processing->CopyFromHAPQ(nullptr, texture, ctx, false, false);
        return;
    }
    if (!device->m_drawTexturedQuad)
        return;
    device->m_drawTexturedQuad->Draw(texture, Core::Vector2(1.0f, 1.0f), Core::Vector2(0.0f, 0.0f), false,
                                     Core::Colour(0.0f, 0.0f, 0.0f, 0.0f));
}

std::string VideoResource::FindOfflinePath(const std::string& path) const
{
    if (MovieFileOpens(path))
        return path;
    const FXBase::Document* document = FXBase::Document::GetCurrent();
    // Without a document, or with one that has no path yet, there is no project folder to search.
    if (!document || document->GetPath().empty())
        return path;
    std::string projectDrive, projectDirectory, projectName, projectExtension;
    Core::SplitPath(document->GetPath(), projectDrive, projectDirectory, projectName, projectExtension);
    std::string drive, directory, name, extension;
    Core::SplitPath(path, drive, directory, name, extension);
    for (const std::string& candidate :
         {projectDrive + projectDirectory + name + extension, projectDrive + directory + name + extension})
    {
        if (MovieFileOpens(candidate))
            return candidate;
    }
    return path;
}

// Chooses the reader by extension alone; an extension not listed here returns false with no reader
// made. `frameRate` matters only to image sequences and `alpha` only to AVI files.
bool VideoResource::Open(const std::string& path, bool offline, bool alpha, const float* frameRate)
{
    // Taken from the path as asked for. It also fits the path found offline, because
    // FindOfflinePath keeps name and extension.
    const std::string extension = Core::ToLower(Core::GetExtensionFromPath(path));
    // An offline movie is read from the disk for the whole open, archive
    // or not.
    std::unique_ptr<Core::DiskAccessScope> disk;
    std::string opened = path;
    if (offline && Core::g_mountedArchive)
    {
        // The scope has to be in place first, so that the trial opens in FindOfflinePath look at
        // the disk as well.
        disk = std::make_unique<Core::DiskAccessScope>();
        opened = FindOfflinePath(path);
    }
    // Set before a reader is tried, so that after a failure GetName can still show the file next
    // to "<Failed to load>".
    m_filename = opened;
    if (extension == ".avi")
        return OpenAvi(opened, offline, alpha);
    if (extension == ".dxv")
        return OpenDxv(opened, offline);
    if (extension == ".mov" || extension == ".mp4")
        return OpenQuicktimePath(opened);
    if (IsImageSequenceExtension(extension))
        return OpenImageSequence(opened, offline, frameRate);
    if (extension == ".qrv")
        return OpenQrv(opened, offline);
    return false;
}

bool VideoResource::OpenAvi(const std::string& path, bool offline, bool alpha)
{
    m_codecText = "AVI";
    m_avi = std::make_unique<D3D11::AviVfw>();
    if (!m_avi->Open(path, alpha, !offline))
    {
        // Dropped on failure, because IsLoaded takes the mere presence of this reader as a loaded
        // movie.
        m_avi.reset();
        return false;
    }
    m_video = m_avi.get();
    return true;
}

bool VideoResource::OpenDxv(const std::string& path, bool offline)
{
    m_codecText = "DXV";
    m_dxv = std::make_unique<D3D11::DXVFile>();
    if (!m_dxv->Open(path, 0, offline))
    {
        m_dxv.reset();
        return false;
    }
    m_video = m_dxv.get();
    m_prefetcher = std::make_unique<D3D11::VideoStreamPrefetcher>();
    // The prefetcher works on the reader inside m_dxv, which therefore has to stay as long as it
    // does. If it cannot be set up, the movie still plays through m_video.
    if (!m_prefetcher->InitForDXV(&m_dxv->GetReader()))
        m_prefetcher.reset();
    return true;
}

// Opens the file with MovFile first to learn its codec. A codec marked as prefetched is played
// from m_movFile and leaves m_video null. For another codec, a file MovFile cannot open, one
// without a video track, or a prefetcher that cannot be set up, the general reader takes over and
// m_movFile is dropped.
bool VideoResource::OpenQuicktimePath(const std::string& path)
{
    m_codecText = "Quicktime";
    m_movFile = std::make_unique<Core::MovFile>();
    const MovCodecText* codec = nullptr;
    if (m_movFile->Open(path) && m_movFile->GetVideoTrackCount() > 0)
        codec = FindMovCodec(D3D11::VideoStreamPrefetcher::LowerCodecTag(m_movFile->GetCodecName()));
    else
        m_movFile.reset();
    // Added before the reader is chosen, so a Photo-JPEG movie reads "Quicktime PhotoJPEG" even
    // though the general reader plays it.
    if (codec)
        m_codecText += codec->suffix;
    if (codec && codec->prefetched)
    {
        m_prefetcher = std::make_unique<D3D11::VideoStreamPrefetcher>();
        if (m_prefetcher->InitForMovFile(m_movFile.get()))
            return true;
        // The prefetcher was set up on m_movFile, so it has to go before that file is released
        // below.
        m_prefetcher.reset();
    }
    // A codec the program does not decode itself goes to the general reader.
    m_movFile.reset();
    m_quicktime = std::make_unique<D3D11::Quicktime>();
    if (!m_quicktime->Open(path, 0, false))
    {
        m_quicktime.reset();
        return false;
    }
    m_video = m_quicktime.get();
    return true;
}

bool VideoResource::OpenImageSequence(const std::string& path, bool offline, const float* frameRate)
{
    m_codecText = "Image Sequence";
    m_imageSequence = std::make_unique<D3D11::ImageSequence>();
    if (!m_imageSequence->Open(path, 0, offline))
    {
        m_imageSequence.reset();
        return false;
    }
    // A null pointer keeps the rate the sequence has after opening.
    if (frameRate)
        m_imageSequence->m_frameRate = *frameRate;
    m_video = m_imageSequence.get();
    // A sequence without a known width gets no prefetcher and is read through m_video alone.
    if (m_imageSequence->m_width > 0)
    {
        m_prefetcher = std::make_unique<D3D11::VideoStreamPrefetcher>();
        if (!m_prefetcher->InitForImageSequence(m_imageSequence.get()))
            m_prefetcher.reset();
    }
    return true;
}

bool VideoResource::OpenQrv(const std::string& path, bool offline)
{
    m_codecText = "QRV16";
    m_qrv = std::make_unique<D3D11::QRV16File>();
    if (!m_qrv->Open(path, 0, offline))
    {
        m_qrv.reset();
        return false;
    }
    // Set ahead of the prefetcher, so frames can still be read when that cannot be set up.
    m_video = m_qrv.get();
    m_prefetcher = std::make_unique<D3D11::VideoStreamPrefetcher>();
    // The prefetcher is given the address of the reader inside m_qrv, so m_qrv must not be
    // replaced while it runs.
    if (!m_prefetcher->InitForQRV16(&m_qrv->GetReader()))
        m_prefetcher.reset();
    return true;
}

// ---- Importers --------------------------------------------------------------------------

VideoImporter::VideoImporter(const char* source) : m_source(source)
{
    AddStringProperty("", kFilenamePropertyName, "", nullptr);
    // A stored video without the value is an offline movie.
    AddIntProperty("", kOfflinePropertyName, "1", nullptr);
}

VideoImporter::~VideoImporter() = default;

// Makes the resource and hands it out before opening anything, so `out` is filled even when no
// file name is stored, which counts as success.
bool VideoImporter::OnImport(Core::Ref<FXBase::Resource>& out)
{
    ImportSteps::CheckDocument(m_source);
    auto* resource = new VideoResource(this);
    out.Reset(resource, Core::AdoptRef);
    // Remembered for LoadMovie::GetFiles, which lists the frames of the sequence this resource has
    // open.
    m_resource = resource;
    const std::string filename = GetFilename();
    if (filename.empty())
        return true;
    // A movie that does not open leaves an empty resource in the document.
    if (!resource->Open(filename, IsOffline(), AlphaWanted(), SequenceFrameRate()))
        return ImportSteps::EndFailedLoad(ImportSteps::FailurePolicy::kKeep, m_source, "unable to load video file: ",
                                          filename, out);
    return true;
}

LoadMovie::LoadMovie() : VideoImporter(kSourceName)
{
    AddIntProperty("", kAlphaPropertyName, "1", nullptr);
}

LoadMovie::~LoadMovie() = default;

// Stores the chosen file, then asks what its kind needs: the alpha question for an AVI, the frame
// rate for an image sequence. For a sequence the answer of the rate editor decides the result;
// other files are done once chosen.
bool LoadMovie::Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t /*flags*/)
{
    if (!BrowseForFilename(dialog, resource, "Load Video",
                           {{"Video Files (*.avi;*.mov;*.dxv;*.qrv)", "*.avi;*.mov;*.dxv;*.qrv"},
                            {"Image Sequences (*.jpg;*.png;*.tga;*.exr;*.jpeg)", "*.jpg;*.png;*.tga;*.exr;*.jpeg"},
                            {"All Files (*,*)", "*.*"}}))
        return false;
    const std::string extension = Core::GetExtensionFromPath(GetFilename());
    if (IsOneOfLower(extension, {".avi"}))
    {
        // Without a dialog the answer counts as no, so "0" replaces the default of "1".
        const bool yes = dialog && dialog->AskYesNo("Use Alpha Channel?", "Use Alpha Channel?");
        if (FXBase::Property* alpha = FindProperty("", kAlphaPropertyName))
            alpha->SetValueString(yes ? "1" : "0");
        return true;
    }
    if (IsOneOfLower(extension, {".png", ".jpg", ".tga", ".exr", ".jpeg"}) && dialog)
        return dialog->EditFrameRate(m_frameRate) == 1;
    return true;
}

// The image extensions are left out, although Browse offers them, so a single picture is not
// claimed as a movie.
bool LoadMovie::AcceptsExtension(const std::string& extension) const
{
    return IsOneOfLower(extension, {".avi", ".mov", ".dxv", ".qrv"});
}

// Lists nothing for an offline movie, each frame of an open image sequence, and otherwise the
// stored file name if there is one.
void LoadMovie::GetFiles(std::vector<std::string>& files) const
{
    if (IsOffline())
        return;
    const std::string filename = GetFilename();
    // The sequence extensions as written: a sequence lists all its frames.
    const std::string extension = Core::GetExtensionFromPath(filename);
    if (extension == ".png" || extension == ".jpg" || extension == ".tga" || extension == ".exr" ||
        extension == ".jpeg")
    {
        if (D3D11::ImageSequence* sequence = m_resource ? m_resource->GetImageSequence() : nullptr)
        {
            for (int32_t i = 0; i < sequence->GetFiles().GetFileCount(); ++i)
                files.push_back(sequence->GetFiles().GetFile(i).path);
        }
        // Reached with no sequence open as well: the one stored frame is then not listed by
        // itself.
        return;
    }
    if (!filename.empty())
        files.push_back(filename);
}

// For C:\clips\b.avi this is C:\clips\, with name and extension cut off.
std::string LoadMovie::GetSourceFolder() const
{
    std::string drive, directory, name, extension;
    Core::SplitPath(GetFilename(), drive, directory, name, extension);
    return drive + directory;
}

// A number above zero means yes; a missing property means no.
bool LoadMovie::AlphaWanted() const
{
    const FXBase::Property* alpha = FindProperty("", kAlphaPropertyName);
    return alpha && FXBase::ProjectText::ParseFloat(alpha->GetValueString()) > 0.0;
}

// Adds no property of its own: the file name and the offline setting from VideoImporter are all it
// registers.
LoadQuicktime::LoadQuicktime() : VideoImporter(kSourceName) {}

LoadQuicktime::~LoadQuicktime() = default;

bool LoadQuicktime::Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t /*flags*/)
{
    return BrowseForFilename(dialog, resource, "Load Quicktime Movie",
                             {{"Quicktime Files (*.mov;*.mp4)", "*.mov;*.mp4"}, {"All Files (*,*)", "*.*"}}, true);
}

// LoadMovie accepts .mov too, so that extension alone does not single out one importer; .mp4 is
// taken only here.
bool LoadQuicktime::AcceptsExtension(const std::string& extension) const
{
    return IsOneOfLower(extension, {".mov", ".mp4"});
}

void LoadQuicktime::GetFiles(std::vector<std::string>& files) const
{
    ImportSteps::ListFiles(ImportSteps::FileListForm::kFilenameUnlessOffline, *this, {}, files);
}

LoadDXVFile::LoadDXVFile() : VideoImporter(kSourceName) {}

LoadDXVFile::~LoadDXVFile() = default;

bool LoadDXVFile::Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t /*flags*/)
{
    return BrowseForFilename(dialog, resource, "Load DXV Movie",
                             {{"DXV Files (*.dxv)", "*.dxv"}, {"All Files (*,*)", "*.*"}}, true);
}

// LoadMovie accepts this extension as well; both end up in VideoResource::Open, which picks the
// same reader.
bool LoadDXVFile::AcceptsExtension(const std::string& extension) const
{
    return IsOneOfLower(extension, {".dxv"});
}

void LoadDXVFile::GetFiles(std::vector<std::string>& files) const
{
    ImportSteps::ListFiles(ImportSteps::FileListForm::kFilenameUnlessOffline, *this, {}, files);
}

} // namespace Halvenmark::FwdFX
