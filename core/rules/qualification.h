// The two judgements made on every new intake: the qualification (is the
// caller a prospective client inside the firm's practice, one to refer to
// other counsel, or not a prospective client at all) and the escalations
// (what makes the matter urgent). Neither declines anything: they change the
// wording and the next action the attorney sees.
//
// Both are pure and thread-safe; they read only their arguments.
#pragma once

#include <string_view>
#include <vector>

#include "core/records/records.h"

namespace calvero {

// The first of six tests that holds decides: an existing client ("out"), the
// other side ("out"), a vendor ("out", area "other"), no practice area
// ("refer"), an area of the firm ("in", or "refer" when the call arose
// outside the firm's service states), another area ("refer"). The caller's
// answers are searched, never the firm's own lines.
Qualification qualify(const IntakeAnalysis& analysis, const Firm& firm);

// The escalations of a call, in this order: a death or serious injury,
// custody, each deadline due within 30 days of the call (in the order given,
// earliest first), no treatment yet on a personal-injury call, a minor, a
// safety risk in the narrative. Days count from `call_day`, the day of the
// call in the firm's time zone, never from the day the matter is viewed.
std::vector<Escalation> escalate(const IntakeAnalysis& analysis,
                                 const std::vector<Deadline>& deadlines, std::string_view call_day);

}  // namespace calvero
