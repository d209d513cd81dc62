/*
 * Tests wordDocumentText end to end on .docx files built in memory by the word_test_files helpers.
 * They cover which WordprocessingML constructs become text, spaces and line breaks, and how
 * hostile or broken archives are refused with kInvalidArgument and the exact one-line message.
 * They also check that each WordLimits field is honoured and what looksLikeZipArchive accepts.
 */
#include "core/intake/word_document.h"

#include <string>

#include <gtest/gtest.h>

#include "core/intake/word_test_files.h"

namespace calvero {
namespace {

using testing::documentXml;
using testing::paragraph;
using testing::wordFile;
using testing::zipArchive;

// Wraps a body in a full document and archive and returns its text. On failure it reports the
// error message with the body and returns an empty string, so the caller's comparison fails as
// well.
std::string textOf(const std::string& body) {
  auto text = wordDocumentText(wordFile(documentXml(body)));
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().message) << " in " << body;
  return text ? *text : "";
}

// The tab row checks that a w:tab under w:tabs, outside any run, adds nothing while one inside a
// run adds a space. The fallback row expects only the mc:Choice copy to survive, with w:delText
// and w:instrText dropped.
TEST(WordDocumentText, ParagraphsRunsTabsAndBreaks) {
  struct {
    const char* name;
    std::string body;
    std::string text;
  } cases[] = {
      {"one line per paragraph", paragraph("Dana Ruiz  0:04") + paragraph("Thank you for calling."),
       "Dana Ruiz  0:04\nThank you for calling."},
      {"runs are joined",
       "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Maria Gonzalez:</w:t></w:r>"
       "<w:r><w:t xml:space=\"preserve\"> My name is "
       "</w:t></w:r><w:r><w:t>Maria.</w:t></w:r></w:p>",
       "Maria Gonzalez: My name is Maria."},
      {"a tab is a space, a tab stop is nothing",
       "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
       "<w:r><w:t>Dana Ruiz</w:t><w:tab/><w:t>0:04</w:t></w:r></w:p>",
       "Dana Ruiz 0:04"},
      {"a line break starts a new line",
       "<w:p><w:r><w:t>Agent: Your name?</w:t><w:br/><w:t>Caller: "
       "Maria.</w:t><w:cr/><w:t>Ok.</w:t></w:r></w:p>",
       "Agent: Your name?\nCaller: Maria.\nOk."},
      {"empty paragraphs are empty lines", paragraph("a") + "<w:p/>" + paragraph("b"), "a\n\nb"},
      {"tables: each cell's paragraph",
       "<w:tbl><w:tr><w:tc>" + paragraph("Dana Ruiz") + "</w:tc><w:tc>" + paragraph("Hello") +
           "</w:tc></w:tr></w:tbl>",
       "Dana Ruiz\nHello"},
      {"deleted text, field codes and fallback copies are no text",
       "<w:p><w:del><w:r><w:delText>gone</w:delText></w:r></w:del>"
       "<w:r><w:instrText> PAGE </w:instrText></w:r><w:r><w:t>kept</w:t></w:r>"
       "<mc:AlternateContent><mc:Choice Requires=\"wps\"><w:r><w:t> once</w:t></w:r></mc:Choice>"
       "<mc:Fallback><w:r><w:t> twice</w:t></w:r></mc:Fallback></mc:AlternateContent></w:p>",
       "kept once"},
      {"references and text beyond ASCII",
       paragraph("Łukasz O’Connor: A & B <ok>") + "<w:p><w:r><w:t>&#x263A;&amp;</w:t></w:r></w:p>",
       "Łukasz O’Connor: A & B <ok>\n☺&"},
      {"a line end inside a run's text", "<w:p><w:r><w:t>two\nwords</w:t></w:r></w:p>",
       "two words"},
  };
  for (const auto& c : cases) EXPECT_EQ(textOf(c.body), c.text) << c.name;
}

// Wraps one paragraph in `levels` w:sdt elements. Counting w:document and w:body outside and w:p,
// w:r and w:t inside, the deepest element sits at depth levels + 5.
std::string deeply(int levels) {
  std::string xml;
  for (int i = 0; i < levels; ++i) xml += "<w:sdt>";
  xml += paragraph("deep");
  for (int i = 0; i < levels; ++i) xml += "</w:sdt>";
  return xml;
}

// 150 levels plus the five enclosing and inner elements gives depth 155, below the default 200.
TEST(WordDocumentText, ModerateNestingIsRead) { EXPECT_EQ(textOf(deeply(150)), "deep"); }

// The archive with every header of the entry `name` claiming that it unpacks
// to 1,000 bytes, as a crafted ZIP bomb would.
std::string understated(std::string zip, const std::string& name) {
  // Finds each header with `signature` whose name at offset `name_at` is the entry, and overwrites
  // the four bytes at `size_at`.
  const auto patch = [&](const std::string& signature, size_t size_at, size_t name_at) {
    for (size_t at = zip.find(signature); at != std::string::npos;
         at = zip.find(signature, at + 1)) {
      if (zip.compare(at + name_at, name.size(), name) != 0) continue;
      zip.replace(at + size_at, 4, std::string("\xE8\x03\x00\x00", 4));
    }
  };
  // In the ZIP format a local file header keeps the unpacked size 22 bytes in and the name from
  // byte 30; a central directory entry keeps them at 24 and 46.
  patch("PK\x03\x04", 22, 30);
  patch("PK\x01\x02", 24, 46);
  return zip;
}

TEST(WordDocumentText, HostileOrBrokenFilesAreRefusedWithOneLine) {
  // 21 MB of spaces compress to very little but unpack past the 20 MB default. Putting them inside
  // an XML comment keeps the part well-formed, so only the size limit can refuse it.
  const std::string twenty_one_megabytes(size_t{21} << 20, ' ');
  // Three nested entities multiply ten characters by ten at each level. The reader must refuse the
  // DOCTYPE before any of them is expanded.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
      "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body><w:p><w:r><w:t>&c;</w:t></w:r></w:p></w:body></w:document>";
  struct {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"a ZIP bomb: the text part unpacks past the limit",
       wordFile(documentXml(paragraph("Agent: hello") + "<!--" + twenty_one_megabytes + "-->")),
       "This Word document unpacks to more than 20 MB of text; it is not read."},
      {"a ZIP bomb that understates its size",
       understated(
           wordFile(documentXml(paragraph("Agent: hello") + "<!--" + twenty_one_megabytes + "-->")),
           "word/document.xml"),
       "This Word document unpacks to more than 20 MB of text; it is not read."},
      {"deep XML", wordFile(documentXml(deeply(100000))),
       "This Word document is nested more than 200 levels deep; it is not read."},
      {"a document type with entities", wordFile(laughs),
       "This Word document declares a document type, which Word never writes; it is not read."},
      {"no document part", zipArchive({{"word/other.xml", documentXml(paragraph("x"))}}),
       "This ZIP archive holds no Word document (word/document.xml is missing); save the "
       "transcript "
       "as .docx, .txt, .vtt, .srt or .json."},
      {"a damaged archive", std::string("PK\x03\x04 not really", 15),
       "This file looks like a ZIP archive but cannot be opened; save the transcript again as a "
       "Word "
       "document (.docx) or as text."},
      {"XML that is not well-formed", wordFile(documentXml("\n<w:p>\n<w:r></w:p>")),
       "This Word document's text is not well-formed XML (line 4); it is not read."},
  };
  // Every case must fail with kInvalidArgument and exactly its message. The understated bomb
  // passes the check on the directory entry and is caught only by the byte count while reading. In
  // the malformed case the mismatched </w:p> is on the fourth line: the declaration, the opening
  // elements and <w:p> each end a line before it.
  for (const auto& c : cases) {
    auto text = wordDocumentText(c.bytes);
    ASSERT_FALSE(text.has_value()) << c.name;
    EXPECT_EQ(text.error().code, ErrorCode::kInvalidArgument) << c.name;
    EXPECT_EQ(text.error().message, c.message) << c.name;
  }
}

// The file holds two parts ([Content_Types].xml and word/document.xml), so a limit of one entry
// refuses it, and its main part is over 100 bytes. Its deepest element, w:t, sits at depth 5
// (document, body, p, r, t), so a depth limit of 4 refuses it and 5 reads it.
TEST(WordDocumentText, LimitsAreParameters) {
  const std::string file = wordFile(documentXml(paragraph("Agent: hello")));
  EXPECT_FALSE(wordDocumentText(file, WordLimits{1, size_t{20} << 20, 200}).has_value())
      << "two parts";
  EXPECT_FALSE(wordDocumentText(file, WordLimits{10, 100, 200}).has_value()) << "over 100 bytes";
  EXPECT_FALSE(wordDocumentText(file, WordLimits{10, size_t{20} << 20, 4}).has_value())
      << "depth 5";
  EXPECT_EQ(*wordDocumentText(file, WordLimits{10, size_t{20} << 20, 5}), "Agent: hello");
}

// A real archive starts with the full four-byte local header signature. Text that merely begins
// with "PK", and the empty string, do not count.
TEST(LooksLikeZipArchive, BySignature) {
  EXPECT_TRUE(looksLikeZipArchive(zipArchive({{"a", "b"}})));
  EXPECT_FALSE(looksLikeZipArchive("PK: not an archive"));
  EXPECT_FALSE(looksLikeZipArchive(""));
}

}  // namespace
}  // namespace calvero
