// The records every part of Calvero reads and writes: the firm profile, the
// intake call and its transcript, the analysis of a call, and the matter with
// everything attached to it.
//
// Records are plain values. Optional fields are std::optional and are absent
// from the JSON form when empty; flags are bool and are written only when
// true. Enumerated values (practice areas, statuses, roles, kinds) are kept as
// their kebab-case texts so that stored matters round-trip unchanged; the
// label tables and role tests live in labels.h. JSON reading and writing is in
// json.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace calvero {

using Json = nlohmann::ordered_json;

// 1-based transcript line numbers that support a sentence, fact or record;
// never holds a number twice.
using CiteList = std::vector<int>;

struct IntakeLineSettings {
  std::string firmKey;
  // Held in the credential store; never written to the workspace store, a
  // document or an export (the JSON writer leaves it out).
  std::string secret;
};

struct Firm {
  std::string id;
  std::string name;
  std::string state;
  std::vector<std::string> areas;
  std::vector<std::string> serviceStates;
  std::string timezone;
  std::optional<IntakeLineSettings> intakeLine;  // written as null when absent
  bool synthetic = false;
};

struct TranscriptLine {
  std::string speaker;  // "agent" or "caller"
  std::string text;
  std::optional<double> t;  // seconds from the start of the call
  int n = 0;
};

struct RecordingFile {
  std::string name;
  std::string type;
  int64_t size = 0;
  std::string blobKey;
};

struct Intake {
  std::string id;
  std::string firmId;
  std::string source;  // "voice-line" or "upload"
  std::string startedAt;
  std::string receivedAt;
  std::optional<std::string> callerNumber;
  std::optional<double> durationSecs;
  std::vector<TranscriptLine> lines;
  std::optional<RecordingFile> recordingFile;
  std::optional<std::string> recordingUrl;
  // Fields sent by the intake line that Calvero does not know, kept as they
  // came and written back after the known ones.
  Json extra = Json::object();
};

struct Injury {
  std::string text;
  std::string severity;  // "severe", "moderate" or "minor"
  CiteList cite;
};

struct IntakeFacts {
  std::optional<std::string> clientName;
  std::optional<CiteList> clientNameCite;
  std::optional<std::string> phone;
  std::optional<CiteList> phoneCite;
  std::optional<std::string> email;
  std::optional<CiteList> emailCite;
  bool emailUnconfirmed = false;
  std::optional<std::string> narrative;
  std::optional<CiteList> narrativeCite;
  std::optional<std::string> location;
  std::optional<CiteList> locationCite;
  std::vector<Injury> injuries;
  std::optional<std::string> treatment;
  std::optional<CiteList> treatmentCite;
  bool noTreatmentYet = false;
  std::optional<std::string> policeReport;
  std::optional<CiteList> policeReportCite;
  bool custody = false;
  std::optional<CiteList> custodyCite;
  std::optional<std::string> priorCounsel;
  std::optional<CiteList> priorCounselCite;
  std::optional<std::string> callback;
  std::optional<CiteList> callbackCite;
  bool minorsInvolved = false;
  std::optional<std::string> incidentType;
  std::optional<CiteList> incidentTypeCite;
  std::optional<std::string> state;
};

struct Party {
  std::optional<std::string> id;  // absent in an analysis, given at build
  std::string name;
  std::string role;
  std::string kind;  // "person" or "company"
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> note;
  std::optional<CiteList> cite;
};

struct DateMention {
  std::string kind;
  std::string date;  // day text
  std::string label;
  std::string spoken;
  CiteList cite;
};

struct QaPair {
  std::string key;
  TranscriptLine q;
  std::vector<TranscriptLine> a;
};

struct IntakeAnalysis {
  IntakeFacts facts;
  std::vector<Party> parties;
  std::vector<DateMention> dates;
  std::string area;
  CiteList areaCite;
  bool governmentDefendant = false;
  bool federalDefendant = false;
  bool death = false;
  bool motorVehicle = false;
  std::vector<QaPair> qa;
};

struct Deadline {
  std::string id;
  std::string title;
  std::string due;
  std::string basis;
  std::string rule;
  std::string ruleId;
  CiteList sourceLine;
  bool verify = true;
};

struct ConflictResolution {
  std::string state;  // "cleared" or "confirmed"
  std::string note;
  std::string by;
  std::string at;
};

struct ConflictFlag {
  std::string id;
  std::string newParty;
  std::string newRole;
  std::string matchedName;
  std::string matchedRole;
  std::string matterId;
  std::string matterNo;
  std::string matterTitle;
  std::string reason;
  std::string basis;
  double score = 0;
  bool adverse = false;
  std::optional<ConflictResolution> resolution;
};

struct Escalation {
  std::string level;  // "urgent" or "soon"
  std::string reason;
  std::optional<CiteList> cite;
};

struct Qualification {
  std::string decision;  // "in", "refer" or "out"
  std::string area;
  std::string reason;
  std::optional<CiteList> cite;
};

struct NextAction {
  std::string text;
  std::string due;
  std::string why;
};

struct SummaryPart {
  std::string text;
  CiteList cite;
};

struct TimelineEntry {
  std::string id;
  std::string at;
  std::string kind;
  std::string title;
  std::optional<std::string> detail;
  std::optional<std::string> intakeId;
  // Who made the entry, for entries a person made ("Dana Reyes"); absent
  // for what arrived on its own and for entries made before it was kept.
  std::optional<std::string> by = std::nullopt;
};

struct MatterDocument {
  std::string id;
  std::string name;
  std::string type;
  int64_t size = 0;
  std::string blobKey;
  std::string addedAt;
  std::string kind;  // "recording" or "document"
};

struct Matter {
  std::string id;
  std::string firmId;
  std::string no;
  std::string title;
  std::string createdAt;
  std::string updatedAt;
  std::string status;
  std::string area;
  std::string summary;
  std::vector<SummaryPart> summaryParts;
  IntakeFacts facts;
  std::vector<Party> parties;
  std::vector<DateMention> dates;
  std::vector<Deadline> deadlines;
  Qualification qualification;
  std::vector<Escalation> escalations;
  std::vector<ConflictFlag> conflicts;
  std::string conflictCheckedAt;
  NextAction nextAction;
  std::vector<TimelineEntry> timeline;
  std::vector<MatterDocument> documents;
  std::vector<Intake> intakes;
  bool synthetic = false;
};

}  // namespace calvero
