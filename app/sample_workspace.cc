/*
 * Builds the fixed sample firm, the firm's default profile and five synthetic matters from a
 * literal table. sampleMatters runs each table row through buildSampleMatter, which derives the
 * matter id from its number, numbers the parties, picks the client name and fills the same state,
 * qualification, next action and opening timeline entry for each one. Nothing is read or written
 * here, so each call returns equal values.
 */
#include "app/sample_workspace.h"

#include <string>

namespace calvero {
namespace {

// Shared by sampleFirm and every sample matter's firmId.
constexpr const char* kSampleFirmId = "sample-harbor-vale";

// The trailing contact fields default to null so a row lists only what it has; a null leaves the
// matching Party field unset.
struct SampleParty {
  const char* name;
  const char* role;
  const char* kind;
  const char* phone = nullptr;
  const char* email = nullptr;
  const char* note = nullptr;
};

// One row of the sample table: a matter's number, title, area, opening time, status, summary,
// parties, next action and due date.
struct SampleMatter {
  const char* no;
  const char* title;
  const char* area;
  const char* opened;
  const char* status;
  const char* summary;
  std::vector<SampleParty> parties;
  const char* next_action;
  const char* next_due;
};

// One rule fills every sample matter from its eight values.
Matter buildSampleMatter(const SampleMatter& s) {
  Matter m;
  // The id is "seed_" followed by only the ASCII letters, digits and underscores of the number, so
  // "CV-2026-0019" becomes "seed_CV20260019".
  std::string id = "seed_";
  for (const char* c = s.no; *c; ++c) {
    const unsigned char ch = static_cast<unsigned char>(*c);
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_') {
      id.push_back(*c);
    }
  }
  m.id = id;
  m.firmId = kSampleFirmId;
  m.no = s.no;
  m.title = s.title;
  m.createdAt = s.opened;
  m.updatedAt = s.opened;
  m.status = s.status;
  m.area = s.area;
  m.summary = s.summary;
  // The whole summary becomes one part with an empty second member.
  m.summaryParts = {SummaryPart{s.summary, {}}};
  // Party ids count from 1 in table order, such as "seed_CV20260019-p1".
  int k = 0;
  for (const auto& p : s.parties) {
    Party party;
    party.id = id + "-p" + std::to_string(++k);
    party.name = p.name;
    party.role = p.role;
    party.kind = p.kind;
    if (p.phone) party.phone = p.phone;
    if (p.email) party.email = p.email;
    if (p.note) party.note = p.note;
    // Only the first party whose role is "client" sets the client name; later client-role parties
    // do not replace it.
    if (!m.facts.clientName && party.role == "client") m.facts.clientName = party.name;
    m.parties.push_back(std::move(party));
  }
  // Every sample matter gets state FL, an "in" qualification in its own area, a conflict check
  // time equal to its opening time and its row's next action.
  m.facts.state = "FL";
  m.qualification = Qualification{"in", s.area, "Opened by the firm.", std::nullopt};
  m.conflictCheckedAt = s.opened;
  m.nextAction = NextAction{s.next_action, s.next_due, "Set by the responsible attorney."};
  // Each matter starts with a single "Matter opened" entry whose id ends in "-t1".
  m.timeline = {TimelineEntry{id + "-t1", s.opened, "status", "Matter opened", std::nullopt, std::nullopt}};
  m.synthetic = true;
  return m;
}

}  // namespace

// Fixed profile marked synthetic. It shares state, areas, service states and time zone with
// defaultFirm but has its own id and name.
Firm sampleFirm() {
  Firm firm;
  firm.id = kSampleFirmId;
  firm.name = "Harbor & Vale, PLLC";
  firm.state = "FL";
  firm.areas = {"personal-injury", "family", "criminal", "immigration"};
  firm.serviceStates = {"FL"};
  firm.timezone = "America/New_York";
  firm.synthetic = true;
  return firm;
}

// Same settings as the sample firm, but with id "firm", a placeholder name and no synthetic mark.
Firm defaultFirm() {
  Firm firm;
  firm.id = "firm";
  firm.name = "Your firm";
  firm.state = "FL";
  firm.areas = {"personal-injury", "family", "criminal", "immigration"};
  firm.serviceStates = {"FL"};
  firm.timezone = "America/New_York";
  return firm;
}

std::vector<Matter> sampleMatters() {
  const SampleMatter table[] = {
      {"CV-2025-0142", "Quillmoor Freight — supplier contract dispute", "other",
       "2025-11-04T15:20:00.000Z", "engaged",
       "The firm represents Quillmoor Freight, LLC in a contract dispute with a pallet supplier "
       "over late deliveries at the Port of Miami.",
       {{"Quillmoor Freight, LLC", "client", "company", "(305) 555-0100"},
        {"Brackwater Pallet Co.", "opposing business", "company"},
        {"Gordon Pike", "other", "person", nullptr, nullptr, "Quillmoor operations manager"}},
       "Serve the second set of interrogatories on Brackwater Pallet Co.", "2026-09-25"},
      {"CV-2026-0019", "Ortega — slip and fall, Doral", "personal-injury",
       "2026-06-12T13:05:00.000Z", "engaged",
       "Maribel Ortega slipped on a wet floor at a Doral grocery store and fractured her wrist.",
       {{"Maribel Ortega", "client", "person", "(786) 555-0112", "maribel.ortega@example.invalid"},
        {"Pemberlane Grocers, Inc.", "opposing business", "company"},
        {"Orrindale Casualty Insurance", "insurer (opposing)", "company"},
        {"Curt Hale", "witness", "person", "(954) 555-0133", nullptr, "Shopper who called for help"}},
       "Request the store's incident report and camera footage.", "2026-09-23"},
      {"CV-2026-0024", "Whitaker — dissolution of marriage", "family", "2026-07-20T14:40:00.000Z",
       "engaged",
       "Dana Whitaker is petitioning for dissolution of marriage and a timesharing plan for two "
       "children.",
       {{"Dana Whitaker", "client", "person", "(305) 555-0147"},
        {"Leon Whitaker", "spouse", "person", nullptr, nullptr, "Respondent"}},
       "File the proposed parenting plan.", "2026-09-28"},
      {"CV-2026-0027", "Baptiste — removal proceedings", "immigration", "2026-08-03T16:10:00.000Z",
       "consult-scheduled",
       "Jean-Marc Baptiste received a notice to appear and needs representation at his master "
       "calendar hearing.",
       {{"Jean-Marc Baptiste", "client", "person", "(786) 555-0158"}},
       "Consultation Tuesday, 10:00 AM — bring the notice to appear.", "2026-09-22"},
      {"CV-2026-0030", "Morrow — DUI arrest", "criminal", "2026-09-02T12:30:00.000Z",
       "intake-complete",
       "Tyler Morrow was arrested for DUI in Coral Gables; first appearance held, released on bond.",
       {{"Tyler Morrow", "client", "person", "(305) 555-0171"}},
       "Request the breath-test maintenance records.", "2026-09-24"},
  };
  // Matters are returned in table order, one per row.
  std::vector<Matter> matters;
  for (const auto& s : table) matters.push_back(buildSampleMatter(s));
  return matters;
}

}  // namespace calvero
