# Brotli's decoder for the Windows build. Debian builds Brotli for Linux only,
# so the decoder is compiled here from Debian's source package (the upstream
# tarball of brotli 1.0.9-2, checked against the checksum Debian publishes).
set(BROTLI_TARBALL ${PROJECT_BINARY_DIR}/downloads/brotli_1.0.9.orig.tar.gz)
set(BROTLI_SOURCE ${PROJECT_BINARY_DIR}/third_party/brotli-1.0.9)
if(NOT EXISTS ${BROTLI_SOURCE}/c/dec/decode.c)
  file(DOWNLOAD http://deb.debian.org/debian/pool/main/b/brotli/brotli_1.0.9.orig.tar.gz ${BROTLI_TARBALL}
       EXPECTED_HASH SHA256=f9e8d81d0405ba66d181529af42a3354f838c939095ff99930da6aa9cdf6fe46
       STATUS BROTLI_DOWNLOAD)
  list(GET BROTLI_DOWNLOAD 0 BROTLI_DOWNLOAD_CODE)
  if(NOT BROTLI_DOWNLOAD_CODE EQUAL 0)
    message(FATAL_ERROR "could not download Debian's brotli source: ${BROTLI_DOWNLOAD}")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${BROTLI_TARBALL} DESTINATION ${PROJECT_BINARY_DIR}/third_party)
endif()

add_library(brotlidec_static STATIC
  ${BROTLI_SOURCE}/c/common/constants.c
  ${BROTLI_SOURCE}/c/common/context.c
  ${BROTLI_SOURCE}/c/common/dictionary.c
  ${BROTLI_SOURCE}/c/common/platform.c
  ${BROTLI_SOURCE}/c/common/transform.c
  ${BROTLI_SOURCE}/c/dec/bit_reader.c
  ${BROTLI_SOURCE}/c/dec/decode.c
  ${BROTLI_SOURCE}/c/dec/huffman.c
  ${BROTLI_SOURCE}/c/dec/state.c)
# Third-party code: not held to our warning flags; its headers are system headers to us.
target_include_directories(brotlidec_static SYSTEM PUBLIC ${BROTLI_SOURCE}/c/include)
