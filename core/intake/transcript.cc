#include "core/intake/transcript.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include <re2/re2.h>

#include "core/base/text.h"
#include "core/intake/json_events.h"
#include "core/intake/word_document.h"
#include "core/records/json.h"
#include "core/records/labels.h"

namespace calvero {
namespace {

constexpr std::string_view kAgent = "agent";
constexpr std::string_view kCaller = "caller";

constexpr std::array<std::string_view, 11> kAgentLabels = {
    "agent",        "intake",   "assistant", "ai",   "bot",   "receptionist",
    "operator",     "calvero",  "firm",      "staff", "intake line"};
constexpr std::array<std::string_view, 7> kCallerLabels = {
    "caller", "user", "client", "customer", "prospect", "human", "speaker 2"};

// Deeper JSON than this is no transcript anyone exported; such text is read as
// plain text instead of being handed to the JSON reader.
constexpr size_t kMaxJsonDepth = 64;

bool inVocabulary(std::string_view label, const auto& vocabulary) {
  for (std::string_view word : vocabulary) {
    if (text::equalsIgnoreAsciiCase(label, word)) return true;
  }
  return false;
}

bool isRecognisedLabel(std::string_view label) {
  const std::string_view trimmed = text::trim(label);
  return inVocabulary(trimmed, kAgentLabels) || inVocabulary(trimmed, kCallerLabels);
}

// ---------------------------------------------------------------------------
// JSON line arrays

// One member of a line element, as far as the import cares.
struct MemberValue {
  enum Kind : uint8_t { kAbsent, kNull, kText, kNumber, kOther } kind = kAbsent;
  std::string text;  // a string, or "true"/"false"
  double number = 0;

  bool present() const { return kind != kAbsent && kind != kNull; }
  // Numbers and true/false in their written form; objects and arrays carry
  // no text.
  std::string written() && {
    if (kind == kText) return std::move(text);
    if (kind == kNumber) return stringify(jsNumber(number));  // as String() writes it
    return {};
  }
};

enum Member { kRole, kSpeaker, kMessage, kTextMember, kContent, kTimeInCall, kT, kMemberCount };

int memberIndex(std::string_view key) {
  static constexpr std::array<std::string_view, kMemberCount> kNames = {
      "role", "speaker", "message", "text", "content", "time_in_call_secs", "t"};
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (key == kNames[i]) return static_cast<int>(i);
  }
  return -1;
}

// The places a line array may stand, in the order they are preferred after
// the document itself.
enum Place { kDataTranscript, kTranscript, kLines, kDocument, kPlaceCount };

TranscriptLine lineOfElement(std::array<MemberValue, kMemberCount>& m) {
  TranscriptLine line;
  std::string label;
  if (m[kRole].present()) {
    label = std::move(m[kRole]).written();
  } else if (m[kSpeaker].present()) {
    label = std::move(m[kSpeaker]).written();
  }
  line.speaker = classifySpeaker(label, kCaller);
  for (int member : {kMessage, kTextMember, kContent}) {
    if (m[member].present()) {
      line.text = std::move(m[member]).written();
      break;
    }
  }
  if (m[kTimeInCall].kind == MemberValue::kNumber) {
    line.t = m[kTimeInCall].number;
  } else if (m[kT].kind == MemberValue::kNumber) {
    line.t = m[kT].number;
  }
  // A call has no second before its start; such a time is left out rather
  // than shown as a negative clock.
  if (line.t && !(std::isfinite(*line.t) && *line.t >= 0)) line.t.reset();
  return line;
}

// Streams the JSON document once and keeps only the line arrays that may be
// chosen, so neither memory nor time depends on the rest of the document.
// Later duplicate keys replace earlier ones, as JSON.parse does.
class LineArrayReader {
 public:
  // The chosen array's lines, or nullopt when the document holds none (or
  // holds a null element in it).
  std::optional<std::vector<TranscriptLine>> chosen() && {
    std::optional<Candidate>* pick = nullptr;
    if (document_is_array_) {
      pick = &candidates_[kDocument];
    } else {
      for (int place : {kDataTranscript, kTranscript, kLines}) {
        if (candidates_[place]) {
          pick = &candidates_[place];
          break;
        }
      }
    }
    if (pick == nullptr || !*pick || (*pick)->has_null) return std::nullopt;
    return std::move((*pick)->lines);
  }

  // The events of readJsonEvents.
  bool null() { return scalar(MemberValue{MemberValue::kNull, {}, 0}); }
  bool boolean(bool value) {
    return scalar(MemberValue{MemberValue::kText, value ? "true" : "false", 0});
  }
  bool number(double value) { return scalar(MemberValue{MemberValue::kNumber, {}, value}); }
  bool string(std::string_view value) {
    // Only a member of a line element keeps its text.
    if (target().role != Role::kMember) return scalar(MemberValue{MemberValue::kText, {}, 0});
    return scalar(MemberValue{MemberValue::kText, std::string(value), 0});
  }
  bool startObject() { return begin(true); }
  bool startArray() { return begin(false); }
  bool endObject() { return end(); }
  bool endArray() { return end(); }
  bool key(std::string_view name);

 private:
  // What a value is for, decided by where it stands.
  enum class Role : uint8_t { kIgnored, kDocument, kDocumentObject, kDataObject, kArray, kElement, kMember };
  struct Target {
    Role role = Role::kIgnored;
    int arg = 0;  // the Place of an array or element, or the Member
  };
  struct Frame {
    bool is_object = false;
    Role role = Role::kIgnored;
    int place = 0;
    Target next;  // objects: the target of the value after the last key
  };
  struct Candidate {
    std::vector<TranscriptLine> lines;
    bool has_null = false;
  };

  Target target() const;
  bool scalar(MemberValue value);
  bool begin(bool is_object);
  bool end();

  std::vector<Frame> frames_;
  std::array<std::optional<Candidate>, kPlaceCount> candidates_;
  bool document_is_array_ = false;
  std::array<MemberValue, kMemberCount> element_;
};

LineArrayReader::Target LineArrayReader::target() const {
  if (frames_.empty()) return {Role::kDocument, kDocument};
  const Frame& top = frames_.back();
  if (top.is_object) return top.next;
  if (top.role == Role::kArray) return {Role::kElement, top.place};
  return {};
}

bool LineArrayReader::key(std::string_view name) {
  Frame& top = frames_.back();
  top.next = {};
  if (top.role == Role::kDocumentObject) {
    if (name == "data") top.next = {Role::kDataObject, kDataTranscript};
    if (name == "transcript") top.next = {Role::kArray, kTranscript};
    if (name == "lines") top.next = {Role::kArray, kLines};
  } else if (top.role == Role::kDataObject) {
    if (name == "transcript") top.next = {Role::kArray, kDataTranscript};
  } else if (top.role == Role::kElement) {
    const int member = memberIndex(name);
    if (member >= 0) top.next = {Role::kMember, member};
  }
  return true;
}

bool LineArrayReader::scalar(MemberValue value) {
  const Target at = target();
  switch (at.role) {
    case Role::kDataObject:  // a "data" that is no object holds no transcript
    case Role::kArray:       // a later duplicate key that is no array
      candidates_[at.arg].reset();
      break;
    case Role::kElement:
      // Elements that are not objects give empty lines, which numbering drops.
      if (value.kind == MemberValue::kNull) candidates_[at.arg]->has_null = true;
      break;
    case Role::kMember:
      element_[at.arg] = std::move(value);
      break;
    default:
      break;
  }
  return true;
}

bool LineArrayReader::begin(bool is_object) {
  if (frames_.size() >= kMaxJsonDepth) return false;
  const Target at = target();
  Frame frame{is_object, Role::kIgnored, at.arg, {}};
  switch (at.role) {
    case Role::kDocument:
      if (is_object) {
        frame.role = Role::kDocumentObject;
      } else {
        document_is_array_ = true;
        candidates_[kDocument] = Candidate{};
        frame.role = Role::kArray;
      }
      break;
    case Role::kDataObject:
      candidates_[kDataTranscript].reset();
      if (is_object) frame.role = Role::kDataObject;
      break;
    case Role::kArray:
      candidates_[at.arg].reset();
      if (!is_object) {
        candidates_[at.arg] = Candidate{};
        frame.role = Role::kArray;
      }
      break;
    case Role::kElement:
      if (is_object) {
        element_ = {};
        frame.role = Role::kElement;
      }
      break;
    case Role::kMember:
      element_[at.arg] = MemberValue{MemberValue::kOther, {}, 0};
      break;
    default:
      break;
  }
  frames_.push_back(frame);
  return true;
}

bool LineArrayReader::end() {
  const Frame frame = frames_.back();
  frames_.pop_back();
  if (frame.role == Role::kElement) {
    candidates_[frame.place]->lines.push_back(lineOfElement(element_));
  }
  return true;
}

// The lines of a JSON transcript, or nullopt when the text is to be read as
// plain text.
std::optional<std::vector<TranscriptLine>> readJsonLines(std::string_view text) {
  LineArrayReader reader;
  if (!readJsonEvents(text, reader)) return std::nullopt;
  auto lines = std::move(reader).chosen();
  if (!lines) return std::nullopt;
  return numberLines(std::move(*lines));
}

// ---------------------------------------------------------------------------
// Plain text, WebVTT and SubRip

// Byte length of the JavaScript white-space character at `pos`, or 0.
size_t spaceAt(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
  size_t len = 0;
  return text::isJsSpace(text::decodeAt(s, pos, &len)) ? len : 0;
}

size_t skipSpaces(std::string_view s, size_t pos) {
  while (size_t len = spaceAt(s, pos)) pos += len;
  return pos;
}

bool digitsAt(std::string_view s, size_t pos, size_t count) {
  if (pos + count > s.size()) return false;
  for (size_t i = pos; i < pos + count; ++i) {
    if (!text::isAsciiDigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

size_t digitRun(std::string_view s, size_t pos, size_t max) {
  size_t n = 0;
  while (n < max && pos + n < s.size() && text::isAsciiDigit(static_cast<unsigned char>(s[pos + n]))) {
    ++n;
  }
  return n;
}

bool isSkippedPiece(std::string_view piece) {
  if (piece.empty() || piece == "WEBVTT") return true;
  if (digitsAt(piece, 0, piece.size())) return true;  // a cue number
  // A WebVTT comment block's first line.
  return piece.substr(0, 4) == "NOTE" &&
         (piece.size() == 4 || !text::isAsciiWordChar(static_cast<unsigned char>(piece[4])));
}

// "mm:ss.mmm" (with ":" or "," before the milliseconds) after `pos`, then
// white space and "-->".
bool cueRestAt(std::string_view s, size_t pos) {
  if (!digitsAt(s, pos, 2) || pos + 2 >= s.size() || s[pos + 2] != ':') return false;
  if (!digitsAt(s, pos + 3, 2) || pos + 5 >= s.size()) return false;
  if (s[pos + 5] != '.' && s[pos + 5] != ',') return false;
  if (!digitsAt(s, pos + 6, 3)) return false;
  const size_t after = pos + 9;
  const size_t arrow = skipSpaces(s, after);
  return arrow > after && s.substr(arrow, 3) == "-->";
}

double parseDecimal(std::string_view part) {
  std::string copy(part);
  for (char& c : copy) {
    if (c == ',') c = '.';
  }
  double value = 0;
  std::from_chars(copy.data(), copy.data() + copy.size(), value);
  return value;
}

// The start of a cue timing line ("00:01:02.500 --> …" or "01:02,500 --> …"),
// in seconds with the milliseconds as a fraction.
std::optional<double> cueStart(std::string_view piece) {
  bool matched = cueRestAt(piece, 0);
  for (size_t hour_digits = 1; !matched && hour_digits <= 2; ++hour_digits) {
    matched = digitsAt(piece, 0, hour_digits) && piece.size() > hour_digits &&
              piece[hour_digits] == ':' && cueRestAt(piece, hour_digits + 1);
  }
  if (!matched) return std::nullopt;
  const std::string_view start = text::trim(piece.substr(0, piece.find("-->")));
  const std::vector<std::string_view> parts = text::split(start, ':');
  if (parts.size() == 3) {
    return parseDecimal(parts[0]) * 3600 + parseDecimal(parts[1]) * 60 + parseDecimal(parts[2]);
  }
  return parseDecimal(parts[0]) * 60 + parseDecimal(parts[1]);
}

struct TimePrefix {
  size_t length = 0;  // bytes to remove, including the white space after it
  double seconds = 0;
};

// A clock at the start of a piece: "[00:42] ", "10:30 ", "1:02:03.5 ".
std::optional<TimePrefix> timePrefix(std::string_view piece) {
  size_t pos = piece.starts_with('[') ? 1 : 0;
  const size_t first_digits = digitRun(piece, pos, 2);
  if (first_digits == 0 || pos + first_digits >= piece.size() || piece[pos + first_digits] != ':') {
    return std::nullopt;
  }
  int numbers[3] = {0, 0, 0};
  int count = 0;
  std::from_chars(piece.data() + pos, piece.data() + pos + first_digits, numbers[count++]);
  pos += first_digits + 1;
  if (!digitsAt(piece, pos, 2)) return std::nullopt;
  std::from_chars(piece.data() + pos, piece.data() + pos + 2, numbers[count++]);
  pos += 2;
  if (pos < piece.size() && piece[pos] == ':' && digitsAt(piece, pos + 1, 2)) {
    std::from_chars(piece.data() + pos + 1, piece.data() + pos + 3, numbers[count++]);
    pos += 3;
  }
  if (pos + 1 < piece.size() && (piece[pos] == '.' || piece[pos] == ',') &&
      text::isAsciiDigit(static_cast<unsigned char>(piece[pos + 1]))) {
    pos += 1 + digitRun(piece, pos + 1, piece.size());
  }
  if (pos < piece.size() && piece[pos] == ']') ++pos;
  pos = skipSpaces(piece, pos);
  const double seconds = count == 3 ? numbers[0] * 3600 + numbers[1] * 60 + numbers[2]
                                    : numbers[0] * 60 + numbers[1];
  return TimePrefix{pos, seconds};
}

struct Label {
  std::string_view name;
  std::string_view spoken;
};

// "<v Name>text": the name and what follows the ">".
std::optional<Label> voiceTag(std::string_view piece) {
  if (!piece.starts_with("<v")) return std::nullopt;
  const size_t space = spaceAt(piece, 2);
  if (space == 0) return std::nullopt;
  const size_t close = piece.find('>', 2);
  // The name needs one character beyond the first white space.
  if (close == std::string_view::npos || close <= 2 + space) return std::nullopt;
  return Label{piece.substr(2, close - 2), piece.substr(close + 1)};
}

bool isLabelChar(unsigned char c) {
  return text::isAsciiLetter(c) || c == ' ' || c == '.' || c == '\'' || c == '-';
}

// "Name:" of one letter and at most 24 further letters, spaces, dots,
// apostrophes or hyphens; the spoken text follows the white space after ":".
std::optional<Label> plainLabel(std::string_view piece) {
  if (piece.empty() || !text::isAsciiLetter(static_cast<unsigned char>(piece[0]))) {
    return std::nullopt;
  }
  size_t end = 1;
  while (end < piece.size() && end < 25 && isLabelChar(static_cast<unsigned char>(piece[end]))) {
    ++end;
  }
  if (end >= piece.size() || piece[end] != ':') return std::nullopt;
  return Label{piece.substr(0, end), piece.substr(skipSpaces(piece, end + 1))};
}

// WebVTT input begins with its signature, alone on the first line or
// followed by a space or tab and a title.
bool isWebVtt(std::string_view text) {
  return text.starts_with("WEBVTT") &&
         (text.size() == 6 || text[6] == ' ' || text[6] == '\t' || text[6] == '\n');
}

// &amp; &lt; &gt; &nbsp; (a space) &lrm; &rlm; (nothing), left to right,
// each once: "&amp;lt;" is "&lt;". Other references stay as they are.
std::string decodeCueReferences(std::string_view s) {
  static constexpr std::pair<std::string_view, std::string_view> kReferences[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", " "}, {"&lrm;", ""}, {"&rlm;", ""}};
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    bool decoded = false;
    if (s[pos] == '&') {
      for (const auto& [reference, character] : kReferences) {
        if (s.substr(pos).starts_with(reference)) {
          out += character;
          pos += reference.size();
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) out.push_back(s[pos++]);
  }
  return out;
}

// JavaScript's white space, which RE2's \s is not.
const std::string& spaceClass() {
  static const std::string kSpace =
      "\\t\\n\\v\\f\\r \\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}"
      "\\x{3000}\\x{feff}";
  return kSpace;
}

// The words of a WebVTT cue text line: without the opening and closing tags
// of classes, italics, bold, underline, voices, languages, ruby and ruby text
// (with their classes and annotations: "<c.loud>", "<lang en>", "</v>") and
// without timestamp tags ("<00:01:02.500>"), the character references then
// decoded, trimmed. Markup is no part of what the caller said; left in, it
// ends up in a matter's title and summary.
std::string cueText(std::string_view line) {
  // Classes end at a dot, white space or the end of the tag; an annotation
  // follows white space.
  static const std::string kSpace = spaceClass();
  static const RE2 kTag("</?(?:c|i|b|u|v|lang|ruby|rt)(?:\\.[^.<>" + kSpace + "]*)*(?:[" + kSpace +
                        "][^<>]*)?>|<(?:[0-9]+:)?[0-9]{2}:[0-9]{2}\\.[0-9]{3}>");
  std::string words(line);
  // Most cue lines hold no tag at all.
  if (line.find('<') != std::string_view::npos) RE2::GlobalReplace(&words, kTag, "");
  return std::string(text::trim(decodeCueReferences(words)));
}

// A piece of plain text as read so far: its time, what is left after the
// time-stamp prefix (and, in WebVTT, the cue markup), and the label it
// begins with.
struct PieceText {
  std::optional<double> t;     // the pending cue's start, or the prefix's time
  bool timed = false;          // a cue was pending or a prefix was found
  std::string_view words;      // what a continuation appends
  std::optional<Label> label;  // a voice tag or a plain label
  bool voice = false;          // the label is a voice tag
};

// Reads the pieces in order as far as their labels: skipped pieces, cue
// timing and the pending cue, the time-stamp prefix, WebVTT markup and the
// label.
class PieceReader {
 public:
  explicit PieceReader(bool webvtt) : webvtt_(webvtt) {}

  // What `piece` says, or nullopt when it says nothing (a skipped piece, a
  // cue timing, markup alone). The views stay valid until the next call.
  std::optional<PieceText> next(std::string_view piece);

 private:
  bool webvtt_ = false;
  std::optional<double> pending_cue_;
  std::string words_;
};

std::optional<PieceText> PieceReader::next(std::string_view piece) {
  if (isSkippedPiece(piece)) return std::nullopt;
  if (const auto start = cueStart(piece)) {
    pending_cue_ = *start;
    return std::nullopt;
  }
  PieceText out;
  out.t = pending_cue_;
  out.timed = pending_cue_.has_value();
  if (const auto prefix = timePrefix(piece)) {
    out.t = prefix->seconds;
    out.timed = true;
    piece.remove_prefix(prefix->length);
  }
  out.label = voiceTag(piece);
  out.voice = out.label.has_value();
  if (webvtt_) {
    // The markup goes from a voice's words, or else from the whole line
    // before a plain label is looked for. A voice tag is markup too, so an
    // unrecognised voice leaves its words alone.
    words_ = cueText(out.label ? out.label->spoken : piece);
    if (out.label) out.label->spoken = words_;
    piece = words_;
    // A line that held markup alone is as empty as a blank one.
    if (piece.empty() && !(out.label && isRecognisedLabel(out.label->name))) return std::nullopt;
  }
  if (!out.label) out.label = plainLabel(piece);
  out.words = piece;
  pending_cue_.reset();
  return out;
}

// Calls `read` with every piece of the text: the lines between LF, trimmed.
template <typename Read>
void forEachPiece(std::string_view text, Read&& read) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    read(text::trim(text.substr(start, end - start)));
    start = end + 1;
  }
}

// ---------------------------------------------------------------------------
// Named dialogues: transcripts whose speakers are people, as phone systems,
// meeting tools and transcription services export them.

// A piece that begins a speaker's turn: "Dana Ruiz: Thank you for calling",
// "Speaker 2 (00:04): Hi", or the header "Dana Ruiz  0:04" with the words on
// the pieces after it.
struct SpeakerPiece {
  std::string_view name;    // trimmed
  std::optional<double> t;  // the time written with the name
  std::string_view spoken;  // after the ":"; empty for a header
};

// A speaker piece: a name, that is a letter of any script and further
// letters, digits, spaces, dots, apostrophes or hyphens; then either two or
// more white-space characters and a clock, and nothing else (a header), or an
// optional clock in parentheses and ":" (a name label). A clock is minutes
// and seconds, or hours, minutes and seconds. The name's length is checked
// apart: a counted repetition of Unicode classes makes a program too large
// for RE2's fast matcher.
const RE2& speakerPattern(bool header) {
  static const std::string kName = "(\\pL[\\pL\\pN .'\\x{2019}-]*?)";
  static const std::string kClock = "(\\d{1,2}):(\\d{2})(?::(\\d{2}))?";
  static const std::string kSpace = "[" + spaceClass() + "]";
  static const RE2 kHeader(kName + kSpace + "{2,}" + kClock);
  static const RE2 kNameLabel(kName + kSpace + "*(?:\\(" + kClock + "\\))?" + kSpace + "*:" + kSpace + "*");
  return header ? kHeader : kNameLabel;
}

// A speaker's name is at most 40 characters long.
constexpr size_t kMaxSpeakerName = 40;

std::optional<double> clockOf(const re2::StringPiece (&groups)[5]) {
  if (groups[2].data() == nullptr) return std::nullopt;
  int numbers[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const re2::StringPiece g = groups[i + 2];
    if (g.data() != nullptr) std::from_chars(g.data(), g.data() + g.size(), numbers[i]);
  }
  if (groups[4].data() == nullptr) return numbers[0] * 60 + numbers[1];
  return numbers[0] * 3600 + numbers[1] * 60 + numbers[2];
}

// Whether the piece may begin with a speaker's name: a letter first, and
// before its first colon only what a name, the white space after it and a
// clock in parentheses are made of. Bytes beyond ASCII are left to the
// patterns.
bool mayBeSpeakerPiece(std::string_view words) {
  const size_t colon = words.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const auto first = static_cast<unsigned char>(words[0]);
  if (first < 0x80 && !text::isAsciiLetter(first)) return false;
  for (size_t i = 1; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(words[i]);
    if (c >= 0x80 || text::isAsciiLetter(c) || text::isAsciiDigit(c)) continue;
    switch (c) {
      case ' ': case '.': case '\'': case '-': case '(': case ')':
      case '\t': case '\n': case '\v': case '\f': case '\r':
        continue;
      default:
        return false;
    }
  }
  return true;
}

std::optional<SpeakerPiece> speakerPiece(std::string_view words) {
  // Every speaker piece holds a colon, in its clock or after its name; most
  // pieces of spoken words hold none, or something no name holds before it,
  // and are told apart without a pattern.
  if (!mayBeSpeakerPiece(words)) return std::nullopt;
  re2::StringPiece groups[5];
  const re2::StringPiece input(words.data(), words.size());
  // A header is tried first: "Dana Ruiz  0:04" is no label "Dana Ruiz  0".
  // It ends with its clock's last digit.
  const bool header = text::isAsciiDigit(static_cast<unsigned char>(words.back())) &&
                      speakerPattern(true).Match(input, 0, input.size(), RE2::ANCHOR_BOTH, groups, 5);
  if (!header && !speakerPattern(false).Match(input, 0, input.size(), RE2::ANCHOR_START, groups, 5)) {
    return std::nullopt;
  }
  const std::string_view name = text::trim(std::string_view(groups[1].data(), groups[1].size()));
  if (text::codePointCount(name) > kMaxSpeakerName) return std::nullopt;
  return SpeakerPiece{name, clockOf(groups), header ? std::string_view() : words.substr(groups[0].size())};
}

// A speaker piece of a named dialogue as its first reading found it (the
// views of a piece last only until the next one is read).
struct SpokenTurn {
  size_t speaker = 0;  // in the order the speakers first speak
  std::optional<double> t;
  std::string spoken;
};

// A named dialogue: each speaker's side, and the turn each piece of the
// text begins (by its place among them), so that the second reading does
// not match the pieces again.
struct NamedDialogue {
  std::vector<std::string_view> sides;
  std::vector<std::optional<SpokenTurn>> turns;
};

// The speakers of the text when it is a named dialogue — no piece bears a
// vocabulary label or a voice tag, and at least two names (ignoring case)
// each begin at least two speaker pieces — else nothing. A name in a
// vocabulary takes that side; of the other names the first to speak is the
// firm answering the call, unless a vocabulary name holds that side, and
// every later one is a caller.
std::optional<NamedDialogue> namedDialogue(std::string_view text, bool webvtt) {
  struct Speaker {
    std::string key;
    std::string name;
    size_t turns = 0;
  };
  std::vector<Speaker> speakers;  // in the order they first speak
  std::unordered_map<std::string, size_t> index;
  bool labelled = false;
  PieceReader pieces(webvtt);
  NamedDialogue dialogue;
  forEachPiece(text, [&](std::string_view raw) {
    if (labelled) return;
    std::optional<SpokenTurn>& turn = dialogue.turns.emplace_back();
    const auto piece = pieces.next(raw);
    if (!piece) return;
    if (piece->voice || (piece->label && isRecognisedLabel(piece->label->name))) {
      labelled = true;
      return;
    }
    const auto speaker = speakerPiece(piece->words);
    if (!speaker) return;
    std::string key = text::lowerCase(speaker->name);
    auto [at, added] = index.try_emplace(key, speakers.size());
    if (added) speakers.push_back(Speaker{std::move(key), std::string(speaker->name), 0});
    ++speakers[at->second].turns;
    turn = SpokenTurn{at->second, speaker->t ? speaker->t : piece->t, std::string(speaker->spoken)};
  });
  const auto talkers = std::count_if(speakers.begin(), speakers.end(),
                                     [](const Speaker& s) { return s.turns >= 2; });
  if (labelled || talkers < 2) return std::nullopt;

  const bool firm_named = std::any_of(speakers.begin(), speakers.end(), [](const Speaker& s) {
    return classifySpeaker(s.name, "") == kAgent;
  });
  bool firm_side_open = !firm_named;
  for (Speaker& s : speakers) {
    const std::string known = classifySpeaker(s.name, "");
    std::string_view side = known == kAgent ? kAgent : kCaller;
    if (known.empty()) {
      side = firm_side_open ? kAgent : kCaller;
      firm_side_open = false;
    }
    dialogue.sides.push_back(side);
  }
  return dialogue;
}

// The line-by-line reader's state across pieces.
class PlainTextReader {
 public:
  PlainTextReader(bool webvtt, std::optional<NamedDialogue> dialogue)
      : pieces_(webvtt), dialogue_(std::move(dialogue)) {}
  void read(std::string_view piece);
  std::vector<TranscriptLine> take() && { return std::move(lines_); }

 private:
  void addLine(std::string_view side, std::string_view spoken, std::optional<double> t) {
    lines_.push_back(TranscriptLine{std::string(side), std::string(spoken), t, 0});
  }
  bool readSpeakerPiece(size_t at);

  PieceReader pieces_;
  std::optional<NamedDialogue> dialogue_;
  size_t pieces_read_ = 0;
  std::string_view side_ = kCaller;
  std::vector<TranscriptLine> lines_;
};

// In a named dialogue every speaker piece starts a line, without the name.
// `at` is the piece's place among the text's pieces.
bool PlainTextReader::readSpeakerPiece(size_t at) {
  if (!dialogue_ || at >= dialogue_->turns.size()) return false;
  std::optional<SpokenTurn>& turn = dialogue_->turns[at];
  if (!turn) return false;
  side_ = dialogue_->sides[turn->speaker];
  lines_.push_back(TranscriptLine{std::string(side_), std::move(turn->spoken), turn->t, 0});
  return true;
}

void PlainTextReader::read(std::string_view raw) {
  const size_t at = pieces_read_++;
  const auto piece = pieces_.next(raw);
  if (!piece || readSpeakerPiece(at)) return;
  const std::optional<Label>& label = piece->label;
  if (label && isRecognisedLabel(label->name)) {
    side_ = classifySpeaker(label->name, side_) == kAgent ? kAgent : kCaller;
    addLine(side_, label->spoken, piece->t);
  } else if (!lines_.empty() && !piece->timed) {
    // A wrapped line, or a further text line of the same cue.
    std::string& last = lines_.back().text;
    last.push_back(' ');
    last.append(piece->words);
  } else {
    side_ = !lines_.empty() && side_ == kAgent ? kCaller : kAgent;
    addLine(side_, piece->words, piece->t);
  }
}

std::vector<TranscriptLine> readPlainText(std::string_view text) {
  const bool webvtt = isWebVtt(text);
  PlainTextReader reader(webvtt, namedDialogue(text, webvtt));
  forEachPiece(text, [&](std::string_view piece) { reader.read(piece); });
  return numberLines(std::move(reader).take());
}

// CR LF and lone CR become LF.
std::string normaliseLineEnds(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t start = 0;
  while (start < s.size()) {
    const size_t cr = s.find('\r', start);
    if (cr == std::string_view::npos) {
      out.append(s.substr(start));
      break;
    }
    out.append(s.substr(start, cr - start));
    out.push_back('\n');
    start = cr + 1;
    if (start < s.size() && s[start] == '\n') ++start;
  }
  return out;
}

// The input as valid UTF-8 with LF line ends; `storage` holds it when it had
// to be decoded or repaired, otherwise the input itself is returned. A file
// that begins with a UTF-16 byte-order mark is UTF-16, as Windows editors
// save "Unicode" text.
std::string_view prepareInput(std::string_view input, std::string& storage) {
  std::string_view text = input;
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    storage = text::utf16ToUtf8(text.substr(2), text.front() == '\xFE');
    text = storage;
  }
  if (!text::isValidUtf8(text)) {
    storage = text::sanitizeUtf8(text);
    text = storage;
  }
  if (text.find('\r') != std::string_view::npos) {
    storage = normaliseLineEnds(text);
    text = storage;
  }
  return text;
}

}  // namespace

std::string classifySpeaker(std::string_view label, std::string_view fallback) {
  const std::string_view trimmed = text::trim(label);
  if (inVocabulary(trimmed, kAgentLabels)) return std::string(kAgent);
  if (inVocabulary(trimmed, kCallerLabels)) return std::string(kCaller);
  return std::string(fallback);
}

std::vector<TranscriptLine> numberLines(std::vector<TranscriptLine> lines) {
  size_t kept = 0;
  for (TranscriptLine& line : lines) {
    const std::string_view trimmed = text::trim(line.text);
    if (trimmed.empty()) continue;
    const size_t head = static_cast<size_t>(trimmed.data() - line.text.data());
    line.text.resize(head + trimmed.size());
    line.text.erase(0, head);
    line.n = static_cast<int>(kept) + 1;
    if (&lines[kept] != &line) lines[kept] = std::move(line);
    ++kept;
  }
  lines.resize(kept);
  return lines;
}

Result<std::string> transcriptFileText(std::string_view bytes) {
  if (looksLikeZipArchive(bytes)) return wordDocumentText(bytes);
  std::string storage;
  const std::string_view text = prepareInput(bytes, storage);
  return text.data() == bytes.data() ? std::string(bytes) : std::move(storage);
}

std::vector<TranscriptLine> parseTranscript(std::string_view input) {
  std::string storage;
  const std::string_view body = text::trim(prepareInput(input, storage));
  if (body.empty()) return {};
  if (body.front() == '[' || body.front() == '{') {
    if (auto lines = readJsonLines(body)) return std::move(*lines);
  }
  return readPlainText(body);
}

std::string renderTranscript(const std::vector<TranscriptLine>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const TranscriptLine& line = lines[i];
    if (i > 0) out.push_back('\n');
    const std::string number = std::to_string(line.n);
    if (number.size() < 3) out.append(3 - number.size(), ' ');
    out += number;
    out += "  ";
    if (line.t) {
      out += '[';
      out += formatCallClock(*line.t);
      out += "] ";
    }
    out += speakerLabel(line.speaker);
    out += ": ";
    out += line.text;
  }
  return out;
}

std::string formatCallClock(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  const double minutes = std::floor(seconds / 60);
  const int rest = static_cast<int>(std::floor(std::fmod(seconds, 60)));
  std::string out = stringify(jsNumber(minutes));
  out += ':';
  if (rest < 10) out += '0';
  out += std::to_string(rest);
  return out;
}

}  // namespace calvero
