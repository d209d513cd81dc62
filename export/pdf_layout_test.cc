#include "export/pdf_layout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace calvero {
namespace {

constexpr int64_t kBuiltAt = 1781269500000;  // 2026-06-12T13:05:00.000Z

// Writes bytes to a fresh file under /tmp and removes it when done.
class TempFile {
 public:
  TempFile(const Bytes& bytes, const char* suffix) {
    std::string pattern = "/tmp/calvero_pdf_XXXXXX" + std::string(suffix);
    int fd = mkstemps(pattern.data(), static_cast<int>(std::string(suffix).size()));
    EXPECT_GE(fd, 0);
    path_ = pattern;
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs a shell command; returns its standard output and sets *status.
std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  *status = pclose(pipe);
  return out;
}

TEST(ToPdfText, KeepsWhatTheFontsCanEncode) {
  struct {
    std::string in, out;
  } cases[] = {
      {"\u2018quoted\u2019 \u201Cwords\u201D", "'quoted' \"words\""},
      {"wait\u2026 A \u2192 B, x \u2264 1, y \u2265 2", "wait... A -> B, x <= 1, y >= 2"},
      {"caf\u00E9 \u20AC5 \u2013 \u2014 \u2022 \u00B7 \u00A0\u00FF", "caf\u00E9 \u20AC5 \u2013 \u2014 \u2022 \u00B7 \u00A0\u00FF"},
      {"emoji \U0001F600 and \u6F22\u5B57 gone", "emoji  and  gone"},
      {"tab\tline\ncr\r kept", "tab\tline\ncr\r kept"},
      {"del\x7F c1\u0085 bell\x07 ff\x0C zwsp\u200B", "del c1 bell ff zwsp"},
      {"\u0160koda \u0153uvre \u2122", "koda uvre "},  // in WinAnsi, but not in the allowed set
      {"bad \xFF utf8", "bad  utf8"},
  };
  for (const auto& c : cases) EXPECT_EQ(toPdfText(c.in), c.out) << c.in;
}

TEST(TextWidth, UsesTheStandardMetrics) {
  struct {
    std::string text;
    PdfFont font;
    double size, width;
  } cases[] = {
      {"Hello", PdfFont::kTimesRoman, 10, 22.22},   // 722 444 278 278 500
      {"Hello", PdfFont::kTimesBold, 10, 22.78},    // 778 444 278 278 500
      {"Hello", PdfFont::kTimesItalic, 10, 22.22},  // 722 444 278 278 500
      {"Hello", PdfFont::kHelvetica, 10, 22.78},    // 722 556 222 222 556
      {"\u2014\u2013\u2022\u20AC", PdfFont::kTimesRoman, 1000, 2350},  // 1000 500 350 500
      {"\u00E9\u00B7\u00A0", PdfFont::kHelvetica, 1000, 1112},        // 556 278 278
      {"a\u00ADb", PdfFont::kTimesRoman, 1000, 1277},  // the soft hyphen is drawn as a hyphen: 333
      {"\u2018x\u2019", PdfFont::kTimesRoman, 1000, 860},  // straight quotes 180 + x 500 + 180
      {"\U0001F600", PdfFont::kTimesRoman, 10, 0},
  };
  for (const auto& c : cases) EXPECT_NEAR(textWidth(c.text, c.font, c.size), c.width, 1e-9) << c.text;
}

TEST(WrapText, BreaksAtWordsWithinTheWidth) {
  using Lines = std::vector<std::string>;
  // "aa aa" in Times-Roman 10 is 444+444+250+444+444 = 2026 units: 20.26 points.
  struct {
    std::string text;
    double width;
    Lines lines;
  } cases[] = {
      {"aa aa", 20.26, {"aa aa"}},      // exactly the width fits
      {"aa aa", 20.25, {"aa", "aa"}},   // a hair less breaks
      {"  aa   aa  ", 100, {"aa aa"}},  // leading and repeated spaces go
      {"aa\t\u00A0\raa", 100, {"aa aa"}},
      {"", 100, {""}},
      {"aa\n\naa\n", 100, {"aa", "", "aa", ""}},
      {"\u201Cquoted\u201D \U0001F600 text", 100, {"\"quoted\" text"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrapText(c.text, PdfFont::kTimesRoman, 10, c.width), c.lines) << c.text << " @ " << c.width;
  }
}

// Addresses, claim numbers and pasted runs without spaces are wider than a
// line: they are broken between characters, and no character is lost.
TEST(WrapText, BreaksAWordWiderThanTheLineBetweenCharacters) {
  const std::string url = "https://claims.example.com/portal/claim?id=FL-2026-000123456789&ref=abc";
  const std::string huge(70 * 1024, 'W');
  struct {
    std::string text;
    double width;
  } cases[] = {
      {"see " + url + " now", 120},
      {"a unbreakablewordthatisfartoolong b", 30},
      {"Café-Übermüller-Castañeda-Castellanos-Villanueva", 50},
      {huge, 484},
  };
  for (const auto& c : cases) {
    const auto lines = wrapText(c.text, PdfFont::kTimesRoman, 10, c.width);
    ASSERT_GT(lines.size(), 1u) << c.text.substr(0, 40);
    std::string joined, expected;
    for (const auto& line : lines) {
      EXPECT_LE(textWidth(line, PdfFont::kTimesRoman, 10), c.width) << line.substr(0, 40);
      for (char ch : line) if (ch != ' ') joined += ch;
    }
    for (char ch : toPdfText(c.text)) if (ch != ' ') expected += ch;
    EXPECT_EQ(joined, expected) << c.text.substr(0, 40);
  }
  // Words that fit still break between words: the short word after the
  // broken one joins its last piece.
  const auto lines = wrapText("see " + url + " now", PdfFont::kTimesRoman, 10, 120);
  EXPECT_EQ(lines.front(), "see");
  EXPECT_EQ(lines.back().substr(lines.back().size() - 4), " now");
}

TEST(LayoutFile, AWordOfSeventyKilobytesStillMakesAFile) {
  LayoutState doc = newDocument("foot", false, "Title", kBuiltAt);
  drawParagraph(doc, "Claim " + std::string(70 * 1024, '7') + " noted.");
  Result<Bytes> pdf = finishDocument(doc);
  ASSERT_TRUE(pdf.has_value()) << pdf.error().message;
  TempFile file(*pdf, ".pdf");
  int status = 0;
  std::string out = run("qpdf --check " + file.path() + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
}

TEST(WrapText, FillsTheMeasureGreedily) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "word" + std::to_string(i) + " ";
  std::vector<std::string> lines = wrapText(text, PdfFont::kTimesRoman, 11.5, 484);
  ASSERT_GT(lines.size(), 5u);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_LE(textWidth(lines[i], PdfFont::kTimesRoman, 11.5), 484) << lines[i];
    std::string next_word = lines[i + 1].substr(0, lines[i + 1].find(' '));
    EXPECT_GT(textWidth(lines[i] + " " + next_word, PdfFont::kTimesRoman, 11.5), 484) << lines[i];
  }
}

TEST(Layout, LetterheadLeavesTheCursorAtTheFirstParagraph) {
  LayoutState doc = newDocument("foot", false, "Title", kBuiltAt);
  EXPECT_EQ(doc.y, 728);
  drawLetterhead(doc, "Marsh & Cole", "Matter file");
  EXPECT_EQ(doc.y, 658);
  EXPECT_EQ(pageCount(doc), 1);
}

TEST(Layout, ParagraphBreaksOntoANewPageWhenTheNextLineWouldCrossTheLimit) {
  LayoutState doc = newDocument("foot", false, "Title", kBuiltAt);
  drawParagraph(doc, "one line at the default lead and gap");
  EXPECT_DOUBLE_EQ(doc.y, 728 - 1.45 * 11.5 - 6);

  ParagraphOptions options;
  options.lead = 16;
  doc.y = 88;  // room for exactly one more line
  drawParagraph(doc, "first\nsecond\nthird", options);
  EXPECT_EQ(pageCount(doc), 2);
  EXPECT_DOUBLE_EQ(doc.y, 728 - 2 * 16 - 6);

  options.gap = 0;
  doc.y = 88;
  drawParagraph(doc, "still fits", options);
  EXPECT_EQ(pageCount(doc), 2);
  EXPECT_DOUBLE_EQ(doc.y, 72);
}

TEST(Layout, HeadingNeedsFortyFourPoints) {
  LayoutState doc = newDocument("foot", false, "Title", kBuiltAt);
  doc.y = 116;
  drawHeading(doc, "Facts");
  EXPECT_EQ(pageCount(doc), 1);
  EXPECT_DOUBLE_EQ(doc.y, 116 - 42);

  doc.y = 115.9;
  drawHeading(doc, "Parties");
  EXPECT_EQ(pageCount(doc), 2);
  EXPECT_DOUBLE_EQ(doc.y, 728 - 42);
}

TEST(Layout, SameInputGivesTheSameBytes) {
  auto build = [] {
    LayoutState doc = newDocument("foot", true, "Title", kBuiltAt);
    drawLetterhead(doc, "Firm", "Label");
    drawParagraph(doc, "Body text.");
    return finishDocument(doc);
  };
  Result<Bytes> a = build();
  Result<Bytes> b = build();
  ASSERT_TRUE(a.has_value()) << a.error().message;
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*a, *b);
}

TEST(Layout, WriterFailuresComeBackAsErrors) {
  LayoutState doc = newDocument("foot", false, "Title", kBuiltAt);
  ParagraphOptions options;
  options.size = -1;  // refused by the PDF writer
  drawParagraph(doc, "text", options);
  drawHeading(doc, "still safe to call");
  Result<Bytes> pdf = finishDocument(doc);
  ASSERT_FALSE(pdf.has_value());
  EXPECT_EQ(pdf.error().code, ErrorCode::kInternal);

  LayoutState moved_from = newDocument("foot", false, "Title", kBuiltAt);
  LayoutState taken = std::move(moved_from);
  drawParagraph(moved_from, "nothing happens");  // NOLINT: use after move on purpose
  EXPECT_FALSE(finishDocument(moved_from).has_value());
  EXPECT_TRUE(finishDocument(taken).has_value());
}

// Builds the two-page document the file checks below look at.
Bytes twoPageDocument() {
  LayoutState doc = newDocument("CV-2026-0019 \u00B7 Matter file", true,
                                "Ortega \u2014 slip and fall, Doral", kBuiltAt);
  drawLetterhead(doc, "Marsh & Cole \u2014 Injury Law", "Matter file");
  drawHeading(doc, "Summary");
  drawParagraph(doc, "  The caller,  Ana Ortega, slipped on a wet floor at a grocery store in "
                     "Doral \u2192 she hurt her wrist.");
  drawHeading(doc, "Timeline");
  ParagraphOptions meta;
  meta.font = PdfFont::kHelvetica;
  meta.size = 9;
  for (int i = 1; i <= 30; ++i) {
    drawParagraph(doc, "Entry " + std::to_string(i) + ": caf\u00E9 receipt \u20AC12 \u2014 noted.",
                  meta);
  }
  ParagraphOptions italic;
  italic.font = PdfFont::kTimesItalic;
  drawParagraph(doc, "Closing line in italics.", italic);
  EXPECT_EQ(pageCount(doc), 2);
  Result<Bytes> pdf = finishDocument(doc);
  EXPECT_TRUE(pdf.has_value()) << pdf.error().message;
  return pdf.has_value() ? *pdf : Bytes{};
}

TEST(LayoutFile, PassesQpdfCheck) {
  TempFile file(twoPageDocument(), ".pdf");
  int status = 0;
  std::string out = run("qpdf --check " + file.path() + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
}

TEST(LayoutFile, ShowsItsTextsInOrder) {
  TempFile file(twoPageDocument(), ".pdf");
  int status = 0;
  std::string text = run("pdftotext -layout " + file.path() + " -", &status);
  ASSERT_EQ(status, 0);
  const char* expected[] = {
      "Marsh & Cole \u2014 Injury Law",  // its baseline (718) is above the name's (710)
      "Calvero",
      "Matter file",
      "Summary",
      "The caller, Ana Ortega, slipped",
      "Doral -> she hurt her wrist.",
      "Timeline",
      "Entry 1: caf\u00E9 receipt \u20AC12 \u2014 noted.",
      "CV-2026-0019 \u00B7 Matter file \u00B7 Synthetic records",
      "Powered by Veltrix \u00B7 1 of 2",
      "Entry 30:",
      "Closing line in italics.",
      "CV-2026-0019 \u00B7 Matter file \u00B7 Synthetic records",
      "Powered by Veltrix \u00B7 2 of 2",
  };
  size_t pos = 0;
  for (const char* want : expected) {
    size_t found = text.find(want, pos);
    ASSERT_NE(found, std::string::npos) << want << "\n--- after " << pos << " in:\n" << text;
    pos = found + 1;
  }
}

TEST(LayoutFile, CarriesItsDocumentInformation) {
  TempFile file(twoPageDocument(), ".pdf");
  int status = 0;
  std::string info = run("pdfinfo -isodates " + file.path(), &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(info.find("Title:           Ortega \u2014 slip and fall, Doral\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Producer:        Calvero \u00B7 Powered by Veltrix\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         Calvero\n"), std::string::npos) << info;
  EXPECT_NE(info.find("CreationDate:    2026-06-12T13:05:00Z"), std::string::npos) << info;
  EXPECT_NE(info.find("ModDate:         2026-06-12T13:05:00Z"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       612 x 792 pts (letter)"), std::string::npos) << info;
}

TEST(LayoutFile, TitleKeepsWhatThePageFontsCannotShow) {
  // The page text drops these letters; the document information does not.
  LayoutState doc = newDocument("CV-2026-0031", false,
                                "CV-2026-0031 \u2014 \u0141ukasz Nguy\u1EC5n \U0001F600\u2014 \u201Cslip\u201D",
                                kBuiltAt);
  Result<Bytes> pdf = finishDocument(doc);
  ASSERT_TRUE(pdf.has_value()) << pdf.error().message;
  TempFile file(*pdf, ".pdf");
  int status = 0;
  std::string info = run("pdfinfo " + file.path(), &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(info.find("Title:           CV-2026-0031 \u2014 \u0141ukasz Nguy\u1EC5n \u2014 \u201Cslip\u201D\n"),
            std::string::npos)
      << info;
}

TEST(LayoutFile, PlacesTheTextsOnTheGrid) {
  TempFile file(twoPageDocument(), ".pdf");
  int status = 0;
  // Word boxes in points from the top-left corner.
  std::string html = run("pdftotext -bbox -f 1 -l 1 " + file.path() + " -", &status);
  ASSERT_EQ(status, 0);
  auto box = [&](const std::string& word) {
    size_t at = html.find(">" + word + "</word>");
    EXPECT_NE(at, std::string::npos) << word;
    size_t start = html.rfind("<word", at);
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    std::sscanf(html.c_str() + start, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"",
                &x_min, &y_min, &x_max, &y_max);
    return std::array<double, 4>{x_min, y_min, x_max, y_max};
  };
  EXPECT_NEAR(box("Calvero")[0], 94, 0.01);
  EXPECT_NEAR(box("Summary")[0], 64, 0.01);
  EXPECT_NEAR(box("The")[0], 64, 0.01);
  EXPECT_NEAR(box("Law")[2], 548, 0.05);      // the firm name ends at the right margin
  EXPECT_NEAR(box("2")[2], 548, 0.05);        // "… 1 of 2" ends there too
  EXPECT_NEAR(box("CV-2026-0019")[0], 64, 0.01);
}

}  // namespace
}  // namespace calvero
