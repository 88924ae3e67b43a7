/*
 * Compiles one effect in a child process and brings back its blob or its error text. Compile finds
 * the tool, writes the source into a fresh temporary folder, starts the child with paths into that
 * folder and waits up to a time limit. The exit code picks the outcome: 0 has the blob checked and
 * handed over, 1 passes on the child's own error lines, and other codes become one line made by
 * Failure. The folder is removed when Compile returns, so results are read into memory before
 * that.
 */
#include "Platform/Effects/EffectCompilerProcess.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectBlob.h"
#include "Platform/Process/ChildProcess.h"

namespace Halvenmark::Platform::Effects {

namespace {

// A private folder for one compile's files, removed with everything in it.
class WorkFolder
{
public:
    WorkFolder()
    {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error)
            base = "/tmp";
        // mkdtemp replaces the X's in place and creates the folder for this user alone, so it
        // needs a writable string. If it fails, m_path stays empty, which is what IsMade reports.
        std::string pattern = (base / "hm-effect-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~WorkFolder()
    {
        if (m_path.empty())
            return;
        std::error_code ignored;
        // The overload with an error code reports a failed removal through it, where the other
        // form would throw out of a destructor.
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would remove the same folder a second time, while the first owner may still use it.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    bool IsMade() const { return !m_path.empty(); }
    std::string File(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

bool WriteNewFile(const std::string& path, const std::string& bytes)
{
    // O_EXCL makes the call fail if something already has this name, a symbolic link included;
    // mode 0600 keeps the text to this user.
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    size_t written = 0;
    while (written < bytes.size())
    {
        // write may take fewer bytes than offered, so the loop goes on from what was taken, and an
        // interrupted call is repeated.
        const ssize_t n = write(file, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += size_t(n);
    }
    // close comes first in the test, so the descriptor is released after a short write too, and an
    // error reported at closing counts as failure.
    return close(file) == 0 && written == bytes.size();
}

enum class ReadResult
{
    Read,
    Missing,
    TooLarge,
    Failed,
};

// Reads a regular file of at most `limit` bytes.
ReadResult ReadFile(const std::string& path, uint64_t limit, std::string& bytes)
{
    bytes.clear();
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat info = {};
    ReadResult result = ReadResult::Read;
    // Type and size are tested before the buffer grows, so an oversized file is refused without
    // its size being allocated.
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode))
        result = ReadResult::Failed;
    else if (uint64_t(info.st_size) > limit)
        result = ReadResult::TooLarge;
    else
    {
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t n = read(file, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += size_t(n);
        }
        // A file that shrank after fstat ends the loop early. The buffer still has its full size
        // then, with zeros at the end, so the bytes count only with the result Read.
        if (done != bytes.size())
            result = ReadResult::Failed;
    }
    close(file);
    return result;
}

bool IsExecutableFile(const std::string& path)
{
    struct stat info = {};
    // Folders usually carry the execute bit as well, so the regular-file test is needed beside
    // access.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The one line that stands for every error of a compile that gave no answer.
std::string Failure(const std::string& name, const std::string& why)
{
    return name + ": error: " + why + "\n";
}

bool TakeBlob(const std::string& name, const std::string& path, std::vector<uint8_t>& blob, std::string& errors)
{
    std::string bytes;
    const ReadResult read = ReadFile(path, EffectCompilerProcess::kMaxBlobBytes, bytes);
    if (read == ReadResult::TooLarge)
    {
        errors = Failure(name, "the compiled effect is larger than " +
                                   std::to_string(EffectCompilerProcess::kMaxBlobBytes >> 20) + " MiB");
        return false;
    }
    // Decoded only to check that the blob is whole; the caller gets the raw bytes and this copy is
    // dropped.
    CompiledEffect effect;
    std::string blobErrors;
    // A missing or failed file skips the decoding, which leaves blobErrors empty and the message
    // without its bracketed reason.
    if (read != ReadResult::Read ||
        !EffectBlob::Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), effect, blobErrors))
    {
        errors = Failure(name, "the effect compiler gave no usable result" +
                                   (blobErrors.empty() ? std::string() : " (" + blobErrors + ")"));
        return false;
    }
    blob.assign(bytes.begin(), bytes.end());
    return true;
}

} // namespace

std::string EffectCompilerProcess::FindTool()
{
    // The tool beside the program wins over the one at the build path.
    const std::string beside = ChildProcess::GetExecutableFolder() + "/" + kToolName;
    if (IsExecutableFile(beside))
        return beside;
#ifdef HM_EFFECT_COMPILER_BUILD_PATH
    if (IsExecutableFile(HM_EFFECT_COMPILER_BUILD_PATH))
        return HM_EFFECT_COMPILER_BUILD_PATH;
#endif
    return {};
}

bool EffectCompilerProcess::Compile(const std::string& name, const std::string& text, std::vector<uint8_t>& blob,
                                    std::string& errors, uint32_t timeoutMs)
{
    blob.clear();
    errors.clear();
    const std::string tool = FindTool();
    if (tool.empty())
    {
        errors = Failure(name, std::string("the effect compiler ") + kToolName + " was not found");
        return false;
    }
    WorkFolder folder;
    const std::string input = folder.File("effect.fx");
    // With no folder, File gives a path in the root folder; IsMade is tested first, so nothing is
    // written there.
    if (!folder.IsMade() || !WriteNewFile(input, text))
    {
        errors = Failure(name, "the effect could not be handed to the effect compiler");
        return false;
    }
    const std::string output = folder.File("effect.blob");
    const std::string errorFile = folder.File("errors.txt");
    // The name is given as a value of its own, so that no name is ever read
    // as an option or as the input.
    const std::string shownName = name.empty() ? "effect" : name;
    const std::vector<std::string> arguments = {"--name",   shownName, "--source-name", shownName,
                                                "--blob",   output,    "--errors",      errorFile,
                                                "--no-includes", "--", input};
    int startError = 0;
    const int child = ChildProcess::Start(tool, arguments, startError);
    if (child <= 0)
    {
        errors = Failure(name, "the effect compiler could not be started (" + std::string(std::strerror(startError)) +
                                   ")");
        return false;
    }
    int exitCode = -1;
    if (!ChildProcess::WaitForExit(child, timeoutMs, exitCode))
    {
        // The child is stopped before the return, since the folder it works in is removed on
        // leaving this function.
        ChildProcess::Kill(child);
        // Whole seconds by integer division: 120000 ms is shown as 120 s, 1500 ms as 1 s.
        errors = Failure(name, "the effect compiler did not finish within " + std::to_string(timeoutMs / 1000) +
                                   " s and was stopped");
        return false;
    }
    // Exit code 0 is not enough for success; TakeBlob can still refuse the file.
    if (exitCode == 0)
        return TakeBlob(name, output, blob, errors);
    if (exitCode == 1)
    {
        // The compiler's own error lines; a file it could not write leaves
        // them empty, and the caller says the effect was not made.
        if (ReadFile(errorFile, kMaxErrorBytes, errors) != ReadResult::Read)
            errors.clear();
        return false;
    }
    // A negative code is reported as a crash; a positive one other than 1 is shown by number.
    errors = Failure(name, exitCode < 0 ? std::string("the effect compiler crashed")
                                        : "the effect compiler ended abnormally (exit code " +
                                              std::to_string(exitCode) + ")");
    return false;
}

} // namespace Halvenmark::Platform::Effects
