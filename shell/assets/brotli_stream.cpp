#include "shell/assets/brotli_stream.h"

#include <brotli/decode.h>

#include <memory>

namespace perch {

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return Error{ErrorKind::internal, "out of memory for a Brotli decoder"};

    std::vector<std::uint8_t> output;
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    std::uint8_t chunk[16 * 1024];
    for (;;) {
        std::size_t available_out = sizeof chunk;
        std::uint8_t* next_out = chunk;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        output.insert(output.end(), chunk, next_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            if (available_in != 0) return Error{ErrorKind::internal, "bytes follow the end of the Brotli stream"};
            return output;
        }
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            return Error{ErrorKind::internal, "the Brotli stream ends early"};
        if (BrotliDecoderGetErrorCode(decoder.get()) == BROTLI_DECODER_ERROR_DICTIONARY_NOT_SET) {
            return Error{ErrorKind::internal,
                         "the Brotli stream uses the built-in dictionary, which this program's decoder leaves out"};
        }
        return Error{ErrorKind::internal, "the Brotli stream is corrupt"};
    }
}

}  // namespace perch
