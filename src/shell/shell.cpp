#include "src/shell/shell.h"

#include <asio/thread_pool.hpp>
#include <gdk/gdk.h>
#include <libsoup/soup.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "src/shell/asset_set.h"
#include "src/shell/content_policy.h"
#include "src/shell/log.h"
#include "src/shell/page_channel.h"
#include "src/shell/plugin_calls.h"
#include "src/shell/website_data.h"
#include "src/failure_texts.h"

namespace app {

struct Shell {
  AppContext context;
  Builder builder;
  App app;
  // The async run time of the commands; stopped and joined before the window goes.
  std::unique_ptr<asio::thread_pool> workers;
  std::unique_ptr<asio::thread_pool> blocking;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool commands_allowed = false;  // the window's label is granted the command channel
  bool automation_view_given = false;  // an automation session has the web view
  gulong automation_handler = 0;       // on the app's web context, which outlives the shell
  LastReplies last_replies{};
};

namespace {

std::atomic<int> g_pending_replies{0};
int g_repeated_replies = 0;  // main thread only
int g_parted_replies = 0;    // main thread only
int g_kept_elements = 0;     // main thread only
int g_one_call_replies = 0;  // main thread only

Shell* g_shell = nullptr;  // the one shell; main thread only

bool is_page_uri(const char* uri) {
  if (!uri) return false;
  std::string_view text(uri);
  std::string_view origin(kPageOrigin);
  return text == origin ||
         (text.size() > origin.size() && text.substr(0, origin.size()) == origin &&
          text[origin.size()] == '/');
}

void on_page_request(WebKitURISchemeRequest* request, gpointer) {
  Shell* shell = g_shell;
  if (!shell) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the window is gone");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  protocol::Result<ServedAsset> served =
      is_page_uri(uri) ? serve_asset(*shell->context.assets, path ? path : "")
                       : protocol::Result<ServedAsset>(protocol::fail(
                             std::string("asset not found: ") + (uri ? uri : "")));
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  ServedAsset& asset = *served;
  const gsize size = asset.body.size();
  GBytes* bytes = g_bytes_new(asset.body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
  if (std::optional<std::string> policy = response_policy(shell->context, asset.key))
    soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!is_page_uri(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// The page's calls come as text on the command channel; each reply goes back as a
// call of the bridge's reply function with the mark and the reply's text as plain
// arguments. The shell makes and keeps no JavaScriptCore value of its own: a second
// engine on the main thread beside the one WebKit shares for messages, with values
// of one handed to the other, broke their string tables under load. The message's
// value is WebKit's, read while its signal runs and never kept.
constexpr const char* kReplyCall = "window.__OSTREL_REPLY__(mark, reply);";
// A large reply goes as its list and the rest (plan_runs): each run of elements as the
// JSON text of a list, or as the bounds of a run of the list the bridge holds from the
// reply its message named, then the rest with the number of runs and the way to the
// emptied list.
constexpr const char* kPartCall = "window.__OSTREL_REPLY_PART__(mark, index, part);";
constexpr const char* kKeptCall = "window.__OSTREL_REPLY_KEPT__(mark, index, from, to);";
constexpr const char* kRestCall = "window.__OSTREL_REPLY_REST__(mark, parts, path, rest);";
// One whose runs are small together goes in one call (runs_text).
constexpr const char* kListCall = "window.__OSTREL_REPLY_LIST__(mark, runs, path, rest);";

// The message a reply answers.
struct ReplyTo {
  std::string command;  // empty until the message is read
  ReplyMarks marks;
};

// A reply the page still waits for. Settled at most once, always on the main thread.
struct PendingReply {
  ReplyTo to;
  std::shared_ptr<const std::string> envelope;
  std::shared_ptr<const ListedReply> listed;  // set when it may go as a list
  std::vector<ReplyRun> runs;                 // when it goes as a list
  std::size_t next = 0;                       // the run to send next
};

// The reply's text; one the page could not take as a string (not UTF-8, or holding a
// NUL) fails in its place.
GVariant* whole_reply_text(const std::string& text) {
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr))
    return g_variant_new_string(reply_envelope(protocol::fail(std::string(kReplyNotText))).c_str());
  return g_variant_new_take_string(g_strndup(text.data(), text.size()));
}

void on_part_taken(GObject* view, GAsyncResult* result, gpointer data);

// Sends a listed reply's runs and its rest in one call when the runs are small
// together; else the next run, or the rest after the last one. The pending reply
// travels with the call until the page has taken its run.
void send_next_part(WebKitWebView* view, std::unique_ptr<PendingReply> pending) {
  const ListedReply& listed = *pending->listed;
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "mark", g_variant_new_string(pending->to.marks.id.c_str()));
  std::optional<std::string> runs;
  if (pending->next == 0) runs = runs_text(*pending->envelope, pending->runs);
  if (runs || pending->next == pending->runs.size()) {
    if (runs) {
      ++g_one_call_replies;
      g_variant_builder_add(&arguments, "{sv}", "runs", g_variant_new_string(runs->c_str()));
    } else {
      g_variant_builder_add(&arguments, "{sv}", "parts",
                            g_variant_new_uint32(static_cast<guint32>(pending->runs.size())));
    }
    g_variant_builder_add(&arguments, "{sv}", "path", g_variant_new_string(listed.path.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "rest", g_variant_new_string(listed.rest.c_str()));
    webkit_web_view_call_async_javascript_function(view, runs ? kListCall : kRestCall, -1,
                                                   g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
    g_pending_replies.fetch_sub(1);
    return;
  }
  const ReplyRun& run = pending->runs[pending->next];
  g_variant_builder_add(&arguments, "{sv}", "index", g_variant_new_uint32(static_cast<guint32>(pending->next)));
  const char* call = kPartCall;
  if (run.kept) {
    call = kKeptCall;
    g_variant_builder_add(&arguments, "{sv}", "from", g_variant_new_uint32(static_cast<guint32>(run.from)));
    g_variant_builder_add(&arguments, "{sv}", "to", g_variant_new_uint32(static_cast<guint32>(run.to)));
  } else {
    const std::size_t size = run.text.end - run.text.begin;
    char* part = static_cast<char*>(g_malloc(size + 3));
    part[0] = '[';
    std::memcpy(part + 1, pending->envelope->data() + run.text.begin, size);
    part[size + 1] = ']';
    part[size + 2] = '\0';
    g_variant_builder_add(&arguments, "{sv}", "part", g_variant_new_take_string(part));
  }
  webkit_web_view_call_async_javascript_function(view, call, -1, g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, on_part_taken, pending.release());
}

// The page has taken a run, or refused it: then its call has already failed in the
// page (or is gone with the page) and nothing more is sent.
void on_part_taken(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  GError* error = nullptr;
  // WebKit's own value of what the call returned; never read, never kept.
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  Shell* shell = g_shell;
  if (error || !shell || shell->view != WEBKIT_WEB_VIEW(view)) {
    if (error) {
      log_event(LogLevel::warn, kLogTarget, std::string("a reply in parts stopped: ") + error->message);
      g_error_free(error);
    }
    g_pending_replies.fetch_sub(1);
    return;
  }
  ++pending->next;
  send_next_part(shell->view, std::move(pending));
}

// Sends "same" when the bridge keeps this very text, else the runs of a listed reply
// (naming what the bridge holds of it), else the whole text.
gboolean deliver_reply(gpointer data) {
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  Shell* shell = g_shell;
  if (!shell || !shell->view) {
    g_pending_replies.fetch_sub(1);
    return G_SOURCE_REMOVE;
  }
  SentReply kept;
  const bool same =
      shell->last_replies.repeat(pending->to.command, pending->to.marks, {pending->envelope, pending->listed}, &kept);
  if (!same && pending->listed) {
    pending->runs = plan_runs(*pending->envelope, *pending->listed, kReplyPartBytes,
                              kept.envelope ? std::string_view(*kept.envelope) : std::string_view(),
                              kept.listed.get());
    ++g_parted_replies;
    for (const ReplyRun& run : pending->runs)
      if (run.kept) g_kept_elements += static_cast<int>(run.to - run.from);
    send_next_part(shell->view, std::move(pending));
    return G_SOURCE_REMOVE;
  }
  if (same) ++g_repeated_replies;
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "mark", g_variant_new_string(pending->to.marks.id.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "reply",
                        same ? g_variant_new_string(std::string(kSameReply).c_str())
                             : whole_reply_text(*pending->envelope));
  // No callback: what the call returns is never read.
  webkit_web_view_call_async_javascript_function(shell->view, kReplyCall, -1, g_variant_builder_end(&arguments),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
  g_pending_replies.fetch_sub(1);
  return G_SOURCE_REMOVE;
}

// Hands the envelope to the main thread; called from any thread, once. A large one's
// list is found here, off the main thread; one the page could not take as text goes
// whole and fails there.
void settle_on_main(const ReplyTo& to, std::string envelope) {
  auto* pending = new PendingReply{to, std::make_shared<const std::string>(std::move(envelope)), nullptr, {}, 0};
  const std::string& text = *pending->envelope;
  if (text.size() > kListedReplyFrom && g_utf8_validate_len(text.data(), text.size(), nullptr))
    if (std::optional<ListedReply> listed = list_of(text))
      pending->listed = std::make_shared<const ListedReply>(std::move(*listed));
  g_main_context_invoke(nullptr, deliver_reply, pending);
}

// A call of one of the shell's plugin commands, checked against the permission table.
CommandResult plugin_call(Shell& shell, const std::string& key) {
  const std::string& label = shell.context.windows.front().label;
  const Caller caller{label, label, CallContext::local};  // the web view shares its window's label
  if (!permits(shell.context.permissions.resolved, key, caller))
    return protocol::fail(refused_plugin_text(key, label));
  return answer_plugin_call(key, shell.context.identity,
                            read_window_facts(shell.window ? GTK_WINDOW(shell.window) : nullptr));
}

void on_page_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
  Shell* shell = static_cast<Shell*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  std::string posted = text ? text : "";
  g_free(text);
  const PostedMessage parts = split_posted_message(posted);
  if (parts.mark.empty()) {
    log_event(LogLevel::warn, kLogTarget, "a message without a mark on the command channel was dropped");
    return;
  }
  g_pending_replies.fetch_add(1);
  // Filled in once the message is read; a failure before that is sent in full.
  auto to = std::make_shared<ReplyTo>();
  to->marks.id = std::string(parts.mark);
  auto settle = [to](CommandResult outcome) { settle_on_main(*to, reply_envelope(outcome)); };

  // Pages off the app's origin reach nothing, so every call below comes from the
  // local context.
  if (!is_page_uri(webkit_web_view_get_uri(shell->view))) {
    settle(protocol::fail(std::string(kNotForThisPage)));
    return;
  }
  protocol::Result<CommandCall> call = read_page_message(parts.call, &to->marks.have);
  if (!call) {
    settle(call.failure());
    return;
  }
  to->command = call->name;
  if (is_plugin_call(call->name)) {
    settle(plugin_call(*shell, call->name));
    return;
  }
  if (!shell->commands_allowed) {
    settle(protocol::fail(std::string(kNotForThisPage)));
    return;
  }
  call->settle = settle;
  if (!shell->builder.handler(shell->app, *shell->builder.link, *call))
    settle(protocol::fail(unknown_command_text(call->name)));
}


// Names the process to the desktop as the desktop entry and the theme icon are called:
// the program name (the Wayland app id and the X11 WM_CLASS instance) and the name shown
// for it. Before GTK starts, which takes the program name once.
void name_program(const Identity& identity) {
  const char* name = g_get_prgname();
  if (!name || identity.identifier != name) g_set_prgname(identity.identifier.c_str());
  const char* shown = g_get_application_name();
  if (!shown || identity.product_name != shown) g_set_application_name(identity.product_name.c_str());
}

// The id a GtkApplication would announce on its X11 windows; the dock matches a window
// to its desktop entry by it. On Wayland the program name is the app id already.
void on_window_realized(GtkWidget* widget, gpointer data) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* window = gtk_widget_get_window(widget);
  if (GDK_IS_X11_WINDOW(window))
    gdk_x11_window_set_utf8_property(window, "_GTK_APPLICATION_ID",
                                     static_cast<Shell*>(data)->context.identity.identifier.c_str());
#else
  (void)widget;
  (void)data;
#endif
}

// The icon of the installed icon theme named `name`, when the theme has one that loads.
bool theme_has_icon(const std::string& name) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (!theme || !gtk_icon_theme_has_icon(theme, name.c_str())) return false;
  GdkPixbuf* icon = gtk_icon_theme_load_icon(theme, name.c_str(), 48, GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
  if (!icon) return false;
  g_object_unref(icon);
  return true;
}

// The installed theme icon of the app's name where there is one, else the embedded images.
void set_window_icon(GtkWindow* window, const std::string& name, const AssetSet* icons) {
  if (theme_has_icon(name)) {
    gtk_window_set_icon_name(window, name.c_str());
    return;
  }
  GList* list = nullptr;
  std::string error;
  if (icons) {
    for (const Asset& asset : icons->assets) {
      std::optional<protocol::Bytes> png = lookup_asset(*icons, asset.key);
      if (!png) continue;
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
      GError* failure = nullptr;
      if (gdk_pixbuf_loader_write(loader, png->data(), png->size(), &failure) &&
          gdk_pixbuf_loader_close(loader, &failure)) {
        list = g_list_append(list, g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
      } else {
        if (failure) error = failure->message;
        gdk_pixbuf_loader_close(loader, nullptr);
      }
      if (failure) g_error_free(failure);
      g_object_unref(loader);
    }
  }
  if (!list) {
    log_event(LogLevel::warn, kLogTarget,
              "failed to load the default window icon from the application icon resource: " +
                  (error.empty() ? std::string("no icon images") : error));
    return;
  }
  gtk_window_set_icon_list(window, list);
  g_list_free_full(list, g_object_unref);
}

// The driver asks for a browsing context when its session starts: it gets the window's
// own web view, once. Later asks (new windows or tabs) are refused: the app has one window.
// Without the start-up flag no view is handed out, so the driver reports that no session
// was created (were automation off in WebKit, the driver would wait for ever instead).
WebKitWebView* on_automation_wants_view(WebKitAutomationSession*, gpointer data) {
  Shell* shell = static_cast<Shell*>(data);
  if (!shell->builder.automation) {
    log_event(LogLevel::warn, kLogTarget,
              "automation session refused: the program was started without --automation");
    return nullptr;
  }
  if (shell->automation_view_given || !shell->window) return nullptr;
  shell->automation_view_given = true;
  return shell->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  Shell* shell = static_cast<Shell*>(data);
  const Version& v = shell->context.package.version;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->context.identity.product_name.c_str());
  webkit_application_info_set_version(info, v.major, v.minor, v.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_wants_view), shell);
}

// The driver closes its browsing context when the session ends; so does the window.
void on_view_closed(WebKitWebView*, gpointer data) {
  Shell* shell = static_cast<Shell*>(data);
  if (shell->window) gtk_widget_destroy(shell->window);
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  static_cast<Shell*>(data)->window = nullptr;
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace

void apply_web_view_settings(WebKitSettings* settings, const WindowConfig& window) {
  webkit_settings_set_enable_javascript(settings, window.javascript);
  webkit_settings_set_enable_developer_extras(settings, window.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Zoom stays at 100 %: the view binds no zoom keys and text is never zoomed alone.
  webkit_settings_set_zoom_text_only(settings, FALSE);
  // Painted without accelerated compositing, with or without a GPU: the page has no
  // video, canvas or 3D, and at rest only the live mark changes. Painted this way
  // only its few pixels are drawn again; composited, every frame is the whole window
  // (on a machine without a GPU, in software on the CPU).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void ShellDeleter::operator()(Shell* shell) const {
  if (!shell) return;
  if (shell->workers) {
    shell->workers->stop();
    shell->workers->join();
  }
  if (shell->blocking) {
    shell->blocking->stop();
    shell->blocking->join();
  }
  if (shell->window) gtk_widget_destroy(shell->window);
  if (shell->content) g_object_unref(shell->content);
  if (shell->automation_handler)
    g_signal_handler_disconnect(app_web_context(shell->context.identity.identifier),
                                shell->automation_handler);
  if (g_shell == shell) g_shell = nullptr;
  delete shell;
}

bool start_gtk(const Identity& identity) {
  name_program(identity);
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // The X11 WM_CLASS class; GTK's start sets it to the capitalised program name.
  gdk_set_program_class(identity.identifier.c_str());
  return true;
}

protocol::Result<ShellPtr> build_shell(Builder builder, AppContext context) {
  if (!builder.link || !builder.handler) return protocol::fail("the shell needs its state and handler");
  if (context.windows.empty()) return protocol::fail("the application describes no window");
  if (!context.assets) return protocol::fail("the application carries no page assets");
  if (!start_gtk(context.identity))
    return protocol::fail("failed to initialize GTK: cannot open the display");

  if (g_shell) return protocol::fail("the shell is already built");
  ShellPtr shell(new Shell{std::move(context), std::move(builder), {}, nullptr, nullptr, nullptr,
                           nullptr, nullptr});
  g_shell = shell.get();
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  shell->workers = std::make_unique<asio::thread_pool>(cores);
  shell->blocking = std::make_unique<asio::thread_pool>(4);
  const WindowConfig& config = shell->context.windows.front();

  WebKitWebContext* web = app_web_context(shell->context.identity.identifier);
  // Sessions are always heard so that they can be refused; only a view created as
  // controlled by automation can be driven, and only with the flag is one created.
  // A build without automation (the package's) lets WebKit refuse every session itself.
  if (OSTREL_AUTOMATION) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    shell->automation_handler =
        g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), shell.get());
  }
  static bool scheme_registered = false;
  if (!scheme_registered) {
    webkit_web_context_register_uri_scheme(web, kPageScheme, on_page_request, nullptr, nullptr);
    scheme_registered = true;
  }

  shell->content = webkit_user_content_manager_new();
  for (std::string_view script_text : shell->context.page_scripts) {
    std::string source(script_text);
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(shell->content, script);
    webkit_user_script_unref(script);
  }
  std::string signal = std::string("script-message-received::") + kChannelName;
  g_signal_connect(shell->content, signal.c_str(), G_CALLBACK(on_page_message), shell.get());
  if (!webkit_user_content_manager_register_script_message_handler(shell->content, kChannelName))
    return protocol::fail("failed to register the command channel");

  WebKitSettings* settings = webkit_settings_new();
  apply_web_view_settings(settings, config);
  shell->view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", shell->content, "settings",
      settings, "is-controlled-by-automation", shell->builder.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  if (shell->builder.automation)
    g_signal_connect(shell->view, "close", G_CALLBACK(on_view_closed), shell.get());
  g_signal_connect(shell->view, "decide-policy", G_CALLBACK(on_decide_policy), shell.get());

  shell->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(shell->window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(config.width), static_cast<int>(config.height));
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry least{};
    least.min_width = config.min_width;
    least.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &least, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_accept_focus(window, config.focus);
  gtk_window_set_role(window, config.label.c_str());
  set_window_icon(window, shell->context.identity.identifier, shell->context.window_icons);
  g_signal_connect(shell->window, "realize", G_CALLBACK(on_window_realized), shell.get());
  gtk_container_add(GTK_CONTAINER(shell->window), GTK_WIDGET(shell->view));
  g_signal_connect(shell->window, "destroy", G_CALLBACK(on_window_destroyed), shell.get());

  for (const std::string& label : shell->context.permissions.command_windows)
    if (label == config.label) shell->commands_allowed = true;
  shell->app.identifier = shell->context.identity.identifier;
  shell->app.workers = shell->workers.get();
  shell->app.blocking = shell->blocking.get();
  std::string address = std::string(kPageOrigin) + "/" + config.url;
  webkit_web_view_load_uri(shell->view, address.c_str());
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  if (config.visible) gtk_widget_show_all(shell->window);
  return shell;
}

int run_shell() {
  gtk_main();
  return 0;
}

GtkWindow* shell_window(Shell& shell) { return GTK_WINDOW(shell.window); }
WebKitWebView* shell_web_view(Shell& shell) { return shell.view; }
int pending_replies() { return g_pending_replies.load(); }
int repeated_replies() { return g_repeated_replies; }
int parted_replies() { return g_parted_replies; }
int kept_elements() { return g_kept_elements; }
int one_call_replies() { return g_one_call_replies; }

}  // namespace app
