# Brotli's decoder without its built-in dictionary. The packaged files are
# Brotli streams that use none of the dictionary's words, so its 122 784 bytes
# of word data are left out (brotli's BROTLI_EXTERNAL_DICTIONARY_DATA: the data
# would be handed over with BrotliSetDictionaryData, which nothing calls). A
# stream that refers to a dictionary word then fails to decode with
# BROTLI_DECODER_ERROR_DICTIONARY_NOT_SET.
#
# Debian builds Brotli for Linux only, and its library keeps the dictionary,
# so the decoder is compiled here from Debian's source package (the upstream
# tarball of brotli 1.0.9-2, checked against the checksum Debian publishes):
# for the Windows program, and for the build-time packer, which proves with it
# that each packed file decodes without the dictionary.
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

add_library(brotlidec_without_dictionary STATIC
  ${BROTLI_SOURCE}/c/common/constants.c
  ${BROTLI_SOURCE}/c/common/context.c
  ${BROTLI_SOURCE}/c/common/dictionary.c
  ${BROTLI_SOURCE}/c/common/platform.c
  ${BROTLI_SOURCE}/c/common/transform.c
  ${BROTLI_SOURCE}/c/dec/bit_reader.c
  ${BROTLI_SOURCE}/c/dec/decode.c
  ${BROTLI_SOURCE}/c/dec/huffman.c
  ${BROTLI_SOURCE}/c/dec/state.c)
target_compile_definitions(brotlidec_without_dictionary PRIVATE BROTLI_EXTERNAL_DICTIONARY_DATA)
# Its functions stay inside the program that links it: beside Debian's shared
# Brotli libraries (the packer's encoder), theirs keep their own dictionary.
set_target_properties(brotlidec_without_dictionary PROPERTIES C_VISIBILITY_PRESET hidden)
# Third-party code: not held to our warning flags; its headers are system headers to us.
target_include_directories(brotlidec_without_dictionary SYSTEM PUBLIC ${BROTLI_SOURCE}/c/include)
