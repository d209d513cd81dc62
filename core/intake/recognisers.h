// Recognisers of contact details and names in what a caller says: phone
// numbers (also spoken digit by digit, "double five"), email addresses (also
// spoken, "maria dot lopez at gmail dot com"), person names, company names
// and insurer names.
//
// They work on American English speech and US phone numbers, and on the
// names of callers from everywhere: in the name patterns a capital is any
// upper-case letter of any script, a letter any letter, and a name is framed
// by word boundaries where a word character is a letter or digit of any
// script or "_" (so "Ana Ruíz Muñoz", "O’Connor" and "Дмитрий Иванов" are
// whole). The cue words and phone and email patterns stay ASCII. White space
// is JavaScript's (text::isJsSpace). Name patterns are case-sensitive: a name
// is a run of capitalised words. Every recogniser runs in time linear in the
// length of the text.
//
// All functions are pure and thread-safe.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace calvero {

// A name found in a text: the name and where the hit begins, in code points
// from the start of the text.
struct NameHit {
  std::string name;
  size_t index = 0;

  bool operator==(const NameHit&) const = default;
};

// The 99 capitalised words that open sentences, fill speech or name days,
// months, titles and places, and so are never part of a name ("It's", "Mr",
// "Monday", "Miami", ...). Compared exactly, letter case included.
std::span<const std::string_view> nameStopWords();
bool isNameStopWord(std::string_view word);

// The text with spoken digits written as digits: first "double five" becomes
// "five five" and "triple oh" "oh oh oh" (the digit word kept as written),
// then every digit word (zero, oh, one ... nine; whole words, any case)
// becomes its digit. Used only to look for phone numbers.
std::string normaliseSpokenDigits(std::string_view text);

// Phone numbers in the form "(305) 555-0142", without repeats, in order of
// first appearance. Numbers are read from normaliseSpokenDigits of the text:
// every "[+]1 area-code exchange line" group with any spaces, "." or "-"
// between the parts; only when there is none, the first run of ten or more
// digits once the separators between digits are removed (its first eleven
// digits, of which the last ten are the number).
std::vector<std::string> findPhones(std::string_view text);

// Email addresses in lower case, without repeats, in order of first
// appearance: every written address; only when there is none, the first
// spoken one ("john dot smith at gmail dot com" gives john.smith@gmail.com;
// the words underscore and dash give "_" and "-").
std::vector<std::string> findEmails(std::string_view text);

// Person names: two or three capitalised words, with an optional middle
// initial and the particles de la, de, del, van, von, da, di, le, la, mc, st.
// ("Maria de la Cruz"), without leading and trailing stop words, and not
// names of bodies (containing Insurance, Police, County, Hospital, ...). A
// word is a capital and small letters, apostrophes or hyphens, with further
// capitals after one of those (McDonald, D’Angelo, Jean-Pierre); "USAA" and
// a lone capital are no words. In text order, without overlap.
std::vector<NameHit> findPersonNames(std::string_view text);

// Company names: up to four capitalised words ending in a company word (LLC,
// Inc., Corp, Logistics, Freight, Trucking, Market, Hospital, Medical Center,
// Rentals, ...), optionally followed by ", LLC" or "Inc."; leading stop words
// dropped, at least two words, insurers left to findInsurers. The index is
// where the match begins, before any dropped word. In text order.
std::vector<NameHit> findCompanies(std::string_view text);

// Insurer names: one to three capitalised words ending in Insurance, Mutual,
// Casualty, Assurance, Indemnity or Underwriters (optionally followed by
// Company, Group or Insurance), or a carrier's own name (GEICO, State Farm,
// Progressive, ...); leading stop words dropped while more than one word is
// left ("My Insurance" gives "Insurance"). The index is where the match
// begins. In text order.
std::vector<NameHit> findInsurers(std::string_view text);

}  // namespace calvero
