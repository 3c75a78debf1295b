/*
 * Shows the pages in a GTK window with a WebKit view and links them to the Api through a script
 * message handler. An injected script defines window.corvana with one function per Api method.
 * Each function posts a JSON message; on_bridge_message hands it to a new thread (run_call), which
 * runs the call and then posts deliver back to the UI thread to answer the page. Work for the UI
 * thread goes through a mutex-guarded queue that drain_ui_work empties, and run_on_ui blocks a
 * worker until its task has run there. File dialogs and opening an address must start on a worker
 * thread, because they wait on run_on_ui.
 */
#include "app/gui/gtk_host.hpp"

#include <filesystem>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "app/gui/test_hooks.hpp"
#include "platform/portable.hpp"
#include "util/json.hpp"

namespace corvana::app::gui {
namespace {

// The same name appears in the injected script (messageHandlers.corvana), in the signal detail and
// in the handler registration; all three must match.
constexpr const char* kHandler = "corvana";

// Work for the UI thread. The work itself travels through a queue under a
// standard mutex; the main loop only carries the wake-up.
std::mutex ui_mu;
std::deque<std::function<void()>> ui_work;  // guarded by ui_mu

// Each item is taken under the lock but run outside it, so a task may post further work without
// deadlock; the loop goes on until the queue is empty, including items added while draining.
gboolean drain_ui_work(gpointer) {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(ui_mu);
      if (ui_work.empty()) break;
      fn = std::move(ui_work.front());
      ui_work.pop_front();
    }
    fn();
  }
  // The source runs once per invoke. A drain scheduled by a later post that finds the queue
  // already empty simply returns.
  return G_SOURCE_REMOVE;
}

// Runs `fn` on the UI thread, soon; callable from any thread.
void post_to_ui(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(ui_mu);
    ui_work.push_back(std::move(fn));
  }
  g_main_context_invoke(nullptr, drain_ui_work, nullptr);
}

// Runs `fn` on the UI thread and waits for it.
void run_on_ui(std::function<void()> fn) {
  std::promise<void> done;
  auto finished = done.get_future();
  // Capturing by reference holds up because finished.get() blocks until this lambda has run.
  post_to_ui([&] {
    fn();
    done.set_value();
  });
  finished.get();
}

// ---- Bridge calls ------------------------------------------------------------------

struct Call {
  // Created with new in on_bridge_message and owned by raw pointer until deliver puts it in a
  // unique_ptr. The reply and the context each hold one reference, which deliver releases.
  GtkHost* host;
  std::string message;
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool ok = false;
  std::string text;  // JSON result, or the failure's description
};

// Must run on the UI thread. It answers the page and then deletes the Call, so each Call is
// answered exactly once.
void deliver(Call* done) {
  std::unique_ptr<Call> call(done);
  if (call->ok) {
    // The result travels as JSON text: a JSON value built here would reach the
    // page with its keys sorted.
    JSCValue* value = jsc_value_new_string(call->context, call->text.c_str());
    webkit_script_message_reply_return_value(call->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(call->reply, call->text.c_str());
  }
  webkit_script_message_reply_unref(call->reply);
  g_object_unref(call->context);
}

void run_call(Call* call) {
  try {
    std::string why;
    // Expected form {"method": "...", "args": [...]}; a missing "args" gives an empty argument
    // array.
    const auto m = read_json(call->message, &why);
    if (!m) throw std::runtime_error("the bridge message is not JSON (" + why + ")");
    if (!m->is_object() || !m->contains("method") || !(*m)["method"].is_string())
      throw std::runtime_error("the bridge message names no method");
    const Json args = m->contains("args") ? (*m)["args"] : Json::array();
    call->text = call->host->api().call_text((*m)["method"].get<std::string>(), args);
    call->ok = true;
  } catch (const DialogError& e) {
    call->text = e.description;
  } catch (const std::exception& e) {
    call->text = e.what();
  } catch (...) {
    call->text = "unknown failure";
  }
  // Runs on the worker thread; the reply itself is posted so that it is answered on the UI thread.
  post_to_ui([call] { deliver(call); });
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  // A page outside the resource folder, for example after a navigation, is refused before its
  // message is read.
  if (!host->shows_own_page()) {
    webkit_script_message_reply_return_error_message(reply, "forbidden");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "bad bridge message");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  // A null string becomes an empty message, which then fails the JSON read in run_call.
  auto* call = new Call{host, text ? text : "", webkit_script_message_reply_ref(reply),
                        JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  g_free(text);
  try {
    // One thread per call: a call may wait on a dialog or a long search while
    // others go on.
    std::thread(run_call, call).detach();
  } catch (const std::exception& e) {
    call->text = e.what();
    // When no thread can be started, the failure is answered at once on this UI thread.
    deliver(call);
  }
  // TRUE tells WebKit that this handler owns the reply, which is answered later.
  return TRUE;
}

// Keeps the view on the pages of the resource folder; no new windows.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  // New windows are always refused, whatever the address.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Navigations outside the folder are dropped; FALSE leaves every other decision, such as
    // responses, to WebKit's default.
    if (!host->is_own_address(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// ---- Dialogs -----------------------------------------------------------------------

// "CSV (*.csv)": the whole text names the filter; the patterns are the words
// inside the last parentheses.
GtkFileFilter* make_filter(const std::string& text) {
  // E.g. "CSV (*.csv)" is the filter's name and gives the pattern "*.csv"; "Images (*.png;*.jpg)"
  // gives two patterns. The appended space flushes the last word. With no parentheses or no words,
  // the filter matches "*".
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, text.c_str());
  const size_t open = text.rfind('(');
  const size_t close = text.rfind(')');
  bool any = false;
  if (open != std::string::npos && close != std::string::npos && close > open) {
    std::string word;
    for (const char c : text.substr(open + 1, close - open - 1) + " ") {
      if (c == ' ' || c == ';' || c == ',') {
        if (!word.empty()) gtk_file_filter_add_pattern(filter, word.c_str()), any = true;
        word.clear();
      } else {
        word.push_back(c);
      }
    }
  }
  if (!any) gtk_file_filter_add_pattern(filter, "*");
  return filter;
}

// Carries the chosen path from the UI thread's response handler to the worker waiting in
// file_dialog.
struct DialogRequest {
  std::promise<std::optional<std::string>> result;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes ownership of the request allocated in file_dialog; the unique_ptr deletes it after
  // set_value.
  std::unique_ptr<DialogRequest> req(static_cast<DialogRequest*>(data));
  std::optional<std::string> path;
  // Any response other than accept, such as cancel or closing the dialog, leaves the path empty.
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = file;
      g_free(file);
    }
  }
  // Drops the reference from gtk_file_chooser_native_new, so the dialog ends with its response.
  g_object_unref(dialog);
  req->result.set_value(std::move(path));
}

}  // namespace

// The method names are dumped as a JSON array and spliced in as a JavaScript array literal. Each
// generated function returns a promise of the parsed result text, or rethrows the failure as an
// Error. The frozen, non-writable, non-configurable property keeps page code from replacing or
// changing the bridge.
std::string bridge_script() {
  std::string names = Json(Api::method_names()).dump();
  return R"JS((() => {
  const handler = window.webkit.messageHandlers.)JS" +
         std::string(kHandler) + R"JS(;
  const post = handler.postMessage.bind(handler);
  const bridge = {};
  for (const name of )JS" +
         names + R"JS() {
    bridge[name] = (...args) => post(JSON.stringify({method: name, args: args})).then(
        (text) => JSON.parse(text),
        (error) => { throw new Error(error && error.message ? error.message : String(error)); });
  }
  Object.defineProperty(window, 'corvana',
                        {value: Object.freeze(bridge), writable: false, enumerable: true, configurable: false});
})();
)JS";
}

// Must run on the UI thread: the current thread is recorded as ui_thread_, and the dialog and
// open_url checks compare against it.
GtkHost::GtkHost(Api& api, const WindowParams& params) : api_(api), ui_thread_(std::this_thread::get_id()) {
  std::error_code ec;
  // A missing page is an error before any widget is built.
  if (!std::filesystem::is_regular_file(params.page, ec)) throw std::runtime_error("the UI page is missing: " + params.page);
  const std::string folder = std::filesystem::path(params.page).parent_path().string();
  char* folder_uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  char* page_uri = g_filename_to_uri(params.page.c_str(), nullptr, nullptr);
  if (!folder_uri || !page_uri) {
    g_free(folder_uri);
    g_free(page_uri);
    throw std::runtime_error("the UI page has no file address: " + params.page);
  }
  folder_uri_ = std::string(folder_uri) + "/";
  g_free(folder_uri);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, params.title.c_str());
  gtk_window_set_default_size(window_, params.width, params.height);
  gtk_widget_set_size_request(GTK_WIDGET(window_), params.min_width, params.min_height);
  gtk_window_set_icon_name(window_, "corvana");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = bridge_script();
  // Injected at document start in the top frame only, so window.corvana exists before the page's
  // own scripts run.
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   G_CALLBACK(on_bridge_message), this);
  // The reply variant makes the page's postMessage return a promise, which the bridge functions
  // chain with then.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, nullptr);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  // The view holds its own reference to the content manager.
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // File pages may neither read other files nor reach other origins.
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  GdkRGBA background;
  gdk_rgba_parse(&background, params.background);
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, page_uri);
  g_free(page_uri);
  gtk_widget_show_all(GTK_WIDGET(window_));
}

bool GtkHost::is_own_address(const char* uri) const {
  // The folder prefix is required, and no "/../" segment may climb out after it; a null address,
  // as before any page has loaded, is never own.
  return uri && std::string(uri).compare(0, folder_uri_.size(), folder_uri_) == 0 &&
         std::string(uri).find("/../") == std::string::npos;
}

bool GtkHost::shows_own_page() const { return is_own_address(webkit_web_view_get_uri(view_)); }

std::optional<std::string> GtkHost::file_dialog(bool save, const std::string& proposed_name,
                                                const std::vector<std::string>& filters) {
  // A dialog waited on from the UI thread would block the very loop that must deliver its
  // response.
  if (std::this_thread::get_id() == ui_thread_) throw DialogError{"a dialog cannot wait on the UI thread"};
  // Ownership of the request passes to on_dialog_response; only the future stays here.
  auto* req = new DialogRequest;
  auto result = req->result.get_future();
  // run_on_ui returns once the dialog is shown; result.get() then waits for the user's response.
  run_on_ui([&] {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        save ? "Spremi datoteku" : "Odaberi datoteku", window_,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, save ? "_Spremi" : "_Otvori",
        "_Odustani");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    if (save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      gtk_file_chooser_set_current_name(chooser, proposed_name.c_str());
    }
    // A new filter is built for each entry.
    for (const auto& f : filters) gtk_file_chooser_add_filter(chooser, make_filter(f));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), req);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  return result.get();
}

std::optional<std::string> GtkHost::save_dialog(const std::string& proposed_name,
                                                const std::vector<std::string>& filters) {
  return file_dialog(true, proposed_name, filters);
}

std::optional<std::string> GtkHost::open_dialog(const std::vector<std::string>& filters) {
  return file_dialog(false, "", filters);
}

std::string GtkHost::open_url(const std::string& url) {
  // The window's tests see every address that reaches the window, and no
  // browser is started for them.
  if (record_open_url(url)) return "";
  // The bridge has checked the address already (Api::open_url); the same
  // check again, so that this host never hands on what the bridge refuses.
  std::string error;
  if (!platform::url_for_default_handler(url, &error)) return error;
  // run_on_ui would wait on the thread that has to run it.
  if (std::this_thread::get_id() == ui_thread_) return "cannot open an address from the UI thread";
  run_on_ui([&] {
    GError* err = nullptr;
    // "Handed over" counts as success, also when no browser then starts.
    if (!gtk_show_uri_on_window(window_, url.c_str(), GDK_CURRENT_TIME, &err) && err) {
      // A missing handler counts as handed over, so the error stays empty.
      const bool no_handler = err->domain == G_IO_ERROR && err->code == G_IO_ERROR_NOT_SUPPORTED;
      if (!no_handler) error = err->message;
    }
    if (err) g_error_free(err);
  });
  // An empty text means the address was handed over; otherwise it holds the failure's description.
  return error;
}

}  // namespace corvana::app::gui
