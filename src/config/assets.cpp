// The launch page, embedded Brotli-compressed (tools/qm_embed.cpp).
#include "config/assets.h"

#include <brotli/decode.h>

#include <vector>

namespace qm::assets {

std::optional<std::string> launch_page_html() {
    const std::string_view packed = launch_page_packed();
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::string out;
    const auto* next_in = reinterpret_cast<const uint8_t*>(packed.data());
    size_t avail_in = packed.size();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    std::vector<uint8_t> buffer(16384);
    // result starts at NEEDS_MORE_OUTPUT, so the loop runs at least once. Each pass fills the
    // 16384-byte buffer and appends whatever was written.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t* next_out = buffer.data();
        size_t avail_out = buffer.size();
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
    }
    BrotliDecoderDestroyInstance(state);
    // A truncated stream stops with NEEDS_MORE_INPUT and damaged bytes stop with an error; both
    // yield nothing, and any partial output is discarded.
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

}  // namespace qm::assets
