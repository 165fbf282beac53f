#include "project/file/compression.h"

#include "base/files.h"
#include "base/language.h"
#include "base/log.h"
#include "base/parallel.h"
#include "base/system_words.h"

#include <fcntl.h>
#include <sys/stat.h>
// For the parameter that reads on past a wrong checksum; the library has had it since 1.4.7.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>

namespace korvel::project {
namespace {

constexpr std::string_view frame_magic = "\x28\xB5\x2F\xFD";
constexpr int compression_level = 3;
constexpr std::size_t max_workers = 8;
constexpr std::size_t write_buffer_size = 1 << 20;
constexpr std::size_t read_size = 128 << 10;

/// With zstd's own share of 8 MiB for each worker, eight of them would hold well over 100 MB.
constexpr int bytes_per_job = 2 << 20;

/// The longest text of a project: some 200 million samples, which no loudspeaker or room needs.
constexpr std::uint64_t max_text_bytes = std::uint64_t{2} << 30;

/// The longest value: the Base64 text of a response of a minute at 192 kHz, kept from before responses were cut.
constexpr std::uint64_t max_value_bytes = std::uint64_t{128} << 20;

/// The characters that end a value of JSON text. A string holding them is no longer than this counts, and no
/// number, word or Base64 text holds any.
constexpr std::array<bool, 256> value_ends = [] {
    std::array<bool, 256> ends{};
    for (const unsigned char c : std::string_view("{}[],:"))
        ends[c] = true;
    return ends;
}();

/// The context of the last save: its workers and their buffers, which a large project would otherwise pay for in
/// fresh pages each time.
struct KeptContext {
    std::mutex mutex;
    std::unique_ptr<ZSTD_CCtx, FreeZstdContext> context;
};

KeptContext& kept_context() {
    static KeptContext kept;
    return kept;
}

ZSTD_CCtx* take_or_create_context() {
    KeptContext& kept = kept_context();
    {
        const std::scoped_lock lock(kept.mutex);
        if (kept.context)
            return kept.context.release();
    }
    return ZSTD_createCCtx();
}

} // namespace

void FreeZstdContext::operator()(ZSTD_CCtx* context) const {
    ZSTD_freeCCtx(context);
}

void KeepZstdContext::operator()(ZSTD_CCtx* context) const {
    std::unique_ptr<ZSTD_CCtx, FreeZstdContext> owned(context);
    if (!frame_ended)
        return;
    KeptContext& kept = kept_context();
    const std::scoped_lock lock(kept.mutex);
    if (!kept.context)
        kept.context = std::move(owned);
}

void FreeZstdContext::operator()(ZSTD_DCtx* context) const {
    ZSTD_freeDCtx(context);
}

Result<Compressor> Compressor::create() {
    Compressor compressor;
    compressor.context_.reset(take_or_create_context());
    ZSTD_CCtx* context = compressor.context_.get();
    if (!context)
        return fail(os_error_text(ENOMEM));
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, compression_level);
    // A reader then knows a damaged file from a sound one, which earlier versions did not write.
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    // A library built without threads refuses these two, and compresses all the same.
    ZSTD_CCtx_setParameter(context, ZSTD_c_nbWorkers, static_cast<int>(std::min(parallel_thread_count(), max_workers)));
    ZSTD_CCtx_setParameter(context, ZSTD_c_jobSize, bytes_per_job);
    compressor.buffer_.resize(write_buffer_size);
    return compressor;
}

Status Compressor::write(std::string_view piece, Output output) {
    return compress(piece, false, output);
}

Status Compressor::finish(Output output) {
    return compress({}, true, output);
}

Status Compressor::flush(Output output) {
    buffer_.resize(std::exchange(n_buffered_, 0));
    const Status status = output(buffer_);
    // Only the compressor writes in the buffer, and it reads none of it: the bytes that are there do not matter.
    buffer_.resize_and_overwrite(write_buffer_size, [](char*, std::size_t size) { return size; });
    return status;
}

Status Compressor::compress(std::string_view piece, bool is_last, Output output) {
    ZSTD_inBuffer in{piece.data(), piece.size(), 0};
    while (true) {
        ZSTD_outBuffer out{buffer_.data(), buffer_.size(), n_buffered_};
        const std::size_t left =
            ZSTD_compressStream2(context_.get(), &out, &in, is_last ? ZSTD_e_end : ZSTD_e_continue);
        if (ZSTD_isError(left))
            return fail(ZSTD_getErrorName(left));
        n_buffered_ = out.pos;
        if (n_buffered_ == buffer_.size()) {
            if (Status flushed = flush(output); !flushed)
                return flushed;
        }
        if (is_last && left == 0)
            context_.get_deleter().frame_ended = true;
        if (is_last ? left == 0 : in.pos == in.size)
            return {};
    }
}

namespace {

/// Why the file does not open, in both languages: the system's words, or what the path is when it is no file, which
/// is asked again in each language (only a failure pays for that).
Phrase not_opened(const std::filesystem::path& path) {
    return phrase("Failed to open file: {}", "Impossible d'ouvrir le fichier\u00A0: {}", in_both_languages([&] {
                      const Result<Descriptor> file = open_file_to_read(path, max_text_bytes);
                      return file ? std::string() : file.error();
                  }));
}

} // namespace

PhraseStatus check_project_file_start(const std::filesystem::path& path) {
    Result<Descriptor> file = open_file_to_read(path, max_text_bytes);
    if (!file)
        return fail(not_opened(path));
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    for (std::string start;;) {
        const Result<std::size_t> count = file->read_some(start, read_size);
        if (!count)
            return fail(phrase("Failed to read file: {}", "Impossible de lire le fichier\u00A0: {}", count.error()));
        const bool ended = *count == 0;
        if (start.starts_with(frame_magic))
            return {};
        std::string_view text = start;
        if (text.starts_with(byte_order_mark))
            text.remove_prefix(byte_order_mark.size());
        // A text is judged by its first character that is not a blank, once no frame's magic can still be arriving.
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        if (first != std::string_view::npos && (ended || start.size() >= frame_magic.size())) {
            if (text[first] == '{')
                return {};
            break;
        }
        if (ended)
            break;
    }
    return fail(Phrase("it is not a Korvel project", "ce n'est pas un projet Korvel"));
}

PhraseResult<FileDecompressor> FileDecompressor::open(const std::filesystem::path& path, Checksum checksum) {
    FileDecompressor reader;
    Result<Descriptor> file = open_file_to_read(path, max_text_bytes);
    if (!file)
        return fail(not_opened(path));
    reader.file_ = std::move(*file);

    // A first read that fails is tried again, and then reported, as that of a plain file.
    if (!reader.unread().value_or("").starts_with(frame_magic)) {
        log::info("[read_project_file] Detected uncompressed file, reading as text...");
        return reader;
    }
    log::debug("[read_project_file] Detected compressed file, decompressing...");
    reader.context_.reset(ZSTD_createDCtx());
    if (!reader.context_) {
        return fail(phrase("Failed to create decompressor: {}", "Impossible de créer le décompresseur\u00A0: {}",
                           in_both_languages([] { return os_error_text(ENOMEM); })));
    }
    if (checksum == Checksum::Ignored)
        ZSTD_DCtx_setParameter(reader.context_.get(), ZSTD_d_forceIgnoreChecksum, ZSTD_d_ignoreChecksum);
    return reader;
}

PhraseResult<std::size_t> FileDecompressor::read(std::span<char> buffer) {
    PhraseResult<std::size_t> count = context_ ? read_compressed(buffer) : read_plain(buffer);
    if (count)
        count = bounded(std::string_view(buffer.data(), *count));
    if (count)
        return count;
    if (context_)
        return fail(
            phrase("Failed to decompress file: {}", "Impossible de décompresser le fichier\u00A0: {}", count.error()));
    return fail(phrase("Failed to read file: {}", "Impossible de lire le fichier\u00A0: {}", count.error()));
}

PhraseResult<std::size_t> FileDecompressor::bounded(std::string_view text) {
    n_read_ += text.size();
    if (n_read_ > max_text_bytes) {
        return fail(phrase("its text is longer than {}, more than a project holds",
                           "son texte dépasse {}, plus que n'en contient un projet",
                           in_both_languages([] { return byte_count_text(max_text_bytes); })));
    }
    for (const char c : text)
        value_length_ = value_ends[static_cast<unsigned char>(c)] ? 0 : value_length_ + 1;
    if (value_length_ > max_value_bytes) {
        return fail(phrase("one of its values is longer than {}, more than a project holds",
                           "une de ses valeurs dépasse {}, plus que n'en contient un projet",
                           in_both_languages([] { return byte_count_text(max_value_bytes); })));
    }
    return text.size();
}

Result<std::string_view> FileDecompressor::unread() {
    if (n_used_ == bytes_.size()) {
        bytes_.clear();
        n_used_ = 0;
        if (const Result<std::size_t> count = file_.read_some(bytes_, read_size); !count)
            return fail(count.error());
    }
    return std::string_view(bytes_).substr(n_used_);
}

PhraseResult<std::size_t> FileDecompressor::read_plain(std::span<char> buffer) {
    const Result<std::string_view> bytes = unread();
    if (!bytes)
        return fail(system_phrase(bytes.error()));
    const std::size_t count = bytes->copy(buffer.data(), buffer.size());
    n_used_ += count;
    return count;
}

PhraseResult<std::size_t> FileDecompressor::read_compressed(std::span<char> buffer) {
    ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
    while (out.pos == 0) {
        const Result<std::string_view> bytes = unread();
        if (!bytes)
            return fail(system_phrase(bytes.error()));
        if (bytes->empty() && !inside_frame_)
            break;

        ZSTD_inBuffer in{bytes->data(), bytes->size(), 0};
        const std::size_t wanted = ZSTD_decompressStream(context_.get(), &out, &in);
        if (ZSTD_isError(wanted)) {
            checksum_wrong_ = ZSTD_getErrorCode(wanted) == ZSTD_error_checksum_wrong;
            return fail(Phrase::same(ZSTD_getErrorName(wanted)));
        }
        n_used_ += in.pos;
        inside_frame_ = wanted != 0;
        if (inside_frame_ && bytes->empty() && out.pos == 0)
            return fail(Phrase("the file ends too early: it was cut short",
                               "le fichier s'arrête trop tôt\u00A0: il a été tronqué"));
    }
    return out.pos;
}

} // namespace korvel::project
