/*
 * Splits a transcript into question-and-answer pairs and names the topic each question asks about.
 * pairQuestions opens a pair at each agent line and gets its topic from classifyQuestion, which
 * splits the line with splitSentences and looks the chosen sentences up in the static cue table.
 * The caller lines that follow become that pair's answers until the next agent line opens another
 * pair. answerText and answerCite then read a finished pair, joining its answer texts or listing
 * their line numbers. The cue table is built once on first use and only read afterwards, so calls
 * share no other state.
 */
#include "core/intake/topics.h"

#include <span>

#include "core/base/text.h"
#include "core/intake/cues.h"

namespace calvero {
namespace {

// The question topics in table order; within a sentence the first topic
// with a cue in it wins. Apostrophes in the cues are the straight one.
const CueTable<std::string_view>& topicTable() {
  // Allocated once on first use and never freed, so the table stays valid even when it is read
  // while other statics are being destroyed.
  static const auto& kTopics = *new CueTable<std::string_view>{
      {"email", {"email", "e-mail"}},
      {"phone",
       {"phone number", "number to reach", "number where reach", "number to we can reach",
        "number where we can reach", "best number", "call you back at", "callback number",
        "number is best"}},
      {"name",
       {"full name", "your name", "who am i speaking", "spell your last name",
        "spell your first name", "may i have your name"}},
      {"custody",
       {"in custody", "in jail", "detained", "being held", "arrested", "locked up", "bond"}},
      {"court",
       {"court date", "hearing", "been served", "served with", "papers", "deadline",
        "notice to appear", "letter from", "received any notice", "received any letter"}},
      {"insurance", {"insur…"}},
      {"witnesses",
       {"witness", "anyone see", "anyone saw", "anyone else see", "anyone else saw",
        "saw what happened", "see what happened"}},
      {"police",
       {"police", "crash report", "accident report", "report number", "case number", "officer"}},
      {"treatment",
       {"doctor", "hospital", "medical care", "medical attention", "medical treatment", "seen by",
        "been treated", "urgent care", "emergency room", "ambulance"}},
      {"injuries", {"hurt", "pain", "injur…"}},
      {"otherParty",
       {"other driver", "other party", "other person", "other side", "other vehicle", "who hit",
        "who else was involved", "who was involved", "who owns", "who owned", "owned the",
        "opposing", "up against", "the other side", "name of the driver", "name of the company",
        "name of the business", "name of the store", "name of the owner", "which company"}},
      {"counsel",
       {"another attorney", "another lawyer", "other attorney", "other lawyer", "a attorney",
        "a lawyer", "spoken to a lawyer", "spoken to a attorney", "spoken to any lawyer",
        "spoken to any attorney", "spoken to another lawyer", "spoken to another attorney",
        "spoken with a lawyer", "spoken with a attorney", "spoken with any lawyer",
        "spoken with any attorney", "spoken with another lawyer", "spoken with another attorney",
        "represented"}},
      {"callback",
       {"best time", "good time", "when can we", "when can the attorney", "when can someone",
        "when can an attorney", "when should we", "when should the attorney",
        "when should someone", "when should an attorney", "when could we",
        "when could the attorney", "when could someone", "when could an attorney",
        "what time works"}},
      {"immigration",
       {"immigration status", "visa", "came to the united states", "entered the united states",
        "entered the country"}},
      {"where",
       {"where did", "where was", "where were", "where is", "what city", "what county",
        "what state", "which city", "which county"}},
      {"when",
       {"when did", "when was", "what date", "what day", "when it happened", "when this happened",
        "how long ago"}},
      {"narrative",
       {"what happened", "tell me about", "tell me what", "tell me a little about",
        "tell me a little what", "tell me a bit about", "tell me a bit what", "how can i help",
        "how can we help", "what's going on", "what is going on", "what brings you",
        "in your own words", "describe"}},
      {"confirm",
       {"is that right", "is that correct", "did i get that", "did i get every", "read that back",
        "read it back"}},
  };
  return kTopics;
}

bool isSentenceMark(char32_t c) { return c == '.' || c == '?' || c == '!'; }

}  // namespace

std::vector<std::string> splitSentences(std::string_view text) {
  std::vector<std::string> sentences;
  auto keep = [&sentences](std::string_view piece) {
    if (!piece.empty()) sentences.emplace_back(piece);
  };
  size_t start = 0;
  size_t pos = 0;
  char32_t previous = 0;
  while (pos < text.size()) {
    size_t len = 0;
    const char32_t c = text::decodeAt(text, pos, &len);
    // A cut needs a mark directly before white space; in "3.5 miles" the dot is followed by a
    // digit, so nothing is cut there.
    if (isSentenceMark(previous) && text::isJsSpace(c)) {
      keep(text.substr(start, pos - start));
      while (pos < text.size() && text::isJsSpace(text::decodeAt(text, pos, &len))) pos += len;
      start = pos;
      previous = 0;
      continue;
    }
    previous = c;
    pos += len;
  }
  // The rest after the last cut is empty when the text ends in a mark and white space, as in
  // "Done.   ", and keep drops it.
  keep(text.substr(start));
  return sentences;
}

std::string classifyQuestion(std::string_view text) {
  const std::vector<std::string> sentences = splitSentences(text);
  // Views into sentences, which outlives them for the rest of this call.
  std::vector<std::string_view> candidates;
  for (const std::string& s : sentences) {
    if (s.find('?') != std::string::npos) candidates.push_back(s);
  }
  // With no question mark anywhere, every sentence is a candidate, so "Tell me about the crash.
  // Also the hospital." is decided by its last sentence and gives "treatment".
  if (candidates.empty()) candidates.assign(sentences.begin(), sentences.end());
  // The last question asked in a line decides its topic.
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    // Walking backwards, a sentence without a cue passes the decision to the one before it: in
    // "Were you arrested? Okay?" the second sentence finds nothing and the first gives "custody".
    if (const std::string_view* topic = topicTable().firstIn(*it)) {
      return std::string(*topic);
    }
  }
  return "other";
}

std::vector<QaPair> pairQuestions(const std::vector<TranscriptLine>& lines) {
  std::vector<QaPair> pairs;
  for (const TranscriptLine& line : lines) {
    if (line.speaker == "agent") {
      pairs.push_back(QaPair{classifyQuestion(line.text), line, {}});
      continue;
    }
    // The caller spoke before the firm's side asked anything.
    if (pairs.empty()) {
      // The placeholder question has empty text, no time and number 0, which no numbered
      // transcript line has, since numbering starts at 1.
      pairs.push_back(QaPair{"narrative", TranscriptLine{"agent", "", std::nullopt, 0}, {}});
    }
    // Every non-agent line answers the most recent pair, whatever its speaker is.
    pairs.back().a.push_back(line);
  }
  return pairs;
}

std::string answerText(const QaPair& pair) {
  std::string out;
  for (size_t i = 0; i < pair.a.size(); ++i) {
    if (i > 0) out += ' ';
    out += pair.a[i].text;
  }
  return out;
}

CiteList answerCite(const QaPair& pair) {
  CiteList cite;
  cite.reserve(pair.a.size());
  // Cites follow the answer order, so they line up with the pieces that answerText joins.
  for (const TranscriptLine& line : pair.a) cite.push_back(line.n);
  return cite;
}

}  // namespace calvero
