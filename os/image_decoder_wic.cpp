#include <windows.h>
#include <wincodec.h>

#include <string>

#include "os/image_decoder.h"
#include "os/os_error.h"
#include "os/wide_text.h"

namespace perch::os {
namespace {

// Releases a COM pointer when it goes out of scope.
template <typename T>
struct Released {
    T* pointer = nullptr;
    ~Released() {
        if (pointer != nullptr) pointer->Release();
    }
    T** out() { return &pointer; }
    T* operator->() const { return pointer; }
};

Error decoder_error(const char* step, HRESULT result) {
    return hresult_error(result, std::string("cannot decode the image: ") + step, ErrorKind::invalid_argument);
}

constexpr std::uint64_t kLargestImage = 256ull << 20;

}  // namespace

// The Windows Imaging Component decodes what the system has codecs for (PNG,
// JPEG, ICO, BMP, GIF at least), converted to straight (not premultiplied) RGBA.
Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return Error{ErrorKind::invalid_argument, "cannot decode the image: no data"};
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const bool uninitialize = SUCCEEDED(com);  // S_FALSE too; RPC_E_CHANGED_MODE: the thread already has COM
    Result<Image> result = [&]() -> Result<Image> {
        Released<IWICImagingFactory> factory;
        HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(factory.out()));
        if (FAILED(hr)) return decoder_error("no imaging component", hr);
        Released<IWICStream> stream;
        if (FAILED(hr = factory->CreateStream(stream.out()))) return decoder_error("stream", hr);
        if (FAILED(hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())))) {
            return decoder_error("stream", hr);
        }
        Released<IWICBitmapDecoder> decoder;
        if (FAILED(hr = factory->CreateDecoderFromStream(stream.pointer, nullptr, WICDecodeMetadataCacheOnDemand,
                                                         decoder.out()))) {
            return decoder_error("unknown format", hr);
        }
        Released<IWICBitmapFrameDecode> frame;
        if (FAILED(hr = decoder->GetFrame(0, frame.out()))) return decoder_error("no image in the data", hr);
        Released<IWICFormatConverter> converter;
        if (FAILED(hr = factory->CreateFormatConverter(converter.out()))) return decoder_error("converter", hr);
        if (FAILED(hr = converter->Initialize(frame.pointer, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                                              nullptr, 0.0, WICBitmapPaletteTypeCustom))) {
            return decoder_error("conversion to RGBA", hr);
        }
        UINT width = 0;
        UINT height = 0;
        if (FAILED(hr = converter->GetSize(&width, &height)) || width == 0 || height == 0) {
            return decoder_error("size", hr);
        }
        if (std::uint64_t{width} * height * 4 > kLargestImage) {
            return Error{ErrorKind::limit,
                         "cannot decode the image: more than " + std::to_string(kLargestImage) + " bytes of RGBA"};
        }
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
        if (FAILED(hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(rgba.size()), rgba.data()))) {
            return decoder_error("pixels", hr);
        }
        return Image::owned(std::move(rgba), width, height);
    }();
    if (uninitialize) CoUninitialize();
    return result;
}

}  // namespace perch::os
