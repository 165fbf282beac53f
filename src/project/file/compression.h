#pragma once

#include "base/descriptor.h"
#include "base/function_ref.h"
#include "base/language.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

/// The zstd layer of a project file. Both directions stream, so that neither holds the whole text.
namespace korvel::project {

/// Frees a zstd context.
struct FreeZstdContext {
    void operator()(ZSTD_CCtx_s* context) const;
    void operator()(ZSTD_DCtx_s* context) const;
};

/// Keeps a compression context that is done with for the next save, which then finds its threads and buffers ready,
/// or frees it if one is kept already. A context whose frame was left unfinished is freed: its workers may still be
/// busy with that frame, and the library does not always wait for them before it starts the next.
struct KeepZstdContext {
    bool frame_ended = false;

    void operator()(ZSTD_CCtx_s* context) const;
};

/// Makes one zstd frame of a text that arrives in pieces, on up to eight threads.
class Compressor {
public:
    /// Takes the next compressed bytes: all of `bytes`, which it may swap for a buffer of its own to be filled next.
    using Output = FunctionRef<Status(std::string& bytes)>;

    static Result<Compressor> create();

    /// Compresses a piece; `output` is called each time the buffer is full.
    Status write(std::string_view piece, Output output);

    /// Ends the frame.
    Status finish(Output output);

    /// Hands over what is left in the buffer.
    Status flush(Output output);

private:
    Compressor() = default;

    Status compress(std::string_view piece, bool is_last, Output output);

    std::unique_ptr<ZSTD_CCtx_s, KeepZstdContext> context_;
    std::string buffer_;
    std::size_t n_buffered_ = 0;
};

/// Whether the file can be read and begins as a project does: a zstd frame, or a JSON object as it stands. Only its
/// first bytes are read, to refuse at once what could never be opened. Its failure is worded for the user.
PhraseStatus check_project_file_start(const std::filesystem::path& path);

/// The content of a file, decompressed if it starts with a zstd frame. Its failures are worded for the user.
class FileDecompressor {
public:
    /// Whether a frame's checksum of its content is checked, where it has one.
    enum class Checksum { Checked, Ignored };

    static PhraseResult<FileDecompressor> open(const std::filesystem::path& path,
                                               Checksum checksum = Checksum::Checked);

    /// Fills the start of `buffer`, which must not be empty, and returns the length: 0 at the end.
    PhraseResult<std::size_t> read(std::span<char> buffer);

    /// Whether reading failed because the content does not match the checksum that the frame carries.
    bool checksum_wrong() const { return checksum_wrong_; }

private:
    FileDecompressor() = default;

    /// The bytes of the file that have arrived and are not used yet, after a read if there were none.
    Result<std::string_view> unread();
    PhraseResult<std::size_t> read_plain(std::span<char> buffer);
    PhraseResult<std::size_t> read_compressed(std::span<char> buffer);
    /// Refuses a text, or a value in it, longer than a project can hold, before it takes the memory and the time.
    PhraseResult<std::size_t> bounded(std::string_view text);

    Descriptor file_;
    std::unique_ptr<ZSTD_DCtx_s, FreeZstdContext> context_; ///< Null for a plain file.
    std::string bytes_;
    std::size_t n_used_ = 0;
    bool inside_frame_ = false;
    bool checksum_wrong_ = false;
    std::uint64_t n_read_ = 0;
    std::uint64_t value_length_ = 0; ///< Of the value that the text has reached.
};

} // namespace korvel::project
