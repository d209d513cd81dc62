// The inbox pull behind the command table.
#include "app/use_case.h"

#include <mutex>

#include "core/store/matter_store.h"
#include "net/http_client.h"
#include "net/inbox.h"

namespace calvero::cases {

// The inbox pull. It takes the workspace's lock only to read the profile and,
// inside pullInbox, to read, build and store, never while the request is
// out, so the workspace stays usable during a slow or hanging line.
Result<CommandOutput> pullInboxCommand(App& app, const MatterStore& store, const std::string& ws,
                                       std::mutex& lock) {
  Result<Firm> firm = [&]() -> Result<Firm> {
    std::lock_guard<std::mutex> hold(lock);
    return currentFirm(Context{app, store, ws, app.options().now_ms(), app.userName()});
  }();
  if (!firm) return firm.error();
  const auto http = makeCurlHttpClient();
  const PullContext context{serviceOrigin(), http.get(), app.options().now_ms, app.options().local_year, &lock,
                            [&](StoreTransaction& txn) { return app.matterHeads(store, ws, txn); }};
  PullResult pulled = pullInbox(store, ws, *firm, context);
  Json out = Json::object();
  out["sent"] = pulled.sent;
  if (pulled.elsewhere) out["elsewhere"] = true;
  out["newIds"] = pulled.newIds;
  Json list = Json::array();
  for (const auto& m : pulled.newMatters) list.push_back(summaryJson(summarizeMatter(m)));
  out["matters"] = std::move(list);
  out["selectedId"] = pulled.selectedId ? Json(*pulled.selectedId) : Json(nullptr);
  out["sinceNotice"] = pulled.sinceNotice ? Json(*pulled.sinceNotice) : Json(nullptr);
  out["notice"] = pulled.notice ? Json(*pulled.notice) : Json(nullptr);
  if (pulled.cause) out["cause"] = *pulled.cause;
  return CommandOutput{std::move(out), std::nullopt, "", ""};
}

}  // namespace calvero::cases
