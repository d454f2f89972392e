/*
 * Tests how ZipArchive opens archives and reads their entries: lookup by exact name, the error
 * text for each way opening fails, damaged archives, and size limits. Each test writes a real
 * archive into a TempDir with write_zip, sometimes rewrites its bytes, and reopens it with
 * ZipArchive::open. Entries are read through read_archive_entry, whose error is a string, or
 * read_archive_bytes, whose error carries a kind and a message. Limits passed to open apply to
 * later reads.
 */
#include "parse/zip_archive.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

namespace zelt {
namespace {

using test::TempDir;
using test::write_zip;

// Overwrites a little-endian field at every header with `signature` (local file headers
// 0x04034b50, central directory 0x02014b50, end of central directory 0x06054b50).
void patch_headers(std::string& bytes, std::uint32_t signature, std::size_t offset,
                   std::uint64_t value, int width) {
  // Builds the signature's four bytes, lowest first: 0x04034b50 becomes 0x50 0x4b 0x03 0x04.
  std::string sig;
  for (int i = 0; i < 4; ++i) sig.push_back(static_cast<char>((signature >> (8 * i)) & 0xff));
  // Each match is patched. The next search starts past these four bytes, so one signature is not
  // found twice.
  for (std::size_t at = bytes.find(sig); at != std::string::npos; at = bytes.find(sig, at + 4)) {
    for (int i = 0; i < width; ++i) {
      // Writes `width` bytes of `value`, low byte first, at `offset` from the signature: value 77
      // with width 2 gives 0x4d 0x00.
      bytes[at + offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
  }
}

constexpr std::uint32_t kLocal = 0x04034b50, kCentral = 0x02014b50, kEnd = 0x06054b50;

TEST(ZipArchive, ReadsEntriesByExactName) {
  TempDir dir;
  auto path = dir.path() / "a.zip";
  write_zip(path, {{"word/document.xml", "<doc/>"},
                   {"bad.txt", "ok \xFF end"},
                   {"bom.txt", "\xEF\xBB\xBFhi", true}});
  auto archive = ZipArchive::open(path);
  ASSERT_TRUE(archive) << archive.error();

  EXPECT_EQ(read_archive_entry(*archive, "word/document.xml").value(), "<doc/>");
  // The invalid byte 0xFF reads back as U+FFFD (EF BF BD), while the byte order mark in bom.txt is
  // kept as is.
  EXPECT_EQ(read_archive_entry(*archive, "bad.txt").value(), "ok \xEF\xBF\xBD end");
  EXPECT_EQ(read_archive_entry(*archive, "bom.txt").value(), "\xEF\xBB\xBFhi");

  // Names are compared byte for byte. A case change, a "./" prefix, a doubled slash and an
  // embedded NUL (the 19-byte name) each miss.
  for (const std::string& name :
       {std::string("Word/document.xml"), std::string("./word/document.xml"),
        std::string("word//document.xml"), std::string("word/document.xml\0x", 19)}) {
    auto entry = read_archive_entry(*archive, name);
    ASSERT_FALSE(entry) << name;
    EXPECT_EQ(entry.error(), "zip: specified file not found in archive (" + name + ")");
  }
  auto missing = read_archive_bytes(*archive, "word/styles.xml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, EntryFailure::Missing);
}

TEST(ZipArchive, OpenErrorsNameTheProblem) {
  TempDir dir;
  auto text = dir.write("notes.docx", "This is plain text, not a package.\n");
  auto empty = dir.write("empty.docx", "");
  std::filesystem::create_directory(dir.path() / "folder.docx");

  auto not_zip = ZipArchive::open(text);
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error(), "invalid Zip archive: not a zip archive");
  auto empty_file = ZipArchive::open(empty);
  ASSERT_FALSE(empty_file);
  EXPECT_EQ(empty_file.error(), "invalid Zip archive: empty file");
  auto absent = ZipArchive::open(dir.path() / "absent.docx");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "No such file or directory");
  auto folder = ZipArchive::open(dir.path() / "folder.docx");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory");
}

TEST(ZipArchive, DamagedArchivesAreRefusedWithTheirReason) {
  TempDir dir;
  auto path = dir.path() / "a.zip";
  write_zip(path, {{"a.txt", "PAYLOAD-FOR-CRC-CHECK", true}, {"b.txt", std::string(5000, 'b')}});
  const std::string good = dir.read("a.zip");

  // A flipped byte in stored data: every byte arrives, and only the end of the read says no.
  std::string crc = good;
  // The first "PAYLOAD" lies in a.txt's stored data, so only the CRC can reveal the change.
  crc[crc.find("PAYLOAD")] = 'Q';
  dir.write("crc.zip", crc);
  auto archive = ZipArchive::open(dir.path() / "crc.zip");
  ASSERT_TRUE(archive) << archive.error();
  auto entry = read_archive_bytes(*archive, "a.txt");
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().kind, EntryFailure::ReadFailed);
  EXPECT_EQ(entry.error().message, "zip: CRC error (a.txt)");

  // A compression method libzip does not know: the entry cannot be opened.
  std::string method = good;
  // Offset 8 of the local header and offset 10 of the central record hold the method. Patching
  // both keeps them in agreement, so open succeeds and the failure shows only when the entry is
  // opened.
  patch_headers(method, kLocal, 8, 77, 2);
  patch_headers(method, kCentral, 10, 77, 2);
  dir.write("method.zip", method);
  archive = ZipArchive::open(dir.path() / "method.zip");
  ASSERT_TRUE(archive) << archive.error();
  auto unsupported = read_archive_entry(*archive, "b.txt");
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error(), "zip: compression method not supported (b.txt)");

  std::string multidisk = good;
  // Offset 4 of the end record is the disk number; setting it to 1 makes the archive refused at
  // open.
  patch_headers(multidisk, kEnd, 4, 1, 2);
  dir.write("multi.zip", multidisk);
  auto multi = ZipArchive::open(dir.path() / "multi.zip");
  ASSERT_FALSE(multi);
  EXPECT_TRUE(multi.error().starts_with("unsupported Zip archive: ")) << multi.error();

  // Dropping the last 10 bytes cuts into the end of central directory record, so open cannot find
  // it.
  std::string cut = good.substr(0, good.size() - 10);
  dir.write("cut.zip", cut);
  auto truncated = ZipArchive::open(dir.path() / "cut.zip");
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().starts_with("invalid Zip archive: ")) << truncated.error();
}

TEST(ZipArchive, LimitsBoundWhatAnArchiveCanMakeUsHold) {
  TempDir dir;
  auto path = dir.path() / "a.zip";
  write_zip(path, {{"small.txt", std::string(400, 's')},
                   {"big.txt", std::string(2000, 'b')},
                   {"bomb.txt", std::string(100000, 'z')}});
  // Both caps are 1000: one per read, and one on the total over all reads.
  ZipLimits limits{.max_entry_bytes = 1000, .max_total_bytes = 1000};
  auto archive = ZipArchive::open(path, limits);
  ASSERT_TRUE(archive);

  // 2000 bytes exceed the entry cap. The refused read adds nothing to the total, or the first read
  // of small.txt would fail too.
  auto big = read_archive_bytes(*archive, "big.txt");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, EntryFailure::TooLarge);
  EXPECT_EQ(big.error().message, "zip: entry larger than 1000 bytes (big.txt)");

  EXPECT_TRUE(read_archive_bytes(*archive, "small.txt"));
  EXPECT_TRUE(read_archive_bytes(*archive, "small.txt"));
  // Repeated reads count again: 400 + 400 = 800 fit, and a third read would bring the total to
  // 1200.
  auto third = read_archive_entry(*archive, "small.txt");
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), "zip: archive content larger than 1000 bytes in total");

  // An entry that claims to be small but inflates far beyond: the cap holds on what arrives.
  std::string lying = dir.read("a.zip");
  std::size_t bomb_at = lying.rfind("bomb.txt");  // its central directory record
  ASSERT_NE(bomb_at, std::string::npos);
  // 46 and 30 are the fixed lengths before the name in the central record and the local header.
  // Offsets 24 and 22 are their uncompressed-size fields, here set to 100. rfind finds the central
  // record's copy of the name, find the local header's.
  for (std::size_t at : {bomb_at - 46 + 24, lying.find("bomb.txt") - 30 + 22}) {
    for (int i = 0; i < 4; ++i) lying[at + i] = static_cast<char>(i == 0 ? 100 : 0);
  }
  dir.write("lying.zip", lying);
  // Only the entry cap is set; the total stays at its default.
  auto liar = ZipArchive::open(dir.path() / "lying.zip", ZipLimits{.max_entry_bytes = 1000});
  ASSERT_TRUE(liar) << liar.error();
  auto bomb = read_archive_bytes(*liar, "bomb.txt");
  ASSERT_FALSE(bomb);
  // The entry claims 100 bytes but inflates to 100000, so the cap is enforced on the bytes that
  // actually arrive.
  EXPECT_EQ(bomb.error().message, "zip: entry larger than 1000 bytes (bomb.txt)");
}

}  // namespace
}  // namespace zelt
