#!/usr/bin/python3
"""Reads the resources back from the built kestro-pos.exe (with Debian's
python3-pefile) and checks them against what Windows is meant to find.

    check_resources.py KESTRO-POS.EXE DEFAULT_WINDOW_ICON.cpp
"""
import re
import struct
import sys
import unittest
import zlib

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
EN_US = 1033
SIZES = [32, 16, 24, 48, 64, 256]


def png_chunks(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    chunks, at = [], 8
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        chunks.append((data[at + 4:at + 8].decode("ascii"), data[at + 8:at + 8 + length]))
        at += 12 + length
    return chunks


def decode_rgba(data):
    """The pixels of an 8-bit RGBA, non-interlaced PNG, rows unfiltered."""
    chunks = dict(png_chunks(data))
    width, height = struct.unpack(">II", chunks["IHDR"][:8])
    raw = zlib.decompress(b"".join(body for kind, body in png_chunks(data) if kind == "IDAT"))
    stride, out, previous = width * 4, bytearray(), bytearray(width * 4)
    for row in range(height):
        kind, line = raw[row * (stride + 1)], bytearray(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, up_left = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else up_left)) & 0xFF
        out += line
        previous = line
    return width, height, bytes(out)


class Resources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(sys.argv[1])
        cls.entries = {}
        for kind in cls.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for name in kind.directory.entries:
                for language in name.directory.entries:
                    data = cls.pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
                    cls.entries[(kind.id, name.id, language.id)] = (data, language.data.struct.CodePage)
        with open(sys.argv[2], encoding="utf-8") as source:
            cls.default_icon = bytes(int(n) for n in re.findall(r"\b\d+\b", source.read().split("kPixels[] = {")[1].split("}")[0]))

    def data(self, kind, name):
        data, code_page = self.entries[(kind, name, EN_US)]
        self.assertEqual(code_page, 0)
        return data

    def test_only_the_four_kinds_all_in_english_us(self):
        self.assertEqual(sorted(self.entries), sorted(
            [(RT_ICON, i, EN_US) for i in range(1, 7)] +
            [(RT_GROUP_ICON, 32512, EN_US), (RT_VERSION, 1, EN_US), (RT_MANIFEST, 1, EN_US)]))

    def test_icon_images_are_bare_rgba_pngs_of_the_six_sizes(self):
        for image_id, size in enumerate(SIZES, start=1):
            with self.subTest(image=image_id):
                chunks = png_chunks(self.data(RT_ICON, image_id))
                self.assertEqual([kind for kind, _ in chunks], ["IHDR", "IDAT", "IEND"])
                width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
                self.assertEqual((width, height, depth, colour, interlace), (size, size, 8, 6, 0))

    def test_group_lists_the_images_in_order(self):
        group = self.data(RT_GROUP_ICON, 32512)
        self.assertEqual(struct.unpack("<HHH", group[:6]), (0, 1, 6))
        self.assertEqual(len(group), 6 + 6 * 14)
        for index, size in enumerate(SIZES):
            entry = struct.unpack("<BBBBHHIH", group[6 + index * 14:6 + (index + 1) * 14])
            byte_size = len(self.data(RT_ICON, index + 1))
            self.assertEqual(entry, (size % 256, size % 256, 0, 0, 1, 32, byte_size, index + 1))

    def test_icon_1_is_the_default_window_icon(self):
        width, height, pixels = decode_rgba(self.data(RT_ICON, 1))
        self.assertEqual((width, height, len(self.default_icon)), (32, 32, 4096))
        self.assertEqual(pixels, self.default_icon)

    def test_manifest_binds_common_controls_6_and_nothing_else(self):
        manifest = self.data(RT_MANIFEST, 1)
        self.assertEqual(len(manifest), 334)
        text = manifest.decode("ascii")
        self.assertNotIn("\n", text)
        self.assertFalse(text.startswith("<?xml"))
        self.assertIn('<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">', text)
        self.assertIn('<dependency><dependentAssembly><assemblyIdentity type="win32" '
                      'name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="*" '
                      'publicKeyToken="6595b64144ccf1df" language="*"/></dependentAssembly></dependency>', text)
        for absent in ("requestedExecutionLevel", "supportedOS", "dpiAware", "trustInfo"):
            self.assertNotIn(absent, text)

    def test_version_block(self):
        self.assertEqual(len(self.data(RT_VERSION, 1)), 480)
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual(fixed.Signature, 0xFEEF04BD)
        self.assertEqual(fixed.StrucVersion, 0x10000)
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00000001, 0))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00000001, 0))
        self.assertEqual((fixed.FileFlagsMask, fixed.FileFlags, fixed.FileOS), (0x3F, 0, 0x00040004))
        self.assertEqual((fixed.FileType, fixed.FileSubtype, fixed.FileDateMS, fixed.FileDateLS), (1, 0, 0, 0))
        tables = [table for info in self.pe.FileInfo[0] if info.Key == b"StringFileInfo" for table in info.StringTable]
        self.assertEqual([table.LangID for table in tables], [b"000004b0"])
        self.assertEqual(list(tables[0].entries.items()), [
            (b"CompanyName", b"kestro"), (b"FileDescription", b"Kestro POS"), (b"FileVersion", b"0.1.0"),
            (b"ProductName", b"Kestro POS"), (b"ProductVersion", b"0.1.0")])
        translations = [var.entry for info in self.pe.FileInfo[0] if info.Key == b"VarFileInfo" for var in info.Var]
        self.assertEqual(translations, [{b"Translation": "0x0000 0x04b0"}])


class Header(unittest.TestCase):
    def test_main_thread_reserves_one_mebibyte_of_stack(self):
        pe = pefile.PE(sys.argv[1], fast_load=True)
        self.assertEqual(pe.OPTIONAL_HEADER.SizeOfStackReserve, 1024 * 1024)

    def test_gui_subsystem_for_x86_64(self):
        pe = pefile.PE(sys.argv[1], fast_load=True)
        self.assertEqual(pe.OPTIONAL_HEADER.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])
        self.assertEqual(pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
