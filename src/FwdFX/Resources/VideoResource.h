#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"

namespace Halvenmark::Core {
class MovFile;
class Video;
} // namespace Halvenmark::Core
namespace Halvenmark::D3D11 {
class AviVfw;
class DXVFile;
class ImageSequence;
class QRV16File;
class Quicktime;
class Texture;
class VideoStreamPrefetcher;
enum class ImageFileFormat : int32_t;
} // namespace Halvenmark::D3D11
namespace Halvenmark::Fwd {
class VideoCompressionPostProcess;
class VisionProcessingUtils;
} // namespace Halvenmark::Fwd

namespace Halvenmark::FwdFX {

// The grid an image strip of a video is laid out on: half-size tiles,
// columns doubling before rows, until every frame has a tile or a side
// would pass kMaxSide before the doubling.
struct ImageStripPlan
{
    static constexpr int32_t kMaxSide = 16384;
    static constexpr uint64_t kMaxPixels = uint64_t(1) << 29;

    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    // Frames that get a tile: min(frame count, columns x rows).
    int32_t framesUsed = 0;

    int64_t Width() const { return int64_t(columns) * tileWidth; }
    int64_t Height() const { return int64_t(rows) * tileHeight; }
    bool TooLarge() const { return uint64_t(Width()) * uint64_t(Height()) > kMaxPixels; }
    // Empty (0 columns) for a video of no size or no frames.
    static ImageStripPlan For(int32_t width, int32_t height, int32_t frameCount);
};

// A movie of the document: it opens the file once with the reader its
// extension picks (AVI, DXV, QRV16, image sequences, .mov and .mp4 through
// the program's own block codecs or else the general decoder), keeps a
// prefetcher for the streamed formats, and owns the video that image nodes
// step and show. Its actions write image strips, numbered image files and
// QRV16 movies of the video. A resource may also be handed a video of any
// kind.
class VideoResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "B74168AF-AF38-4280-A424-AED06B84F300";
    static constexpr const char* kVideoLoaderClassId = "5C8AF616-ED13-4b88-A967-91ED9186E18F";
    static constexpr float kDefaultFrameRate = 30.0f;
    static constexpr const char* kSourceName = "VideoResource";
    static constexpr const char* kImageStripAction = "Generate Image Strip";
    static constexpr const char* kImageSequenceAction = "Convert to Image Sequence";
    static constexpr const char* kQrvAction = "Convert to 2 Channel .QRV";

    explicit VideoResource(FXBase::ResourceImporter* importer);
    ~VideoResource() override;

    const char* GetClassId() const override { return kClassId; }
    // The opened path without drive; " <Failed to load>" follows it when no
    // reader, parser or prefetcher exists.
    std::string GetName() const override;
    std::string GetTypeName() const override { return "Video"; }
    std::string GetInfoText() const override;
    std::string GetDefaultNodeClassId() const override { return kVideoLoaderClassId; }
    // A "Video Loader" gets "Video" = the id and "Frame Rate" = the movie's.
    void AssignToNode(FXBase::Node* node) override;
    // "Generate Image Strip" only; the conversions run when named.
    void GetActions(std::vector<FXBase::NodeAction>& actions) const override;
    // argument: the FXBase::FileDialog that asks for the file to write, or
    // null (then every action is cancelled).
    void RunAction(const std::string& action, void* argument) override;
    bool IsLoaded() const override;
    bool GetMediaInfo(FXBase::VideoInfo& info) const override;
    int32_t GetCategory() const override { return kCategoryOther; }
    // Fetches frame context.frameNumber and draws it over the bound target.
    void Prefetch(const FXBase::PrefetchContext& context, uint32_t flags) override;

    // Opens the movie by the path's extension. offline: read from the disk
    // (looked for beside the project too) even while an archive is mounted;
    // alpha: an AVI keeps its alpha; frameRate (or null): an image
    // sequence's rate. False, with every reader that failed deleted, when
    // nothing opened.
    bool Open(const std::string& path, bool offline, bool alpha, const float* frameRate);

    // The actions after their dialogs, writing to the chosen path.
    void GenerateImageStrip(const std::string& path);
    void ConvertToImageSequence(const std::string& path);
    // False, with a report, when the movie has more frames than the QRV16
    // writer's index has room for at its frame rate; nothing is written.
    bool ConvertToQrv(const std::string& path);

    // The encoding a strip or sequence file gets by its extension: ".tga"
    // and ".tif" TIFF, ".jpg" JPEG, ".png" PNG, ".bmp" BMP, else DDS.
    static D3D11::ImageFileFormat ActionFileFormat(const std::string& path);
    // The whole-number rate a QRV16 file stores (29.97 gives 29) and how
    // many frames its index has room for at that rate.
    static uint32_t QrvFramesPerSecond(float frameRate);
    static uint64_t QrvIndexRoom(uint32_t framesPerSecond);

    // The reader that SetFrame steps, or null (a .mov read through the
    // prefetcher has none).
    Core::Video* GetVideo() const { return m_video; }
    void SetVideo(std::unique_ptr<Core::Video> video);
    D3D11::VideoStreamPrefetcher* GetPrefetcher() const { return m_prefetcher.get(); }
    // Hands the resource a prefetched stream of its own, as opening a
    // streamed format does; null drops the one held.
    void SetPrefetcher(std::unique_ptr<D3D11::VideoStreamPrefetcher> prefetcher);
    Core::MovFile* GetMovFile() const { return m_movFile.get(); }
    D3D11::Quicktime* GetQuicktime() const { return m_quicktime.get(); }
    D3D11::AviVfw* GetAvi() const { return m_avi.get(); }
    D3D11::ImageSequence* GetImageSequence() const { return m_imageSequence.get(); }
    const std::string& GetCodecText() const { return m_codecText; }
    // The movie's frames per second: the reader in use, else the AVI, DXV,
    // parser or QuickTime reader's, else kDefaultFrameRate.
    float GetFrameRate() const;
    // Shows frame n: through the prefetcher (two frames prefetched, frame n
    // fetched, waiting) or by stepping the video. The frame's texture, or
    // null.
    D3D11::Texture* PreviewFrame(int32_t frame);

    std::string m_filename;

private:
    bool OpenAvi(const std::string& path, bool offline, bool alpha);
    bool OpenDxv(const std::string& path, bool offline);
    bool OpenQuicktimePath(const std::string& path);
    bool OpenImageSequence(const std::string& path, bool offline, const float* frameRate);
    bool OpenQrv(const std::string& path, bool offline);
    // The disk path an offline movie is found at: the path, else the file
    // beside the project, else its own folder on the project's drive.
    std::string FindOfflinePath(const std::string& path) const;
    // Decodes frame i through the first of the readers an action reads
    // (QuickTime, AVI, and with sequences the image sequence) into top-down
    // RGBA8 pixels of the video's size. False when it gives no image.
    bool ReadActionFrame(int32_t frame, bool withSequence, std::vector<uint8_t>& rgba);
    // The texture of frame i of the QuickTime or AVI reader, or null.
    D3D11::Texture* DecodeSequenceFrame(int32_t frame);
    // The reader an action reads (QuickTime, AVI, then with sequences the
    // image sequence), or null.
    Core::Video* ActionSource(bool withSequence) const;

    // The prefetcher goes first on destruction: it reads from the readers.
    std::unique_ptr<D3D11::Quicktime> m_quicktime;
    std::unique_ptr<D3D11::AviVfw> m_avi;
    std::unique_ptr<D3D11::DXVFile> m_dxv;
    std::unique_ptr<D3D11::QRV16File> m_qrv;
    std::unique_ptr<D3D11::ImageSequence> m_imageSequence;
    std::unique_ptr<Core::MovFile> m_movFile;
    std::unique_ptr<Core::Video> m_givenVideo;
    Core::Video* m_video = nullptr;
    std::unique_ptr<D3D11::VideoStreamPrefetcher> m_prefetcher;
    std::string m_codecText;
    // Made on the first drawn frame.
    std::unique_ptr<Fwd::VisionProcessingUtils> m_processing;
    // Decodes frames of the program's own codec; made on the first one.
    std::unique_ptr<Fwd::VideoCompressionPostProcess> m_decoder;
};

// What the three video importers share: "Filename" and "Resource Offline",
// and an import that keeps the empty resource when the movie does not open.
class VideoImporter : public FXBase::ResourceImporter
{
public:
    ~VideoImporter() override;

    // The resource of the last import, or null; it owns this importer.
    VideoResource* GetResource() const { return m_resource; }

protected:
    explicit VideoImporter(const char* source);
    bool OnImport(Core::Ref<FXBase::Resource>& out) override;
    // The alpha flag and image-sequence rate the import opens with.
    virtual bool AlphaWanted() const { return true; }
    virtual const float* SequenceFrameRate() const { return nullptr; }

    VideoResource* m_resource = nullptr;

private:
    const char* m_source;
};

// The "Video" importer: AVI, .mov, DXV, QRV16 and image sequences, with
// "Alpha" for AVI files and a frame rate for sequences.
class LoadMovie : public VideoImporter
{
public:
    static constexpr const char* kAlphaPropertyName = "Alpha";
    static constexpr const char* kSourceName = "LoadMovie";

    LoadMovie();
    ~LoadMovie() override;

    // After the file is chosen: an AVI asks "Use Alpha Channel?", an image
    // sequence lets the dialog edit m_frameRate (false unless OK).
    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    bool AcceptsExtension(const std::string& extension) const override;
    // Nothing while offline; every frame of an image sequence; else the file.
    void GetFiles(std::vector<std::string>& files) const override;
    // The folder of "Filename".
    std::string GetSourceFolder() const override;

    // An image sequence's frames per second.
    float m_frameRate = VideoResource::kDefaultFrameRate;

protected:
    bool AlphaWanted() const override;
    const float* SequenceFrameRate() const override { return &m_frameRate; }
};

// The "Quicktime Video" importer: .mov and .mp4.
class LoadQuicktime : public VideoImporter
{
public:
    static constexpr const char* kSourceName = "LoadQuicktime";

    LoadQuicktime();
    ~LoadQuicktime() override;

    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    bool AcceptsExtension(const std::string& extension) const override;
    void GetFiles(std::vector<std::string>& files) const override;
};

// The "DXV Video" importer.
class LoadDXVFile : public VideoImporter
{
public:
    static constexpr const char* kSourceName = "LoadDXVFile";

    LoadDXVFile();
    ~LoadDXVFile() override;

    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    bool AcceptsExtension(const std::string& extension) const override;
    void GetFiles(std::vector<std::string>& files) const override;
};

} // namespace Halvenmark::FwdFX
