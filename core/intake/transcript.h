// Transcript import: turns a pasted or loaded transcript (JSON, WebVTT,
// SubRip, labelled or unlabelled plain text) into numbered TranscriptLine
// records, and shows a transcript again as numbered text and call clocks.
//
// The parser never fails: whatever the input (empty, binary, invalid UTF-8,
// huge, deeply nested), it returns a list, possibly empty, in time linear in
// the size of the input. Deciding whether the result is usable is the
// caller's business. All functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"

namespace calvero {

// "agent" when the trimmed label is a firm-side label (agent, intake,
// assistant, ai, bot, receptionist, operator, calvero, firm, staff,
// intake line), "caller" when it is a caller-side label (caller, user,
// client, customer, prospect, human, speaker 2), otherwise `fallback`.
// Letter case is ignored.
std::string classifySpeaker(std::string_view label, std::string_view fallback);

// The lines whose text is not empty after trimming, each text trimmed,
// numbered n = 1, 2, 3 … in order. Speaker and time are kept; `n` on input
// is ignored.
std::vector<TranscriptLine> numberLines(std::vector<TranscriptLine> lines);

// The text of a transcript file, as parseTranscript reads it: a Word
// document's paragraphs one per line (see word_document.h); any other file's
// bytes as UTF-8 text, UTF-16 with a byte-order mark decoded and invalid
// sequences replaced. Fails, with one line to show, for a ZIP archive that is
// no readable Word document or breaks the limits of one.
Result<std::string> transcriptFileText(std::string_view bytes);

// Reads a transcript. JSON documents holding a line array (the document
// itself, data.transcript, transcript or lines) give one line per element;
// everything else is read line by line as WebVTT, SubRip or plain text with
// optional time stamps and speaker labels.
//
// Where the speakers are people rather than the labels of the vocabularies
// (no piece bears such a label or a voice tag), a text in which at least two
// names, ignoring case, each begin at least two pieces is a named dialogue:
// every piece that begins with a name — "Dana Ruiz: …", "Dana Ruiz (0:04): …",
// or the header "Dana Ruiz  0:04" alone, its words on the pieces after it —
// starts a line of its own, at the time written with the name, without the
// name. A name of a vocabulary takes its side; of the others the first to
// speak is the firm's side (unless a vocabulary name holds it) and the rest
// are callers. In WebVTT input (text that begins
// with the WEBVTT signature) cue markup is no text: tags of classes, styles,
// voices, languages and ruby and timestamp tags are removed and the
// references &amp; &lt; &gt; &nbsp; &lrm; &rlm; decoded.
//
//   parseTranscript("Agent: Hello\nCaller: Hi")
//     → {agent "Hello" n=1}, {caller "Hi" n=2}
std::vector<TranscriptLine> parseTranscript(std::string_view text);

// One row per line joined with LF (none after the last): the number
// right-aligned in three columns, two spaces, "[m:ss] " when the line has a
// time, then "Intake line" or "Caller", ": " and the text.
//
//   "  7  [1:05] Caller: It was raining."
std::string renderTranscript(const std::vector<TranscriptLine>& lines);

// Minutes (not limited to 59), a colon and two-digit seconds, both rounded
// down: 0 → "0:00", 65.7 → "1:05", 3725 → "62:05". A negative or non-finite
// value is shown as "0:00".
std::string formatCallClock(double seconds);

}  // namespace calvero
