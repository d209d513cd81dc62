/*
 * Tests the transcript importer through its public functions: classifySpeaker, numberLines,
 * parseTranscript, transcriptFileText, renderTranscript and formatCallClock. Most parser tests are
 * tables of Case rows. runCases parses each input and hands the result to expectLines, which
 * checks the speaker, text, time and 1-based number of every line. One file-level test builds a
 * four-turn call in five speaker layouts and three file forms. It reads each through
 * transcriptFileText and parseTranscript, then passes the lines to analyseTranscript to check that
 * the caller's name and incident date still come out. Other tests feed empty, invalid UTF-8,
 * UTF-16, deeply nested and very large inputs.
 */
#include "core/intake/transcript.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/text.h"
#include "core/intake/analyser.h"
#include "core/intake/word_test_files.h"

namespace calvero {
namespace {

// One wanted output line; it has no number field because expectLines derives the wanted `n` from
// the line's position.
struct Expected {
  std::string speaker;
  std::string text;
  // kNone here means the parsed line must carry no time at all, which is not the same as a time of
  // 0.
  std::optional<double> t;
};

// One table row; `name` goes into SCOPED_TRACE so a failure shows which row of a runCases table
// broke.
struct Case {
  const char* name;
  std::string input;
  std::vector<Expected> lines;
};

void expectLines(const std::vector<TranscriptLine>& got, const std::vector<Expected>& want,
                 const std::string& input) {
  // ASSERT rather than EXPECT, so a result of the wrong length stops here before the loop indexes
  // past the end of `got`.
  ASSERT_EQ(got.size(), want.size()) << input;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].speaker, want[i].speaker) << "line " << i + 1 << " of " << input;
    EXPECT_EQ(got[i].text, want[i].text) << "line " << i + 1 << " of " << input;
    // Optional equality checks both presence and exact value; the fractional times used in the
    // tables (2.5, 1.25, 62.5, 10.5) are exact binary fractions, so exact comparison is intended.
    EXPECT_EQ(got[i].t, want[i].t) << "line " << i + 1 << " of " << input;
    // Numbers must be exactly 1, 2, 3 … by position, so any dropped line has to leave no gap in
    // the numbering.
    EXPECT_EQ(got[i].n, static_cast<int>(i) + 1) << input;
  }
}

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectLines(parseTranscript(c.input), c.lines, c.input);
  }
}

// A disengaged optional, used in the tables to say "no time".
const std::optional<double> kNone;

// The whole trimmed label is matched. "intake  line" with two inner spaces matches nothing and
// gets the fallback. "Speaker 1" and "Attorney" are in neither vocabulary, so the fallback comes
// back, and the empty label also yields the fallback.
TEST(ClassifySpeaker, UsesTrimmedWholeLabelIgnoringCase) {
  struct {
    const char* label;
    const char* fallback;
    const char* side;
  } cases[] = {
      {" Intake Line ", "caller", "agent"},
      {"RECEPTIONIST", "caller", "agent"},
      {"AI", "caller", "agent"},
      {"Speaker 2", "agent", "caller"},
      {"prospect", "agent", "caller"},
      {"Speaker 1", "agent", "agent"},
      {"intake  line", "caller", "caller"},  // the phrase has exactly one space
      {"Attorney", "agent", "agent"},
      {"", "caller", "caller"},
  };
  for (const auto& c : cases) EXPECT_EQ(classifySpeaker(c.label, c.fallback), c.side) << c.label;
}

// The incoming n values (9, 0, 0) are ignored. The middle text trims to nothing and is dropped, so
// the third input line becomes n=2, not 3. Trimming also strips the leading bytes before "Hi"
// while the times pass through unchanged.
TEST(NumberLines, DropsEmptyTextTrimsAndNumbersWithoutGaps) {
  const auto lines = numberLines({{"agent", "  Hello ", 1.5, 9},
                                  {"caller", " \t\xC2\xA0", 2.0, 0},
                                  {"caller", "\xE3\x80\x80Hi", std::nullopt, 0}});
  expectLines(lines, {{"agent", "Hello", 1.5}, {"caller", "Hi", kNone}}, "numberLines");
}

// The third case holds only the WEBVTT signature, a lone cue number and a NOTE comment, none of
// which becomes text.
TEST(ParseTranscript, EmptyInputGivesNoLines) {
  runCases({
      {"empty", "", {}},
      {"white space", " \r\n\t\n\xEF\xBB\xBF ", {}},
      {"only skipped pieces", "WEBVTT\n\n1\n\nNOTE a comment\n", {}},
  });
}

// Pieces without a label join the line before with one space, and a lone CR splits pieces like LF
// does. "Speaker 2"/"Speaker 1" are no labels in plain text, so those pieces alternate agent,
// caller from the start. An unknown or over-long label stays in the text, and a lone number is
// dropped as a cue number.
TEST(ParseTranscript, LabelledPlainText) {
  runCases({
      {"labels ignore case",
       "AGENT: Hello\nIntake Line: How can I help?\ncaller:   I fell",
       {{"agent", "Hello", kNone}, {"agent", "How can I help?", kNone}, {"caller", "I fell", kNone}}},
      {"wrapped lines continue the line before",
       "Agent: How can\nI help?\r\nCaller: I slipped\rat the store",
       {{"agent", "How can I help?", kNone}, {"caller", "I slipped at the store", kNone}}},
      {"a label on its own piece",
       "Agent: Your name?\nCaller:\nDana Whitfield",
       {{"agent", "Your name?", kNone}, {"caller", "Dana Whitfield", kNone}}},
      {"speaker numbers are no plain-text labels",
       "[00:01] Speaker 2: hello\n[00:05] Speaker 1: hi",
       {{"agent", "Speaker 2: hello", 1.0}, {"caller", "Speaker 1: hi", 5.0}}},
      {"an unknown label stays in the text",
       "Agent: Who is calling?\nAttorney: this is Ms. Ruiz",
       {{"agent", "Who is calling? Attorney: this is Ms. Ruiz", kNone}}},
      {"text beyond ASCII",
       "Agent: \xE2\x80\x9CYour name?\xE2\x80\x9D\nCaller: Jos\xC3\xA9 \xF0\x9F\x98\x80",
       {{"agent", "\xE2\x80\x9CYour name?\xE2\x80\x9D", kNone},
        {"caller", "Jos\xC3\xA9 \xF0\x9F\x98\x80", kNone}}},
      {"a cue number alone is dropped",
       "Agent: hi\n42\nCaller: yes",
       {{"agent", "hi", kNone}, {"caller", "yes", kNone}}},
      {"label of more than 25 characters",
       "Agent: hi\nAbcdefghijklmnopqrstuvwxyz: x",
       {{"agent", "hi Abcdefghijklmnopqrstuvwxyz: x", kNone}}},
  });
}

// "10:30" at the start becomes 10*60+30 = 630 seconds. "1:02:03.75]" becomes 3600+120+3 = 3723,
// and here the fraction is not kept. A bracket may be missing on either side. Unlabelled timed
// pieces alternate from the side of the line before: after a caller line comes agent, then caller.
TEST(ParseTranscript, TimeStampsAndAlternation) {
  runCases({
      {"labelled piece with a time prefix", "[00:42] Caller: yes", {{"caller", "yes", 42.0}}},
      {"unlabelled time-stamped pieces alternate",
       "Caller: my name is Dana\n[00:10] where do you live\n[00:15] Miami",
       {{"caller", "my name is Dana", kNone},
        {"agent", "where do you live", 10.0},
        {"caller", "Miami", 15.0}}},
      {"a clock time is removed and becomes the time",
       "10:30 the crash happened", {{"agent", "the crash happened", 630.0}}},
      {"hours, fraction and unpaired bracket",
       "1:02:03.75] Caller: hi\n[00:07 Agent: ok",
       {{"caller", "hi", 3723.0}, {"agent", "ok", 7.0}}},
      {"unlabelled text without times is one agent line",
       "Hello there\nthis is all\none block",
       {{"agent", "Hello there this is all one block", kNone}}},
  });
}

// Cue settings after the timing, such as "align:start", are ignored. A titled WEBVTT header
// survives as the first (agent) line, so the cues after it start on the caller side. SubRip's
// comma fraction "01,250" gives 1.25 s, and "00:01:02,500" gives 62.5.
TEST(ParseTranscript, WebVttAndSubRip) {
  runCases({
      {"cues alternate and keep fractional start times",
       "WEBVTT\n\n1\n00:00:00.000 --> 00:00:02.500\nGood morning\nhow can I help\n\n"
       "2\n00:00:02.500 --> 00:00:05.000 align:start\nI was hurt\n",
       {{"agent", "Good morning how can I help", 0.0}, {"caller", "I was hurt", 2.5}}},
      {"a titled header becomes the first line",
       "WEBVTT - Intake call\n\n00:00:01.000 --> 00:00:03.000\nHello\n\n"
       "00:00:04.000 --> 00:00:06.000\nHi",
       {{"agent", "WEBVTT - Intake call", kNone}, {"caller", "Hello", 1.0}, {"agent", "Hi", 4.0}}},
      {"voice tags name the side",
       "WEBVTT\n\n00:01.000 --> 00:02.000\n<v Speaker 2>Yes</v>\n\n"
       "00:03.000 --> 00:04.000\n<v\tIntake>Thank you",
       {{"caller", "Yes", 1.0}, {"agent", "Thank you", 3.0}}},
      {"a voice tag with a person's name is markup like any other",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<v Dana Whitfield>I slipped",
       {{"agent", "I slipped", 1.0}}},
      {"one-digit minutes are no cue timing",
       "Agent: hi\n1:02.500 --> 1:04.000\nCaller: yo",
       {{"agent", "hi", kNone}, {"caller", "--> 1:04.000", 62.0}, {"caller", "yo", kNone}}},
      {"a word cue identifier joins the line before",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello\n\nintro\n00:00:03.000 --> 00:00:04.000\nHi",
       {{"agent", "Hello intro", 1.0}, {"caller", "Hi", 3.0}}},
      {"a word cue identifier first becomes the first line",
       "WEBVTT\n\nintro\n00:00:01.000 --> 00:00:02.000\nHello",
       {{"agent", "intro", kNone}, {"caller", "Hello", 1.0}}},
      {"comments are skipped, NOTE inside a word is not",
       "WEBVTT\n\nNOTE\nAgent: hi\nNOTE: also a comment\nNOTEworthy",
       {{"agent", "hi NOTEworthy", kNone}}},
      {"SubRip with CR LF",
       "1\r\n00:00:01,250 --> 00:00:03,000\r\nAgent: Hello\r\n\r\n2\r\n"
       "00:01:02,500 --> 00:01:04,000\r\nCaller: Hi\r\n",
       {{"agent", "Hello", 1.25}, {"caller", "Hi", 62.5}}},
  });
}

// Tags are stripped before labels are looked for, so "<c.agent>Agent:</c>" still labels its line.
// Ruby text inside <rt> is kept and only the tags go, giving "mercadomarket". References are
// decoded once, after the tags: "&amp;lt;" ends as "&lt;", never "<", and &quot; is not in the
// decoded set.
TEST(ParseTranscript, WebVttCueMarkupIsNoText) {
  runCases({
      {"closing voice tags and bold",
       "WEBVTT\n\n00:00:01.000 --> 00:00:04.000\n<v Agent>Can I have your full name?</v>\n\n"
       "00:00:04.500 --> 00:00:07.000\n<v Caller>My name is <b>Rosa Betancourt</b>.</v>",
       {{"agent", "Can I have your full name?", 1.0}, {"caller", "My name is Rosa Betancourt.", 4.5}}},
      {"classes, timestamp tags and an ampersand",
       "WEBVTT\n\n00:00:10.500 --> 00:00:16.000\n"
       "<v Caller><c.loud.urgent>I slipped</c> on a wet floor &amp; fell <00:00:12.000>yesterday.</v>",
       {{"caller", "I slipped on a wet floor & fell yesterday.", 10.5}}},
      {"a continuation line is cleaned too",
       "WEBVTT\n\n00:00:19.500 --> 00:00:22.000\n<v Caller>It was at the <i>Sedano’s</i> store,\n"
       "in <u>Hialeah</u>.</v>",
       {{"caller", "It was at the Sedano’s store, in Hialeah.", 19.5}}},
      {"a plain label is looked for once the markup is gone",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<c.agent>Agent:</c> Where did it happen?\n\n"
       "00:00:03.000 --> 00:00:04.000\n<lang es>¿En el&nbsp;<ruby>mercado<rt>market</rt></ruby>?</lang>",
       {{"agent", "Where did it happen?", 1.0}, {"caller", "¿En el mercadomarket?", 3.0}}},
      {"references are decoded once, after the tags, and others stay",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n"
       "&lrm;<v Caller>&lt;i&gt; means &amp;lt;i&gt; &quot;here&quot;&rlm;",
       {{"agent", "<i> means &lt;i> &quot;here&quot;", 1.0}}},
      {"a line of markup alone is like a blank line",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello\n\n00:00:02.000 --> 00:00:03.000\n<i></i>&lrm;\n\n"
       "00:00:03.000 --> 00:00:04.000\nHi",
       {{"agent", "Hello", 1.0}, {"caller", "Hi", 3.0}}},
      {"angle brackets that are no tags stay",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<v Caller>I was <in> the lane, 3 < 4, <vx>",
       {{"caller", "I was <in> the lane, 3 < 4, <vx>", 1.0}}},
      {"markup outside WebVTT is left alone",
       "1\n00:00:01,000 --> 00:00:02,000\n<i>Agent:</i> Hello &amp; welcome",
       {{"agent", "<i>Agent:</i> Hello &amp; welcome", 1.0}}},
  });
}

// Of two or more names each starting at least two pieces, the first to speak takes the agent side
// and the others the caller side. A vocabulary name keeps its own side wherever it stands:
// "Speaker 2" is a caller even when first, leaving "Speaker 1" as the first non-vocabulary name
// and so the agent. Header times such as "1:02:03" give 3723 s, and "(1:00:05)" gives 3605.
TEST(ParseTranscript, NamedDialogues) {
  runCases({
      {"name labels",
       "Dana Ruiz: Thank you for calling.\nMaria Gonzalez: Hi, I fell.\n"
       "Dana Ruiz: When?\nMaria Gonzalez: Yesterday.",
       {{"agent", "Thank you for calling.", kNone},
        {"caller", "Hi, I fell.", kNone},
        {"agent", "When?", kNone},
        {"caller", "Yesterday.", kNone}}},
      {"name labels with times, and wrapped words",
       "Dana Ruiz (00:01): Thank you\nfor calling.\nMaria Gonzalez (0:04): Hi.\n"
       "Dana Ruiz (1:00:05): When?\nMaria Gonzalez (00:09):   Yesterday.",
       {{"agent", "Thank you for calling.", 1.0},
        {"caller", "Hi.", 4.0},
        {"agent", "When?", 3605.0},
        {"caller", "Yesterday.", 9.0}}},
      {"speaker headers with the words below",
       "Dana Ruiz  0:01\nThank you for calling.\n\nMaria Gonzalez  0:04\nHi,\nI fell.\n\n"
       "Dana Ruiz \t 1:02:03\nWhen?\n\nMaria Gonzalez  0:09\nYesterday.",
       {{"agent", "Thank you for calling.", 1.0},
        {"caller", "Hi, I fell.", 4.0},
        {"agent", "When?", 3723.0},
        {"caller", "Yesterday.", 9.0}}},
      {"numbered speakers: Speaker 2 is a caller wherever it stands",
       "Speaker 2 (00:00):\nHello?\nSpeaker 1 (00:02):\nThank you for calling.\n"
       "Speaker 2 (00:04):\nI fell.\nSpeaker 1 (00:06):\nWhen?",
       {{"caller", "Hello?", 0.0},
        {"agent", "Thank you for calling.", 2.0},
        {"caller", "I fell.", 4.0},
        {"agent", "When?", 6.0}}},
      {"time-stamp prefixes give the time",
       "[00:00:01] Dana Ruiz: Thank you for calling.\n[00:00:04] Maria Gonzalez: Hi.\n"
       "[00:00:06] Dana Ruiz: When?\n[00:00:09] Maria Gonzalez: Yesterday.",
       {{"agent", "Thank you for calling.", 1.0},
        {"caller", "Hi.", 4.0},
        {"agent", "When?", 6.0},
        {"caller", "Yesterday.", 9.0}}},
      {"WebVTT cues that begin with the name, markup and all",
       "WEBVTT\n\n1\n00:00:01.000 --> 00:00:03.000\nDana Ruiz: Thank you\nfor calling.\n\n"
       "2\n00:00:04.000 --> 00:00:05.000\n<c.s1>Maria Gonzalez:</c> Hi.\n\n"
       "3\n00:00:06.000 --> 00:00:07.000\nDana Ruiz: When?\n\n"
       "4\n00:00:09.500 --> 00:00:10.000\nMaria Gonzalez: Yesterday.",
       {{"agent", "Thank you for calling.", 1.0},
        {"caller", "Hi.", 4.0},
        {"agent", "When?", 6.0},
        {"caller", "Yesterday.", 9.5}}},
      {"SubRip cues that begin with the name",
       "1\n00:00:01,000 --> 00:00:03,000\nDana Ruiz: Hello.\n\n2\n00:00:04,000 --> 00:00:05,000\n"
       "Maria Gonzalez: Hi.\n\n3\n00:00:06,000 --> 00:00:07,000\nDana Ruiz: When?\n\n"
       "4\n00:00:08,000 --> 00:00:09,000\nMaria Gonzalez: Today.",
       {{"agent", "Hello.", 1.0}, {"caller", "Hi.", 4.0}, {"agent", "When?", 6.0}, {"caller", "Today.", 8.0}}},
      {"a vocabulary name holds the firm's side, so every other name calls",
       "Maria Gonzalez (0:01): Hello?\nIntake (0:02): Thank you for calling.\n"
       "Maria Gonzalez (0:04): I fell.\nIntake (0:06): When?",
       {{"caller", "Hello?", 1.0},
        {"agent", "Thank you for calling.", 2.0},
        {"caller", "I fell.", 4.0},
        {"agent", "When?", 6.0}}},
      {"names of any script, compared ignoring case; a third voice calls too",
       "Łukasz Wójcik: Kancelaria, słucham.\nSEÁN O’CONNOR: Hi.\nŁUKASZ WÓJCIK: Your name?\n"
       "Seán O’Connor: Seán.\nInterpreter: He says Seán.",
       {{"agent", "Kancelaria, słucham.", kNone},
        {"caller", "Hi.", kNone},
        {"agent", "Your name?", kNone},
        {"caller", "Seán.", kNone},
        {"caller", "He says Seán.", kNone}}},
      {"pieces without a name continue or alternate as ever",
       "Dana Ruiz: Hello.\nMaria Gonzalez: Hi.\nDana Ruiz: When?\nMaria Gonzalez: Today.\n[00:30] Bye now.",
       {{"agent", "Hello.", kNone},
        {"caller", "Hi.", kNone},
        {"agent", "When?", kNone},
        {"caller", "Today.", kNone},
        {"agent", "Bye now.", 30.0}}},
  });
}

// A named dialogue needs at least two names each starting at least two pieces, with no vocabulary
// label and no voice tag anywhere. Failing that, name labels stay in the text and pieces join or
// alternate as in plain text. A vocabulary label still starts its own line, and WebVTT cues still
// alternate by timing.
TEST(ParseTranscript, TextsThatAreNoNamedDialogueReadAsBefore) {
  runCases({
      {"one name only",
       "Dana Ruiz: Hello.\nDana Ruiz: Anyone?\nDana Ruiz: Bye.",
       {{"agent", "Dana Ruiz: Hello. Dana Ruiz: Anyone? Dana Ruiz: Bye.", kNone}}},
      {"a name that begins only one piece",
       "Dana Ruiz: Hello.\nMaria Gonzalez: Hi.\nDana Ruiz: When?",
       {{"agent", "Dana Ruiz: Hello. Maria Gonzalez: Hi. Dana Ruiz: When?", kNone}}},
      {"a vocabulary label anywhere",
       "Dana Ruiz: Hello.\nMaria Gonzalez: Hi.\nDana Ruiz: When?\nMaria Gonzalez: Today.\nCaller: Bye.",
       {{"agent", "Dana Ruiz: Hello. Maria Gonzalez: Hi. Dana Ruiz: When? Maria Gonzalez: Today.", kNone},
        {"caller", "Bye.", kNone}}},
      {"a voice tag anywhere",
       "WEBVTT\n\n00:01.000 --> 00:02.000\nDana Ruiz: Hello.\n\n00:03.000 --> 00:04.000\n"
       "Maria Gonzalez: Hi.\n\n00:05.000 --> 00:06.000\n<v Dana Ruiz>When?\n\n00:07.000 --> 00:08.000\n"
       "Dana Ruiz: Now.\n\n00:09.000 --> 00:10.000\nMaria Gonzalez: Today.",
       {{"agent", "Dana Ruiz: Hello.", 1.0},
        {"caller", "Maria Gonzalez: Hi.", 3.0},
        {"agent", "When?", 5.0},
        {"caller", "Dana Ruiz: Now.", 7.0},
        {"agent", "Maria Gonzalez: Today.", 9.0}}},
      {"a name of more than 40 characters",
       "Abcdefghij Abcdefghij Abcdefghij Abcdefghij: a\nMaria: b\n"
       "Abcdefghij Abcdefghij Abcdefghij Abcdefghij: c\nMaria: d",
       {{"agent", "Abcdefghij Abcdefghij Abcdefghij Abcdefghij: a Maria: b "
                  "Abcdefghij Abcdefghij Abcdefghij Abcdefghij: c Maria: d", kNone}}},
  });
}

// In JSON, the fallback side for unknown or empty roles is caller, and "user" also maps to caller.
// A null role counts as absent, so "speaker" is consulted. A present text field is taken even when
// empty; its line is then dropped when numbered rather than falling back to "text".
TEST(ParseTranscript, JsonLineArrays) {
  runCases({
      {"role, message and time; an empty message is dropped",
       R"([{"role":"agent","message":"Hello","time_in_call_secs":0},)"
       R"({"role":"user","message":"","time_in_call_secs":2},)"
       R"({"role":"user","message":"Hi","time_in_call_secs":3.5}])",
       {{"agent", "Hello", 0.0}, {"caller", "Hi", 3.5}}},
      {"transcript that is no array, lines that is",
       R"({"transcript":"none","lines":[{"speaker":"Agent","text":"Hi","t":4}]})",
       {{"agent", "Hi", 4.0}}},
      {"data.transcript comes before transcript",
       R"({"transcript":[{"role":"agent","text":"B"}],"data":{"transcript":[{"text":"A"}]}})",
       {{"caller", "A", kNone}}},
      {"a present role is used even when empty",
       R"([{"role":"","speaker":"agent","content":"x"},{"role":null,"speaker":"bot","content":"y"}])",
       {{"caller", "x", kNone}, {"agent", "y", kNone}}},
      {"the first present text is taken even when empty",
       R"([{"message":"","text":"ignored"},{"message":null,"text":"used"}])",
       {{"caller", "used", kNone}}},
      {"numbers and booleans in their written form",
       R"([{"role":"agent","message":1.50},{"speaker":true,"text":1e21},{"text":false},)"
       R"({"text":0.0000001},{"text":12345678901234567890},{"role":2,"text":-0.0}])",
       {{"agent", "1.5", kNone},
        {"caller", "1e+21", kNone},
        {"caller", "false", kNone},
        {"caller", "1e-7", kNone},
        {"caller", "12345678901234567000", kNone},
        {"caller", "0", kNone}}},
      {"times written as text are ignored",
       R"([{"message":"a","time_in_call_secs":"12","t":4},{"message":"b","t":"5"}])",
       {{"caller", "a", 4.0}, {"caller", "b", kNone}}},
      {"a negative time is left out",
       R"([{"message":"a","t":-5}])", {{"caller", "a", kNone}}},
      {"elements that are no objects give no lines",
       R"(["hello", 5, [1], true, {"message":{"nested":"x"},"text":"y"}, {"message":"kept"}])",
       {{"caller", "kept", kNone}}},
      {"later duplicate keys win",
       R"([{"role":"agent","role":"caller","text":"x"}])", {{"caller", "x", kNone}}},
      {"an empty array gives no lines", "[]", {}},
      {"an empty chosen array is not read again", R"({"lines":[]})", {}},
  });
}

// Input that fails to read as a line array is one plain-text document. A leading "[" of bracketed
// times is not JSON, and a single null element drops the JSON reading entirely. Duplicate keys
// follow the later-wins rule, so "lines" ends as 5 and no array remains.
TEST(ParseTranscript, TextThatIsNoLineArrayIsReadAsPlainText) {
  runCases({
      {"bracketed times are no JSON",
       "[00:01] Agent: Hi\n[00:03] Caller: Hello",
       {{"agent", "Hi", 1.0}, {"caller", "Hello", 3.0}}},
      {"a null element abandons the JSON reading",
       R"([{"message":"a"}, null])", {{"agent", R"([{"message":"a"}, null])", kNone}}},
      {"no array in any of the four places",
       R"({"lines":[{"text":"a"}],"lines":5})",
       {{"agent", R"({"lines":[{"text":"a"}],"lines":5})", kNone}}},
  });
}

// Each invalid byte becomes one replacement sequence: the lone lead byte after "caf" gives one,
// and the two following "Caller: " give two. The text around them is kept.
TEST(ParseTranscript, BadInputStillGivesValidLines) {
  // Invalid UTF-8 is replaced, never cut.
  expectLines(parseTranscript("Agent: caf\xC3 ok\r\nCaller: \xFF\xFE yes"),
              {{"agent", "caf\xEF\xBF\xBD ok", kNone},
               {"caller", "\xEF\xBF\xBD\xEF\xBF\xBD yes", kNone}},
              "invalid UTF-8");

  std::string junk;
  // 20000 bytes from i*7919 mod 256, a spread of all byte values; the test checks only that every
  // line is already valid UTF-8 and non-empty, not how many lines come out.
  for (int i = 0; i < 20000; ++i) junk.push_back(static_cast<char>((i * 7919) & 0xFF));
  for (const TranscriptLine& line : parseTranscript(junk)) {
    EXPECT_EQ(text::sanitizeUtf8(line.text), line.text);
    EXPECT_FALSE(line.text.empty());
  }
}

// A file saved as "Unicode" text by a Windows editor: a byte-order mark, then
// UTF-16 units in the order it gives.
std::string utf16File(std::u16string_view units, bool big_endian) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t u : units) {
    // Each unit splits into its high and low byte. Big-endian writes high first, and little-endian
    // low first to match the "\xFF\xFE" mark.
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// The byte-order mark alone picks the byte order, and after decoding the same labelled text gives
// the same lines either way. WebVTT and JSON detection also work on the decoded text.
TEST(ParseTranscript, Utf16FilesWithAByteOrderMark) {
  const std::u16string labelled = u"Agent: Your full name?\r\nCaller: My name is Łukasz Wójcik 😀";
  const std::vector<Expected> labelled_lines = {{"agent", "Your full name?", kNone},
                                                {"caller", "My name is Łukasz Wójcik 😀", kNone}};
  runCases({
      {"little-endian", utf16File(labelled, false), labelled_lines},
      {"big-endian", utf16File(labelled, true), labelled_lines},
      {"WebVTT", utf16File(u"WEBVTT\r\n\r\n00:00:01.000 --> 00:00:02.000\r\n<v Caller>Sí, señor</v>", false),
       {{"caller", "Sí, señor", 1.0}}},
      {"JSON", utf16File(uR"([{"role":"user","message":"王秀英"}])", false), {{"caller", "王秀英", kNone}}},
      {"a lone surrogate is replaced", utf16File(u"Caller: ok \xD83D", false), {{"caller", "ok \uFFFD", kNone}}},
  });
}

// 200000 nested arrays do not make the reader give up on the input: the whole input comes back as
// one plain-text line of 400000 characters.
TEST(ParseTranscript, DeepNestingIsReadAsPlainText) {
  const size_t depth = 200000;
  const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
  const auto lines = parseTranscript(arrays);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text.size(), 2 * depth);

  std::string deep_member = R"({"lines":[{"text":"a","x":)";
  for (int i = 0; i < 70; ++i) deep_member += "[";
  for (int i = 0; i < 70; ++i) deep_member += "]";
  deep_member += "}]}";
  // With 70 nested arrays inside a member the JSON reading is abandoned, and the text becomes one
  // agent line; with 20 it is kept and the element yields caller "a". Nesting depth limits the
  // JSON reading somewhere between the two.
  EXPECT_EQ(parseTranscript(deep_member)[0].speaker, "agent") << "read as plain text";

  std::string shallow = R"({"lines":[{"text":"a","x":)";
  for (int i = 0; i < 20; ++i) shallow += "[";
  for (int i = 0; i < 20; ++i) shallow += "]";
  shallow += "}]}";
  expectLines(parseTranscript(shallow), {{"caller", "a", kNone}}, shallow);
}

// A million-character line is kept whole. 200000 wrapped pieces join into one line, which checks
// that joining neither splits nor drops pieces.
TEST(ParseTranscript, HugeLinesAndManyPieces) {
  const std::string words(1000000, 'a');
  const auto one = parseTranscript("Agent: " + words);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].text, words);

  std::string wrapped = "Caller: start";
  for (int i = 0; i < 200000; ++i) wrapped += "\nmore";
  const auto joined = parseTranscript(wrapped);
  ASSERT_EQ(joined.size(), 1u);
  // "start" is 5 characters and each joined " more" adds 5, so 5 + 200000*5 = 1000005.
  EXPECT_EQ(joined[0].text.size(), 5 + 200000 * 5u);

  const auto bracket = parseTranscript("[" + words);
  ASSERT_EQ(bracket.size(), 1u);
  // An opening bracket with no time after it is plain text, so the line is "[" plus the million
  // letters.
  EXPECT_EQ(bracket[0].text.size(), words.size() + 1);
}

// One intake call, turn by turn: who speaks, when, and what is said.
struct Turn {
  const char* name;
  // Offset from the start of the call in seconds, all below 60; it feeds the layout clocks and the
  // WebVTT cue start.
  int second;
  const char* words;
};
// Two names alternate, the agent speaking first. The second and fourth turns hold the client's
// name and the spoken incident day that the analysis check expects.
constexpr Turn kCall[] = {
    {"Dana Ruiz", 1, "Thank you for calling Ruiz Law. Can I have your full name?"},
    {"Maria Gonzalez", 5, "My name is Maria Gonzalez."},
    {"Dana Ruiz", 9, "When did it happen?"},
    {"Maria Gonzalez", 12, "It was June 3. I slipped on a wet floor at the store."},
};

// Unpadded minutes and two-digit seconds: 5 gives "0:05", 12 gives "0:12".
std::string clock(int second) {
  const std::string seconds = std::to_string(second % 60);
  return std::to_string(second / 60) + ":" + (seconds.size() < 2 ? "0" : "") + seconds;
}

// The pieces of one turn in each layout that speakers' names come in.
using Layout = std::string (*)(const Turn&);
// The first layout carries no time. The others prepend "0" or "[00:0" to clock(), so turn second 5
// becomes "(00:05)" or "[00:00:05]"; this works only because every turn falls in minute 0.
const std::pair<const char*, Layout> kLayouts[] = {
    // Without times: the lines of a WebVTT file take their cue's.
    {"name labels", [](const Turn& t) { return std::string(t.name) + ": " + t.words; }},
    {"name labels with times",
     [](const Turn& t) { return std::string(t.name) + " (" + clock(t.second) + "): " + t.words; }},
    {"speaker headers",
     [](const Turn& t) { return std::string(t.name) + "  " + clock(t.second) + "\n" + t.words; }},
    {"numbered speaker headers",
     [](const Turn& t) {
       // The agent's turns are keyed on the first letter of the name: a "D" name becomes Speaker
       // 1, the other Speaker 2.
       return std::string(t.name[0] == 'D' ? "Speaker 1" : "Speaker 2") + " (0" + clock(t.second) +
              "):\n" + t.words;
     }},
    {"time-stamped name labels",
     [](const Turn& t) { return "[00:0" + clock(t.second) + "] " + t.name + ": " + t.words; }},
};

// The call in a layout, as a text file, a WebVTT file (one cue per turn) or
// a Word file (one paragraph per piece).
std::string textFile(Layout layout) {
  std::string out;
  // A blank line after each turn keeps header layouts apart, so a header's words are not read as
  // part of the turn before.
  for (const Turn& turn : kCall) out += layout(turn) + "\n\n";
  return out;
}
std::string webVttFile(Layout layout) {
  std::string out = "WEBVTT\n";
  for (const Turn& turn : kCall) {
    // Start seconds are padded to two digits ("00:00:05.000"). The end is a fixed 59 s, which is
    // never earlier than any start in kCall.
    out += "\n00:00:" + std::string(turn.second < 10 ? "0" : "") + std::to_string(turn.second) +
           ".000 --> 00:00:59.000\n" + layout(turn) + "\n";
  }
  return out;
}
// The same text as textFile, one Word paragraph per line.
std::string wordFile(Layout layout) { return testing::wordFileOfLines(textFile(layout)); }

// Covers 5 layouts × 3 forms = 15 cases, each of which must yield exactly the four turns with
// sides alternating agent, caller.
TEST(TranscriptFileText, EveryLayoutInEveryFormGivesTheCallersNameAndTheIncidentDate) {
  const std::pair<const char*, std::string (*)(Layout)> forms[] = {
      {"text", textFile}, {"WebVTT", webVttFile}, {"Word", wordFile}};
  for (const auto& [layout_name, layout] : kLayouts) {
    for (const auto& [form_name, form] : forms) {
      SCOPED_TRACE(std::string(layout_name) + " as " + form_name);
      auto text = transcriptFileText(form(layout));
      ASSERT_TRUE(text.has_value()) << text.error().message;
      const auto lines = parseTranscript(*text);
      ASSERT_EQ(lines.size(), std::size(kCall)) << *text;
      for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].speaker, i % 2 == 0 ? "agent" : "caller");
        EXPECT_EQ(lines[i].text, kCall[i].words);
        // Only the untimed first layout lacks times, unless it sits in WebVTT, where each line
        // takes its cue's start second.
        const bool timed = layout != kLayouts[0].second || std::string(form_name) == "WebVTT";
        EXPECT_EQ(lines[i].t, timed ? std::optional<double>(kCall[i].second) : kNone);
      }
      // The analysis is run on the parsed lines with a reference instant and a time zone. The
      // first date found must be the incident, resolved from the fourth turn's words.
      auto analysis = analyseTranscript(lines, "2026-06-12T13:05:00.000Z", "America/New_York");
      ASSERT_TRUE(analysis.has_value());
      EXPECT_EQ(analysis->facts.clientName, "Maria Gonzalez");
      ASSERT_FALSE(analysis->dates.empty());
      EXPECT_EQ(analysis->dates[0].kind, "incident");
      EXPECT_EQ(analysis->dates[0].date, "2026-06-03");
    }
  }
}

// Text files come back with CRLF turned into LF, UTF-16 decoded and an invalid byte replaced. A
// Word file gives its paragraphs joined by LF. A ZIP archive without a Word document fails with
// kInvalidArgument.
TEST(TranscriptFileText, TextFilesAreTheirTextAndWordFilesTheirParagraphs) {
  EXPECT_EQ(*transcriptFileText("Agent: hi\nCaller: yo"), "Agent: hi\nCaller: yo");
  EXPECT_EQ(*transcriptFileText("Agent: hi\r\nCaller: yo"), "Agent: hi\nCaller: yo");
  EXPECT_EQ(*transcriptFileText(utf16File(u"Caller: Sí\r\n", false)), "Caller: Sí\n");
  EXPECT_EQ(*transcriptFileText("Caller: caf\xC3"), "Caller: caf\xEF\xBF\xBD");
  EXPECT_EQ(*transcriptFileText(testing::wordFileOfLines("Agent: hi\nCaller: yo")), "Agent: hi\nCaller: yo");

  auto refused = transcriptFileText(testing::zipArchive({{"notes.txt", "Agent: hi"}}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::kInvalidArgument);
}

// Seconds round down, so 59.999 gives "0:59" and 65.7 gives "1:05". Minutes are not capped: 3725 =
// 62*60+5 gives "62:05". Negative and NaN inputs give "0:00".
TEST(FormatCallClock, MinutesAndTwoDigitSeconds) {
  struct {
    double seconds;
    const char* clock;
  } cases[] = {
      {0, "0:00"},     {5, "0:05"},    {59.999, "0:59"}, {65.7, "1:05"},
      {3725, "62:05"}, {-3, "0:00"},   {std::numeric_limits<double>::quiet_NaN(), "0:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatCallClock(c.seconds), c.clock) << c.seconds;
}

// The stored n is printed rather than the position, so 7 and 1234 appear as given, and a number
// wider than three columns is not cut. An untimed line has no bracket, and the agent side shows as
// "Intake line".
TEST(RenderTranscript, NumbersTimesAndSides) {
  const std::vector<TranscriptLine> lines = {
      {"agent", "Hello", 0.0, 1},
      {"caller", "It was raining.", 65.0, 7},
      {"caller", "No time here", std::nullopt, 1234},
  };
  EXPECT_EQ(renderTranscript(lines),
            "  1  [0:00] Intake line: Hello\n"
            "  7  [1:05] Caller: It was raining.\n"
            "1234  Caller: No time here");
  // No lines give an empty string, with no trailing LF.
  EXPECT_EQ(renderTranscript({}), "");
}

}  // namespace
}  // namespace calvero
