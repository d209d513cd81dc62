#include "core/intake/cues.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "core/base/text.h"

namespace calvero {
namespace {

constexpr std::string_view kStemMark = "\xE2\x80\xA6";  // …

void appendCaseless(std::string& out, char c) {
  const char lower = static_cast<char>(c | 0x20);
  out += '[';
  out += lower;
  out += static_cast<char>(lower & ~0x20);
  out += ']';
}

// A plain phrase as an RE2 fragment: letters caseless, everything else
// literal, a trailing stem mark as "the rest of the word".
std::string phraseFragment(std::string_view phrase) {
  bool stem = false;
  if (phrase.ends_with(kStemMark)) {
    stem = true;
    phrase.remove_suffix(kStemMark.size());
  }
  std::string out;
  for (char c : phrase) {
    assert(static_cast<unsigned char>(c) < 0x80 && "cue phrases are ASCII");
    if (text::isAsciiLetter(static_cast<unsigned char>(c))) {
      appendCaseless(out, c);
    } else if (text::isAsciiDigit(static_cast<unsigned char>(c)) || c == ' ' || c == '_') {
      out += c;
    } else {
      out += '\\';
      out += c;
    }
  }
  if (stem) out += "\\w*";
  return out;
}

std::string buildSource(std::initializer_list<Cue> cues) {
  std::string source = "\\b(?:";
  bool first = true;
  for (const Cue& cue : cues) {
    assert(!cue.text.empty());
    if (!first) source += '|';
    first = false;
    source += cue.is_pattern ? asciiCaseless(cue.text) : phraseFragment(cue.text);
  }
  source += ")\\b";
  return source;
}

}  // namespace

std::string asciiCaseless(std::string_view fragment) {
  std::string out;
  out.reserve(fragment.size() * 2);
  bool in_class = false;
  for (size_t i = 0; i < fragment.size(); ++i) {
    const char c = fragment[i];
    if (c == '\\' && i + 1 < fragment.size()) {
      out += c;
      out += fragment[++i];
    } else if (in_class) {
      out += c;
      if (c == ']') in_class = false;
    } else if (c == '[') {
      out += c;
      in_class = true;
      // A "]" or "^]" right after the opening bracket is a member, not the end.
      if (i + 1 < fragment.size() && fragment[i + 1] == '^') out += fragment[++i];
      if (i + 1 < fragment.size() && fragment[i + 1] == ']') out += fragment[++i];
    } else if (text::isAsciiLetter(static_cast<unsigned char>(c))) {
      appendCaseless(out, c);
    } else {
      out += c;
    }
  }
  return out;
}

CueList::CueList(std::initializer_list<Cue> cues) {
  RE2::Options options;
  // Every cue is ASCII, and a byte-wise scan treats each byte of a non-ASCII
  // character as a non-word character, which is what the boundaries need.
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_never_capture(true);
  options.set_log_errors(false);
  auto re = std::make_shared<const RE2>(buildSource(cues), options);
  // A cue that does not compile is a bug in a table, not a property of the
  // text; fail loudly even where asserts are off.
  if (!re->ok()) throw std::logic_error("cue list does not compile: " + re->error());
  re_ = std::move(re);
}

bool CueList::occursIn(std::string_view text) const {
  return re_->Match(text, 0, text.size(), RE2::UNANCHORED, nullptr, 0);
}

size_t CueList::countIn(std::string_view text) const {
  size_t count = 0;
  size_t from = 0;
  while (auto match = findIn(text, from)) {
    ++count;
    // Cues never match the empty text, but a pattern cue could; step on so
    // that the scan always ends.
    from = match->end > match->begin ? match->end : match->end + 1;
    if (from > text.size()) break;
  }
  return count;
}

std::optional<CueMatch> CueList::findIn(std::string_view text, size_t from) const {
  if (from > text.size()) return std::nullopt;
  re2::StringPiece whole;
  if (!re_->Match(text, from, text.size(), RE2::UNANCHORED, &whole, 1)) return std::nullopt;
  const auto begin = static_cast<size_t>(whole.data() - text.data());
  return CueMatch{begin, begin + whole.size()};
}

const std::string& CueList::source() const { return re_->pattern(); }

struct CueListSet::Compiled {
  explicit Compiled(const RE2::Options& options) : set(options, RE2::UNANCHORED) {}
  RE2::Set set;
};

CueListSet::CueListSet(std::span<const CueList* const> lists) : lists_(lists.begin(), lists.end()) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_never_capture(true);
  options.set_log_errors(false);
  auto compiled = std::make_shared<Compiled>(options);
  for (const CueList* list : lists_) {
    if (compiled->set.Add(list->source(), nullptr) < 0) return;
  }
  if (compiled->set.Compile()) compiled_ = std::move(compiled);
}

std::vector<size_t> CueListSet::occurring(std::string_view text) const {
  std::vector<size_t> found;
  if (compiled_) {
    std::vector<int> hits;
    RE2::Set::ErrorInfo error{};
    const bool any = compiled_->set.Match(text, &hits, &error);
    if (error.kind == RE2::Set::kNoError) {
      if (!any) return found;
      std::sort(hits.begin(), hits.end());
      found.assign(hits.begin(), hits.end());
      return found;
    }
    // The set's automaton ran out of memory on this text: ask the lists one
    // by one, which gives the same answer.
  }
  for (size_t i = 0; i < lists_.size(); ++i) {
    if (lists_[i]->occursIn(text)) found.push_back(i);
  }
  return found;
}

std::optional<size_t> CueListSet::first(std::string_view text) const {
  const std::vector<size_t> found = occurring(text);
  if (found.empty()) return std::nullopt;
  return found.front();
}

}  // namespace calvero
