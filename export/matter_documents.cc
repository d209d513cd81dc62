/*
 * Turns one stored matter into its export documents. Each PDF is first planned: the section
 * writers append headings, paragraphs and spaces through a Writer into a DocumentPlan. For the
 * matter file, one NoteList numbers every cited transcript line in the order the statements are
 * written, and writeNotes lists those lines last. layOutPlan then walks the blocks in order and
 * uses roomFrom so that a heading or a kept group only starts where it fits. renderPlan hands the
 * laid-out pages to finishDocument, while the plain-text transcript and the JSON record are built
 * directly from the matter without a plan.
 */
#include "export/matter_documents.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/text.h"
#include "core/intake/calendar.h"
#include "core/intake/transcript.h"
#include "core/records/json.h"
#include "core/records/labels.h"
#include "core/rules/matter_build.h"

namespace calvero {

namespace {

// Indexed 0 to 11; formatStamp maps a month numbered 1 to 12 onto this range.
constexpr const char* kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Printed after the deadlines whether or not there are any; the tests compare that paragraph with
// this exact text, so a rewording must be made in both places.
constexpr const char* kDisclaimer =
    "Candidate dates are calendar prompts for the attorney to verify against the facts, tolling "
    "and the governing law. They are not legal advice and are not a calculation of any "
    "limitations period.";

// The calendar day of an instant in UTC: its first ten characters.
std::string dayOf(std::string_view instant) { return std::string(instant.substr(0, 10)); }

// The firm's clock for an instant; UTC when the zone is unknown, nothing when
// the instant cannot be read.
std::optional<LocalClock> clockOf(std::string_view instant, std::string_view zone) {
  if (auto local = localClock(instant, zone)) return *local;
  // Reached when the firm's zone gives no clock; retrying in UTC lets an unknown zone name still
  // produce a stamp, while an instant that cannot be read fails here too and yields nullopt.
  if (auto utc = localClock(instant, "UTC")) return *utc;
  return std::nullopt;
}

// A statement with its note references, each note number a link to its note.
struct Statement {
  // Links hold byte offsets into text, so once a link is made the text may only grow at its end.
  std::string text;
  std::vector<TextLink> links;

  // Appends a reference made by NoteList::noteRef (" [2,3]").
  void addRef(const std::string& ref) {
    // Offsets are counted from the length before the reference was appended, so each link covers
    // only digits of that reference. Example: an 18-byte text plus " [1,2]" gives a link over
    // bytes 20 to 21 to note-1 and one over 22 to 23 to note-2.
    const size_t base = text.size();
    text += ref;
    for (size_t i = 0; i < ref.size();) {
      if (!text::isAsciiDigit(static_cast<unsigned char>(ref[i]))) {
        ++i;
        continue;
      }
      // A run of digits is one note number, so " [12]" makes a single link over both digits to
      // note-12; commas, spaces and brackets are stepped over.
      size_t j = i;
      while (j < ref.size() && text::isAsciiDigit(static_cast<unsigned char>(ref[j]))) ++j;
      links.push_back({base + i, base + j, noteAnchor(ref.substr(i, j - i))});
      i = j;
    }
  }

  // writeNotes gives note k this same anchor, so every link made here has a destination.
  static std::string noteAnchor(std::string_view number) { return "note-" + std::string(number); }
};

// Collects the blocks of a plan.
class Writer {
 public:
  // Holds the plan by reference: the plan must outlive the writer, and blocks land in it in call
  // order.
  explicit Writer(DocumentPlan& plan) : plan_(plan) {}

  void heading(std::string text) {
    DocumentBlock b;
    b.kind = DocumentBlock::Kind::kHeading;
    b.text = std::move(text);
    plan_.blocks.push_back(std::move(b));
  }
  void paragraph(std::string text, ParagraphOptions options = {}, ParagraphMarks marks = {}) {
    DocumentBlock b;
    b.text = std::move(text);
    b.options = options;
    b.marks = std::move(marks);
    plan_.blocks.push_back(std::move(b));
  }
  // Moves the statement's links into the marks; their offsets stay valid because the text is
  // passed on unmodified.
  void paragraph(Statement statement, ParagraphOptions options = {}) {
    ParagraphMarks marks;
    marks.links = std::move(statement.links);
    paragraph(std::move(statement.text), options, std::move(marks));
  }
  // The last paragraph stays on its page with the opening of the next one.
  void keepWithNext() { plan_.blocks.back().keep_with_next = true; }
  void space(double points) {
    DocumentBlock b;
    b.kind = DocumentBlock::Kind::kSpace;
    b.space = points;
    plan_.blocks.push_back(std::move(b));
  }

 private:
  DocumentPlan& plan_;
};

// Default type with only the space after the paragraph changed.
ParagraphOptions withGap(double gap) {
  ParagraphOptions o;
  o.gap = gap;
  return o;
}

ParagraphOptions bold(double gap) {
  ParagraphOptions o = withGap(gap);
  o.font = PdfFont::kTimesBold;
  return o;
}

// The small grey line under a statement.
ParagraphOptions meta(double gap = ParagraphOptions{}.gap, double indent = 0) {
  ParagraphOptions o;
  o.font = PdfFont::kHelvetica;
  o.size = 9.5;
  o.color = kInk3;
  o.gap = gap;
  o.indent = indent;
  return o;
}

// The default indent of 12 points matches the indent of the conflict status lines, which are
// written through meta.
ParagraphOptions indented(double gap, double indent = 12) {
  ParagraphOptions o = withGap(gap);
  o.indent = indent;
  return o;
}

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Sizes in whole kilobytes, halves rounded upwards as Math.round does.
std::string kilobytes(int64_t size) {
  // Example: 300 bytes gives 0.29 + 0.5, floored to 0; 1536 bytes gives exactly 2.0, so a half
  // rounds up; -512 gives 0.
  return std::to_string(static_cast<int64_t>(std::floor(static_cast<double>(size) / 1024 + 0.5)));
}

// Any decision other than "in" or "refer", including an empty one, reads as not a prospective
// client.
std::string decisionLabel(std::string_view decision) {
  if (decision == "in") return "Within the firm's practice";
  if (decision == "refer") return "Refer";
  return "Not a prospective client";
}

// The first line numbered `n` among the matter's intakes, in order.
const TranscriptLine* transcriptLine(const Matter& matter, int n) {
  // Searches intakes in stored order and returns the first match, so a number that repeats in a
  // later call is never reached; returns nullptr when no intake has the number.
  for (const Intake& intake : matter.intakes) {
    for (const TranscriptLine& line : intake.lines) {
      if (line.n == n) return &line;
    }
  }
  return nullptr;
}

void writeOpening(Writer& w, const Matter& m) {
  // The title is a paragraph, not a heading; keepWithNext holds it on the page of the metadata
  // line below.
  ParagraphOptions title;
  title.size = 22;
  title.lead = 27;
  title.gap = 2;
  w.paragraph(m.title, title);
  w.keepWithNext();
  // The opened date is the UTC day of createdAt, not the firm's local day.
  w.paragraph(std::string(practiceAreaLabel(m.area)) + " \u00B7 " + std::string(statusLabel(m.status)) +
                  " \u00B7 opened " + formatDate(dayOf(m.createdAt)),
              meta(10));
}

void writeSummary(Writer& w, const Matter& m, NoteList& notes) {
  w.heading("Summary");
  Statement summary;
  // Parts are joined by single spaces, and each part is followed at once by its own reference, so
  // a part without cites adds no brackets.
  bool first = true;
  for (const SummaryPart& part : summaryPartsOf(m)) {
    if (!first) summary.text += " ";
    first = false;
    summary.text += part.text;
    summary.addRef(notes.noteRef(part.cite));
  }
  w.paragraph(std::move(summary));
}

void writeNextAction(Writer& w, const Matter& m) {
  w.heading("Next action");
  // The bold action is kept with its due line so the two never split across pages.
  w.paragraph(m.nextAction.text, bold(ParagraphOptions{}.gap));
  w.keepWithNext();
  w.paragraph("Due " + formatLongDate(m.nextAction.due) + ". " + m.nextAction.why, meta());
}

void writeQualification(Writer& w, const Matter& m, NoteList& notes) {
  w.heading("Qualification");
  const Qualification& q = m.qualification;
  Statement decision{decisionLabel(q.decision) + " \u2014 " + q.reason, {}};
  decision.addRef(notes.noteRef(q.cite));
  w.paragraph(std::move(decision));
  for (const Escalation& e : m.escalations) {
    // Any level other than "urgent" is written as "Soon".
    Statement escalation{std::string(e.level == "urgent" ? "Urgent" : "Soon") + ": " + e.reason, {}};
    escalation.addRef(notes.noteRef(e.cite));
    w.paragraph(std::move(escalation), indented(2));
  }
}

void writeParties(Writer& w, const Matter& m, NoteList& notes) {
  w.heading("Parties");
  for (const Party& p : m.parties) {
    Statement party{p.name + " \u2014 " + p.role, {}};
    // The optional phone, email and note are appended in that order, each after a middle dot, and
    // only when present.
    for (const auto* extra : {&p.phone, &p.email, &p.note}) {
      if (*extra) party.text += " \u00B7 " + **extra;
    }
    party.addRef(notes.noteRef(p.cite));
    w.paragraph(std::move(party), withGap(2));
  }
}

void writeConflicts(Writer& w, const Matter& m) {
  w.heading("Conflict check");
  // One sentence stands for an empty list; the loop below then writes nothing.
  if (m.conflicts.empty()) {
    w.paragraph("No matches against the firm's other matters (checked " +
                formatDate(dayOf(m.conflictCheckedAt)) + ").");
  }
  for (const ConflictFlag& f : m.conflicts) {
    // Each flag forms a three-paragraph group. The match line and the reason are both kept with
    // what follows, so the first one asks for room for itself, the whole reason and the opening of
    // the status line.
    w.paragraph(std::string(f.adverse ? "Adverse match" : "Possible match") + ": " + f.newParty + " ~ " +
                    f.matchedName + " (" + f.matterNo + ", " + f.matterTitle + ")",
                bold(1));
    w.keepWithNext();
    w.paragraph(f.reason, indented(1));
    w.keepWithNext();
    // The status line ends the group without keep_with_next; an unresolved flag says it is open
    // instead.
    if (f.resolution) {
      const ConflictResolution& r = *f.resolution;
      w.paragraph(std::string(r.state == "cleared" ? "Cleared" : "Conflict confirmed") + " by " + r.by +
                      " on " + formatDate(dayOf(r.at)) + ": " + r.note,
                  meta(ParagraphOptions{}.gap, 12));
    } else {
      w.paragraph("Open \u2014 an attorney clears or confirms this. Calvero never declines a matter on its own.",
                  meta(ParagraphOptions{}.gap, 12));
    }
  }
}

void writeDates(Writer& w, const Matter& m, NoteList& notes) {
  w.heading("Dates and candidate deadlines");
  for (const DateMention& d : m.dates) {
    Statement mention{d.label + ": " + formatLongDate(d.date) + " \u2014 caller said " + inQuotes(d.spoken), {}};
    mention.addRef(notes.noteRef(d.cite));
    w.paragraph(std::move(mention), withGap(2));
  }
  // Separates the mentions from the deadlines even when either list is empty.
  w.space(4);
  for (const Deadline& d : m.deadlines) {
    w.paragraph(formatLongDate(d.due) + " \u2014 " + d.title + ". Verify this date.", bold(1));
    w.keepWithNext();
    ParagraphOptions basis_type = indented(ParagraphOptions{}.gap);
    basis_type.size = 10.5;
    // The reference is inserted before the closing full stop, so the numbers sit right after
    // "from", as in "from [4,5].".
    Statement basis{d.basis + ". Rule: " + d.rule + ". Trigger date from", {}};
    basis.addRef(notes.noteRef(d.sourceLine));
    basis.text += ".";
    w.paragraph(std::move(basis), basis_type);
  }
  ParagraphOptions disclaimer;
  disclaimer.font = PdfFont::kTimesItalic;
  disclaimer.size = 10;
  disclaimer.color = kInk3;
  w.paragraph(kDisclaimer, disclaimer);
}

void writeTimeline(Writer& w, const Matter& m, const Firm& firm) {
  w.heading("Contact timeline");
  // Sorts pointers rather than copies, so the const matter stays in stored order. Instants compare
  // as strings, and stable_sort keeps entries with equal instants in their stored order.
  std::vector<const TimelineEntry*> entries;
  for (const TimelineEntry& e : m.timeline) entries.push_back(&e);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TimelineEntry* a, const TimelineEntry* b) { return a->at < b->at; });
  for (const TimelineEntry* e : entries) {
    // Detail and author are added only when present.
    std::string line = formatStamp(e->at, firm.timezone) + " \u2014 " + e->title;
    if (e->detail) line += " (" + *e->detail + ")";
    if (e->by) line += ", by " + *e->by;
    w.paragraph(line, withGap(2));
  }
}

void writeDocuments(Writer& w, const Matter& m) {
  w.heading("Documents");
  // The placeholder appears only when nothing would be listed: no documents and no recording
  // address in any intake.
  const bool any_recording_url = std::any_of(m.intakes.begin(), m.intakes.end(),
                                             [](const Intake& i) { return i.recordingUrl.has_value(); });
  const bool any_lines =
      std::any_of(m.intakes.begin(), m.intakes.end(), [](const Intake& i) { return !i.lines.empty(); });
  if (m.documents.empty() && !any_recording_url) {
    // If any intake has lines the wording says a transcript is attached, otherwise that there is
    // none.
    w.paragraph(any_lines ? "Transcript attached to this file." : "No call transcript on file.");
  }
  for (const MatterDocument& d : m.documents) {
    w.paragraph(d.name + " \u2014 " + d.kind + ", " + kilobytes(d.size) + " KB", withGap(2));
  }
  // Recording addresses follow the documents, one paragraph for each intake that has one.
  for (const Intake& i : m.intakes) {
    if (i.recordingUrl) w.paragraph("Call recording on the intake line: " + *i.recordingUrl, withGap(2));
  }
}

void writeNotes(Writer& w, const Matter& m, const NoteList& notes) {
  // With no cites the whole section, heading included, is left out.
  if (notes.lines().empty()) return;
  w.heading("Notes");
  ParagraphOptions note = withGap(2);
  note.size = 9.5;
  for (size_t k = 0; k < notes.lines().size(); ++k) {
    // Note k + 1 is the k-th cited line number, counting from zero.
    const int n = notes.lines()[k];
    const TranscriptLine* line = transcriptLine(m, n);
    std::string text = std::to_string(k + 1) + ". Transcript line " + std::to_string(n);
    if (line && line->t) text += " (" + formatCallClock(*line->t) + ")";
    text += std::string(", ") + (line && line->speaker == "agent" ? "intake line" : "caller") + ": " +
            inQuotes(line ? line->text : "");
    ParagraphMarks marks;
    // Same anchor form as the links made by Statement::addRef, numbered from 1.
    marks.anchor = Statement::noteAnchor(std::to_string(k + 1));
    w.paragraph(text, note, std::move(marks));
  }
}

void writeCall(Writer& w, const Intake& intake, const Firm& firm) {
  ParagraphOptions heading;
  heading.size = 16;
  heading.lead = 21;
  // The call line is a paragraph carrying an outline bookmark, so each call becomes a bookmark
  // without going through heading layout.
  ParagraphMarks bookmark;
  bookmark.outline = true;
  w.paragraph("Call of " + formatCallTime(intake.startedAt, firm.timezone), heading, std::move(bookmark));
  w.keepWithNext();
  std::string about;
  // Caller number, line count and duration are joined by middle dots. A duration that is absent or
  // zero is left out, so a call with neither extra reads just "N lines".
  if (intake.callerNumber) about += "From " + *intake.callerNumber + " \u00B7 ";
  about += std::to_string(intake.lines.size()) + " lines";
  if (intake.durationSecs && *intake.durationSecs != 0) about += " \u00B7 " + formatCallClock(*intake.durationSecs);
  w.paragraph(about, meta(10));
  // The call line and this summary line both keep with next, so they start a page only together
  // with the first transcript row.
  w.keepWithNext();
  ParagraphOptions row = withGap(3);
  row.size = 10.5;
  for (const TranscriptLine& line : intake.lines) {
    std::string text = std::to_string(line.n) + " ";
    if (line.t) text += "[" + formatCallClock(*line.t) + "] ";
    text += std::string(speakerLabel(line.speaker)) + ": " + line.text;
    w.paragraph(text, row);
  }
}

// What must fit on the page for block i to start there: a paragraph's
// first two lines, or all of a paragraph kept with what follows plus what
// that needs; a heading's 44 points and what follows it.
double roomFrom(const DocumentPlan& plan, size_t i) {
  // Past the last block nothing more is needed.
  if (i >= plan.blocks.size()) return 0;
  const DocumentBlock& b = plan.blocks[i];
  switch (b.kind) {
    // A space or a heading adds its height to what follows, so a heading reserves 44 points plus
    // the opening of the next paragraph; a chain of kept blocks is summed by recursion.
    case DocumentBlock::Kind::kSpace: return b.space + roomFrom(plan, i + 1);
    case DocumentBlock::Kind::kHeading: return 44 + roomFrom(plan, i + 1);
    case DocumentBlock::Kind::kParagraph: break;
  }
  // A paragraph that ends the chain needs only its opening. A kept one needs its full height (no
  // line limit) plus its gap. Example: for a conflict flag, the match line and the reason count
  // whole, plus the opening of the status line.
  if (!b.keep_with_next) return openingHeight(b.text, b.options);
  return openingHeight(b.text, b.options, std::numeric_limits<int>::max()) + b.options.gap + roomFrom(plan, i + 1);
}

// What must stay under block i on its page.
double roomAfter(const DocumentPlan& plan, size_t i) { return roomFrom(plan, i + 1); }

}  // namespace

// Each cite is looked up linearly, and a new line is appended, so its note number is the list's
// new size. Example: {7, 4, 7} on an empty list gives 7 as note 1, 4 as note 2, and the second 7
// is dropped, so " [1,2]"; {4, 9} next gives " [2,3]".
std::string NoteList::noteRef(const CiteList& cites) {
  std::vector<size_t> numbers;
  for (int line : cites) {
    auto found = std::find(lines_.begin(), lines_.end(), line);
    if (found == lines_.end()) found = lines_.insert(lines_.end(), line);
    const size_t number = static_cast<size_t>(found - lines_.begin()) + 1;
    if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
  }
  // No cites gives no reference at all, rather than " []".
  if (numbers.empty()) return "";
  std::string ref = " [";
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) ref += ",";
    ref += std::to_string(numbers[i]);
  }
  return ref + "]";
}

// An absent cite list reads as empty and leaves the list unchanged.
std::string NoteList::noteRef(const std::optional<CiteList>& cites) {
  return cites ? noteRef(*cites) : std::string();
}

std::string formatStamp(std::string_view instant, std::string_view zone) {
  const auto clock = clockOf(instant, zone);
  // An instant that cannot be read is returned as given.
  if (!clock) return std::string(instant);
  const DayParts p = splitDay(clock->date);
  // Maps month 1 to index 0 and month 12 to index 11, since 23 % 12 is 11.
  return std::string(kShortMonths[(p.month + 11) % 12]) + " " + std::to_string(p.day) + ", " +
         std::to_string(p.year) + ", " + formatClock12(clock->hour, clock->minute);
}

std::string formatCallTime(std::string_view instant, std::string_view zone) {
  const auto clock = clockOf(instant, zone);
  if (!clock) return std::string(instant);
  return formatLongDate(clock->date) + " at " + formatClock12(clock->hour, clock->minute);
}

// The section order fixes the note numbers, because notes are numbered as cites are first met;
// moving a citing section renumbers them. writeNotes must come last because it lists what the
// earlier sections cited.
DocumentPlan planMatterFile(const Matter& matter, const Firm& firm) {
  DocumentPlan plan;
  plan.foot = matter.no + " \u00B7 " + firm.name;
  plan.synthetic = matter.synthetic;
  plan.title = matter.no + " \u2014 " + matter.title;
  plan.firm_name = firm.name;
  plan.label = "Matter file \u00B7 " + matter.no;
  plan.unshown_note = kUnshownNote;
  Writer w(plan);
  NoteList notes;
  writeOpening(w, matter);
  writeSummary(w, matter, notes);
  writeNextAction(w, matter);
  writeQualification(w, matter, notes);
  writeParties(w, matter, notes);
  writeConflicts(w, matter);
  writeDates(w, matter, notes);
  writeTimeline(w, matter, firm);
  writeDocuments(w, matter);
  writeNotes(w, matter, notes);
  return plan;
}

// Only the calls are written; with no intakes the plan has no blocks and the document holds the
// letterhead alone.
DocumentPlan planTranscriptPdf(const Matter& matter, const Firm& firm) {
  DocumentPlan plan;
  plan.foot = matter.no + " \u00B7 " + firm.name + " \u00B7 Transcript";
  plan.synthetic = matter.synthetic;
  plan.title = matter.no + " \u2014 Transcript";
  plan.firm_name = firm.name;
  plan.label = "Transcript \u00B7 " + matter.no;
  plan.unshown_note = kUnshownNote;
  Writer w(plan);
  for (const Intake& intake : matter.intakes) writeCall(w, intake, firm);
  return plan;
}

LayoutState layOutPlan(const DocumentPlan& plan, int64_t built_at_ms) {
  LayoutState doc = newDocument(plan.foot, plan.synthetic, plan.title, built_at_ms);
  doc.unshown_note = plan.unshown_note;
  drawLetterhead(doc, plan.firm_name, plan.label);
  bool kept = false;  // the block before was kept with this one: its room is already made
  for (size_t i = 0; i < plan.blocks.size(); ++i) {
    const DocumentBlock& block = plan.blocks[i];
    switch (block.kind) {
      case DocumentBlock::Kind::kHeading:
        // A heading is drawn with the room that must follow it, and it ends any chain.
        drawHeading(doc, block.text, roomAfter(plan, i));
        kept = false;
        break;
      case DocumentBlock::Kind::kParagraph:
        // Only the first paragraph of a kept chain asks for room, and roomFrom covers the whole
        // chain from there; the later members are drawn without a new check.
        if (block.keep_with_next && !kept) needRoom(doc, roomFrom(plan, i));
        drawParagraph(doc, block.text, block.options, block.marks);
        kept = block.keep_with_next;
        break;
      // A space moves the cursor directly and leaves kept as it was.
      case DocumentBlock::Kind::kSpace: doc.y -= block.space; break;
    }
  }
  return doc;
}

// layOutPlan returns no Result, so finishDocument is the only source of an error.
Result<Bytes> renderPlan(const DocumentPlan& plan, int64_t built_at_ms) {
  LayoutState doc = layOutPlan(plan, built_at_ms);
  return finishDocument(doc);
}

Result<Bytes> buildMatterFile(const Matter& matter, const Firm& firm, int64_t built_at_ms) {
  return renderPlan(planMatterFile(matter, firm), built_at_ms);
}

Result<Bytes> buildTranscriptPdf(const Matter& matter, const Firm& firm, int64_t built_at_ms) {
  return renderPlan(planTranscriptPdf(matter, firm), built_at_ms);
}

// Calls are separated by a blank line. The closing brand line follows even when there are no
// intakes, giving just two newlines and that line.
std::string buildTranscriptText(const Matter& matter) {
  std::string out;
  for (size_t i = 0; i < matter.intakes.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += renderTranscript(matter.intakes[i].lines);
  }
  return out + "\n\nPowered by Veltrix\n";
}

// Indents by two spaces.
std::string buildMatterJson(const Matter& matter) { return stringify(toJson(matter), 2); }

}  // namespace calvero
