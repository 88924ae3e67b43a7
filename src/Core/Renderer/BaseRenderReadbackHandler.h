#pragma once

#include <cstdint>
#include <string>

namespace Halvenmark::Core {

class BaseNode;

// Reads rendered frames back from the GPU for export: a ring of captured
// frames, copied and optionally compressed on the GPU, read into memory and
// handed to file writers. The engine's device supplies the implementation;
// the Direct3D 11 device makes none.
class BaseRenderReadbackHandler
{
public:
    BaseRenderReadbackHandler() = default;
    virtual ~BaseRenderReadbackHandler();

    BaseRenderReadbackHandler(const BaseRenderReadbackHandler&) = delete;
    BaseRenderReadbackHandler& operator=(const BaseRenderReadbackHandler&) = delete;

    [[nodiscard]] virtual bool Open(uint32_t width, uint32_t height, int32_t compressionType) = 0;
    virtual void Close() = 0;
    [[nodiscard]] virtual bool CopyFrame() = 0;
    [[nodiscard]] virtual bool CompressFrame(bool alpha) = 0;
    [[nodiscard]] virtual bool CompressFrameRLE() = 0;
    [[nodiscard]] virtual bool ReadFrame(bool wait, bool swapRedBlue) = 0;
    [[nodiscard]] virtual bool ReadCompressedFrame(bool wait) = 0;
    [[nodiscard]] virtual bool ReadRLEFrame(uint32_t& size, bool wait) = 0;
    [[nodiscard]] virtual bool ReadEncodedFrame(uint32_t& size, bool wait) = 0;
    [[nodiscard]] virtual bool WriteFrameToFile(const std::string& path, bool wait, int32_t quality) = 0;
    virtual uint8_t* GetFrameData() = 0;
    virtual uint8_t* GetCompressedFrameData() = 0;
    [[nodiscard]] virtual bool EncodeFrame() = 0;
    [[nodiscard]] virtual bool OpenH264Writer(const std::string& path, uint32_t width, uint32_t height) = 0;
    // Two slots kept for encoders that take frames themselves; the engine's
    // handler answers true and does nothing.
    virtual bool ReservedOperation0(int32_t, int32_t, int32_t) = 0;
    virtual void ReservedOperation1() = 0;

    // The node whose output is read back instead of the frame; null for the
    // frame itself.
    BaseNode* m_sourceNode = nullptr;
};

} // namespace Halvenmark::Core
