// The conflict check: compares every party named in a new call with every
// party of the workspace's other matters, by person name (with nicknames and
// near spellings), company name, phone number and email address, and turns
// each match into a ConflictFlag with a plain-words reason and a score. The
// check only flags; an attorney clears or confirms each flag.
//
// A workspace may hold a hundred thousand matters, so the names and contact
// details of the stored parties are normalised once per check into a
// ConflictIndex; the scan then compares prepared keys and allocates only
// when it makes a flag.
//
// Everything here is pure and thread-safe. A ConflictIndex is immutable once
// built and may be shared between threads.
//
// Example:
//   std::vector<ConflictFlag> flags =
//       checkConflicts(matter.id, matter.parties, workspace_matters);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/records.h"

namespace calvero {

namespace conflicts {

// Where a piece of normalised text lives inside a KeyArena.
struct TextRef {
  uint32_t offset = 0;
  uint32_t size = 0;
};

// One block of normalised text (tokens and keys of many parties) with views
// of its words. Views are valid after freeze() and until the arena changes.
class KeyArena {
 public:
  KeyArena() = default;
  // Copies and moves rebuild the views, which point into the characters.
  KeyArena(const KeyArena& other);
  KeyArena(KeyArena&& other) noexcept;
  KeyArena& operator=(const KeyArena& other);
  KeyArena& operator=(KeyArena&& other) noexcept;

  void reserve(size_t chars, size_t words);
  TextRef add(std::string_view piece);
  // Stores a word and returns its number.
  uint32_t addWord(std::string_view word);
  // Records text already in the arena as a word and returns its number.
  uint32_t addWordRef(TextRef ref);
  uint32_t wordCount() const { return static_cast<uint32_t>(word_refs_.size()); }
  void freeze();

  std::string_view text(TextRef ref) const { return {chars_.data() + ref.offset, ref.size}; }
  std::span<const std::string_view> words(uint32_t first, uint32_t count) const {
    return std::span<const std::string_view>(word_views_).subspan(first, count);
  }

 private:
  std::string chars_;
  std::vector<TextRef> word_refs_;
  std::vector<std::string_view> word_views_;
};

// The comparison-ready form of one party. Persons keep their person tokens,
// companies (and insurers on the new side) the words of their company key.
struct PartyKeys {
  const Party* party = nullptr;
  bool company = false;
  bool insurer = false;
  bool client_side = false;
  bool client_company = false;  // role "client" and kind "company"
  uint32_t first_word = 0;
  uint32_t word_count = 0;
  int given = -1;  // row of the first token in the given-name table, or -1
  TextRef company_key;
  TextRef phone_key;
  TextRef email_key;
  bool has_phone = false;
  bool has_email = false;
};

}  // namespace conflicts

// The stored matters with every party's tokens and keys computed once.
// Keeps pointers into `matters`, which must outlive the index and stay
// unchanged while it is used.
class ConflictIndex {
 public:
  explicit ConflictIndex(std::span<const Matter> matters);

  // The flags for a new matter whose id is `new_matter_id` and whose parties
  // are `parties`, ordered (adverse first, then by falling score, stable)
  // and with at most one flag per new party name and other matter. The
  // matter with the new matter's own id is skipped.
  std::vector<ConflictFlag> check(std::string_view new_matter_id,
                                  std::span<const Party> parties) const;

  // Every match the scan of `check` finds, in the scan's order, before the
  // flags are ordered and de-duplicated: for a caller that ranks matches
  // by its own measure (firm-wide search).
  std::vector<ConflictFlag> matches(std::string_view new_matter_id,
                                    std::span<const Party> parties) const;

  // The persons whose last name is spelt nearly as the one word of
  // `one_word`'s name is, by the similarity the check asks of a last name:
  // for a search by a surname alone, which the check never makes, as it
  // compares whole names. The same name is left out (a text search finds
  // it). In the scan's order, every match.
  std::vector<ConflictFlag> surnameMatches(const Party& one_word) const;

  size_t matterCount() const { return matters_.size(); }

 private:
  struct IndexedMatter {
    const Matter* matter;
    uint32_t first_party;
    uint32_t party_count;
  };

  conflicts::KeyArena arena_;
  std::vector<IndexedMatter> matters_;
  std::vector<conflicts::PartyKeys> parties_;
};

// Checks the parties of a new matter against the workspace's matters as they
// stand (the list may hold the new matter itself; it is skipped). Builds a
// ConflictIndex for this one check.
std::vector<ConflictFlag> checkConflicts(std::string_view new_matter_id,
                                         std::span<const Party> parties,
                                         std::span<const Matter> matters);

namespace conflicts {

// A name match with the texts the flag shows.
struct NameMatch {
  std::string basis;  // "name", "nickname", "fuzzy" or "company"
  double score = 0;
  std::string why;
};

// A row of the given-name table: a given name and its nicknames.
struct GivenNameRow {
  std::string_view given;
  std::vector<std::string_view> nicknames;
};

// The given-name table in its order (the order decides which given name a
// shared nickname stands for).
std::span<const GivenNameRow> givenNameTable();

// The tokens of a name: NFKD without the combining marks U+0300–U+036F, the
// letters that have no decomposition read as plain ones (ł as l, ß as ss, æ
// as ae, ...), lower case, "&" read as "and", and every run of characters
// that are no letter, mark or digit of any script a separator (so "-" and
// "'" separate, and 王秀英 is one token).
std::vector<std::string> nameTokens(std::string_view name);

// The tokens of a person's name without honorifics and name suffixes.
std::vector<std::string> personTokens(std::string_view name);

// A company name with LLC/Inc forms read as words, without filler words, its
// tokens joined by single spaces; may be empty.
std::string companyKey(std::string_view name);

// The given name a token stands for: itself when it is a given name of the
// table, the first given name whose row lists it as a nickname, else itself.
std::string_view canonicalGivenName(std::string_view token);

// The digits of a phone number, without a leading 1 of an 11-digit number.
std::string phoneKey(std::string_view phone);

// The address trimmed and in lower case, without a "+" tag, and at Gmail
// without dots in the local part and under its main domain.
std::string emailKey(std::string_view email);

// Jaro–Winkler similarity with the prefix bonus always applied, counted in
// characters (code points), since tokens and keys may hold any script.
double similarity(std::string_view a, std::string_view b);

// The person and company comparisons of two names, as the scan makes them.
std::optional<NameMatch> comparePersons(std::string_view new_name, std::string_view matched_name);
std::optional<NameMatch> compareCompanies(std::string_view new_name, std::string_view matched_name);

// "{matterId}:{newParty}:{matchedName}" in lower case with each run of
// white space replaced by one "-".
std::string conflictFlagId(std::string_view matter_id, std::string_view new_party,
                           std::string_view matched_name);

}  // namespace conflicts
}  // namespace calvero
