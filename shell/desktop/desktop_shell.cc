/*
 * Builds the application's one window around a WebKit view and connects the page to the command
 * router by two routes: POST requests to the application's own URI scheme, and JSON messages sent
 * to a script message handler that replies. Both routes check admission on the main thread, run
 * the router call on a GIO worker through runOnWorker, then answer on the main thread and schedule
 * a heap trim. DesktopShell::open checks its options, builds the window, lets buildWebView fill
 * the shared Private record that every callback gets as user data, loads the start address and
 * shows the window. Navigation policy decides what loads in place, what goes to the system
 * launcher and what is dropped. Load and termination signals report startup milestones, report a
 * fatal start, or reload a page whose process died after it had loaded.
 */
#include "shell/desktop/desktop_shell.h"

#include <libsoup/soup.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

#include "build_config.h"
#include "core/records/json.h"
#include "export/delivery.h"
#include "shell/desktop/startup_report.h"
#include "shell/desktop/window_placement.h"
#include "shell/opener_scope.h"
#include "shell/permissions.h"
#include "shell/scheme_rpc.h"

namespace calvero::shell {

// State shared by every scheme and signal callback. buildWebView passes its address as user data,
// so it must stay at one address while the view lives. The destructor unrefs content, context and
// session; view is only a borrowed copy of the shell's web_view_.
struct DesktopShell::Private {
  DesktopOptions options;
  WebKitWebContext* context = nullptr;
  WebKitNetworkSession* session = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitWebView* view = nullptr;
  // Once set it stays true. It decides whether a lost web process counts as a fatal start or gets
  // a reload, and it keeps page-loaded from being reported twice.
  bool loaded = false;  // the entry page has finished loading once
};

namespace {

// ---- work off the main thread --------------------------------------------

// A job runs `work` on a worker of GIO's pool, then `done` back on the main
// thread. Neither may throw into GLib: a bug becomes a failed command.
struct Job {
  std::function<void()> work;
  std::function<void()> done;
};

// Runs on the pool thread and always returns TRUE. Whether the command worked travels in what work
// writes into its captures, not in the task's result.
void jobThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  static_cast<Job*>(data)->work();
  g_task_return_boolean(task, TRUE);
}

// Runs in the main context that was current when g_task_new was called, which is the main thread
// when runOnWorker is called from there. The Job is owned here and deleted after done, because the
// task data was set without a destroy function.
void jobDone(GObject*, GAsyncResult*, gpointer data) {
  auto* job = static_cast<Job*>(data);
  job->done();
  delete job;
}

// The Job lives on the heap and only jobDone frees it. The local task reference is dropped at
// once, because the running task holds its own reference until its callback has returned.
void runOnWorker(std::function<void()> work, std::function<void()> done) {
  auto* job = new Job{std::move(work), std::move(done)};
  GTask* task = g_task_new(nullptr, nullptr, jobDone, job);
  g_task_set_task_data(task, job, nullptr);
  g_task_run_in_thread(task, jobThread);
  g_object_unref(task);
}

// An exception from the router becomes a kInternal error with its message, so no std::exception
// thrown by a command crosses a worker into GLib.
Result<CommandOutput> callGuarded(const CommandRouter& router, const std::string& command,
                                  const CommandInput& input) {
  try {
    return router.call(command, input);
  } catch (const std::exception& e) {
    return makeError(ErrorCode::kInternal, std::string("internal error: ") + e.what());
  }
}

// Maps an admission error to the failure sent back. kNotFound becomes kUnknown, and every other
// code becomes kRefused.
CallFailure failureOf(const Error& error) {
  return error.code == ErrorCode::kNotFound ? CallFailure::kUnknown : CallFailure::kRefused;
}

// Commands build their answers (a workspace, a matter bundle, a payload of
// several megabytes) on workers, and the C library keeps what they free for
// later instead of giving it back. Once the commands have been quiet for a
// second, it goes back to the system. Main thread only; the one pending
// timer belongs to the process, as the memory does.
void trimSoon() {
#ifdef __GLIBC__
  // Id of the one outstanding timeout, or zero for none. Each call cancels the previous timer and
  // starts a new one-second timer, so a burst of commands leads to one trim, a second after the
  // last one.
  static guint pending = 0;
  if (pending != 0) g_source_remove(pending);
  pending = g_timeout_add(1000, [](gpointer) -> gboolean {
    // Cleared before trimming, so a later call never removes a source that is already ending.
    pending = 0;
    // A pad of 0 asks glibc to give back all free heap memory it can, keeping no spare at the top
    // of the heap.
    malloc_trim(0);
    return G_SOURCE_REMOVE;
  }, nullptr);
#endif
}

// ---- the application's scheme ----------------------------------------------

void finishRequest(WebKitURISchemeRequest* request, const SchemeResponse& answer) {
  // g_bytes_new copies the body, so answer need not outlive the response. The memory stream holds
  // its own reference to the bytes, so the local one is dropped at once.
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  // Only the MIME part before any ';' becomes the response's content type: "text/html;
  // charset=utf-8" gives "text/html". With no ';', find gives npos and the whole string is kept.
  // The full value, parameters included, goes into the header below.
  const std::string mime = answer.content_type.substr(0, answer.content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
  // Extra headers are appended, not replaced, so a name that repeats gives several header lines.
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Serves a built-in asset for every request that is not a command POST. A null path is looked up
// as "/". An unknown path fails the request with G_IO_ERROR_NOT_FOUND instead of sending an HTTP
// 404 body.
void serveAsset(const DesktopOptions& options, WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = assets::lookupAsset(options.assets, path ? path : "/");
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the interface is missing");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  SchemeResponse answer;
  answer.content_type = asset->content_type;
  answer.body = std::move(asset->body);
  // nosniff is always sent. The policy header is sent only when the asset carries one.
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  if (!asset->content_security_policy.empty()) {
    answer.headers.emplace_back("Content-Security-Policy", asset->content_security_policy);
  }
  finishRequest(request, answer);
}

// Reads the whole body in 64 KiB blocking reads, which is why it is called on a worker. The loop
// stops at end of stream (0) or at a read error (-1).
std::string readStream(GInputStream* stream) {
  std::string body;
  if (!stream) return body;
  char buffer[65536];
  for (;;) {
    const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buffer, static_cast<size_t>(n));
  }
  return body;
}

// Called by soup for each request header. Names are lower-cased so that "Content-Type" and
// "content-type" land on one key. When a name repeats, the later value overwrites the earlier one.
void collectHeader(const char* name, const char* value, gpointer data) {
  auto* headers = static_cast<std::map<std::string, std::string>*>(data);
  std::string key = name;
  for (char& c : key) c = static_cast<char>(g_ascii_tolower(c));
  (*headers)[key] = value;
}

// Admission is checked on the main thread before any body is read, so a refused or unknown command
// gets its answer at once. The request is referenced so it survives until the main-thread step
// finishes it.
void serveCommand(const DesktopOptions& options, WebKitURISchemeRequest* request, const std::string& command) {
  Status admitted = options.router->admit(command);
  if (!admitted) {
    finishRequest(request, failureResponse(failureOf(admitted.error()), admitted.error().message));
    return;
  }
  // call and answer are shared by both lambdas. The worker fills answer before done runs, so done
  // always reads a finished value.
  auto call = std::make_shared<SchemeRequest>();
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  call->method = method ? method : "GET";
  call->path = webkit_uri_scheme_request_get_path(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(headers, collectHeader, &call->headers);
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);  // transfer full
  auto answer = std::make_shared<SchemeResponse>();
  g_object_ref(request);
  runOnWorker(
      [router = options.router, call, body, command, answer] {
        // The worker is handed the full reference to the body stream and releases it once the body
        // has been read.
        call->body = readStream(body);
        if (body) g_object_unref(body);
        // A body that does not decode to a command input gets a kFailed answer without reaching
        // the router.
        auto input = decodeCommandRequest(*call);
        if (!input) {
          *answer = failureResponse(CallFailure::kFailed, input.error().message);
          return;
        }
        auto output = callGuarded(*router, command, *input);
        *answer = output ? commandResponse(*output) : failureResponse(CallFailure::kFailed, output.error().message);
      },
      [request, answer] {
        // Finish first, then drop the reference taken before the job. trimSoon is called here
        // because it must run on the main thread.
        finishRequest(request, *answer);
        g_object_unref(request);
        trimSoon();
      });
}

// Only a POST whose path commandOfPath recognises reaches the router. Every other request,
// including a GET to a command path, is served as an asset.
void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto* shell = static_cast<DesktopShell::Private*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (const auto command = commandOfPath(path ? path : ""); command && method && g_str_equal(method, "POST")) {
    serveCommand(shell->options, request, *command);
    return;
  }
  serveAsset(shell->options, request);
}

// ---- the script message handler ------------------------------------------

void replyWith(WebKitScriptMessageReply* reply, JSCContext* context, const Json& answer) {
  // The answer crosses into JavaScript as JSON text, which is then rebuilt as a value in the
  // sender's context.
  const std::string text = stringify(answer);
  JSCValue* value = jsc_value_new_from_json(context, text.c_str());
  // A NULL reply value brings the web process down; undefined is harmless.
  if (!value) value = jsc_value_new_undefined(context);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// Looks at the view's current URI, not at where the message came from. Messages are accepted only
// while the loaded page uses kAppScheme, and a view with no URI counts as foreign.
bool fromOwnPage(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri && urlSchemeOf(uri) == kAppScheme;
}

// Every path returns TRUE, which tells WebKit this handler answers the message. Each rejection
// still replies through bridgeFailure, so the page's promise always settles.
gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<DesktopShell::Private*>(data);
  JSCContext* context = jsc_value_get_context(value);
  char* text = jsc_value_to_json(value, 0);
  auto parsed = parseJson(text ? text : "");
  // Empty or unparsable JSON becomes a discarded value, which the shape check below rejects.
  const Json message = parsed ? std::move(*parsed) : Json(Json::value_t::discarded);
  g_free(text);
  const auto fail = [&](CallFailure failure, const std::string& why) {
    replyWith(reply, context, bridgeFailure(failure, why));
    return TRUE;
  };
  if (!fromOwnPage(shell->view)) return fail(CallFailure::kRefused, "commands come from the application's pages only");
  if (message.is_discarded() || !message.is_object() || !message.contains("command") ||
      !message["command"].is_string()) {
    return fail(CallFailure::kFailed, "a command message is {command, args}");
  }
  const std::string command = message["command"].get<std::string>();
  Status admitted = shell->options.router->admit(command);
  if (!admitted) return fail(failureOf(admitted.error()), admitted.error().message);
  CommandInput input;
  // Absent or null args give an empty input. Any other value that is not an object, such as an
  // array or a string, is refused.
  if (const auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return fail(CallFailure::kFailed, "the arguments must be a JSON object");
    input.args = *args;
  }
  // Reply and context get extra references so they outlive the worker. done releases both after
  // replying.
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  auto answer = std::make_shared<Json>();
  runOnWorker(
      [router = shell->options.router, command, input = std::move(input), answer] {
        auto output = callGuarded(*router, command, input);
        // A command that answers with bytes cannot travel back as JSON. The page is told to POST
        // to that command's scheme route instead.
        if (!output) {
          *answer = bridgeFailure(CallFailure::kFailed, output.error().message);
        } else if (output->bytes) {
          *answer = bridgeFailure(CallFailure::kFailed,
                                  "\"" + command + "\" answers with bytes: call it through /rpc/" + command);
        } else {
          *answer = bridgeReply(*output);
        }
      },
      [reply, context, answer] {
        replyWith(reply, context, *answer);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
        trimSoon();
      });
  return TRUE;
}

// ---- where the view may go ---------------------------------------------------

// An asset asked for in a new window (the quick-start guide) opens in the
// system's viewer for it: the shell has one window only.
void openAssetOutside(const DesktopOptions& options, const std::string& uri) {
  // A URI that fails to parse is ignored. Only its path picks the asset.
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return;
  const std::string path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  auto asset = assets::lookupAsset(options.assets, path);
  // HTML assets, unknown paths and a shell with no cache directory are all ignored, so the page is
  // never opened outside.
  if (!asset || asset->content_type.starts_with("text/html") || options.app_cache_dir.empty()) return;
  // The cached file is named after the last component of the asset's key.
  const auto name = std::filesystem::path(asset->key).filename();
  std::error_code ec;
  // Errors are not checked here. A directory that could not be made shows up as a failed write
  // just below.
  std::filesystem::create_directories(options.app_cache_dir, ec);
  const auto file = options.app_cache_dir / name;
  // The write is allowed only under the cache directory.
  FileScope scope;
  scope.allow(options.app_cache_dir, "*");
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(asset->body.data()), asset->body.size());
  if (!writeFileReplacing(scope, file, bytes)) return;
  GFile* gfile = g_file_new_for_path(file.c_str());
  char* file_uri = g_file_get_uri(gfile);
  g_object_unref(gfile);
  // Launch errors are dropped, and nothing reports back to the page.
  g_app_info_launch_default_for_uri(file_uri, nullptr, nullptr);
  g_free(file_uri);
}

// Runs the launcher call on a worker with an empty done and discards its result. With no launcher
// set, outside links do nothing.
void openOutside(const DesktopOptions& options, const std::string& uri) {
  if (!options.launcher) return;
  auto launcher = options.launcher;
  runOnWorker([launcher, uri] { (void)launcher->openUrl(uri, std::nullopt); }, [] {});
}

// For a response, a MIME type the view cannot show is ignored instead of downloaded, and a
// supported one returns FALSE so WebKit's default applies. Navigations are judged by
// decideNavigation from the URI and whether a user gesture started them.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
  auto* shell = static_cast<DesktopShell::Private*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Nothing is downloaded into the user's folders behind their back.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  const bool gesture = webkit_navigation_action_is_user_gesture(action);
  const Navigation verdict = decideNavigation(uri, gesture, kAppScheme);
  // A new-window request never opens a window. An outside target goes to the launcher, an in-app
  // target started by a gesture goes to openAssetOutside, and anything else is dropped.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    if (verdict == Navigation::kOpenOutside) openOutside(shell->options, uri);
    if (verdict == Navigation::kLoad && gesture) openAssetOutside(shell->options, uri);
    return TRUE;
  }
  // For an ordinary navigation, kLoad goes ahead. Any other verdict is ignored, and kOpenOutside
  // is also handed to the launcher.
  if (verdict == Navigation::kLoad) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (verdict == Navigation::kOpenOutside) openOutside(shell->options, uri);
  return TRUE;
}

// Returning null refuses every new web view, so this window stays the only one.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// page-loaded is reported on the first finished load only. Later finished loads, such as reloads,
// leave loaded true and report nothing.
void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* shell = static_cast<DesktopShell::Private*>(data);
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (!shell->loaded && shell->options.on_milestone) shell->options.on_milestone("page-loaded", nowEpochMs());
  shell->loaded = true;
}

// The marker script posts a time. Only a numeric message is reported, but the handler is
// disconnected on the first message whatever it holds.
void onFramePainted(WebKitUserContentManager* content, JSCValue* value, gpointer data) {
  auto* shell = static_cast<DesktopShell::Private*>(data);
  // Once: the page may be reloaded after its process was lost.
  g_signal_handlers_disconnect_by_func(content, reinterpret_cast<gpointer>(onFramePainted), data);
  if (shell->options.on_milestone && jsc_value_is_number(value)) {
    shell->options.on_milestone("frame-painted", jsc_value_to_double(value));
  }
}

// Before the first finished load, losing the process is fatal. on_fatal gets a memory message or a
// start failure, and no reload is tried, so a page that cannot start does not reload over and
// over.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* shell = static_cast<DesktopShell::Private*>(data);
  if (!shell->loaded) {
    if (shell->options.on_fatal) {
      shell->options.on_fatal(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                  ? "the web process ran out of memory"
                                  : "the web process could not start");
    }
    return;
  }
  // The page lost its process after it had run: start it afresh.
  webkit_web_view_reload(view);
}

// ---- building --------------------------------------------------------------

// Without a graphics device prepareRendering() keeps GDK from setting up
// OpenGL, and WebKit, finding none, paints the page on the processor into
// shared memory, as asked. It says so as a warning on every start; that one
// is dropped, every other message goes on as before.
constexpr const char* kExpectedGlWarning = "Disabled hardware acceleration because GTK failed to initialize GL";

// Matches by prefix, so any detail after the known text does not matter. Every other message goes
// to GLib's default handler.
void dropExpectedGlWarning(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (message && g_str_has_prefix(message, kExpectedGlWarning)) return;
  g_log_default_handler(domain, level, message, nullptr);
}

// The warning filter is installed for the default log domain only while the context and view are
// being built, and it is removed right after. Later messages with that text pass through.
WebKitWebView* buildWebView(DesktopShell::Private& shell) {
  const DesktopOptions& options = shell.options;
  // WebKit decides once, while the first context and view are made.
  const guint gl_warning_filter =
      options.cpu_rendering ? g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, dropExpectedGlWarning, nullptr) : 0;
  // With no web data directory, the session keeps cookies and storage in memory only.
  shell.session = options.web_data_dir.empty()
                      ? webkit_network_session_new_ephemeral()
                      : webkit_network_session_new(options.web_data_dir.c_str(), options.web_cache_dir.c_str());
  shell.context = webkit_web_context_new();
  // One page that stays loaded: no back-forward or page caches to keep.
  webkit_web_context_set_cache_model(shell.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(kAppScheme);
  // &shell is the user data for the scheme and for every signal below, with no destroy notify.
  // Private must therefore outlive the context and the view.
  webkit_web_context_register_uri_scheme(shell.context, scheme.c_str(), onSchemeRequest, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.context);
  // The scheme is marked secure so its pages count as a secure context, and CORS-enabled so it can
  // take part in cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  shell.content = webkit_user_content_manager_new();
  // The page reaches onScriptMessage through window.webkit.messageHandlers under the name
  // registered here, the same name kLinkClickScript looks up.
  webkit_user_content_manager_register_script_message_handler_with_reply(shell.content, "calvero", nullptr);
  g_signal_connect(shell.content, "script-message-with-reply-received::calvero", G_CALLBACK(onScriptMessage),
                   &shell);
  // The link script runs in every top-frame document before the page's own scripts.
  WebKitUserScript* links = webkit_user_script_new(kLinkClickScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(shell.content, links);
  webkit_user_script_unref(links);
  // The startup marker handler and script are set up only when milestones have a listener.
  if (options.on_milestone) {
    webkit_user_content_manager_register_script_message_handler(shell.content, kStartupHandler, nullptr);
    const std::string signal = std::string("script-message-received::") + kStartupHandler;
    g_signal_connect(shell.content, signal.c_str(), G_CALLBACK(onFramePainted), &shell);
    WebKitUserScript* marker = webkit_user_script_new(kFramePaintedScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(shell.content, marker);
    webkit_user_script_unref(marker);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Matches prepareRendering(): without acceleration the page is painted on the processor.
  if (options.cpu_rendering) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  // Context, session, content manager and settings are passed as construction properties. The
  // local settings reference is dropped afterwards.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context, "network-session",
                                            shell.session, "user-content-manager", shell.content, "settings",
                                            settings, nullptr));
  g_object_unref(settings);
  if (gl_warning_filter != 0) g_log_remove_handler(nullptr, gl_warning_filter);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), &shell);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), &shell);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), &shell);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &shell);
  return view;
}

}  // namespace

// Checks run before any widget is made: a missing router gives kInternal, and a missing entry page
// gives kDataLoss.
Result<std::unique_ptr<DesktopShell>> DesktopShell::open(GtkApplication* application, DesktopOptions options) {
  if (!options.router) return makeError(ErrorCode::kInternal, "no command router");
  if (!assets::lookupAsset(options.assets, assets::kEntryPage)) {
    return makeError(ErrorCode::kDataLoss, "the interface's entry page is missing from this build");
  }
  // Private is allocated before the view is built, so the pointers handed to callbacks point into
  // it for the shell's whole lifetime.
  std::unique_ptr<DesktopShell> shell(new DesktopShell());
  shell->private_ = std::make_unique<Private>();
  Private& state = *shell->private_;
  state.options = std::move(options);

  GtkWidget* window = application ? gtk_application_window_new(application) : gtk_window_new();
  if (!window) return makeError(ErrorCode::kUnavailable, "the window cannot be created");
  shell->window_ = GTK_WINDOW(window);
  // The shell holds its own reference to the window. The destructor destroys the window, then
  // releases that reference.
  g_object_ref_sink(window);
  gtk_widget_set_name(window, std::string(kMainWindowLabel).c_str());
  gtk_window_set_title(shell->window_, "Calvero");
  gtk_window_set_icon_name(shell->window_, build::kAppId);
  gtk_window_set_default_size(shell->window_, kInitialWidth, kInitialHeight);
  gtk_window_set_resizable(shell->window_, TRUE);
  gtk_window_set_decorated(shell->window_, TRUE);
  gtk_window_set_deletable(shell->window_, TRUE);
  centreWhenLaidOut(shell->window_);

  shell->web_view_ = buildWebView(state);
  if (!shell->web_view_) return makeError(ErrorCode::kUnavailable, "the web view cannot be created");
  state.view = shell->web_view_;
  // The content's minimum: the window cannot be made smaller than this.
  gtk_widget_set_size_request(GTK_WIDGET(shell->web_view_), kMinimumWidth, kMinimumHeight);
  gtk_window_set_child(shell->window_, GTK_WIDGET(shell->web_view_));

  // The address is kAppOrigin, a '/', then start_address. For example, start_address "index.html"
  // gives kAppOrigin + "/index.html".
  const std::string address = std::string(kAppOrigin) + "/" + state.options.start_address;
  webkit_web_view_load_uri(shell->web_view_, address.c_str());
  // warm_up runs on a worker alongside the page load, with nothing to do when it ends.
  if (state.options.warm_up) runOnWorker(state.options.warm_up, [] {});
  gtk_window_present(shell->window_);
  gtk_widget_grab_focus(GTK_WIDGET(shell->web_view_));
  if (state.options.on_milestone) state.options.on_milestone("window-built", nowEpochMs());
  return shell;
}

// The window is destroyed first, taking the view with it. Only then are the content manager,
// context and session that the view used released.
DesktopShell::~DesktopShell() {
  if (window_) {
    gtk_window_destroy(window_);
    g_object_unref(window_);
  }
  if (private_) {
    if (private_->content) g_object_unref(private_->content);
    if (private_->context) g_object_unref(private_->context);
    if (private_->session) g_object_unref(private_->session);
  }
}

// Injected at document start. A left click on a link with target _blank, or with Ctrl or Shift
// held, that the page did not cancel and that points to an http, https, mailto or tel URL is not
// navigated. It is sent to the reply handler as the open_url command instead, and a rejected reply
// is ignored.
const char* const kLinkClickScript = R"js(
(() => {
  const bridge = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.calvero;
  if (!bridge) return;
  const outside = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  // On the window, so that it runs after the page's own handlers and sees
  // the clicks they cancelled.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof Element && node.nodeName.toUpperCase() === 'A');
    if (!link || !link.href) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!outside.has(url.protocol)) return;
    event.preventDefault();
    bridge.postMessage({ command: 'plugin:opener|open_url', args: { url: url.href } }).catch(() => {});
  });
})();
)js";

}  // namespace calvero::shell
