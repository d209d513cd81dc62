/*
 * Tests the PDF layout at three levels: the pure text functions (pageText, textWidth, wrapText),
 * the cursor and page arithmetic read back through LayoutState, pageCount and placedLines, and
 * whole files written to /tmp and inspected with the qpdf, pdftotext, pdfinfo and pdffonts
 * command-line tools. TempFile puts bytes on disk for those tools, run executes a command and
 * captures its output, and textOf cleans pdftotext's output for substring searches.
 * twoPageDocument is rebuilt by each file test that uses it. The file tests pass only when those
 * tools can be run from the shell.
 */
#include "export/pdf_layout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/text.h"

namespace calvero {
namespace {

// One fixed build instant is passed to every newDocument, so the dates written into the file are
// known in advance and two builds can be compared byte for byte.
constexpr int64_t kBuiltAt = 1781269500000;  // 2026-06-12T13:05:00.000Z

// Writes bytes to a fresh file under /tmp and removes it when done.
class TempFile {
 public:
  // The suffix length tells mkstemps where the six X's end, so the suffix stays the file's
  // extension.
  TempFile(const Bytes& bytes, const char* suffix) {
    std::string pattern = "/tmp/calvero_pdf_XXXXXX" + std::string(suffix);
    // mkstemps rewrites the X's in place through data(), so path_ is copied only after the call.
    int fd = mkstemps(pattern.data(), static_cast<int>(std::string(suffix).size()));
    EXPECT_GE(fd, 0);
    path_ = pattern;
    // A short write would leave a truncated file, so the byte count written must equal the whole
    // buffer.
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  // Runs on every exit from the test, including an ASSERT that returns early, so no temporary file
  // is left behind.
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs a shell command; returns its standard output and sets *status.
std::string run(const std::string& command, int* status) {
  // Only the child's standard output is read; callers that also want error messages append "2>&1"
  // to the command.
  std::string out;
  // The command goes through the shell, so paths and options are joined into one string.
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

// Every character of a few scripts, as a caller's words may hold them.
const char* const kScripts[] = {
    "\u0141ukasz W\u00F3jcik, Bufete Jur\u00EDdico Casta\u00F1eda, \u0160koda \u0153uvre",  // Latin
    "Nguy\u1EC5n Th\u1ECB Minh Khai",                                                      // Vietnamese
    "\u0395\u03BB\u03AD\u03BD\u03B7 \u03A0\u03B1\u03C0\u03B1\u03B4\u03BF\u03C0\u03BF\u03CD\u03BB\u03BF\u03C5",  // Greek
    "\u0418\u0432\u0430\u043D \u041F\u0435\u0442\u0440\u043E\u0432",                                 // Cyrillic
    "\u738B\u79C0\u82F1",                                                                // Han
    "\u0645\u062D\u0645\u062F \u0627\u0644\u0639\u0644\u064A",                                  // Arabic
    "\u05D3\u05D5\u05D3 \u05DB\u05D4\u05DF",                                               // Hebrew
    "\u201Cquoted\u201D \u2018words\u2019 \u2026 \u2192 \u2264 \u2265 \u20AC5 \u2013 \u2014 \u2022 \u00B7",    // punctuation
};

// What pdftotext gives back, without the direction marks it puts around
// right-to-left runs.
std::string textOf(const std::string& path, const std::string& options = "") {
  int status = 0;
  // "-" sends the text to standard output, and stderr is merged so a failing run shows its message
  // in the expectation below.
  std::string text = run("pdftotext " + options + " " + path + " - 2>&1", &status);
  EXPECT_EQ(status, 0) << text;
  // Removes the embedding and direction marks (U+202A to U+202C, U+200E, U+200F) one occurrence at
  // a time, so Arabic and Hebrew words can be found exactly as written in kScripts.
  for (const char* mark : {"\u202A", "\u202B", "\u202C", "\u200E", "\u200F"}) {
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, std::string(mark).size());
  }
  return text;
}

TEST(PageText, KeepsEveryCharacterAndMakesBlanksSpaces) {
  // Each replaced blank becomes as many spaces as its UTF-8 bytes: tab gives 1, no-break space and
  // U+0085 give 2, U+2028 gives 3. The invalid byte 0xFF grows to the 3 bytes of U+FFFD, so length
  // is kept only for valid input.
  struct {
    std::string in, out;
  } cases[] = {
      {"\u2018quoted\u2019 \u201Cwords\u201D \u2192 \u2026", "\u2018quoted\u2019 \u201Cwords\u201D \u2192 \u2026"},
      {"\u738B\u79C0\u82F1 \u0141ukasz Nguy\u1EC5n \U0001F600", "\u738B\u79C0\u82F1 \u0141ukasz Nguy\u1EC5n \U0001F600"},
      // Blanks keep their byte length, so offsets into the text stay put.
      {"tab\tcr\r bell\x07 del\x7F nbsp\u00A0 nel\u0085 ls\u2028", "tab cr  bell  del  nbsp   nel   ls   "},
      {"line\nfeed", "line\nfeed"},
      {"bad \xFF utf8", "bad \uFFFD utf8"},
  };
  for (const auto& c : cases) EXPECT_EQ(pageText(c.in), c.out) << c.in;
}

// Liberation Serif and Sans keep the advance widths of Times and Helvetica,
// so lines break where they always did.
TEST(TextWidth, MatchesTheStandardMetricsOfTimesAndHelvetica) {
  // The numbers in the comments are per-mille advance widths; their sum times the size over 1000
  // gives the width, e.g. 722+444+278+278+500 = 2222, times 10 / 1000 = 22.22 points.
  struct {
    std::string text;
    PdfFont font;
    double size, width;
  } cases[] = {
      {"Hello", PdfFont::kTimesRoman, 10, 22.22},   // 722 444 278 278 500
      {"Hello", PdfFont::kTimesBold, 10, 22.78},    // 778 444 278 278 500
      {"Hello", PdfFont::kTimesItalic, 10, 22.22},  // 722 444 278 278 500
      {"Hello", PdfFont::kHelvetica, 10, 22.78},    // 722 556 222 222 556
      {"\u2014\u2013\u2022\u20AC", PdfFont::kTimesRoman, 100, 235},  // 1000 500 350 500
      {"\u00E9\u00FC\u00A0", PdfFont::kHelvetica, 100, 139},          // 556 556 278
      {"The caller slipped on a wet floor.", PdfFont::kTimesRoman, 11.5, 152.34},
  };
  // The tolerance is 1% of the expected width.
  for (const auto& c : cases) EXPECT_NEAR(textWidth(c.text, c.font, c.size), c.width, c.width * 0.01) << c.text;
  // An empty string measures exactly zero.
  EXPECT_EQ(textWidth("", PdfFont::kTimesRoman, 10), 0);
  // The ideographs come from a fallback font whose metrics are not fixed here, so only a lower
  // bound is checked.
  EXPECT_GT(textWidth("\u738B\u79C0\u82F1", PdfFont::kTimesRoman, 10), 25);  // three ideographs, about 1 em each
}

TEST(WrapText, BreaksAtWordsWithinTheWidth) {
  using Lines = std::vector<std::string>;
  // The exact width of "aa aa" puts the first two cases on the boundary: a line equal to the width
  // fits, and 0.01 less forces a break.
  const double aa_aa = textWidth("aa aa", PdfFont::kTimesRoman, 10);
  struct {
    std::string text;
    double width;
    // A trailing line feed ends one more paragraph, so "aa\n\naa\n" gives four lines, the last one
    // empty.
    Lines lines;
  } cases[] = {
      {"aa aa", aa_aa, {"aa aa"}},          // exactly the width fits
      {"aa aa", aa_aa - 0.01, {"aa", "aa"}},  // a hair less breaks
      {"  aa   aa  ", 100, {"aa aa"}},      // leading and repeated spaces go
      {"aa\t\u00A0\raa", 100, {"aa aa"}},
      {"", 100, {""}},
      {"aa\n\naa\n", 100, {"aa", "", "aa", ""}},
      {"\u201Cquoted\u201D \u2014 text", 100, {"\u201Cquoted\u201D \u2014 text"}},
      {"\u0645\u062D\u0645\u062F \u0627\u0644\u0639\u0644\u064A", 100, {"\u0645\u062D\u0645\u062F \u0627\u0644\u0639\u0644\u064A"}},
      // No installed font has it: the replacement mark stands in its place.
      {"a \U0010FFFD b", 100, {"a \uFFFD b"}},
  };
  // Every case wraps in Times Roman at size 10.
  for (const auto& c : cases) {
    EXPECT_EQ(wrapText(c.text, PdfFont::kTimesRoman, 10, c.width), c.lines) << c.text << " @ " << c.width;
  }
}

// Addresses, claim numbers, pasted runs without spaces and text in scripts
// written without spaces are wider than a line: they are broken, preferably
// after "/" or "-" or before "." or "@", and no character is lost.
TEST(WrapText, BreaksAWordWiderThanTheLine) {
  // Both the URL and the e-mail contain "/", "-", "." and "@", so separator breaks are possible on
  // every line.
  const std::string url = "https://claims.example.com/portal/claim?id=FL-2026-000123456789&ref=abc";
  const std::string email = "maria.fernanda.castellanos-villanueva@bufete-juridico-castaneda.example.com";
  std::string han;
  for (int i = 0; i < 60; ++i) han += "\u738B\u79C0\u82F1";
  std::string accents;
  for (int i = 0; i < 80; ++i) accents += "e\u0301";  // a letter and a combining accent: one cluster
  // A single 70 KiB word, many times wider than the 484-point measure, has to be broken between
  // characters.
  const std::string huge(70 * 1024, 'W');
  struct {
    std::string text;
    double width;
    // False for cases with spaces, whose first break falls between words, and for runs that hold
    // no separator at all.
    bool at_separators;  // every break falls at a separator
  } cases[] = {
      {url, 120, true},
      {email, 90, true},
      {"see " + url + " now", 120, false},
      {"a unbreakablewordthatisfartoolong b", 30, false},
      {"Caf\u00E9-\u00DCbermuller-Casta\u00F1eda-Castellanos-Villanueva", 80, true},
      {han, 100, false},
      {accents, 40, false},
      {huge, 484, false},
  };
  for (const auto& c : cases) {
    const auto lines = wrapText(c.text, PdfFont::kTimesRoman, 10, c.width);
    // Every case must actually wrap; a single line would make the checks below pass vacuously.
    ASSERT_GT(lines.size(), 1u) << c.text.substr(0, 40);
    std::string joined, expected;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      // 0.01 points of slack allows for rounding in the measurement.
      EXPECT_LE(textWidth(line, PdfFont::kTimesRoman, 10), c.width + 0.01) << line.substr(0, 40);
      // rfind with position 0 tests whether the line starts with the combining accent; none may,
      // since that would split a letter from its accent.
      EXPECT_NE(line.rfind("\u0301", 0), 0u) << "a line starts inside a character";
      // The test looks at raw bytes: the line ends in "/" or "-", or the next one starts with "."
      // or "@".
      if (c.at_separators && i + 1 < lines.size()) {
        const char last = line.back();
        const char next = lines[i + 1].front();
        EXPECT_TRUE(last == '/' || last == '-' || next == '.' || next == '@') << line << " | " << lines[i + 1];
      }
      // Spaces are dropped on both sides because wrapping collapses and removes them; what remains
      // must match exactly, proving no character was lost, added or reordered.
      for (char ch : line) if (ch != ' ') joined += ch;
    }
    for (char ch : c.text) if (ch != ' ') expected += ch;
    EXPECT_EQ(joined, expected) << c.text.substr(0, 40);
  }
  // Words that fit still break between words: the short word after the
  // broken one joins its last piece.
  const auto lines = wrapText("see " + url + " now", PdfFont::kTimesRoman, 10, 120);
  EXPECT_EQ(lines.front(), "see");
  EXPECT_EQ(lines.back().substr(lines.back().size() - 4), " now");
  // The e-mail's first break falls before a dot, so its second line begins with ".".
  EXPECT_EQ(wrapText(email, PdfFont::kTimesRoman, 10, 90)[1].front(), '.');
}

TEST(LayoutFile, AWordOfSeventyKilobytesStillMakesAFile) {
  LayoutState doc = newDocument("foot", false, "Title", kBuiltAt);
  // The huge word runs through the whole pipeline, from wrapping to the finished file, not only
  // through wrapText.
  drawParagraph(doc, "Claim " + std::string(70 * 1024, '7') + " noted.");
  Result<Bytes> pdf = finishDocument(doc);
  ASSERT_TRUE(pdf.has_value()) << pdf.error().message;
  TempFile file(*pdf, ".pdf");
  int status = 0;
  // qpdf exits with status 0 only when it finds the file well formed.
  std::string out = run("qpdf --check " + file.path() + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
}

TEST(WrapText, FillsTheMeasureGreedily) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "word" + std::to_string(i) + " ";
  // 484 is the measure between kMarginLeft (64) and kMarginRight (548).
  std::vector<std::string> lines = wrapText(text, PdfFont::kTimesRoman, 11.5, 484);
  ASSERT_GT(lines.size(), 5u);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_LE(textWidth(lines[i], PdfFont::kTimesRoman, 11.5), 484) << lines[i];
    // The next line's first word, up to its first space.
    std::string next_word = lines[i + 1].substr(0, lines[i + 1].find(' '));
    // Adding that word would overflow the line, so each line holds as many words as fit.
    EXPECT_GT(textWidth(lines[i] + " " + next_word, PdfFont::kTimesRoman, 11.5), 484) << lines[i];
  }
}

TEST(Layout, LetterheadLeavesTheCursorAtTheFirstParagraph) {
  LayoutState doc = newDocument("foot", false, "Title", kBuiltAt);
  // A new document starts its cursor at kTextTop.
  EXPECT_EQ(doc.y, 728);
  drawLetterhead(doc, "Marsh & Cole", "Matter file");
  EXPECT_EQ(doc.y, 658);
  EXPECT_EQ(pageCount(doc), 1);
}

TEST(Layout, ParagraphBreaksOntoANewPageWhenTheNextLineWouldCrossTheLimit) {
  LayoutState doc = newDocument("foot", false, "Title", kBuiltAt);
  drawParagraph(doc, "one line at the default lead and gap");
  // One line takes the default lead, 1.45 × 11.5 = 16.675, plus the 6-point gap: 728 − 22.675 =
  // 705.325.
  EXPECT_DOUBLE_EQ(doc.y, 728 - 1.45 * 11.5 - 6);

  ParagraphOptions options;
  options.lead = 16;
  // With lead 16, 88 − 16 = 72 lands exactly on kBottomLimit, so "first" still fits and "second"
  // goes to a new page.
  doc.y = 88;  // room for exactly one more line
  drawParagraph(doc, "first\nsecond\nthird", options);
  EXPECT_EQ(pageCount(doc), 2);
  // "second" and "third" take 2 × 16 on the new page, then the gap: 728 − 38 = 690.
  EXPECT_DOUBLE_EQ(doc.y, 728 - 2 * 16 - 6);

  options.gap = 0;
  doc.y = 88;
  drawParagraph(doc, "still fits", options);
  EXPECT_EQ(pageCount(doc), 2);
  // With no gap, a line ending exactly on the limit leaves the cursor at 72 on the same page.
  EXPECT_DOUBLE_EQ(doc.y, 72);
}

TEST(Layout, HeadingNeedsFortyFourPoints) {
  LayoutState doc = newDocument("foot", false, "Title", kBuiltAt);
  // 116 − 44 = 72 is exactly the bottom limit, so the heading fits; it then takes only 42, leaving
  // the cursor at 74.
  doc.y = 116;
  drawHeading(doc, "Facts");
  EXPECT_EQ(pageCount(doc), 1);
  EXPECT_DOUBLE_EQ(doc.y, 116 - 42);

  // 0.1 less room than the heading needs starts page 2, and the heading is placed at its top.
  doc.y = 115.9;
  drawHeading(doc, "Parties");
  EXPECT_EQ(pageCount(doc), 2);
  EXPECT_DOUBLE_EQ(doc.y, 728 - 42);
}

TEST(Layout, HeadingStaysWithTheOpeningOfWhatFollows) {
  const double lead = 1.45 * 11.5;
  // Two lines of the default lead, 2 × 16.675 = 33.35; a one-line paragraph gives only its own
  // line.
  EXPECT_DOUBLE_EQ(openingHeight("one\ntwo\nthree"), 2 * lead);
  EXPECT_DOUBLE_EQ(openingHeight("one"), lead);
  EXPECT_DOUBLE_EQ(openingHeight("one\ntwo\nthree", {}, 3), 3 * lead);

  LayoutState doc = newDocument("foot", false, "Title", kBuiltAt);
  // 44 for the heading plus 33.35 kept: 149.35 − 77.35 = 72, exactly the limit.
  doc.y = 116 + 2 * lead;
  drawHeading(doc, "Facts", 2 * lead);
  EXPECT_EQ(pageCount(doc), 1);

  doc.y = 116 + 2 * lead - 0.1;  // the heading would fit, its first two lines would not
  drawHeading(doc, "Parties", 2 * lead);
  EXPECT_EQ(pageCount(doc), 2);
  EXPECT_DOUBLE_EQ(doc.y, 728 - 42);

  struct {
    double y, height;
    int pages;
  } rooms[] = {{100, 28, 2}, {100, 28.1, 3}, {728, 1000, 3}};  // taller than a page: no new page
  for (const auto& r : rooms) {
    doc.y = r.y;
    needRoom(doc, r.height);
    EXPECT_EQ(pageCount(doc), r.pages) << r.y << " " << r.height;
  }
}

// Collects letterhead and footer lines at one baseline, with 0.01 of slack since baselines are
// doubles.
std::vector<PlacedLine> furnitureAt(const LayoutState& doc, double baseline) {
  std::vector<PlacedLine> out;
  for (const PlacedLine& line : placedLines(doc)) {
    if (line.furniture && std::abs(line.baseline - baseline) < 0.01) out.push_back(line);
  }
  return out;
}

// A firm name wraps inside its box, upwards from the label, and past three
// lines is shortened; it never reaches the mark or leaves the page.
TEST(Layout, LetterheadKeepsTheFirmNameInsideItsBox) {
  // 191 characters.
  const std::string words190 =
      "Bufete Jur\u00EDdico Casta\u00F1eda, Nguy\u1EC5n & \u0141ukasz W\u00F3jcik Abogados y Consultores Legales "
      "Asociados de Florida Central, Servicios de Inmigraci\u00F3n, Familia y Lesiones Personales, PLLC, "
      "Miami-Dade Office";
  struct {
    std::string name;
    size_t lines;
    bool shortened;
  } cases[] = {
      {"Marsh & Cole", 1, false},
      {words190, 3, false},
      {words190 + " " + words190 + " " + words190, 3, true},
      {std::string(400, 'M'), 3, true},
  };
  for (const auto& c : cases) {
    LayoutState doc = newDocument("foot", false, "Title", kBuiltAt);
    drawLetterhead(doc, c.name, "Matter file \u00B7 CV-2026-0019");
    EXPECT_EQ(doc.y, 658);
    std::string shown;
    size_t count = 0;
    // The firm name grows upwards 11 points per line from 718, so a three-line name sits on these
    // three baselines.
    for (double baseline : {740.0, 729.0, 718.0}) {
      for (const PlacedLine& line : furnitureAt(doc, baseline)) {
        ++count;
        // Each line ends at the right margin and starts no further left than the letterhead box.
        EXPECT_GE(line.x, kLetterheadBoxLeft - 0.01) << line.text;
        EXPECT_NEAR(line.x + line.width, kMarginRight, 0.01) << line.text;
        // Lines are joined with one space, the separator that wrapping removes, so a name that was
        // not shortened reads back as the input.
        shown += (shown.empty() ? "" : " ") + line.text;
      }
    }
    EXPECT_EQ(count, c.lines) << c.name.substr(0, 30);
    EXPECT_EQ(shown.ends_with("\u2026"), c.shortened) << shown;
    if (!c.shortened) {
      EXPECT_EQ(shown, c.name) << c.name.substr(0, 30);
    }
    // The label stays on a single line at baseline 705, whatever the firm name's length.
    ASSERT_EQ(furnitureAt(doc, 705).size(), 1u);
    EXPECT_EQ(furnitureAt(doc, 705)[0].text, "Matter file \u00B7 CV-2026-0019");
  }
}

// The footer's left text is shortened before it reaches the page numbers.
TEST(Layout, FooterLeftTextStopsBeforeThePageNumbers) {
  const std::string long_foot = "CV-2026-0019 \u00B7 " + std::string(60, 'X') + " Castellanos Villanueva Abogados";
  struct {
    std::string foot;
    bool numbers_left, shortened;
    std::string ends_with;
  } cases[] = {
      {"CV-2026-0019 \u00B7 Marsh & Cole", false, false, "Marsh & Cole \u00B7 Synthetic records"},
      // The synthetic mark and the page numbers always show.
      {long_foot + long_foot, false, true, "\u2026 \u00B7 Synthetic records"},
      {long_foot + long_foot, true, true, "\u2026 \u00B7 Synthetic records \u00B7 1 of 1"},
  };
  for (const auto& c : cases) {
    // The synthetic flag adds " · Synthetic records" to the footer's left text.
    LayoutState doc = newDocument(c.foot, true, "Title", kBuiltAt);
    doc.numbers_left = c.numbers_left;
    ASSERT_TRUE(finishDocument(doc).has_value());
    const auto footer = furnitureAt(doc, kFooterBaseline);
    // A one-page document has exactly two footer lines, left text first, then the text on the
    // right.
    ASSERT_EQ(footer.size(), 2u);
    const PlacedLine& left = footer[0];
    const PlacedLine& right = footer[1];
    EXPECT_EQ(left.x, kMarginLeft);
    EXPECT_NEAR(right.x + right.width, kMarginRight, 0.01);
    // The left text must end at least kFooterGap before the right text starts.
    EXPECT_LE(left.x + left.width, right.x - kFooterGap + 0.01) << left.text;
    // When shortened, the "…" comes before the synthetic note and the page numbers, so those
    // always show in full.
    EXPECT_TRUE(left.text.ends_with(c.ends_with)) << left.text;
    EXPECT_EQ(left.text.find("\u2026") != std::string::npos, c.shortened) << left.text;
  }
}

TEST(Layout, SameInputGivesTheSameBytes) {
  // Each build makes its own state; since no clock is read and the instant is fixed, the two
  // results must be equal bytes.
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
  // A negative size is accepted by drawParagraph; the failure shows only when finishDocument
  // writes the PDF.
  options.size = -1;  // refused by the PDF writer
  drawParagraph(doc, "text", options);
  // Drawing after the failed paragraph must still be possible.
  drawHeading(doc, "still safe to call");
  Result<Bytes> pdf = finishDocument(doc);
  ASSERT_FALSE(pdf.has_value());
  // The writer's failure comes back as kInternal.
  EXPECT_EQ(pdf.error().code, ErrorCode::kInternal);

  LayoutState moved_from = newDocument("foot", false, "Title", kBuiltAt);
  LayoutState taken = std::move(moved_from);
  // The moved-from state no longer holds the document: drawing on it has no effect, and finishing
  // it gives an error.
  drawParagraph(moved_from, "nothing happens");  // NOLINT: use after move on purpose
  EXPECT_FALSE(finishDocument(moved_from).has_value());
  // The moved-to state keeps the document and finishes normally.
  EXPECT_TRUE(finishDocument(taken).has_value());
}

// Builds the two-page document the file checks below look at.
Bytes twoPageDocument() {
  // The synthetic flag puts "Synthetic records" into each footer, which ShowsItsTextsInOrder
  // expects.
  LayoutState doc = newDocument("CV-2026-0019 \u00B7 Matter file", true,
                                "Ortega \u2014 slip and fall, Doral", kBuiltAt);
  drawLetterhead(doc, "Marsh & Cole \u2014 Injury Law", "Matter file");
  drawHeading(doc, "Summary");
  // The leading and doubled spaces must be collapsed; ShowsItsTextsInOrder looks for the text with
  // single spaces.
  drawParagraph(doc, "  The caller,  Ana Ortega, slipped on a wet floor at a grocery store in "
                     "Doral \u2192 she hurt her wrist.");
  drawHeading(doc, "Timeline");
  ParagraphOptions meta;
  meta.font = PdfFont::kHelvetica;
  meta.size = 9;
  // Thirty 9-point Helvetica entries push the flow onto a second page.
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
  // On failure it returns empty bytes, so the checks in the calling test fail too.
  return pdf.has_value() ? *pdf : Bytes{};
}

TEST(LayoutFile, PassesQpdfCheck) {
  TempFile file(twoPageDocument(), ".pdf");
  int status = 0;
  std::string out = run("qpdf --check " + file.path() + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  // A zero exit status alone is not enough; qpdf's success line must also be present.
  EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
}

TEST(LayoutFile, ShowsItsTextsInOrder) {
  TempFile file(twoPageDocument(), ".pdf");
  int status = 0;
  // -layout keeps the page's visual order, so the letterhead, body and footer come out top to
  // bottom, page by page.
  std::string text = run("pdftotext -layout " + file.path() + " -", &status);
  ASSERT_EQ(status, 0);
  const char* expected[] = {
      "Marsh & Cole \u2014 Injury Law",  // its baseline (718) is above the name's (710)
      "Calvero",
      "Matter file",
      "Summary",
      "The caller, Ana Ortega, slipped",
      "Doral \u2192 she hurt her wrist.",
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
    // Each search starts just past the last match, so the strings must appear in the listed order.
    pos = found + 1;
  }
}

TEST(LayoutFile, CarriesItsDocumentInformation) {
  TempFile file(twoPageDocument(), ".pdf");
  int status = 0;
  // -isodates prints the dates in ISO form; the padding inside the searched strings is pdfinfo's
  // column alignment.
  std::string info = run("pdfinfo -isodates " + file.path(), &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(info.find("Title:           Ortega \u2014 slip and fall, Doral\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Producer:        Calvero \u00B7 Powered by Veltrix\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         Calvero\n"), std::string::npos) << info;
  EXPECT_NE(info.find("CreationDate:    2026-06-12T13:05:00Z"), std::string::npos) << info;
  EXPECT_NE(info.find("ModDate:         2026-06-12T13:05:00Z"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       612 x 792 pts (letter)"), std::string::npos) << info;
}

TEST(LayoutFile, TitleKeepsEveryCharacter) {
  // The title mixes Latin, Vietnamese, Han, an emoji outside the Basic Multilingual Plane and
  // curly quotes, and it must come back unchanged from the Info dictionary.
  const std::string title = "CV-2026-0031 \u2014 \u0141ukasz Nguy\u1EC5n \u738B\u79C0\u82F1 \U0001F600\u2014 \u201Cslip\u201D";
  LayoutState doc = newDocument("CV-2026-0031", false, title, kBuiltAt);
  Result<Bytes> pdf = finishDocument(doc);
  ASSERT_TRUE(pdf.has_value()) << pdf.error().message;
  TempFile file(*pdf, ".pdf");
  int status = 0;
  std::string info = run("pdfinfo " + file.path(), &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(info.find("Title:           " + title + "\n"), std::string::npos) << info;
}

// Every font is embedded as a subset with a map back to Unicode, and every
// character of every script comes back out of the file.
TEST(LayoutFile, EveryScriptIsEmbeddedAndReadsBack) {
  LayoutState doc = newDocument("foot", false, "Scripts", kBuiltAt);
  // Every script is drawn in each of the four faces, so fallback fonts are embedded alongside each
  // face.
  for (PdfFont font : {PdfFont::kTimesRoman, PdfFont::kTimesBold, PdfFont::kTimesItalic, PdfFont::kHelvetica}) {
    ParagraphOptions options;
    options.font = font;
    for (const char* script : kScripts) drawParagraph(doc, script, options);
  }
  Result<Bytes> pdf = finishDocument(doc);
  ASSERT_TRUE(pdf.has_value()) << pdf.error().message;
  TempFile file(*pdf, ".pdf");
  int status = 0;
  const std::string fonts = run("pdffonts " + file.path(), &status);
  ASSERT_EQ(status, 0) << fonts;
  size_t rows = 0;
  for (std::string_view line : text::split(fonts, '\n')) {
    // Skips pdffonts' header line and the dashed line under it.
    if (line.empty() || line.starts_with("name") || line.starts_with("---")) continue;
    ++rows;
    // The three "yes" columns are embedded, subset and Unicode map.
    EXPECT_NE(line.find(" yes yes yes "), std::string_view::npos) << line;  // embedded, subset, Unicode map
  }
  EXPECT_GE(rows, 4u) << fonts;
  const std::string text = textOf(file.path());
  for (const char* script : kScripts) {
    // Words are searched separately because pdftotext may not keep the spacing between them.
    for (std::string_view word : text::split(script, ' ')) {
      EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << text;
    }
  }
  // Every character in kScripts has some installed font, so no replacement mark may appear.
  EXPECT_EQ(text.find("\uFFFD"), std::string::npos);
}

// A character no installed font has is drawn as the replacement mark, and
// the document says so once, at its end.
TEST(LayoutFile, UnshownCharactersAreMarkedAndNotedOnce) {
  struct {
    std::string text;
    size_t notes;
  } cases[] = {
      {"Nothing missing here.", 0},
      {"Private \U0010FFFD use \U0010FFFD twice", 1},
  };
  for (const auto& c : cases) {
    LayoutState doc = newDocument("foot", false, "Title", kBuiltAt);
    // The note is set before drawing, and finishDocument adds it only when some character was
    // replaced.
    doc.unshown_note = "Some characters could not be shown here.";
    drawParagraph(doc, c.text);
    // Each paragraph is drawn twice, four unshown characters in all in the second case, yet the
    // note must appear only once.
    drawParagraph(doc, c.text);
    Result<Bytes> pdf = finishDocument(doc);
    ASSERT_TRUE(pdf.has_value());
    TempFile file(*pdf, ".pdf");
    const std::string text = textOf(file.path());
    size_t notes = 0;
    // at is advanced past each match so the next search finds the following one.
    for (size_t at = 0; (at = text.find("could not be shown", at)) != std::string::npos; ++at) ++notes;
    EXPECT_EQ(notes, c.notes) << text;
    EXPECT_EQ(text.find("\uFFFD") != std::string::npos, c.notes > 0) << text;
  }
}

// Headings and marked paragraphs are bookmarks, links lead to their named
// destinations, and the document says its language.
TEST(LayoutFile, HasAnOutlineLinksAndALanguage) {
  LayoutState doc = newDocument("foot", false, "Title", kBuiltAt);
  drawHeading(doc, "Summary");
  ParagraphMarks linked;
  // Bytes [16, 17) of "She called us. [1]" are the "1" inside the brackets.
  linked.links = {{16, 17, "note-1"}};
  drawParagraph(doc, "She called us. [1]", {}, linked);
  needRoom(doc, 700);
  ParagraphMarks call;
  call.outline = true;
  drawParagraph(doc, "Call of Wednesday, March 5, 2025 at 9:05 PM", {}, call);
  drawHeading(doc, "Notes");
  ParagraphMarks note;
  note.anchor = "note-1";
  drawParagraph(doc, "1. Transcript line 3, caller: \"I slipped.\"", {}, note);
  Result<Bytes> pdf = finishDocument(doc);
  ASSERT_TRUE(pdf.has_value());
  TempFile file(*pdf, ".pdf");
  TempFile plain(Bytes{}, ".pdf");
  int status = 0;
  // --qdf with object streams disabled writes every object uncompressed, so dictionary keys can be
  // searched as plain text.
  const std::string out = run("qpdf --qdf --object-streams=disable " + file.path() + " " + plain.path() + " 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  std::ifstream in(plain.path(), std::ios::binary);
  const std::string qdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Language, outline and its entry titles, a link annotation to the named destination, and a
  // structure tree with heading and paragraph tags.
  for (const char* want : {"/Lang (en-US)", "/Type /Outlines", "/Title (Summary)", "/Title (Notes)",
                           "/Title (Call of Wednesday, March 5, 2025 at 9:05 PM)", "/Subtype /Link",
                           "/Dest (note-1)", "/StructTreeRoot", "/S /H1", "/S /P"}) {
    EXPECT_NE(qdf.find(want), std::string::npos) << want;
  }
}

TEST(LayoutFile, PlacesTheTextsOnTheGrid) {
  TempFile file(twoPageDocument(), ".pdf");
  int status = 0;
  // Word boxes in points from the top-left corner.
  std::string html = run("pdftotext -bbox -f 1 -l 1 " + file.path() + " -", &status);
  ASSERT_EQ(status, 0);
  // Finds a word's element and parses its four box attributes; the first occurrence on page 1 is
  // taken.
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
  // Headings, body text and the footer's left text all start at kMarginLeft.
  EXPECT_NEAR(box("Summary")[0], 64, 0.01);
  EXPECT_NEAR(box("The")[0], 64, 0.01);
  // A reader's widths come from the embedded font's table, in whole
  // thousandths of the size: a little rounding.
  EXPECT_NEAR(box("Law")[2], 548, 0.25);      // the firm name ends at the right margin
  EXPECT_NEAR(box("2")[2], 548, 0.25);        // "… 1 of 2" ends there too
  EXPECT_NEAR(box("CV-2026-0019")[0], 64, 0.01);
}

}  // namespace
}  // namespace calvero
