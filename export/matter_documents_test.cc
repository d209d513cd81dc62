/*
 * Checks the export documents mostly through their plans: the order and text of the blocks, their
 * type settings, note links and keep flags, for a matter filled in every section and for a bare
 * one. Rendered PDFs are written to temporary files and examined with external tools: qpdf for
 * validity, pdftotext for reading order, characters and word positions, and pdffonts for embedded
 * fonts. A stress matter with many scripts, a long answer and a long address tests wrapping and
 * fonts. A growing party list moves the groups across page ends.
 */
#include "export/matter_documents.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/intake/transcript.h"
#include "core/records/json.h"
#include "core/rules/matter_build.h"

namespace calvero {
namespace {

constexpr int64_t kBuiltAt = 1781269500000;  // 2026-06-12T13:05:00.000Z

using Kind = DocumentBlock::Kind;

// Runs a shell command and returns everything it printed. status is the wait status from pclose, 0
// on success, or -1 when the pipe could not be opened.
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

class TempPdf {
 public:
  explicit TempPdf(const Bytes& bytes) {
    // mkstemps replaces the six X's and keeps the 4-character ".pdf" suffix, so the tools see a
    // PDF name; the file is removed when the object is destroyed.
    std::string pattern = "/tmp/calvero_doc_XXXXXX.pdf";
    int fd = mkstemps(pattern.data(), 4);
    EXPECT_GE(fd, 0);
    path_ = pattern;
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  ~TempPdf() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A firm in the New York zone, so every stamp in the tests is a local New York time.
Firm nyFirm() {
  Firm firm;
  firm.id = "firm";
  firm.name = "Marsh & Cole";
  firm.state = "FL";
  firm.areas = {"personal-injury"};
  firm.serviceStates = {"FL"};
  firm.timezone = "America/New_York";
  return firm;
}

// Takes n first for readability, although the aggregate stores it last.
TranscriptLine line(int n, std::string speaker, std::string text, std::optional<double> t) {
  return TranscriptLine{std::move(speaker), std::move(text), t, n};
}

// A matter with something in every section: the call started at 02:05 UTC
// on 6 March 2025 (9:05 PM the evening before in New York).
Matter fullMatter() {
  Matter m;
  m.id = "m_up_1";
  m.firmId = "firm";
  m.no = "CV-2025-0007";
  m.title = "Ortega \u2014 slip and fall, Doral";
  m.createdAt = "2025-03-06T02:10:00.000Z";
  m.status = "intake-complete";
  m.area = "personal-injury";
  m.summaryParts = {{"Ana Ortega called.", {3, 5}}, {"No counsel yet.", {}}};
  m.nextAction = {"Call Ana back", "2025-03-07", "Fresh injury call."};
  // Cites 5 again and adds 9 as note 3.
  m.qualification = {"refer", "personal-injury", "Outside the service states", CiteList{5, 9}};
  // The second escalation has no cites and so gets no brackets.
  m.escalations = {{"urgent", "Hospitalised", CiteList{9}}, {"soon", "Evidence may fade", std::nullopt}};
  Party ana;
  ana.name = "Ana Ortega";
  ana.role = "client";
  ana.kind = "person";
  ana.phone = "786-555-0100";
  ana.email = "ana@example.com";
  ana.note = "prefers evenings";
  ana.cite = CiteList{3};
  Party store;
  store.name = "Harbor Grocery";
  store.role = "opposing";
  store.kind = "company";
  m.parties = {ana, store};
  ConflictFlag open;
  open.newParty = "Harbor Grocery";
  open.matchedName = "Harbor Grocery Inc";
  open.matterNo = "CV-2024-0003";
  open.matterTitle = "Lee \u2014 lease";
  open.reason = "Same company name.";
  open.adverse = true;
  // Copies the adverse flag and turns it into a cleared, non-adverse one, so both flags share the
  // earlier matter's number and title.
  ConflictFlag cleared = open;
  cleared.adverse = false;
  cleared.newParty = "Ana Ortega";
  cleared.matchedName = "Anna Ortega";
  cleared.reason = "Similar name.";
  cleared.resolution = ConflictResolution{"cleared", "Different person.", "Attorney", "2025-03-07T15:00:00.000Z"};
  m.conflicts = {open, cleared};
  m.conflictCheckedAt = "2025-03-06T02:10:00.000Z";
  m.dates = {{"incident", "2025-03-04", "Incident", "last Tuesday", {7}}};
  // Cites 7 again and also 99, which becomes note 5 with an empty quotation because no line has
  // that number.
  m.deadlines = {{"fl-neg:2025-03-04", "Negligence claim", "2027-03-04", "Two years from the incident",
                  "Fla. Stat. 95.11", "fl-neg", {7, 99}, true}};
  // Stored out of time order: the export entry comes first but sorts after the upload.
  m.timeline = {{"m_up_1-x1", "2025-03-08T14:00:00.000Z", "export", "Matter bundle exported", std::nullopt, std::nullopt,
                 "Dana Reyes"},
                {"m_up_1-t1", "2025-03-06T02:05:00.000Z", "upload", "Call recording added (call at 9:05 PM)",
                 "9 transcript lines", "up"}};
  // Sizes of 300 and 1536 bytes print as 0 KB and 2 KB.
  m.documents = {{"d1", "photo.jpg", "image/jpeg", 300, "k1", "2025-03-06T02:10:00.000Z", "document"},
                 {"d2", "call.m4a", "audio/mp4", 1536, "k2", "2025-03-06T02:10:00.000Z", "recording"}};
  Intake intake;
  intake.id = "up";
  intake.startedAt = "2025-03-06T02:05:00.000Z";
  // The recording address makes the Documents section list it after the files.
  intake.recordingUrl = "https://line.example/r/1";
  intake.lines = {line(3, "caller", "I'm Ana Ortega.", 5.5), line(5, "agent", "Where was this?", std::nullopt),
                  line(7, "caller", "Last Tuesday.", 65.7), line(9, "caller", "I'm in hospital.", 80)};
  m.intakes = {intake};
  return m;
}

// Reduces a plan to kind and text pairs so that expected flows can be compared whole.
std::vector<std::pair<Kind, std::string>> flow(const DocumentPlan& plan) {
  std::vector<std::pair<Kind, std::string>> out;
  for (const auto& b : plan.blocks) out.emplace_back(b.kind, b.text);
  return out;
}

// Returns the first block with exactly this text, or nullptr.
const DocumentBlock* blockWithText(const DocumentPlan& plan, const std::string& text) {
  for (const auto& b : plan.blocks) {
    if (b.text == text) return &b;
  }
  return nullptr;
}

TEST(NoteList, NumbersLinesInTheOrderTheyAreFirstCited) {
  NoteList notes;
  // 7 becomes note 1 and 4 note 2; the repeated 7 is dropped.
  EXPECT_EQ(notes.noteRef(CiteList{7, 4, 7}), " [1,2]");
  EXPECT_EQ(notes.noteRef(std::optional<CiteList>()), "");
  EXPECT_EQ(notes.noteRef(CiteList{}), "");
  // 4 keeps its number 2 and 9 becomes note 3.
  EXPECT_EQ(notes.noteRef(CiteList{4, 9}), " [2,3]");
  EXPECT_EQ(notes.lines(), (std::vector<int>{7, 4, 9}));
}

TEST(MatterFile, WritesEverySectionInOrderWithItsWording) {
  const DocumentPlan plan = planMatterFile(fullMatter(), nyFirm());
  EXPECT_EQ(plan.foot, "CV-2025-0007 \u00B7 Marsh & Cole");
  EXPECT_EQ(plan.title, "CV-2025-0007 \u2014 Ortega \u2014 slip and fall, Doral");
  EXPECT_EQ(plan.label, "Matter file \u00B7 CV-2025-0007");
  EXPECT_FALSE(plan.synthetic);
  // A space appears with empty text, since flow keeps only kind and text.
  const std::vector<std::pair<Kind, std::string>> expected = {
      {Kind::kParagraph, "Ortega \u2014 slip and fall, Doral"},
      // Opened on the UTC day of creation, although it was still March 5 in New York.
      {Kind::kParagraph, "Personal injury \u00B7 Intake complete \u00B7 opened March 6, 2025"},
      {Kind::kHeading, "Summary"},
      {Kind::kParagraph, "Ana Ortega called. [1,2] No counsel yet."},
      {Kind::kHeading, "Next action"},
      {Kind::kParagraph, "Call Ana back"},
      {Kind::kParagraph, "Due Friday, March 7, 2025. Fresh injury call."},
      {Kind::kHeading, "Qualification"},
      {Kind::kParagraph, "Refer \u2014 Outside the service states [2,3]"},
      {Kind::kParagraph, "Urgent: Hospitalised [3]"},
      {Kind::kParagraph, "Soon: Evidence may fade"},
      {Kind::kHeading, "Parties"},
      {Kind::kParagraph, "Ana Ortega \u2014 client \u00B7 786-555-0100 \u00B7 ana@example.com \u00B7 prefers evenings [1]"},
      {Kind::kParagraph, "Harbor Grocery \u2014 opposing"},
      {Kind::kHeading, "Conflict check"},
      {Kind::kParagraph, "Adverse match: Harbor Grocery ~ Harbor Grocery Inc (CV-2024-0003, Lee \u2014 lease)"},
      {Kind::kParagraph, "Same company name."},
      {Kind::kParagraph, "Open \u2014 an attorney clears or confirms this. Calvero never declines a matter on its own."},
      {Kind::kParagraph, "Possible match: Ana Ortega ~ Anna Ortega (CV-2024-0003, Lee \u2014 lease)"},
      {Kind::kParagraph, "Similar name."},
      {Kind::kParagraph, "Cleared by Attorney on March 7, 2025: Different person."},
      {Kind::kHeading, "Dates and candidate deadlines"},
      {Kind::kParagraph, "Incident: Tuesday, March 4, 2025 \u2014 caller said \"last Tuesday\" [4]"},
      {Kind::kSpace, ""},
      {Kind::kParagraph, "Thursday, March 4, 2027 \u2014 Negligence claim. Verify this date."},
      {Kind::kParagraph, "Two years from the incident. Rule: Fla. Stat. 95.11. Trigger date from [4,5]."},
      {Kind::kParagraph,
       "Candidate dates are calendar prompts for the attorney to verify against the facts, tolling and the "
       "governing law. They are not legal advice and are not a calculation of any limitations period."},
      {Kind::kHeading, "Contact timeline"},
      {Kind::kParagraph, "Mar 5, 2025, 9:05 PM \u2014 Call recording added (call at 9:05 PM) (9 transcript lines)"},
      {Kind::kParagraph, "Mar 8, 2025, 9:00 AM \u2014 Matter bundle exported, by Dana Reyes"},
      {Kind::kHeading, "Documents"},
      {Kind::kParagraph, "photo.jpg \u2014 document, 0 KB"},
      {Kind::kParagraph, "call.m4a \u2014 recording, 2 KB"},
      {Kind::kParagraph, "Call recording on the intake line: https://line.example/r/1"},
      {Kind::kHeading, "Notes"},
      {Kind::kParagraph, "1. Transcript line 3 (0:05), caller: \"I'm Ana Ortega.\""},
      {Kind::kParagraph, "2. Transcript line 5, intake line: \"Where was this?\""},
      {Kind::kParagraph, "3. Transcript line 9 (1:20), caller: \"I'm in hospital.\""},
      {Kind::kParagraph, "4. Transcript line 7 (1:05), caller: \"Last Tuesday.\""},
      {Kind::kParagraph, "5. Transcript line 99, caller: \"\""},
  };
  EXPECT_EQ(flow(plan), expected);
}

TEST(MatterFile, SetsEachStatementInItsType) {
  const DocumentPlan plan = planMatterFile(fullMatter(), nyFirm());
  // Default paragraphs are Times Roman 11.5 with a gap of 6; each case shows one writer's
  // departure from that.
  struct {
    std::string text;
    PdfFont font;
    double size, indent, gap;
  } cases[] = {
      {"Ortega \u2014 slip and fall, Doral", PdfFont::kTimesRoman, 22, 0, 2},
      {"Personal injury \u00B7 Intake complete \u00B7 opened March 6, 2025", PdfFont::kHelvetica, 9.5, 0, 10},
      {"Call Ana back", PdfFont::kTimesBold, 11.5, 0, 6},
      {"Urgent: Hospitalised [3]", PdfFont::kTimesRoman, 11.5, 12, 2},
      {"Same company name.", PdfFont::kTimesRoman, 11.5, 12, 1},
      {"Cleared by Attorney on March 7, 2025: Different person.", PdfFont::kHelvetica, 9.5, 12, 6},
      {"Thursday, March 4, 2027 \u2014 Negligence claim. Verify this date.", PdfFont::kTimesBold, 11.5, 0, 1},
      {"Two years from the incident. Rule: Fla. Stat. 95.11. Trigger date from [4,5].", PdfFont::kTimesRoman, 10.5, 12, 6},
      {"5. Transcript line 99, caller: \"\"", PdfFont::kTimesRoman, 9.5, 0, 2},
  };
  for (const auto& c : cases) {
    const DocumentBlock* b = blockWithText(plan, c.text);
    ASSERT_NE(b, nullptr) << c.text;
    EXPECT_EQ(b->options.font, c.font) << c.text;
    EXPECT_EQ(b->options.size, c.size) << c.text;
    EXPECT_EQ(b->options.indent, c.indent) << c.text;
    EXPECT_EQ(b->options.gap, c.gap) << c.text;
  }
  EXPECT_EQ(blockWithText(plan, "Ortega \u2014 slip and fall, Doral")->options.lead, 27);
  // Block 26 is the disclaimer and block 23 the space of 4 before the deadlines; adding or
  // removing any earlier block shifts these indices.
  const auto& disclaimer = plan.blocks[26];
  EXPECT_EQ(disclaimer.options.font, PdfFont::kTimesItalic);
  EXPECT_EQ(disclaimer.options.size, 10);
  EXPECT_EQ(plan.blocks[23].space, 4);
}

TEST(MatterFile, ABareMatterHasNoNotesAndSaysWhatIsAbsent) {
  Matter m;
  m.no = "CV-2026-0001";
  m.title = "Unknown caller";
  m.createdAt = "2026-01-02T10:00:00.000Z";
  m.status = "new";
  m.area = "other";
  m.conflictCheckedAt = "2026-01-02T10:00:00.000Z";
  m.qualification.decision = "out";
  m.synthetic = true;
  const DocumentPlan plan = planMatterFile(m, nyFirm());
  EXPECT_TRUE(plan.synthetic);
  const auto blocks = flow(plan);
  auto has = [&](const std::string& text) {
    return std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.second == text; }) != blocks.end();
  };
  EXPECT_TRUE(has("No matches against the firm's other matters (checked January 2, 2026)."));
  // An "out" decision with no reason and no cites leaves the text ending in the dash and a space.
  EXPECT_TRUE(has("Not a prospective client \u2014 "));
  EXPECT_TRUE(has("No call transcript on file."));
  EXPECT_FALSE(has("Notes"));
  // With nothing cited the Notes section is skipped, so the Documents placeholder ends the flow.
  EXPECT_EQ(blocks.back().second, "No call transcript on file.");
}

// The Documents section says whether the call's transcript is on file.
TEST(MatterFile, DocumentsSectionSaysWhetherATranscriptIsOnFile) {
  Intake without_lines;
  Intake with_lines;
  with_lines.lines = {line(1, "agent", "Hello.", 0)};
  struct {
    std::vector<Intake> intakes;
    bool documents;
    std::string first;
  } cases[] = {
      {{}, false, "No call transcript on file."},
      {{without_lines}, false, "No call transcript on file."},
      {{without_lines, with_lines}, false, "Transcript attached to this file."},
      {{with_lines}, true, "photo.jpg \u2014 document, 0 KB"},
  };
  // Replaced intakes carry no recording address. With the documents removed, the placeholder
  // depends on whether any intake has lines; with documents present, the first file is listed
  // instead.
  for (const auto& c : cases) {
    Matter m = fullMatter();
    m.intakes = c.intakes;
    if (!c.documents) m.documents.clear();
    const auto blocks = flow(planMatterFile(m, nyFirm()));
    const auto at = std::find(blocks.begin(), blocks.end(), std::make_pair(Kind::kHeading, std::string("Documents")));
    ASSERT_NE(at, blocks.end());
    ASSERT_NE(at + 1, blocks.end());
    EXPECT_EQ((at + 1)->second, c.first) << c.intakes.size();
  }
}

// Each note number leads to its note; every link has its destination.
TEST(MatterFile, NoteNumbersLinkToTheirNotes) {
  const DocumentPlan plan = planMatterFile(fullMatter(), nyFirm());
  const DocumentBlock* summary = blockWithText(plan, "Ana Ortega called. [1,2] No counsel yet.");
  ASSERT_NE(summary, nullptr);
  // Offsets 20 to 21 and 22 to 23 are the digits 1 and 2 in the summary's " [1,2]".
  EXPECT_EQ(summary->marks.links, (std::vector<TextLink>{{20, 21, "note-1"}, {22, 23, "note-2"}}));
  const DocumentBlock* basis =
      blockWithText(plan, "Two years from the incident. Rule: Fla. Stat. 95.11. Trigger date from [4,5].");
  ASSERT_NE(basis, nullptr);
  EXPECT_EQ(basis->marks.links.size(), 2u);
  std::set<std::string> anchors, dests;
  for (const DocumentBlock& b : plan.blocks) {
    if (!b.marks.anchor.empty()) anchors.insert(b.marks.anchor);
    for (const TextLink& link : b.marks.links) {
      dests.insert(link.dest);
      // Dropping the five characters of "note-" leaves the number, which must equal the linked
      // text.
      EXPECT_EQ(b.text.substr(link.begin, link.end - link.begin), link.dest.substr(5)) << b.text;
    }
  }
  EXPECT_EQ(anchors, (std::set<std::string>{"note-1", "note-2", "note-3", "note-4", "note-5"}));
  // Every anchor is linked to, and every link has an anchor.
  EXPECT_EQ(dests, anchors);
  EXPECT_EQ(blockWithText(plan, "1. Transcript line 3 (0:05), caller: \"I'm Ana Ortega.\"")->marks.anchor, "note-1");
}

// A statement that opens a group stays on its page with what completes it.
TEST(MatterFile, KeepsEachGroupTogether) {
  const DocumentPlan plan = planMatterFile(fullMatter(), nyFirm());
  struct {
    std::string text;
    bool keep;
  } cases[] = {
      {"Ortega \u2014 slip and fall, Doral", true},
      {"Call Ana back", true},
      {"Adverse match: Harbor Grocery ~ Harbor Grocery Inc (CV-2024-0003, Lee \u2014 lease)", true},
      {"Same company name.", true},
      {"Open \u2014 an attorney clears or confirms this. Calvero never declines a matter on its own.", false},
      {"Thursday, March 4, 2027 \u2014 Negligence claim. Verify this date.", true},
      {"Two years from the incident. Rule: Fla. Stat. 95.11. Trigger date from [4,5].", false},
  };
  // The last paragraph of each group is not kept, so the chain ends there.
  for (const auto& c : cases) {
    const DocumentBlock* b = blockWithText(plan, c.text);
    ASSERT_NE(b, nullptr) << c.text;
    EXPECT_EQ(b->keep_with_next, c.keep) << c.text;
  }
}

TEST(MatterFile, OnlyARecordingAddressStillListsTheRecording) {
  Matter m = fullMatter();
  m.documents.clear();
  const auto blocks = flow(planMatterFile(m, nyFirm()));
  const auto at = std::find(blocks.begin(), blocks.end(), std::make_pair(Kind::kHeading, std::string("Documents")));
  ASSERT_NE(at, blocks.end());
  // With the documents cleared, the recording address alone is enough to suppress the placeholder.
  EXPECT_EQ((at + 1)->second, "Call recording on the intake line: https://line.example/r/1");
}

TEST(Stamps, WriteTheInstantInTheFirmsZone) {
  struct {
    std::string instant, zone, stamp, call_time;
  } cases[] = {
      {"2025-03-06T02:05:00.000Z", "America/New_York", "Mar 5, 2025, 9:05 PM", "Wednesday, March 5, 2025 at 9:05 PM"},
      {"2025-03-05T15:07:00.000Z", "America/Chicago", "Mar 5, 2025, 9:07 AM", "Wednesday, March 5, 2025 at 9:07 AM"},
      {"2026-12-31T12:00:00.000Z", "UTC", "Dec 31, 2026, 12:00 PM", "Thursday, December 31, 2026 at 12:00 PM"},
      {"2026-01-01T00:30:00.000Z", "Mars/Olympus", "Jan 1, 2026, 12:30 AM", "Thursday, January 1, 2026 at 12:30 AM"},
      {"not a time", "America/New_York", "not a time", "not a time"},
  };
  // An unknown zone falls back to UTC, and an instant that cannot be read comes back unchanged
  // from both functions.
  for (const auto& c : cases) {
    EXPECT_EQ(formatStamp(c.instant, c.zone), c.stamp) << c.instant << " " << c.zone;
    EXPECT_EQ(formatCallTime(c.instant, c.zone), c.call_time) << c.instant << " " << c.zone;
  }
}

TEST(TranscriptPdf, WritesEachCallWithItsLines) {
  Matter m = fullMatter();
  // A duration of 125 seconds prints as 2:05. The second call's zero duration and missing caller
  // number leave only its line count.
  m.intakes[0].callerNumber = "(786) 555-0100";
  m.intakes[0].durationSecs = 125;
  Intake second;
  second.startedAt = "2025-03-07T14:00:00.000Z";
  second.durationSecs = 0;
  second.lines = {line(1, "agent", "Hello again.", std::nullopt)};
  m.intakes.push_back(second);
  const DocumentPlan plan = planTranscriptPdf(m, nyFirm());
  EXPECT_EQ(plan.foot, "CV-2025-0007 \u00B7 Marsh & Cole \u00B7 Transcript");
  EXPECT_EQ(plan.title, "CV-2025-0007 \u2014 Transcript");
  EXPECT_EQ(plan.label, "Transcript \u00B7 CV-2025-0007");
  const std::vector<std::pair<Kind, std::string>> expected = {
      {Kind::kParagraph, "Call of Wednesday, March 5, 2025 at 9:05 PM"},
      {Kind::kParagraph, "From (786) 555-0100 \u00B7 4 lines \u00B7 2:05"},
      {Kind::kParagraph, "3 [0:05] Caller: I'm Ana Ortega."},
      {Kind::kParagraph, "5 Intake line: Where was this?"},
      {Kind::kParagraph, "7 [1:05] Caller: Last Tuesday."},
      {Kind::kParagraph, "9 [1:20] Caller: I'm in hospital."},
      {Kind::kParagraph, "Call of Friday, March 7, 2025 at 9:00 AM"},
      {Kind::kParagraph, "1 lines"},
      {Kind::kParagraph, "1 Intake line: Hello again."},
  };
  EXPECT_EQ(flow(plan), expected);
  EXPECT_EQ(plan.blocks[0].options.size, 16);
  EXPECT_EQ(plan.blocks[0].options.lead, 21);
  EXPECT_EQ(plan.blocks[1].options.gap, 10);
  EXPECT_EQ(plan.blocks[2].options.size, 10.5);
  EXPECT_EQ(plan.blocks[2].options.gap, 3);

  m.intakes.clear();
  // Without intakes the transcript plan has no blocks at all.
  EXPECT_TRUE(planTranscriptPdf(m, nyFirm()).blocks.empty());
}

TEST(TranscriptText, JoinsTheCallsAndEndsWithTheBrandLine) {
  Matter m = fullMatter();
  Intake second;
  second.lines = {line(1, "agent", "Hello again.", std::nullopt)};
  m.intakes.push_back(second);
  // renderTranscript pads and numbers each line, and the calls are separated by one blank line.
  EXPECT_EQ(buildTranscriptText(m),
            "  3  [0:05] Caller: I'm Ana Ortega.\n"
            "  5  Intake line: Where was this?\n"
            "  7  [1:05] Caller: Last Tuesday.\n"
            "  9  [1:20] Caller: I'm in hospital.\n"
            "\n"
            "  1  Intake line: Hello again.\n"
            "\n"
            "Powered by Veltrix\n");
  m.intakes.clear();
  // With no calls only the separator and the closing line remain.
  EXPECT_EQ(buildTranscriptText(m), "\n\nPowered by Veltrix\n");
}

TEST(MatterJson, IsTheStoredRecordWithTwoSpaceIndentation) {
  Matter m = fullMatter();
  // An extra field on the intake must survive into the JSON at the intake's own level.
  m.intakes[0].extra = Json{{"vendorField", 1}};
  const std::string text = buildMatterJson(m);
  // rfind from position 0 matches only at the start, so this checks that the text opens with the
  // id and firm fields indented by two spaces.
  EXPECT_EQ(text.rfind("{\n  \"id\": \"m_up_1\",\n  \"firmId\": \"firm\",", 0), 0u) << text.substr(0, 80);
  // Parses without exceptions; a failure shows as a discarded value.
  const Json parsed = Json::parse(text, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded());
  EXPECT_EQ(parsed, toJson(m));
  EXPECT_EQ(parsed["intakes"][0]["lines"].size(), 4u);
  EXPECT_EQ(parsed["intakes"][0]["vendorField"], 1);
}

// A matter built from the example call, as a new intake builds it.
Matter exampleMatter() {
  // Reads the example call from the source tree so the PDFs are built from a full transcript.
  std::ifstream in(std::string(CALVERO_SOURCE_DIR) + "/examples/slip-and-fall.vtt");
  const std::string vtt((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Intake intake;
  intake.id = "upload-example";
  intake.firmId = "firm";
  intake.source = "upload";
  intake.startedAt = "2026-06-10T18:30:00.000Z";
  intake.receivedAt = "2026-06-10T18:45:00.000Z";
  intake.callerNumber = "(786) 555-0112";
  intake.lines = parseTranscript(vtt);
  // The duration is the last line's offset, set only when there are lines.
  if (!intake.lines.empty()) intake.durationSecs = intake.lines.back().t;
  auto built = buildMatter(intake, nyFirm(), {}, "CV-2026-0001", "2026-06-10T18:45:00.000Z");
  EXPECT_TRUE(built.has_value());
  // A failed build is recorded by the EXPECT above and yields an empty matter.
  return built ? *built : Matter{};
}

TEST(MatterPdfs, AreValidAndReadInTheOrderWritten) {
  Matter m = exampleMatter();
  ASSERT_FALSE(m.intakes.empty());
  // Both the plain footer and the synthetic footer are checked.
  for (bool synthetic : {false, true}) {
    m.synthetic = synthetic;
    auto file = buildMatterFile(m, nyFirm(), kBuiltAt);
    auto transcript = buildTranscriptPdf(m, nyFirm(), kBuiltAt);
    ASSERT_TRUE(file.has_value() && transcript.has_value());
    EXPECT_LT(file->size(), 150u * 1024);  // font subsets, not whole fonts
    for (const Bytes* pdf : {&*file, &*transcript}) {
      TempPdf tmp(*pdf);
      int status = 0;
      // Any nonzero exit from qpdf fails the check, and its output is shown.
      std::string check = run("qpdf --check " + tmp.path() + " 2>&1", &status);
      EXPECT_EQ(status, 0) << check;
    }
    TempPdf tmp(*file);
    int status = 0;
    const std::string text = run("pdftotext -layout " + tmp.path() + " - 2>&1", &status);
    ASSERT_EQ(status, 0) << text;
    // Each piece is searched for from where the previous one was found, so they must appear in
    // this order.
    size_t at = 0;
    for (const char* piece : {"Calvero", "Matter file \u00B7 CV-2026-0001", "Summary", "Next action",
                              "Qualification", "Parties", "Conflict check", "Dates and candidate deadlines",
                              "Contact timeline", "Documents", "Notes", "1. Transcript line"}) {
      const size_t found = text.find(piece, at);
      EXPECT_NE(found, std::string::npos) << piece << " after offset " << at;
      if (found != std::string::npos) at = found;
    }
    const std::string foot = synthetic ? "CV-2026-0001 \u00B7 Marsh & Cole \u00B7 Synthetic records"
                                       : "CV-2026-0001 \u00B7 Marsh & Cole";
    EXPECT_NE(text.find(foot), std::string::npos);
    // The synthetic marker appears exactly when the matter is synthetic.
    EXPECT_EQ(text.find("Synthetic records") != std::string::npos, synthetic);
    // The first page's footer numbers it against the page total.
    EXPECT_NE(text.find("Powered by Veltrix \u00B7 1 of "), std::string::npos);
  }
}


// A call as a new user's might be: names in every script, a 5,000-word
// answer, a 300-character address, and a firm name of 190 characters.
struct Demanding {
  Matter matter;
  Firm firm;
  std::vector<std::string> words;  // what the pages must give back
  // The address of exactly 300 characters, expected whole in the extracted text.
  std::string url;
};

Demanding demandingCall() {
  Demanding d;
  d.firm = nyFirm();
  d.firm.name =
      "Bufete Jur\u00EDdico Casta\u00F1eda, Nguy\u1EC5n & \u0141ukasz W\u00F3jcik Abogados y Consultores Legales "
      "Asociados de Florida Central, Servicios de Inmigraci\u00F3n, Familia y Lesiones Personales, PLLC";
  d.matter = exampleMatter();
  d.url = "https://claims.example.com/portal/claims/FL-2026-000123456789/documents/";
  while (d.url.size() < 300) d.url += "attachment-" + std::to_string(d.url.size()) + "/";
  // The loop above can run past 300 characters; resize cuts the address to exactly 300.
  d.url.resize(300);
  std::string answer;
  // 5,000 words with every 17th prefixed by "Then"; since 4999 % 17 is 1, the last word is
  // word4999, which shows the answer was kept to its end.
  for (int i = 0; i < 5000; ++i) answer += (i % 17 == 0 ? "Then " : "word") + std::to_string(i) + " ";
  const std::vector<std::string> said = {
      "My wife is \u738B\u79C0\u82F1 and my cousin is \u0141ukasz W\u00F3jcik.",
      "Our neighbour Nguy\u1EC5n Th\u1ECB Minh Khai saw it.",
      "The driver was \u0418\u0432\u0430\u043D \u041F\u0435\u0442\u0440\u043E\u0432 with \u0395\u03BB\u03AD\u03BD\u03B7 \u03A0\u03B1\u03C0\u03B1\u03B4\u03BF\u03C0\u03BF\u03CD\u03BB\u03BF\u03C5.",
      "The owner is \u0645\u062D\u0645\u062F \u0627\u0644\u0639\u0644\u064A and his partner \u05D3\u05D5\u05D3 \u05DB\u05D4\u05DF.",
      "The claim is at " + d.url + " and mail maria.castellanos-villanueva@bufete-juridico-castaneda.example.com",
      answer,
  };
  Intake& intake = d.matter.intakes.front();
  // The added lines continue the numbering after the example's existing lines.
  int n = static_cast<int>(intake.lines.size());
  // Each new line is numbered after the last one and timed at 4 seconds per line number.
  for (const std::string& text : said) {
    ++n;
    intake.lines.push_back(line(n, "caller", text, n * 4.0));
  }
  // Each added line is cited by one summary part. With n now the last number, part k cites n - 5 +
  // k, so part 0 cites the first of the six added lines. Each part is cut to 200 characters.
  for (size_t k = 0; k < said.size(); ++k) d.matter.summaryParts.push_back({said[k].substr(0, 200), {n - 5 + static_cast<int>(k)}});
  Party party;
  party.name = "\u738B\u79C0\u82F1";
  party.role = "spouse";
  party.kind = "person";
  // The long address also goes into a party note, so the matter file has to wrap it too.
  party.note = d.url;
  d.matter.parties.push_back(party);
  // One word from each script, plus the last word of the long answer.
  d.words = {"\u738B\u79C0\u82F1", "\u0141ukasz", "W\u00F3jcik", "Nguy\u1EC5n", "Th\u1ECB", "\u0418\u0432\u0430\u043D",
             "\u041F\u0435\u0442\u0440\u043E\u0432", "\u0395\u03BB\u03AD\u03BD\u03B7", "\u0645\u062D\u0645\u062F",
             "\u0627\u0644\u0639\u0644\u064A", "\u05D3\u05D5\u05D3", "\u05DB\u05D4\u05DF", "word4999"};
  return d;
}

struct WordBox {
  double x_min, x_max;
  std::string text;
};

// Parses the bounding-box HTML from pdftotext; the y values are read but not kept.
std::vector<WordBox> wordBoxes(const std::string& path) {
  int status = 0;
  const std::string html = run("pdftotext -bbox " + path + " - 2>&1", &status);
  EXPECT_EQ(status, 0);
  std::vector<WordBox> out;
  // Moving past each match makes the next find start after it.
  for (size_t at = 0; (at = html.find("<word xMin=\"", at)) != std::string::npos; ++at) {
    WordBox w{};
    double y_min = 0, y_max = 0;
    std::sscanf(html.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &w.x_min, &y_min,
                &w.x_max, &y_max);
    // The word's text lies between the tag's closing '>' and "</word>".
    const size_t open = html.find('>', at) + 1;
    w.text = html.substr(open, html.find("</word>", open) - open);
    out.push_back(std::move(w));
  }
  return out;
}

std::string withoutBlanks(std::string text) {
  // Removes spaces, newlines and form feeds so that text broken across lines and pages joins up
  // again.
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
  return text;
}

TEST(MatterPdfs, KeepEveryCharacterAndEveryWordInsideThePage) {
  const Demanding d = demandingCall();
  // Both PDFs are planned from the same stress matter and firm.
  const DocumentPlan plans[] = {planMatterFile(d.matter, d.firm), planTranscriptPdf(d.matter, d.firm)};
  for (const DocumentPlan& plan : plans) {
    auto pdf = renderPlan(plan, kBuiltAt);
    ASSERT_TRUE(pdf.has_value()) << pdf.error().message;
    TempPdf tmp(*pdf);
    int status = 0;
    const std::string check = run("qpdf --check " + tmp.path() + " 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    const std::string fonts = run("pdffonts " + tmp.path(), &status);
    // Each font row must show yes in three adjacent columns, which for pdffonts are embedded,
    // subset and Unicode map.
    for (std::string_view row : text::split(fonts, '\n')) {
      if (row.empty() || row.starts_with("name") || row.starts_with("---")) continue;
      EXPECT_NE(row.find(" yes yes yes "), std::string_view::npos) << row;
    }
    std::string text = run("pdftotext " + tmp.path() + " - 2>&1", &status);
    // Removes the directional embedding marks U+202A to U+202C, three UTF-8 bytes each, which
    // extraction may place around right-to-left text.
    for (const char* mark : {"\u202A", "\u202B", "\u202C"}) {
      for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, 3);
    }
    for (const std::string& word : d.words) EXPECT_NE(text.find(word), std::string::npos) << word << " in " << plan.label;
    // The address runs over lines and pages: read it without the footers.
    std::string body;
    for (std::string_view line : text::split(text, '\n')) {
      // Footer lines would break the address where it crosses pages, so they are dropped before it
      // is rejoined.
      if (line.find("Powered by Veltrix") == std::string_view::npos && !line.starts_with("CV-2026-0001 \u00B7")) {
        body += std::string(line) + "\n";
      }
    }
    EXPECT_NE(withoutBlanks(body).find(d.url), std::string::npos) << plan.label;
    // No replacement mark appears in the extracted text, so every character was drawn in a font.
    EXPECT_EQ(text.find("\uFFFD"), std::string::npos) << plan.label;
    for (const WordBox& w : wordBoxes(tmp.path())) {
      // Every word box lies within the margins, with half a point allowed either side.
      EXPECT_GE(w.x_min, kMarginLeft - 0.5) << w.text;
      EXPECT_LE(w.x_max, kMarginRight + 0.5) << w.text;
    }
  }
}

// No heading is the last line above a page's footer, and a conflict flag's
// first line never stands alone at the foot of a page, wherever the flow
// puts them.
TEST(MatterPdfs, NoHeadingOrGroupOpeningEndsAPage) {
  Matter m = fullMatter();
  // Adding one witness at a time shifts the later sections down, so over 40 runs the headings and
  // groups fall at many points relative to the page ends.
  for (int extra = 0; extra < 40; ++extra) {
    Party p;
    p.name = "Witness " + std::to_string(extra);
    p.role = "witness";
    m.parties.push_back(p);
    const LayoutState doc = layOutPlan(planMatterFile(m, nyFirm()), kBuiltAt);
    std::vector<PlacedLine> lines;
    for (const PlacedLine& l : placedLines(doc)) {
      // Furniture lines such as the letterhead and footers are left out, so the line after an
      // opener is body text.
      if (!l.furniture) lines.push_back(l);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      // Headings, the first lines of conflict flags and deadline lines are the openers of groups.
      const bool opens = lines[i].heading || lines[i].text.starts_with("Adverse match") ||
                         lines[i].text.starts_with("Possible match") || lines[i].text.ends_with("Verify this date.");
      if (!opens) continue;
      // An opener must never be the last body line of the document.
      ASSERT_LT(i + 1, lines.size()) << lines[i].text;
      EXPECT_EQ(lines[i + 1].page, lines[i].page) << lines[i].text << " with " << extra << " more parties";
    }
  }
}

}  // namespace
}  // namespace calvero
