/*
 * Tests the conflict check layer by layer: first the normalisers (name tokens, person tokens,
 * company keys, the given-name table, phone and email keys), then the Jaro–Winkler similarity,
 * then the person and company comparisons with their scores and why texts, then flag ids, and last
 * the whole scan through checkConflicts and ConflictIndex. The helpers person, company and matter
 * build the Party and Matter values the scan reads, and the role and kind strings they set decide
 * which parties are compared and whether a flag is adverse. No state is shared: each test builds
 * its own matters and parties, so the tests can run in any order.
 */
#include "core/rules/conflicts.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace calvero {
namespace {

using conflicts::NameMatch;

// ---- Normalising --------------------------------------------------------

TEST(NameTokens, DecomposesLowersAndSplits) {
  // Each case pairs a raw name with its expected tokens; the raw name is streamed into the failure
  // message so a failing row can be identified.
  struct {
    std::string name;
    std::vector<std::string> tokens;
  } cases[] = {
      {"Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez", {"jose", "nunez"}},             // precomposed accents
      {"Jose\xCC\x81 Nu\xCC\x81n\xCC\x83" "ez", {"jose", "nunez"}},          // combining accents
      {"AT&T", {"at", "and", "t"}},
      {"Mary-Kate O'Brien", {"mary", "kate", "o", "brien"}},
      {"\xEF\xAC\x81" "nley \xEF\xBC\xA1" "B", {"finley", "ab"}},            // ligature, full-width A
      {"Stra\xC3\x9F" "e 12", {"strasse", "12"}},                           // ß is read as ss
      {"  \t ", {}},
      {"\xFF" "Ann", {"ann"}},                                               // invalid byte
  };
  for (const auto& c : cases) EXPECT_EQ(conflicts::nameTokens(c.name), c.tokens) << c.name;
}

// Letters without a decomposition are read as the plain letters people type
// for them, and words of other scripts stay whole tokens.
TEST(NameTokens, ReadLettersOfEveryScript) {
  struct {
    std::string name;
    std::vector<std::string> tokens;
  } cases[] = {
      {"Łukasz Wójcik", {"lukasz", "wojcik"}},
      {"Søren Bjørnstad", {"soren", "bjornstad"}},
      {"Đorđe Petrović", {"dorde", "petrovic"}},
      {"Gauß", {"gauss"}},
      {"Æsa Cœur ŒUVRE", {"aesa", "coeur", "oeuvre"}},
      {"Þórunn Sigurðardóttir", {"thorunn", "sigurdardottir"}},
      {"ĐÀO Þór Ðặng", {"dao", "thor", "dang"}},
      {"Yıldız Kılıç", {"yildiz", "kilic"}},
      {"Дмитрий Иванов", {"дмитрии", "иванов"}},  // the breve of й goes with the accents
      {"王秀英", {"王秀英"}},
      {"Wang 王秀英-Li", {"wang", "王秀英", "li"}},
      {"अनिल कुमार", {"अनिल", "कुमार"}},  // vowel signs are marks, not separators
      {"María-José Ruíz", {"maria", "jose", "ruiz"}},
  };
  for (const auto& c : cases) EXPECT_EQ(conflicts::nameTokens(c.name), c.tokens) << c.name;
}

// Honorifics and suffixes are dropped at any position, even after a comma, but "and" is kept, so
// "Mr. and Mrs." leaves one token; a name made only of titles leaves none, and the comparisons
// then never match it.
TEST(PersonTokens, DropHonorificsAndSuffixesWhereverTheyStand) {
  EXPECT_EQ(conflicts::personTokens("Dr. Curt Hale Jr."), (std::vector<std::string>{"curt", "hale"}));
  EXPECT_EQ(conflicts::personTokens("Officer Sgt. Ray Diaz III, Esq."),
            (std::vector<std::string>{"ray", "diaz"}));
  EXPECT_EQ(conflicts::personTokens("Mr. and Mrs."), (std::vector<std::string>{"and"}));
  EXPECT_TRUE(conflicts::personTokens("Dr. Jr.").empty());
}

// Dotted, spaced and lower-case LLC forms all collapse to one key, while "inc" and "llc" are
// removed only as whole words. Other abbreviations such as N.A. stay as single letters. A name
// made only of filler words keys to the empty string, which compareCompanies never matches.
TEST(CompanyKey, ReadsAbbreviationsAndDropsFillerWords) {
  struct {
    std::string name, key;
  } cases[] = {
      {"Pemberlane Grocers, Inc.", "pemberlane grocers"},
      {"Quillmoor Freight, LLC", "quillmoor freight"},
      {"Quillmoor Freight L.L.C.", "quillmoor freight"},
      {"Quillmoor Freight L. L. C.", "quillmoor freight"},
      {"Quillmoor Freight l.l.c", "quillmoor freight"},
      {"Acme Incorporated", "acme"},
      {"The Home Depot", "home depot"},
      {"Smith & Sons Co.", "smith sons"},
      {"Bank of America, N.A.", "bank america n a"},
      {"Incline Partners", "incline partners"},  // "inc" starts a longer word
      {"Lincoln Realty", "lincoln realty"},      // "l" "l" "c" inside a word
      {"L.L.C.X Holdings", "x"},                 // the dot before a letter is left out
      {"The Company, Inc.", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(conflicts::companyKey(c.name), c.key) << c.name;
}

// A nickname maps to the first row that lists it. Row 16 (stephen) lists steve, yet steve maps to
// steven, so steven's row comes earlier and wins. A given name of the table ("stephen") and an
// unknown token ("tyler", "roberto", "") map to themselves.
TEST(CanonicalGivenName, FollowsTheTableInItsOrder) {
  struct {
    std::string token, given;
  } cases[] = {
      {"bob", "robert"},     {"steve", "steven"},      {"jon", "john"},
      {"johnny", "john"},    {"alex", "alexander"},    {"sam", "samuel"},
      {"pat", "patrick"},    {"kate", "katherine"},    {"chris", "christopher"},
      {"tony", "anthony"},   {"rob", "robert"},        {"willie", "william"},
      {"rick", "richard"},   {"ricky", "richard"},     {"jerry", "gerald"},
      {"curt", "curtis"},    {"pepe", "jose"},         {"marc", "marcus"},
      {"stephen", "stephen"}, {"jonathan", "jonathan"}, {"roberto", "roberto"},
      {"tyler", "tyler"},    {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(conflicts::canonicalGivenName(c.token), c.given) << c.token;

  const auto table = conflicts::givenNameTable();
  // The size and the rows pinned here make any reordering or added row fail this test, since order
  // decides which given name a shared nickname stands for.
  ASSERT_EQ(table.size(), 56u);
  EXPECT_EQ(table.front().given, "robert");
  EXPECT_EQ(table.back().given, "marcus");
  EXPECT_EQ(table[16].given, "stephen");
  EXPECT_EQ(table[16].nicknames, (std::vector<std::string_view>{"steve"}));
}

// Only an 11-digit number whose first digit is 1 loses that digit: "2 305 555 0147" keeps all 11.
// Formatting characters are dropped, and text with no digits keys to the empty string.
TEST(PhoneKey, KeepsDigitsAndDropsTheCountryCode) {
  struct {
    std::string phone, key;
  } cases[] = {
      {"+1 (305) 555-0147", "3055550147"},
      {"305.555.0147", "3055550147"},
      {"1-800-555-0100", "8005550100"},
      {"2 305 555 0147", "23055550147"},  // 11 digits, first not 1
      {"555-0147", "5550147"},
      {"call me", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(conflicts::phoneKey(c.phone), c.key) << c.phone;
}

// The "+" tag is cut only when an "@" follows, so "No-Domain+Tag" keeps it. Dots are dropped only
// at Gmail, googlemail is folded into gmail.com, and the key ends before a second "@". Non-ASCII
// upper-case letters are lowered too.
TEST(EmailKey, FoldsGmailAndDropsTags) {
  struct {
    std::string email, key;
  } cases[] = {
      {"  Maribel.Ortega+law@GoogleMail.com ", "maribelortega@gmail.com"},
      {"maribelortega@gmail.com", "maribelortega@gmail.com"},
      {"m.ortega+intake@example.com", "m.ortega@example.com"},  // dots count elsewhere
      {"mortega@example.com", "mortega@example.com"},
      {"No-Domain+Tag", "no-domain+tag"},
      {"ann@", "ann@"},
      {"a@b.com@c.com", "a@b.com"},
      {"J\xC3\x93SE@EXAMPLE.COM", "j\xC3\xB3se@example.com"},
  };
  for (const auto& c : cases) EXPECT_EQ(conflicts::emailKey(c.email), c.key) << c.email;
}

// ---- Similarity ----------------------------------------------------------

TEST(Similarity, JaroWinklerWithThePrefixBonusAlwaysApplied) {
  // Worked cases: for "ab" and "ax" the match window is 0, so only "a" matches in place. Jaro is
  // (1/2 + 1/2 + 1)/3 = 2/3, and a one-letter prefix lifts it to 2/3 + 0.1 × 1/3 = 0.7. For the
  // three-character CJK pair only the first character matches, giving (1/3 + 1/3 + 1)/3 = 5/9 and
  // then 5/9 + 0.1 × 4/9 = 0.6.
  struct {
    std::string a, b;
    double expected;
  } cases[] = {
      {"martha", "marhta", 0.9611111111111111},
      {"dwayne", "duane", 0.84},
      {"dixon", "dicksonx", 0.8133333333333332},
      {"john", "jonathan", 0.8},
      {"steven", "stephen", 0.8944444444444444},
      {"marybel", "maribel", 0.9333333333333333},
      {"johnson", "jonson", 0.9619047619047619},
      {"dana", "leon", 0.5},
      {"ab", "ax", 0.7},  // Jaro 2/3, lifted by the one-letter prefix
      {"ab", "ba", 0},    // window 0: nothing matches out of place
      {"same", "same", 1},
      {"", "x", 0},
      {"x", "", 0},
      {"abc", "xyz", 0},
      // Characters, not bytes: only 王 stands in its place.
      {"王秀英", "王英秀", 0.6},
      {"иванов", "иваноф", 0.9333333333333333},
  };
  // A tolerance of 1e-12 rather than exact equality allows for the order of the floating-point
  // steps.
  for (const auto& c : cases) {
    EXPECT_NEAR(conflicts::similarity(c.a, c.b), c.expected, 1e-12) << c.a << " / " << c.b;
  }
}

// With texts of 101 characters the window is 49. The 100 leading "a"s match in place and the last
// characters differ, so there are no transpositions. The prefix bonus stops at four characters,
// hence the 4 × 0.1 term.
TEST(Similarity, HandlesTextsLongerThanTheStackBuffers) {
  const std::string a = std::string(100, 'a') + "b";
  const std::string b = std::string(100, 'a') + "c";
  const double jaro = (100.0 / 101 + 100.0 / 101 + 1) / 3;
  EXPECT_NEAR(conflicts::similarity(a, b), jaro + 4 * 0.1 * (1 - jaro), 1e-12);
}

// ---- Person and company comparisons --------------------------------------

struct ComparisonCase {
  bool company;
  std::string new_name, matched_name;
  std::string basis;  // empty: no match
  double score;
};

// Fuzzy person scores are 0.6 × surname similarity + 0.4 × given-name similarity, after given
// names are made canonical. Steve becomes steven, and 0.6 × 1 + 0.4 × 0.8944 = 0.9578, which
// rounds to 0.96. Jon becomes john, whose similarity to jonathan is 0.8, and that is too low to
// match at all. A middle initial still scores 0.97, a swap of exactly two tokens scores 0.9, and
// company containment scores 0.85 only when the shorter key is long enough.
TEST(Comparisons, WorkedResults) {
  const ComparisonCase cases[] = {
      {false, "Bob Smith", "Robert Smith", "nickname", 0.92},
      {false, "Dr. Curt Hale Jr.", "Curtis Hale", "nickname", 0.92},
      {false, "Tyler J. Morrow", "Tyler Morrow", "name", 0.97},
      {false, "Ortega Maribel", "Maribel Ortega", "name", 0.9},
      {false, "Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez", "Jose Nunez", "name", 1},
      {false, "Marybel Ortega", "Maribel Ortega", "fuzzy", 0.97},
      {false, "Mike Johnson", "Michael Jonson", "fuzzy", 0.98},
      {false, "Steve Moss", "Stephen Moss", "fuzzy", 0.96},  // steve stands for steven
      {false, "Jon Reyes", "Jonathan Reyes", "", 0},         // given-name similarity 0.8
      {false, "Dana Whitaker", "Leon Whitaker", "", 0},
      {true, "Pemberlane Grocers, Inc.", "Pemberlane Grocers", "company", 1},
      {true, "Quillmoor Freight, LLC", "Quillmoor Freight L.L.C.", "company", 1},
      {true, "Acme Incorporated", "Acme Inc", "company", 1},
      {true, "Orrindale Casualty Insurance", "Orrindale Casualty", "company", 0.85},
      {true, "The Home Depot", "Home Depot", "company", 1},
      // Beyond the worked results.
      {false, "Jerry Lane", "Gerald Lane", "nickname", 0.92},
      {false, "Jerry Lane", "Jerome Lane", "", 0},   // jerry stands for gerald only
      {false, "Johnny Cruz", "Jon Cruz", "nickname", 0.92},  // both stand for john
      {false, "Maribel", "Maribel", "name", 1},
      {false, "Maribel", "Maribel Ortega", "", 0},
      {false, "Dr.", "Dr.", "", 0},                       // no tokens, no match
      {false, "Ann Lee Kim", "Kim Ann", "", 0},           // a swap needs exactly two tokens
      {true, "Brightwater Logistics", "Brightwatr Logistics", "company", 0.99},  // 0.9905
      {true, "Acme Freight", "Acme", "", 0},              // contained, but "acme" is too short
      {true, "Inc.", "Inc.", "", 0},                      // empty keys never match
      // Names of every script.
      {false, "Łukasz Wójcik", "Lukasz Wojcik", "name", 1},
      {false, "Søren Bjørnstad", "Soren Bjornstad", "name", 1},
      {false, "Дмитрий Иванов", "ДМИТРИЙ ИВАНОВ", "name", 1},
      {false, "Дмитрий Иваноф", "Дмитрий Иванов", "fuzzy", 0.96},
      {false, "Ana Ruíz Muñoz", "Ana Ruiz Munoz", "name", 1},
      {false, "Ana Ruíz Muñoz", "Ana Ruiz", "", 0},       // the last tokens differ
      {true, "Гранит Строй", "Гранит", "company", 0.85},
      {true, "Мир Строй", "Мир", "", 0},                  // "мир" is three characters, too short
  };
  for (const auto& c : cases) {
    const std::optional<NameMatch> match =
        c.company ? conflicts::compareCompanies(c.new_name, c.matched_name)
                  : conflicts::comparePersons(c.new_name, c.matched_name);
    if (c.basis.empty()) {
      EXPECT_FALSE(match.has_value()) << c.new_name << " / " << c.matched_name;
      continue;
    }
    ASSERT_TRUE(match.has_value()) << c.new_name << " / " << c.matched_name;
    EXPECT_EQ(match->basis, c.basis) << c.new_name << " / " << c.matched_name;
    // Scores are rounded to two decimals, so exact double equality with the literal holds.
    EXPECT_DOUBLE_EQ(match->score, c.score) << c.new_name << " / " << c.matched_name;
  }
}

// The why texts quote the names as entered, not their tokens or keys. The kind of match picks the
// sentence: same name, same first and last, nickname, swap, spelling similarity, or company
// containment.
TEST(Comparisons, WhyTexts) {
  struct {
    bool company;
    std::string new_name, matched_name, why;
  } cases[] = {
      {false, "Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez", "Jose Nunez",
       "Same name after normalizing (\"Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez\" = \"Jose Nunez\")"},
      {false, "Tyler J. Morrow", "Tyler Morrow",
       "Same first and last name (\"Tyler J. Morrow\" / \"Tyler Morrow\")"},
      {false, "Dr. Curt Hale Jr.", "Curtis Hale",
       "\"Curt\" and \"Curtis\" are the same given name; same surname"},
      {false, "Bob Smith", "Robert Smith", "\"Bob\" and \"Robert\" are the same given name; same surname"},
      {false, "Ortega Maribel", "Maribel Ortega", "Same name with first and last swapped"},
      {false, "Marybel Ortega", "Maribel Ortega",
       "Spelling is 97% similar (\"Marybel Ortega\" / \"Maribel Ortega\") \xE2\x80\x94 check it is not "
       "the same person"},
      {true, "The Home Depot", "Home Depot",
       "Same company after normalizing (\"The Home Depot\" = \"Home Depot\")"},
      {true, "Brightwater Logistics", "Brightwatr Logistics",
       "Company names are 99% similar (\"Brightwater Logistics\" / \"Brightwatr Logistics\")"},
      {true, "Orrindale Casualty Insurance", "Orrindale Casualty",
       "One company name contains the other (\"Orrindale Casualty Insurance\" / \"Orrindale Casualty\")"},
  };
  for (const auto& c : cases) {
    const auto match = c.company ? conflicts::compareCompanies(c.new_name, c.matched_name)
                                 : conflicts::comparePersons(c.new_name, c.matched_name);
    ASSERT_TRUE(match.has_value()) << c.new_name;
    EXPECT_EQ(match->why, c.why) << c.new_name;
  }
}

TEST(Comparisons, FuzzyScoreRoundsHalvesUpward) {
  // 0.6 × 1 + 0.4 × 0.9333… = 0.97333… → 0.97; percent from the unrounded value.
  const auto match = conflicts::comparePersons("Marybel Ortega", "Maribel Ortega");
  ASSERT_TRUE(match.has_value());
  EXPECT_DOUBLE_EQ(match->score, 0.97);
  // Mike Johnson: 0.6 × 0.96190… + 0.4 = 0.97714… → 0.98 and 98%.
  const auto mike = conflicts::comparePersons("Mike Johnson", "Michael Jonson");
  ASSERT_TRUE(mike.has_value());
  // The percent in the text is checked only by substring, since the rest of the sentence is
  // covered by WhyTexts.
  EXPECT_NE(mike->why.find("98% similar"), std::string::npos);
}

// The matter id is lowered as well as both names. Latin and Cyrillic letters lose their case,
// while CJK characters, which have none, pass through unchanged.
TEST(ConflictFlagId, LowerCasesEveryLetterOfEveryScript) {
  struct {
    std::string new_party, matched_name, id;
  } cases[] = {
      {"Łukasz Wójcik", "Lukasz Wojcik", "m_x:łukasz-wójcik:lukasz-wojcik"},
      {"ZOË ÅNGSTRÖM-DELACROIX", "Zoë Ångström-Delacroix", "m_x:zoë-ångström-delacroix:zoë-ångström-delacroix"},
      {"Дмитрий Иванов", "ДМИТРИЙ ИВАНОВ", "m_x:дмитрий-иванов:дмитрий-иванов"},
      {"王秀英", "Wang Xiuying", "m_x:王秀英:wang-xiuying"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(conflicts::conflictFlagId("m_X", c.new_party, c.matched_name), c.id) << c.new_party;
  }
}

// Tabs, runs of spaces and a no-break space each become a single hyphen. The text is not trimmed,
// so a trailing space leaves a trailing hyphen.
TEST(ConflictFlagId, LowerCasesAndHyphenatesWhiteSpace) {
  EXPECT_EQ(conflicts::conflictFlagId("seed_CV20260019", "Curt Hale", "Curt Hale"),
            "seed_cv20260019:curt-hale:curt-hale");
  EXPECT_EQ(conflicts::conflictFlagId("m_X", "Ann  \t Lee ", "J\xC3\x93SE\xC2\xA0N"),
            "m_x:ann-lee-:j\xC3\xB3se-n");
}

// ---- The scan -------------------------------------------------------------

Party person(std::string name, std::string role) {
  Party p;
  p.name = std::move(name);
  p.role = std::move(role);
  p.kind = "person";
  return p;
}

Party company(std::string name, std::string role) {
  Party p = person(std::move(name), std::move(role));
  p.kind = "company";
  return p;
}

// The title is derived from the number so that tests can predict matterTitle in a flag.
Matter matter(std::string id, std::string no, std::vector<Party> parties) {
  Matter m;
  m.id = std::move(id);
  m.no = std::move(no);
  m.title = "Title of " + m.no;
  m.parties = std::move(parties);
  return m;
}

// For this pair of roles, client here and witness in the stored matter, the flag is adverse. The
// reason is the match sentence followed by an explanation of the two sides. No resolution is set,
// because the check only raises flags.
TEST(CheckConflicts, BuildsTheWholeFlag) {
  const std::vector<Matter> matters = {
      matter("seed_CV20260019", "CV-2026-0019", {person("Curt Hale", "witness")}),
  };
  const std::vector<Party> parties = {person("Curt Hale", "client")};
  const auto flags = checkConflicts("m_new", parties, matters);
  ASSERT_EQ(flags.size(), 1u);
  const ConflictFlag& f = flags[0];
  EXPECT_EQ(f.id, "seed_cv20260019:curt-hale:curt-hale");
  EXPECT_EQ(f.newParty, "Curt Hale");
  EXPECT_EQ(f.newRole, "client");
  EXPECT_EQ(f.matchedName, "Curt Hale");
  EXPECT_EQ(f.matchedRole, "witness");
  EXPECT_EQ(f.matterId, "seed_CV20260019");
  EXPECT_EQ(f.matterNo, "CV-2026-0019");
  EXPECT_EQ(f.matterTitle, "Title of CV-2026-0019");
  EXPECT_EQ(f.basis, "name");
  EXPECT_DOUBLE_EQ(f.score, 1);
  EXPECT_TRUE(f.adverse);
  EXPECT_EQ(f.reason,
            "Same name after normalizing (\"Curt Hale\" = \"Curt Hale\"). "
            "Curt Hale is the firm's client here; in CV-2026-0019 they are the witness.");
  EXPECT_FALSE(f.resolution.has_value());
}

// The explanation names whichever side holds the firm's client; when neither pairing is adverse it
// only says where the matched party appears.
TEST(CheckConflicts, ExplanationsFollowTheSides) {
  const std::vector<Matter> matters = {
      matter("m1", "CV-2026-0001",
             {person("Ann Lee", "client"), person("Bo Diaz", "opposing party"), person("Cy Park", "spouse")}),
  };
  struct {
    Party party;
    bool adverse;
    std::string explanation;
  } cases[] = {
      {person("Ann Lee", "opposing driver"), true,
       "Ann Lee is the firm's client in CV-2026-0001; here they are the opposing driver."},
      {person("Bo Diaz", "client"), true,
       "Bo Diaz is the firm's client here; in CV-2026-0001 they are the opposing party."},
      {person("Cy Park", "client"), false, "Cy Park appears as spouse in CV-2026-0001."},
      {person("Bo Diaz", "witness"), false, "Bo Diaz appears as opposing party in CV-2026-0001."},
  };
  for (const auto& c : cases) {
    const auto flags = checkConflicts("m_new", std::vector<Party>{c.party}, matters);
    ASSERT_EQ(flags.size(), 1u) << c.party.name << " " << c.party.role;
    EXPECT_EQ(flags[0].adverse, c.adverse) << c.party.name << " " << c.party.role;
    const std::string& reason = flags[0].reason;
    // Only the tail of the reason is compared, because its head is the match sentence that other
    // tests pin.
    EXPECT_EQ(reason.substr(reason.size() - c.explanation.size()), c.explanation) << reason;
  }
}

// The stored matter whose id equals the new id is skipped even when it holds an exact match, and
// an empty list of matters yields no flags.
TEST(CheckConflicts, NeverFlagsItsOwnMatter) {
  const std::vector<Matter> matters = {
      matter("m_new", "CV-2026-0002", {person("Ann Lee", "client")}),
  };
  EXPECT_TRUE(checkConflicts("m_new", std::vector<Party>{person("Ann Lee", "client")}, matters).empty());
  EXPECT_TRUE(checkConflicts("m_new", std::vector<Party>{person("Ann Lee", "client")}, {}).empty());
}

// The stored parties are a company client, a same-named company in another role, a person client
// with the company's name, and a recorded insurer. Only the first is flagged against the new
// insurer: an insurer is compared only with a party whose role is "client" and whose kind is
// "company".
TEST(CheckConflicts, InsurersAreComparedOnlyWithCompanyClients) {
  Party recorded_insurer = company("Harbor Mutual", "insurer (opposing)");
  recorded_insurer.phone = "305-555-0199";
  const std::vector<Matter> matters = {
      matter("m1", "CV-2026-0001",
             {company("Orrindale Casualty", "client"),
              company("Orrindale Casualty", "opposing business"),
              person("Orrindale Casualty", "client"), recorded_insurer}),
  };
  // A new insurer meets only the company client.
  auto flags = checkConflicts(
      "m_new", std::vector<Party>{company("Orrindale Casualty Insurance", "insurer (opposing)")}, matters);
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0].matchedRole, "client");
  EXPECT_EQ(flags[0].basis, "company");
  EXPECT_DOUBLE_EQ(flags[0].score, 0.85);
  EXPECT_TRUE(flags[0].adverse);
  EXPECT_EQ(flags[0].reason,
            "One company name contains the other (\"Orrindale Casualty Insurance\" / \"Orrindale "
            "Casualty\"). Orrindale Casualty is the firm's client in CV-2026-0001; here they are the "
            "insurer (opposing).");

  // An insurer already recorded is never compared, not even by phone.
  Party recorded = company("Harbor Mutual", "opposing business");
  recorded.phone = "305-555-0199";
  flags = checkConflicts("m_new", std::vector<Party>{recorded}, matters);
  EXPECT_TRUE(flags.empty());
}

// A person and a company with the same name are not compared by name. Phone numbers "+1 (305)
// 555-0147" and "305.555.0147" both key to 3055550147 and score 0.95. The googlemail address with
// a tag and no dots folds to the stored Gmail key and scores 0.97. Each reason quotes the stored
// contact as written.
TEST(CheckConflicts, PersonsAndCompaniesMeetOnlyByPhoneOrEmail) {
  Party existing = company("Dana Whitaker", "opposing business");
  existing.phone = "305.555.0147";
  existing.email = "dana.whitaker@gmail.com";
  const std::vector<Matter> matters = {matter("m1", "CV-2026-0001", {existing})};

  Party by_name = person("Dana Whitaker", "client");
  EXPECT_TRUE(checkConflicts("m_new", std::vector<Party>{by_name}, matters).empty());

  Party by_phone = by_name;
  by_phone.phone = "+1 (305) 555-0147";
  auto flags = checkConflicts("m_new", std::vector<Party>{by_phone}, matters);
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0].basis, "phone");
  EXPECT_DOUBLE_EQ(flags[0].score, 0.95);
  EXPECT_EQ(flags[0].reason,
            "Same phone number 305.555.0147 (listed for Dana Whitaker). "
            "Dana Whitaker is the firm's client here; in CV-2026-0001 they are the opposing business.");

  Party by_email = by_name;
  by_email.email = "DanaWhitaker+intake@googlemail.com";
  flags = checkConflicts("m_new", std::vector<Party>{by_email}, matters);
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0].basis, "email");
  EXPECT_DOUBLE_EQ(flags[0].score, 0.97);
  EXPECT_EQ(flags[0].reason,
            "Same email address dana.whitaker@gmail.com (listed for Dana Whitaker). "
            "Dana Whitaker is the firm's client here; in CV-2026-0001 they are the opposing business.");
}

// Both phones key to 5550147 and both emails key to "@gmail.com" once the tags are cut, so the
// keys are equal on each side, yet no flag is raised: equal keys alone are not enough.
TEST(CheckConflicts, ContactKeysThatNameNoOneNeverMatch) {
  Party existing = person("Ann Lee", "witness");
  existing.phone = "555-0147";
  existing.email = "+x@gmail.com";
  const std::vector<Matter> matters = {matter("m1", "CV-2026-0001", {existing})};
  Party incoming = person("Bo Diaz", "client");
  incoming.phone = "555 0147";      // seven digits are too few
  incoming.email = "+y@gmail.com";  // nothing before the tag
  EXPECT_TRUE(checkConflicts("m_new", std::vector<Party>{incoming}, matters).empty());
}

// Flags are sorted adverse first, then by falling score, and the sort is stable. The adverse
// nickname match (0.92) comes before the adverse swap (0.9), and then the non-adverse m1 and m2
// (score 1) keep scan order ahead of m4 (0.97). The third party repeats the first one's name, so
// its matches share one flag per matter with it.
TEST(CheckConflicts, OrdersAdverseFirstThenByScoreAndKeepsOneFlagPerMatter) {
  const std::vector<Matter> matters = {
      // Not adverse (witness and witness), score 1.
      matter("m1", "CV-2026-0001", {person("Ann Lee", "witness")}),
      // Robert Smith's adverse nickname match (0.92) goes before every exact one.
      matter("m2", "CV-2026-0002", {person("Ann Lee", "witness"), person("Bob Smith", "client")}),
      // Adverse, 0.9.
      matter("m3", "CV-2026-0003", {person("Lee Ann", "client")}),
      // Not adverse, 0.97.
      matter("m4", "CV-2026-0004", {person("Ann Q. Lee", "employer")}),
  };
  const std::vector<Party> parties = {
      person("Ann Lee", "witness"),
      person("Robert Smith", "witness"),
      person("Ann Lee", "opposing party"),  // same name again: one flag per matter between them
  };
  const auto flags = checkConflicts("m_new", parties, matters);
  std::vector<std::string> got;
  for (const auto& f : flags) {
    got.push_back(f.matterId + " " + f.newParty + " " + f.basis + (f.adverse ? " adverse" : ""));
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "m2 Robert Smith nickname adverse",
                     "m3 Ann Lee name adverse",
                     "m1 Ann Lee name",
                     "m2 Ann Lee name",
                     "m4 Ann Lee name",
                 }));
}

// Both stored parties match the new one. The exact match with the witness scores 1 but is not
// adverse, so de-duplication after sorting keeps the adverse 0.97 match with the client instead.
TEST(CheckConflicts, AdverseMatchWinsOverAStrongerOneInTheSameMatter) {
  const std::vector<Matter> matters = {
      matter("m1", "CV-2026-0001", {person("Ann Lee", "witness"), person("Ann Q. Lee", "client")}),
  };
  const auto flags = checkConflicts("m_new", std::vector<Party>{person("Ann Lee", "opposing party")}, matters);
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0].matchedName, "Ann Q. Lee");
  EXPECT_TRUE(flags[0].adverse);
  EXPECT_DOUBLE_EQ(flags[0].score, 0.97);
}

// Copies and moves must rebuild the arena's word views. After a move, a view that still pointed
// into the old inline string buffer would read freed or changed memory, so each index must give
// the same reason text as a fresh one-shot check.
TEST(ConflictIndex, SurvivesCopiesAndMovesAndAgreesWithTheOneShotCheck) {
  // Short names keep the arena's characters in the string's inline buffer,
  // which a move relocates.
  const std::vector<Matter> matters = {matter("m1", "CV-2026-0001", {person("Al Bo", "client")})};
  const std::vector<Party> parties = {person("Al Bo", "opposing party")};
  ConflictIndex built(matters);
  ConflictIndex copied = built;
  ConflictIndex moved = std::move(built);
  const auto expected = checkConflicts("m_new", parties, matters);
  ASSERT_EQ(expected.size(), 1u);
  for (const ConflictIndex* index : {&copied, &moved}) {
    const auto flags = index->check("m_new", parties);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0].reason, expected[0].reason);
  }
}

}  // namespace
}  // namespace calvero
